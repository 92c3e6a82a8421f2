// The world objects' Lua classes after Creature: ThingType, Item, Effect,
// Missile, AttachedEffect, Paperdoll, StaticText and AnimatedText, in the
// API's order. Only this unit instantiates their call adapters.
#include <memory>
#include <string>

#include "client/luaapi/client_lua_registration.h"
#include "client/luaapi/thing_lua_values.h"
#include "client/things/thing_type.h"
#include "client/world/animated_text.h"
#include "client/world/attached_effect.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/missile.h"
#include "client/world/paperdoll.h"
#include "client/world/static_text.h"
#include "client/world/world_lua_values.h"
#include "framework/graphics/draw_pool_type.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
// After every conversion it instantiates: their overloads are looked up
// where the templates are defined.
#include "framework/lua/lua_binder.h"
#include "client/luaapi/lua_member_binding.h"

namespace {

using luamembers::bindAs;
using luamembers::bindMember;

// A factory that makes an object of class C with its default constructor.
// Every argument goes, the class table of the colon form among them.
template<class C>
LuaCppFunction withoutArguments()
{
    // The signature text is put together from the class name, so one template serves several
    // classes; registerThingType writes the same kind of text by hand. The lambda captures
    // nothing, as C is fixed when the template is instantiated, and each class gets a factory of
    // its own.
    return luabinder::withSignature("() -> " + luabinder::classNameOf<C>(), [](LuaInterface* lua) {
        // Popping as many values as the stack holds empties it, whether the script used the dot
        // form, the colon form or passed extra arguments.
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<C>());
    });
}

// Item.create takes any int32: the id keeps its low 16 bits, and one the
// item types do not hold becomes 0.
ItemPtr createItem(int32_t id) { return Item::create(static_cast<uint16_t>(id)); }

// Adds the members of the script class ThingType, and nothing else: the class itself has to be
// registered beforehand, which registerThingType does. Each line is a direct pointer to a C++
// member, so its parameter and result types decide which Lua conversions the includes above must
// provide.
void registerThingTypeMembers()
{
    bindMember<ThingType>("getId", &ThingType::getId);
    bindMember<ThingType>("getClothSlot", &ThingType::getClothSlot);
    bindMember<ThingType>("getCategory", &ThingType::getCategory);
    bindMember<ThingType>("getSize", &ThingType::getSize);
    bindMember<ThingType>("getWidth", &ThingType::getWidth);
    bindMember<ThingType>("getHeight", &ThingType::getHeight);
    bindMember<ThingType>("getDisplacement", &ThingType::getDisplacement);
    bindMember<ThingType>("getDisplacementX", &ThingType::getDisplacementX);
    bindMember<ThingType>("getDisplacementY", &ThingType::getDisplacementY);
    bindMember<ThingType>("getRealSize", &ThingType::getRealSize);
    bindMember<ThingType>("getLayers", &ThingType::getLayers);
    bindMember<ThingType>("getNumPatternX", &ThingType::getNumPatternX);
    bindMember<ThingType>("getNumPatternY", &ThingType::getNumPatternY);
    bindMember<ThingType>("getNumPatternZ", &ThingType::getNumPatternZ);
    bindMember<ThingType>("getAnimationPhases", &ThingType::getAnimationPhases);
    bindMember<ThingType>("getGroundSpeed", &ThingType::getGroundSpeed);
    bindMember<ThingType>("getMaxTextLength", &ThingType::getMaxTextLength);
    bindMember<ThingType>("getLight", &ThingType::getLight);
    bindMember<ThingType>("getMinimapColor", &ThingType::getMinimapColor);
    bindMember<ThingType>("getLensHelp", &ThingType::getLensHelp);
    bindMember<ThingType>("getElevation", &ThingType::getElevation);
    bindMember<ThingType>("isGround", &ThingType::isGround);
    bindMember<ThingType>("isGroundBorder", &ThingType::isGroundBorder);
    bindMember<ThingType>("isOnBottom", &ThingType::isOnBottom);
    bindMember<ThingType>("isOnTop", &ThingType::isOnTop);
    bindMember<ThingType>("isContainer", &ThingType::isContainer);
    bindMember<ThingType>("isStackable", &ThingType::isStackable);
    bindMember<ThingType>("isForceUse", &ThingType::isForceUse);
    bindMember<ThingType>("isMultiUse", &ThingType::isMultiUse);
    bindMember<ThingType>("isWritable", &ThingType::isWritable);
    bindMember<ThingType>("isChargeable", &ThingType::isChargeable);
    bindMember<ThingType>("isWritableOnce", &ThingType::isWritableOnce);
    bindMember<ThingType>("isFluidContainer", &ThingType::isFluidContainer);
    bindMember<ThingType>("isSplash", &ThingType::isSplash);
    bindMember<ThingType>("isNotWalkable", &ThingType::isNotWalkable);
    bindMember<ThingType>("isNotMoveable", &ThingType::isNotMoveable);
    bindMember<ThingType>("blockProjectile", &ThingType::blockProjectile);
    bindMember<ThingType>("isNotPathable", &ThingType::isNotPathable);
    // A setter among queries: a script that calls it changes the ThingType object it was called
    // on, so whoever else holds that same object sees the change too.
    bindMember<ThingType>("setPathable", &ThingType::setPathable);
    bindMember<ThingType>("isPickupable", &ThingType::isPickupable);
    bindMember<ThingType>("isHangable", &ThingType::isHangable);
    bindMember<ThingType>("isHookSouth", &ThingType::isHookSouth);
    bindMember<ThingType>("isHookEast", &ThingType::isHookEast);
    bindMember<ThingType>("isRotateable", &ThingType::isRotateable);
    bindMember<ThingType>("hasLight", &ThingType::hasLight);
    bindMember<ThingType>("isDontHide", &ThingType::isDontHide);
    bindMember<ThingType>("isTranslucent", &ThingType::isTranslucent);
    bindMember<ThingType>("hasDisplacement", &ThingType::hasDisplacement);
    bindMember<ThingType>("hasElevation", &ThingType::hasElevation);
    bindMember<ThingType>("hasFloorChange", &ThingType::hasFloorChange);
    bindMember<ThingType>("isLyingCorpse", &ThingType::isLyingCorpse);
    bindMember<ThingType>("isAnimateAlways", &ThingType::isAnimateAlways);
    bindMember<ThingType>("hasMiniMapColor", &ThingType::hasMiniMapColor);
    bindMember<ThingType>("hasLensHelp", &ThingType::hasLensHelp);
    bindMember<ThingType>("isFullGround", &ThingType::isFullGround);
    bindMember<ThingType>("isIgnoreLook", &ThingType::isIgnoreLook);
    bindMember<ThingType>("isCloth", &ThingType::isCloth);
    bindMember<ThingType>("isMarketable", &ThingType::isMarketable);
    // Market data and the NPC list reach scripts as the tables built by luavalue_push in
    // thing_lua_values.cpp. A field added to either struct stays invisible to scripts until a line
    // for it is added there.
    bindMember<ThingType>("getMarketData", &ThingType::getMarketData);
    bindMember<ThingType>("getNpcSaleData", &ThingType::getNpcSaleData);
    bindMember<ThingType>("getMeanPrice", &ThingType::getMeanPrice);
    bindMember<ThingType>("isUsable", &ThingType::isUsable);
    bindMember<ThingType>("isWrapable", &ThingType::isWrapable);
    bindMember<ThingType>("isUnwrapable", &ThingType::isUnwrapable);
    bindMember<ThingType>("isTopEffect", &ThingType::isTopEffect);
    bindMember<ThingType>("getSprites", &ThingType::getSprites);
    // Unlike the named queries around it, this is a general one, so the script has to say which
    // attribute it means.
    bindMember<ThingType>("hasAttribute", &ThingType::hasAttribute);
    bindMember<ThingType>("getClassification", &ThingType::getClassification);
    bindMember<ThingType>("hasWearOut", &ThingType::hasWearOut);
    bindMember<ThingType>("hasClockExpire", &ThingType::hasClockExpire);
    bindMember<ThingType>("hasExpire", &ThingType::hasExpire);
    bindMember<ThingType>("hasExpireStop", &ThingType::hasExpireStop);
    bindMember<ThingType>("isPodium", &ThingType::isPodium);
    bindMember<ThingType>("getDefaultAction", &ThingType::getDefaultAction);
    bindMember<ThingType>("getName", &ThingType::getName);
    bindMember<ThingType>("getDescription", &ThingType::getDescription);
    bindMember<ThingType>("isAmmo", &ThingType::isAmmo);
    bindMember<ThingType>("isDualWield", &ThingType::isDualWield);
    bindMember<ThingType>("hasSkillWheelGem", &ThingType::hasSkillWheelGem);
    bindMember<ThingType>("getSkillWheelGemQualityId", &ThingType::getSkillWheelGemQualityId);
    bindMember<ThingType>("getSkillWheelGemVocationId", &ThingType::getSkillWheelGemVocationId);
    bindMember<ThingType>("getCyclopediaType", &ThingType::getCyclopediaType);
    bindMember<ThingType>("getProficiencyId", &ThingType::getProficiencyId);
    bindMember<ThingType>("getWeaponType", &ThingType::getWeaponType);
    bindMember<ThingType>("getMinimumLevel", &ThingType::getMinimumLevel);
    bindMember<ThingType>("getImbueSlots", &ThingType::getImbueSlots);
    bindMember<ThingType>("getRestrictVocation", &ThingType::getRestrictVocation);
}

// Registers the class, then its factory, then its members. ThingType names no base, so what Thing
// offers under the same names, such as getMarketData or isStackable, has to be bound here
// separately.
void registerThingType()
{
    g_lua.registerClass("ThingType");
    // Does by hand what withoutArguments does for Effect, Missile and StaticText: the signature
    // text describes a call without arguments that gives a ThingType.
    g_lua.registerClassStaticFunction("ThingType", "create", luabinder::withSignature("() -> ThingType", [](LuaInterface* lua) {
        // Also the class table of the colon form: every argument goes.
        lua->pop(lua->stackSize());
        // The object comes from the default constructor, so it holds whatever defaults ThingType
        // gives itself.
        return luavalue_push(std::make_shared<ThingType>());
    }));
    registerThingTypeMembers();
}

// Registers Item with Thing as its base. Where the C++ types of a member are not the ones scripts
// should see, bindAs states them; the other members are bound with the types they have.
void registerItem()
{
    g_lua.registerClass("Item", "Thing");
    // Binds a plain function instead of a lambda, so the parameter type of createItem is what
    // scripts see. Because of its cast an id of 65636 ends up as 100, and -1 as 65535, before the
    // item is created.
    g_lua.bindClassStaticFunction("Item", "create", &createItem);
    bindMember<Item>("clone", &Item::clone);
    // With bindAs the member is a template argument, followed by the result type and then the
    // parameter types as scripts see them. Here a script passes an int32_t, and C++ converts it to
    // the member's own parameter type at the call.
    bindAs<Item, &Item::setCount, void, int32_t>("setCount");
    bindMember<Item>("setTooltip", &Item::setTooltip);
    bindMember<Item>("setTier", &Item::setTier);
    // The three count getters hand their results over as int32_t, the same type setCount takes, so
    // a script can pass a value it read straight back.
    bindAs<Item, &Item::getCount, int32_t>("getCount");
    bindAs<Item, &Item::getSubType, int32_t>("getSubType");
    bindAs<Item, &Item::getCountOrSubType, int32_t>("getCountOrSubType");
    // Declared by Thing, so any thing answers; Item's own is final.
    bindMember<Item>("getId", &Thing::getId);
    bindMember<Item>("getTooltip", &Item::getTooltip);
    bindMember<Item>("getDurationTime", &Item::getDurationTime);
    bindMember<Item>("getTier", &Item::getTier);
    bindMember<Item>("getCharges", &Item::getCharges);
    bindMember<Item>("isStackable", &Item::isStackable);
    bindMember<Item>("isMarketable", &Item::isMarketable);
    bindMember<Item>("isFluidContainer", &Item::isFluidContainer);
    bindMember<Item>("getMarketData", &Item::getMarketData);
    bindMember<Item>("getNpcSaleData", &Item::getNpcSaleData);
    bindMember<Item>("getMeanPrice", &Item::getMeanPrice);
    bindMember<Item>("getClothSlot", &Item::getClothSlot);
    bindMember<Item>("hasWearOut", &Item::hasWearOut);
    bindMember<Item>("hasClockExpire", &Item::hasClockExpire);
    bindMember<Item>("hasExpire", &Item::hasExpire);
    bindMember<Item>("hasExpireStop", &Item::hasExpireStop);
    bindMember<Item>("getCyclopediaType", &Item::getCyclopediaType);
    bindMember<Item>("getProficiencyId", &Item::getProficiencyId);
    bindMember<Item>("getWeaponType", &Item::getWeaponType);
    bindMember<Item>("getMinimumLevel", &Item::getMinimumLevel);
    bindMember<Item>("getImbueSlots", &Item::getImbueSlots);
    bindMember<Item>("getRestrictVocation", &Item::getRestrictVocation);
    bindMember<Item>("isDualWield", &Item::isDualWield);
}

// Registers Effect, whose factory comes from withoutArguments. As create takes no id, a script
// calls setId on the new object before it stands for a particular effect.
void registerEffect()
{
    g_lua.registerClass("Effect", "Thing");
    g_lua.registerClassStaticFunction("Effect", "create", withoutArguments<Effect>());
    bindMember<Effect>("setId", &Effect::setId);
    bindMember<Effect>("setPermanent", &Effect::setPermanent);
    bindMember<Effect>("isPermanent", &Effect::isPermanent);
}

// Follows the pattern of registerEffect: an object made without arguments, given its id through
// setId and its way through setPath.
void registerMissile()
{
    g_lua.registerClass("Missile", "Thing");
    g_lua.registerClassStaticFunction("Missile", "create", withoutArguments<Missile>());
    bindMember<Missile>("setId", &Missile::setId);
    bindMember<Missile>("setPath", &Missile::setPath);
}

// Registers AttachedEffect without a base. Most members are bound as they are; setShader and
// setDrawOrder go through bindAs with their script-side types spelled out.
void registerAttachedEffect()
{
    g_lua.registerClass("AttachedEffect");
    // Bound straight from the C++ function, so its parameters are the ones a script passes. A
    // change to that parameter list changes the script call as well, without any edit here.
    g_lua.bindClassStaticFunction("AttachedEffect", "create", &AttachedEffect::create);
    bindMember<AttachedEffect>("clone", &AttachedEffect::clone);
    bindMember<AttachedEffect>("getId", &AttachedEffect::getId);
    bindMember<AttachedEffect>("getSpeed", &AttachedEffect::getSpeed);
    bindMember<AttachedEffect>("setOnTop", &AttachedEffect::setOnTop);
    bindMember<AttachedEffect>("setSpeed", &AttachedEffect::setSpeed);
    bindMember<AttachedEffect>("setDisableWalkAnimation", &AttachedEffect::setDisableWalkAnimation);
    bindMember<AttachedEffect>("setOpacity", &AttachedEffect::setOpacity);
    bindMember<AttachedEffect>("setDuration", &AttachedEffect::setDuration);
    bindMember<AttachedEffect>("getDuration", &AttachedEffect::getDuration);
    bindMember<AttachedEffect>("setHideOwner", &AttachedEffect::setHideOwner);
    bindMember<AttachedEffect>("setLoop", &AttachedEffect::setLoop);
    bindMember<AttachedEffect>("setPermanent", &AttachedEffect::setPermanent);
    bindMember<AttachedEffect>("isPermanent", &AttachedEffect::isPermanent);
    bindMember<AttachedEffect>("setTransform", &AttachedEffect::setTransform);
    bindMember<AttachedEffect>("setOffset", &AttachedEffect::setOffset);
    bindMember<AttachedEffect>("setDirOffset", &AttachedEffect::setDirOffset);
    bindMember<AttachedEffect>("setOnTopByDir", &AttachedEffect::setOnTopByDir);
    // A string_view does not own its text, so code behind this call has to copy the name if it
    // needs it after the call returns. The same holds for the other members bound with this type.
    bindAs<AttachedEffect, &AttachedEffect::setShader, void, std::string_view>("setShader");
    bindMember<AttachedEffect>("setSize", &AttachedEffect::setSize);
    bindMember<AttachedEffect>("canDrawOnUI", &AttachedEffect::canDrawOnUI);
    bindMember<AttachedEffect>("setCanDrawOnUI", &AttachedEffect::setCanDrawOnUI);
    bindMember<AttachedEffect>("attachEffect", &AttachedEffect::attachEffect);
    // The script's value is converted to a DrawOrder before the member is called, so the member
    // has to accept that type.
    bindAs<AttachedEffect, &AttachedEffect::setDrawOrder, void, DrawOrder>("setDrawOrder");
    bindMember<AttachedEffect>("setLight", &AttachedEffect::setLight);
    bindMember<AttachedEffect>("setBounce", &AttachedEffect::setBounce);
    bindMember<AttachedEffect>("setPulse", &AttachedEffect::setPulse);
    bindMember<AttachedEffect>("setFade", &AttachedEffect::setFade);
    bindMember<AttachedEffect>("setFollowOwner", &AttachedEffect::setFollowOwner);
    bindMember<AttachedEffect>("isFollowingOwner", &AttachedEffect::isFollowingOwner);
    bindMember<AttachedEffect>("setDirection", &AttachedEffect::setDirection);
    bindMember<AttachedEffect>("getDirection", &AttachedEffect::getDirection);
    bindMember<AttachedEffect>("move", &AttachedEffect::move);
}

// Registers Paperdoll without a base and, unlike AttachedEffect above and StaticText below,
// without a create function. From an object it already has, a script can get another through
// clone.
void registerPaperdoll()
{
    g_lua.registerClass("Paperdoll");
    bindMember<Paperdoll>("clone", &Paperdoll::clone);
    bindMember<Paperdoll>("getId", &Paperdoll::getId);
    bindMember<Paperdoll>("getSpeed", &Paperdoll::getSpeed);
    bindMember<Paperdoll>("setOnTop", &Paperdoll::setOnTop);
    bindMember<Paperdoll>("setSpeed", &Paperdoll::setSpeed);
    bindMember<Paperdoll>("setOpacity", &Paperdoll::setOpacity);
    bindMember<Paperdoll>("setOffset", &Paperdoll::setOffset);
    // After the direction come two int8_t values, each able to hold -128 to 127, and a bool. The
    // bool is part of the stated list, even if the C++ member has a default for it, because a
    // member pointer does not carry default arguments.
    bindAs<Paperdoll, &Paperdoll::setDirOffset, void, Ksc::Direction, int8_t, int8_t, bool>("setDirOffset");
    bindAs<Paperdoll, &Paperdoll::setOnTopByDir, void, Ksc::Direction, bool>("setOnTopByDir");
    // Stated with the same script types as setShader of AttachedEffect, so scripts pass a shader
    // name the same way to both classes.
    bindAs<Paperdoll, &Paperdoll::setShader, void, std::string_view>("setShader");
    bindMember<Paperdoll>("setSizeFactor", &Paperdoll::setSizeFactor);
    bindMember<Paperdoll>("setPriority", &Paperdoll::setPriority);
    bindMember<Paperdoll>("canDrawOnUI", &Paperdoll::canDrawOnUI);
    bindMember<Paperdoll>("setCanDrawOnUI", &Paperdoll::setCanDrawOnUI);
    bindMember<Paperdoll>("setOnlyAddon", &Paperdoll::setOnlyAddon);
    bindMember<Paperdoll>("setAddons", &Paperdoll::setAddons);
    bindMember<Paperdoll>("hasAddon", &Paperdoll::hasAddon);
    bindMember<Paperdoll>("setAddon", &Paperdoll::setAddon);
    bindMember<Paperdoll>("removeAddon", &Paperdoll::removeAddon);
    bindMember<Paperdoll>("reset", &Paperdoll::reset);
    bindMember<Paperdoll>("setColor", &Paperdoll::setColor);
    // The four parts, head, body, legs and feet, each have a setter here and a matching getter
    // below. setColor and setColorByOutfit have no getter of their own in this list.
    bindMember<Paperdoll>("setHeadColor", &Paperdoll::setHeadColor);
    bindMember<Paperdoll>("setBodyColor", &Paperdoll::setBodyColor);
    bindMember<Paperdoll>("setLegsColor", &Paperdoll::setLegsColor);
    bindMember<Paperdoll>("setFeetColor", &Paperdoll::setFeetColor);
    bindMember<Paperdoll>("getHeadColor", &Paperdoll::getHeadColor);
    bindMember<Paperdoll>("getBodyColor", &Paperdoll::getBodyColor);
    bindMember<Paperdoll>("getLegsColor", &Paperdoll::getLegsColor);
    bindMember<Paperdoll>("getFeetColor", &Paperdoll::getFeetColor);
    bindMember<Paperdoll>("setColorByOutfit", &Paperdoll::setColorByOutfit);
    bindMember<Paperdoll>("setMountOffset", &Paperdoll::setMountOffset);
    // The mount forms take the same script arguments as setOnTopByDir and setDirOffset. If the
    // types of one pair change, the other should follow, or scripts need two ways to call them.
    bindAs<Paperdoll, &Paperdoll::setMountOnTopByDir, void, Ksc::Direction, bool>("setMountOnTopByDir");
    bindAs<Paperdoll, &Paperdoll::setMountDirOffset, void, Ksc::Direction, int8_t, int8_t, bool>("setMountDirOffset");
    bindMember<Paperdoll>("setUseMountPattern", &Paperdoll::setUseMountPattern);
    bindMember<Paperdoll>("setShowOnMount", &Paperdoll::setShowOnMount);
}

// Registers StaticText, which a script can create empty and then fill. It names no base, so
// members of Thing such as setPosition are not bound for it.
void registerStaticText()
{
    g_lua.registerClass("StaticText");
    g_lua.registerClassStaticFunction("StaticText", "create", withoutArguments<StaticText>());
    // A script passes a text, a message mode and a second text, in that order, and gets a bool
    // back. Both texts arrive as views, so they must be copied to outlast the call.
    bindAs<StaticText, &StaticText::addMessage, bool, std::string_view, Ksc::MessageMode, std::string_view>("addMessage");
    bindAs<StaticText, &StaticText::setText, void, std::string_view>("setText");
    bindAs<StaticText, &StaticText::setFont, void, std::string_view>("setFont");
    bindMember<StaticText>("setColor", &StaticText::setColor);
    bindMember<StaticText>("getColor", &StaticText::getColor);
}

// Registers AnimatedText for reading: the three names are getters, and there is neither a create
// function nor a setter, so through these bindings a script can inspect such a text but not make
// or change one.
void registerAnimatedText()
{
    g_lua.registerClass("AnimatedText");
    bindMember<AnimatedText>("getText", &AnimatedText::getText);
    bindMember<AnimatedText>("getOffset", &AnimatedText::getOffset);
    bindMember<AnimatedText>("getColor", &AnimatedText::getColor);
}

} // namespace

// Runs the registrations one class after another. Item, Effect and Missile name Thing as their
// base, and none of these calls registers Thing, so that class has to be set up separately. A new
// class needs its own register function and a call here, or scripts will not see it.
void registerWorldObjectClasses()
{
    registerThingType();
    registerItem();
    registerEffect();
    registerMissile();
    registerAttachedEffect();
    registerPaperdoll();
    registerStaticText();
    registerAnimatedText();
}
