// The Lua classes of the simple world objects and the attached effects, and
// the g_attachedEffects table, in the API's order. Only this unit
// instantiates their call adapters.
#include <string>

#include "client/luaapi/client_lua_registration.h"
#include "client/luaapi/thing_lua_values.h"
#include "client/world/attached_effect.h"
#include "client/world/attached_effect_manager.h"
#include "client/world/container.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/missile.h"
#include "client/world/tile.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
#include "framework/ui/ui_widget.h"
// After every conversion it instantiates: their overloads are looked up
// where the templates are defined.
#include "framework/lua/lua_binder.h"
#include "client/luaapi/lua_member_binding.h"

namespace {

using luamembers::bindMember;
using luamembers::self;

// Members whose engine form takes more than scripts pass.
template<class C>
void bindCall(std::string_view className, std::string_view name, LuaCppFunction function)
{
    // The class is found by className, so that string has to equal the name given to
    // registerClass. The function works on the raw Lua stack: it reads its own arguments and
    // returns how many results it pushed.
    g_lua.registerClassMemberFunction(className, name, std::move(function));
}

// Reads an optional flag: a missing argument and an explicit nil both give fallback. The size is
// tested first, so isNil and castValue are not asked about a position beyond the stack's top. The
// index must be a positive one, counted from the bottom, or the size test says nothing.
bool optionalBool(LuaInterface* lua, int index, bool fallback)
{
    return lua->stackSize() >= index && !lua->isNil(index) ? lua->castValue<bool>(index) : fallback;
}

// Registers the root of the script classes for things: it names no base, while Thing names it as
// its own, and Item, Effect and Missile in turn name Thing. Members bound here are meant for those
// classes too, so a change to one of these names reaches far beyond this function.
void registerAttachableObject()
{
    g_lua.registerClass("AttachableObject");
    bindMember<AttachableObject>("attachEffect", &AttachableObject::attachEffect);
    bindMember<AttachableObject>("detachEffect", &AttachableObject::detachEffect);
    bindMember<AttachableObject>("detachEffectById", &AttachableObject::detachEffectById);
    bindMember<AttachableObject>("getAttachedEffectById", &AttachableObject::getAttachedEffectById);
    bindMember<AttachableObject>("getAttachedEffects", &AttachableObject::getAttachedEffects);
    // Called as a method, so position 1 holds the object and the flag is at position 2. With no
    // argument the stack size is 1, which is less than 2, and the flag becomes false. Returning 0
    // tells Lua that there are no results.
    bindCall<AttachableObject>("AttachableObject", "clearAttachedEffects", [](LuaInterface* lua) {
        self<AttachableObject>(lua)->clearAttachedEffects(optionalBool(lua, 2, false));
        return 0;
    });
    bindMember<AttachableObject>("attachParticleEffect", &AttachableObject::attachParticleEffect);
    bindMember<AttachableObject>("detachParticleEffectByName", &AttachableObject::detachParticleEffectByName);
    bindMember<AttachableObject>("clearAttachedParticlesEffect", &AttachableObject::clearAttachedParticlesEffect);
    bindMember<AttachableObject>("attachWidget", &AttachableObject::attachWidget);
    bindMember<AttachableObject>("detachWidget", &AttachableObject::detachWidget);
    bindMember<AttachableObject>("detachWidgetById", &AttachableObject::detachWidgetById);
    bindMember<AttachableObject>("getAttachedWidgetById", &AttachableObject::getAttachedWidgetById);
    bindMember<AttachableObject>("getAttachedWidgets", &AttachableObject::getAttachedWidgets);
}

// Registers what things have in common. Most names go straight to a member of Thing; setPosition
// and getExactSize are written out as lambdas because scripts may leave out some of their
// arguments, and a member pointer carries no default arguments.
void registerThing()
{
    g_lua.registerClass("Thing", "AttachableObject");
    bindMember<Thing>("setId", &Thing::setId);
    bindMember<Thing>("setShader", &Thing::setShader);
    // Script arguments start at position 2, after the object itself: first the position, then an
    // optional stack position.
    bindCall<Thing>("Thing", "setPosition", [](LuaInterface* lua) {
        const auto thing = self<Thing>(lua);
        // A missing or nil stack position becomes 0. The fallback is written as uint8_t because a
        // plain 0 would make the whole expression, and with it stackPos, an int.
        const auto stackPos = lua->stackSize() >= 3 && !lua->isNil(3) ? lua->castValue<uint8_t>(3) : uint8_t{0};
        thing->setPosition(lua->castValue<Position>(2), stackPos);
        return 0;
    });
    bindMember<Thing>("setMarked", &Thing::setMarked);
    bindMember<Thing>("setAnimate", &Thing::setAnimate);
    bindMember<Thing>("isMarked", &Thing::isMarked);
    bindMember<Thing>("getId", &Thing::getId);
    bindMember<Thing>("getTile", &Thing::getTile);
    bindMember<Thing>("getPosition", &Thing::getPosition);
    bindMember<Thing>("getStackPos", &Thing::getStackPos);
    bindMember<Thing>("getMarketData", &Thing::getMarketData);
    bindMember<Thing>("getNpcSaleData", &Thing::getNpcSaleData);
    bindMember<Thing>("getMeanPrice", &Thing::getMeanPrice);
    bindMember<Thing>("getStackPriority", &Thing::getStackPriority);
    bindMember<Thing>("getParentContainer", &Thing::getParentContainer);
    bindMember<Thing>("isItem", &Thing::isItem);
    bindMember<Thing>("isMonster", &Thing::isMonster);
    bindMember<Thing>("isNpc", &Thing::isNpc);
    bindMember<Thing>("isCreature", &Thing::isCreature);
    bindMember<Thing>("isEffect", &Thing::isEffect);
    bindMember<Thing>("isMissile", &Thing::isMissile);
    bindMember<Thing>("isPlayer", &Thing::isPlayer);
    bindMember<Thing>("isLocalPlayer", &Thing::isLocalPlayer);
    bindMember<Thing>("isGround", &Thing::isGround);
    bindMember<Thing>("isGroundBorder", &Thing::isGroundBorder);
    bindMember<Thing>("isOnBottom", &Thing::isOnBottom);
    bindMember<Thing>("isOnTop", &Thing::isOnTop);
    bindMember<Thing>("isContainer", &Thing::isContainer);
    bindMember<Thing>("isForceUse", &Thing::isForceUse);
    bindMember<Thing>("isMultiUse", &Thing::isMultiUse);
    bindMember<Thing>("isRotateable", &Thing::isRotateable);
    bindMember<Thing>("isNotMoveable", &Thing::isNotMoveable);
    bindMember<Thing>("isPickupable", &Thing::isPickupable);
    bindMember<Thing>("isIgnoreLook", &Thing::isIgnoreLook);
    bindMember<Thing>("isStackable", &Thing::isStackable);
    bindMember<Thing>("isHookSouth", &Thing::isHookSouth);
    bindMember<Thing>("isTranslucent", &Thing::isTranslucent);
    bindMember<Thing>("isFullGround", &Thing::isFullGround);
    bindMember<Thing>("isMarketable", &Thing::isMarketable);
    bindMember<Thing>("isUsable", &Thing::isUsable);
    bindMember<Thing>("isWrapable", &Thing::isWrapable);
    bindMember<Thing>("isUnwrapable", &Thing::isUnwrapable);
    bindMember<Thing>("isTopEffect", &Thing::isTopEffect);
    bindMember<Thing>("isLyingCorpse", &Thing::isLyingCorpse);
    bindMember<Thing>("getDefaultAction", &Thing::getDefaultAction);
    bindMember<Thing>("getClassification", &Thing::getClassification);
    bindMember<Thing>("getCyclopediaType", &Thing::getCyclopediaType);
    bindMember<Thing>("getProficiencyId", &Thing::getProficiencyId);
    bindMember<Thing>("setHighlight", &Thing::setHighlight);
    bindMember<Thing>("isHighlighted", &Thing::isHighlighted);
    // Takes up to five integers and treats those left out as 0, so a script can call it with no
    // arguments at all.
    bindCall<Thing>("Thing", "getExactSize", [](LuaInterface* lua) {
        const auto thing = self<Thing>(lua);
        // Starts at zero so that entries the loop does not reach already hold their default.
        int args[5] = {0, 0, 0, 0, 0};
        // Argument i sits at stack position i + 2, since the object takes position 1. For
        // getExactSize(1, nil, 3) the stack size is 4: the loop stores 1, 0 and 3, then stops at i
        // = 3 because 4 is less than 5, and the last two entries stay 0. Arguments after the fifth
        // are ignored.
        for (int i = 0; i < 5 && lua->stackSize() >= i + 2; ++i)
            args[i] = lua->isNil(i + 2) ? 0 : lua->castValue<int32_t>(i + 2);
        return luavalue_push(thing->getExactSize(args[0], args[1], args[2], args[3], args[4]));
    });
    bindMember<Thing>("getScaleFactor", &Thing::getScaleFactor);
    bindMember<Thing>("setScaleFactor", &Thing::setScaleFactor);
    bindMember<Thing>("canAnimate", &Thing::canAnimate);
    bindMember<Thing>("isAmmo", &Thing::isAmmo);
    bindMember<Thing>("hasExpireStop", &Thing::hasExpireStop);
    // The script name has a small o in "out", unlike the C++ member and unlike the name registered
    // for Item. Lua names are case-sensitive, so these are two different script functions and the
    // spelling must be kept.
    bindMember<Thing>("hasWearout", &Thing::hasWearOut);
}

// Registers Item on top of Thing. Several names, among them getId, getMarketData and isStackable,
// are bound for Thing as well; here the pointer is taken through Item, so C++ looks for the member
// in Item first and falls back on its bases.
void registerItem()
{
    g_lua.registerClass("Item", "Thing");
    // Reads the last argument, so both Item.create(id) and Item:create(id) work: the colon form
    // puts the class table first and the id stays at -1. An extra argument after the id would be
    // taken for the id.
    g_lua.registerClassStaticFunction("Item", "create", [](LuaInterface* lua) { return luavalue_push(Item::create(lua->castValue<uint16_t>(-1))); });
    bindMember<Item>("clone", &Item::clone);
    bindMember<Item>("setCount", &Item::setCount);
    bindMember<Item>("setTooltip", &Item::setTooltip);
    bindMember<Item>("setTier", &Item::setTier);
    bindMember<Item>("getCount", &Item::getCount);
    bindMember<Item>("getSubType", &Item::getSubType);
    bindMember<Item>("getCountOrSubType", &Item::getCountOrSubType);
    bindMember<Item>("getId", &Item::getId);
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

// Registers the two classes whose factories take no arguments. An object from create is
// default-constructed, and scripts give it its id through setId afterwards.
void registerEffectAndMissile()
{
    g_lua.registerClass("Effect", "Thing");
    g_lua.registerClassStaticFunction("Effect", "create", [](LuaInterface* lua) {
        // Clears the stack, including the class table that the colon form passes, so that the new
        // object is the one value left on it.
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<Effect>());
    });
    bindMember<Effect>("setId", &Effect::setId);
    bindMember<Effect>("setPermanent", &Effect::setPermanent);
    bindMember<Effect>("isPermanent", &Effect::isPermanent);

    g_lua.registerClass("Missile", "Thing");
    // Works like the factory of Effect, but makes a Missile.
    g_lua.registerClassStaticFunction("Missile", "create", [](LuaInterface* lua) {
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<Missile>());
    });
    bindMember<Missile>("setId", &Missile::setId);
    bindMember<Missile>("setPath", &Missile::setPath);
}

// Registers Container without a base, so it shares none of the members bound for Thing. A script
// that wants those goes through getContainerItem or the items it holds. The names bound here ask
// for state; none of them is a setter.
void registerContainer()
{
    g_lua.registerClass("Container");
    bindMember<Container>("getItem", &Container::getItem);
    bindMember<Container>("getItems", &Container::getItems);
    bindMember<Container>("getItemsCount", &Container::getItemsCount);
    bindMember<Container>("getSlotPosition", &Container::getSlotPosition);
    bindMember<Container>("getId", &Container::getId);
    bindMember<Container>("getCapacity", &Container::getCapacity);
    bindMember<Container>("getContainerItem", &Container::getContainerItem);
    bindMember<Container>("hasParent", &Container::hasParent);
    bindMember<Container>("isClosed", &Container::isClosed);
    bindMember<Container>("isUnlocked", &Container::isUnlocked);
    bindMember<Container>("hasPages", &Container::hasPages);
    bindMember<Container>("getSize", &Container::getSize);
    bindMember<Container>("getFirstIndex", &Container::getFirstIndex);
    bindMember<Container>("getName", &Container::getName);
}

// Registers AttachedEffect, which has no base class either. Its factory is written out by hand;
// the rest are direct member pointers, so their C++ parameter lists decide what a script has to
// pass.
void registerAttachedEffect()
{
    g_lua.registerClass("AttachedEffect");
    // Counts from the top, which makes the dot and colon forms equal: with the class table, an id
    // and a category on the stack, -2 is still the id and -1 the category. Both arguments are
    // needed, since neither has a fallback.
    g_lua.registerClassStaticFunction("AttachedEffect", "create", [](LuaInterface* lua) {
        const auto thingId = lua->castValue<uint16_t>(-2);
        const auto category = lua->castValue<ThingCategory>(-1);
        return luavalue_push(AttachedEffect::create(thingId, category));
    });
    bindMember<AttachedEffect>("clone", &AttachedEffect::clone);
    bindMember<AttachedEffect>("getId", &AttachedEffect::getId);
    bindMember<AttachedEffect>("getSpeed", &AttachedEffect::getSpeed);
    bindMember<AttachedEffect>("setSpeed", &AttachedEffect::setSpeed);
    bindMember<AttachedEffect>("setOpacity", &AttachedEffect::setOpacity);
    bindMember<AttachedEffect>("setDuration", &AttachedEffect::setDuration);
    bindMember<AttachedEffect>("getDuration", &AttachedEffect::getDuration);
    bindMember<AttachedEffect>("setLoop", &AttachedEffect::setLoop);
    bindMember<AttachedEffect>("setDrawOrder", &AttachedEffect::setDrawOrder);
    bindMember<AttachedEffect>("setHideOwner", &AttachedEffect::setHideOwner);
    bindMember<AttachedEffect>("setTransform", &AttachedEffect::setTransform);
    bindMember<AttachedEffect>("setDisableWalkAnimation", &AttachedEffect::setDisableWalkAnimation);
    bindMember<AttachedEffect>("setFollowOwner", &AttachedEffect::setFollowOwner);
    bindMember<AttachedEffect>("isFollowingOwner", &AttachedEffect::isFollowingOwner);
    bindMember<AttachedEffect>("setPermanent", &AttachedEffect::setPermanent);
    bindMember<AttachedEffect>("isPermanent", &AttachedEffect::isPermanent);
    bindMember<AttachedEffect>("setCanDrawOnUI", &AttachedEffect::setCanDrawOnUI);
    bindMember<AttachedEffect>("canDrawOnUI", &AttachedEffect::canDrawOnUI);
    bindMember<AttachedEffect>("setLight", &AttachedEffect::setLight);
    bindMember<AttachedEffect>("setSize", &AttachedEffect::setSize);
    bindMember<AttachedEffect>("setDirection", &AttachedEffect::setDirection);
    bindMember<AttachedEffect>("getDirection", &AttachedEffect::getDirection);
    bindMember<AttachedEffect>("setOnTop", &AttachedEffect::setOnTop);
    bindMember<AttachedEffect>("setOnTopByDir", &AttachedEffect::setOnTopByDir);
    bindMember<AttachedEffect>("setOffset", &AttachedEffect::setOffset);
    bindMember<AttachedEffect>("setDirOffset", &AttachedEffect::setDirOffset);
    bindMember<AttachedEffect>("setBounce", &AttachedEffect::setBounce);
    bindMember<AttachedEffect>("setPulse", &AttachedEffect::setPulse);
    bindMember<AttachedEffect>("setFade", &AttachedEffect::setFade);
    bindMember<AttachedEffect>("setShader", &AttachedEffect::setShader);
    bindMember<AttachedEffect>("attachEffect", &AttachedEffect::attachEffect);
    bindMember<AttachedEffect>("move", &AttachedEffect::move);
}

// One constant serves both the table's registration and the functions added to it, so the two
// cannot drift apart.
constexpr std::string_view AttachedEffectsTable = "g_attachedEffects";

// Adds one function to the g_attachedEffects table. F is the type of the lambda passed in, which
// takes the LuaInterface and returns its number of results, like the functions given to bindCall.
template<typename F>
void bindAttachedEffects(std::string_view name, F function)
{
    // The capture is by copy because the registered function lives on after this call returns; a
    // reference to the parameter would dangle. The copy is const inside the wrapper, so function
    // must be callable as const, which a lambda without mutable is.
    g_lua.registerClassStaticFunction(AttachedEffectsTable, name, [function](LuaInterface* lua) { return function(lua); });
}

} // namespace

// Sets up the global table through which scripts reach the g_attachedEffects manager. The table is
// registered first and its functions are added after that. Their arguments are read from position
// 1, so scripts call them with a dot: the colon form would put the table itself at position 1 and
// shift the rest.
void registerAttachedEffectsTable()
{
    g_lua.registerSingletonClass(AttachedEffectsTable);
    // The four arguments are required and go by position: a 16-bit number, a text, another 16-bit
    // number and a category. The manager's result is pushed back to the script.
    bindAttachedEffects("registerByThing", [](LuaInterface* lua) {
        return luavalue_push(g_attachedEffects.registerByThing(lua->castValue<uint16_t>(1), lua->castValue<std::string>(2), lua->castValue<uint16_t>(3),
                                                               lua->castValue<ThingCategory>(4)));
    });
    // The fourth argument may be left out or nil and then counts as false; the first three are
    // required.
    bindAttachedEffects("registerByImage", [](LuaInterface* lua) {
        return luavalue_push(g_attachedEffects.registerByImage(lua->castValue<uint16_t>(1), lua->castValue<std::string>(2),
                                                               lua->castValue<std::string>(3), optionalBool(lua, 4, false)));
    });
    bindAttachedEffects("getById", [](LuaInterface* lua) { return luavalue_push(g_attachedEffects.getById(lua->castValue<uint16_t>(1))); });
    // Gives nothing back to the script, so a caller cannot tell from the result whether the id was
    // registered.
    bindAttachedEffects("remove", [](LuaInterface* lua) {
        g_attachedEffects.remove(lua->castValue<uint16_t>(1));
        return 0;
    });
    // The interface parameter has no name because arguments are not looked at; whatever a script
    // passes is ignored.
    bindAttachedEffects("clear", [](LuaInterface*) {
        g_attachedEffects.clear();
        return 0;
    });
}

// Runs the registrations with bases ahead of the classes that name them: AttachableObject, then
// Thing, then Item, Effect and Missile. Container and AttachedEffect name no base, so their place
// is free in that respect. The g_attachedEffects table is not set up here;
// registerAttachedEffectsTable has to be called for it.
void registerWorldObjectClasses()
{
    registerAttachableObject();
    registerThing();
    registerItem();
    registerEffectAndMissile();
    registerContainer();
    registerAttachedEffect();
}
