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
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
#include "framework/ui/ui_widget.h"

namespace {

template<class C, typename M>
void bind(std::string_view name, M member)
{
    g_lua.bindClassMemberFunction<C>(name, member);
}

// Members whose engine form takes more than scripts pass.
template<class C>
void bindCall(std::string_view className, std::string_view name, LuaCppFunction function)
{
    g_lua.registerClassMemberFunction(className, name, std::move(function));
}

template<class C>
std::shared_ptr<C> self(LuaInterface* lua)
{
    auto object = std::dynamic_pointer_cast<C>(lua->toObject(1));
    if (!object)
        throw stdext::exception("attempt to call a method on a null or wrong object");
    return object;
}

bool optionalBool(LuaInterface* lua, int index, bool fallback)
{
    return lua->stackSize() >= index && !lua->isNil(index) ? lua->castValue<bool>(index) : fallback;
}

void registerAttachableObject()
{
    g_lua.registerClass("AttachableObject");
    bind<AttachableObject>("attachEffect", &AttachableObject::attachEffect);
    bind<AttachableObject>("detachEffect", &AttachableObject::detachEffect);
    bind<AttachableObject>("detachEffectById", &AttachableObject::detachEffectById);
    bind<AttachableObject>("getAttachedEffectById", &AttachableObject::getAttachedEffectById);
    bind<AttachableObject>("getAttachedEffects", &AttachableObject::getAttachedEffects);
    bindCall<AttachableObject>("AttachableObject", "clearAttachedEffects", [](LuaInterface* lua) {
        self<AttachableObject>(lua)->clearAttachedEffects(optionalBool(lua, 2, false));
        return 0;
    });
    bind<AttachableObject>("attachParticleEffect", &AttachableObject::attachParticleEffect);
    bind<AttachableObject>("detachParticleEffectByName", &AttachableObject::detachParticleEffectByName);
    bind<AttachableObject>("clearAttachedParticlesEffect", &AttachableObject::clearAttachedParticlesEffect);
    bind<AttachableObject>("attachWidget", &AttachableObject::attachWidget);
    bind<AttachableObject>("detachWidget", &AttachableObject::detachWidget);
    bind<AttachableObject>("detachWidgetById", &AttachableObject::detachWidgetById);
    bind<AttachableObject>("getAttachedWidgetById", &AttachableObject::getAttachedWidgetById);
    bind<AttachableObject>("getAttachedWidgets", &AttachableObject::getAttachedWidgets);
}

void registerThing()
{
    g_lua.registerClass("Thing", "AttachableObject");
    bind<Thing>("setId", &Thing::setId);
    bind<Thing>("setShader", &Thing::setShader);
    bindCall<Thing>("Thing", "setPosition", [](LuaInterface* lua) {
        const auto thing = self<Thing>(lua);
        const auto stackPos = lua->stackSize() >= 3 && !lua->isNil(3) ? lua->castValue<uint8_t>(3) : uint8_t{0};
        thing->setPosition(lua->castValue<Position>(2), stackPos);
        return 0;
    });
    bind<Thing>("setMarked", &Thing::setMarked);
    bind<Thing>("setAnimate", &Thing::setAnimate);
    bind<Thing>("isMarked", &Thing::isMarked);
    bind<Thing>("getId", &Thing::getId);
    bind<Thing>("getTile", &Thing::getTile);
    bind<Thing>("getPosition", &Thing::getPosition);
    bind<Thing>("getStackPos", &Thing::getStackPos);
    bind<Thing>("getMarketData", &Thing::getMarketData);
    bind<Thing>("getNpcSaleData", &Thing::getNpcSaleData);
    bind<Thing>("getMeanPrice", &Thing::getMeanPrice);
    bind<Thing>("getStackPriority", &Thing::getStackPriority);
    bind<Thing>("getParentContainer", &Thing::getParentContainer);
    bind<Thing>("isItem", &Thing::isItem);
    bind<Thing>("isMonster", &Thing::isMonster);
    bind<Thing>("isNpc", &Thing::isNpc);
    bind<Thing>("isCreature", &Thing::isCreature);
    bind<Thing>("isEffect", &Thing::isEffect);
    bind<Thing>("isMissile", &Thing::isMissile);
    bind<Thing>("isPlayer", &Thing::isPlayer);
    bind<Thing>("isLocalPlayer", &Thing::isLocalPlayer);
    bind<Thing>("isGround", &Thing::isGround);
    bind<Thing>("isGroundBorder", &Thing::isGroundBorder);
    bind<Thing>("isOnBottom", &Thing::isOnBottom);
    bind<Thing>("isOnTop", &Thing::isOnTop);
    bind<Thing>("isContainer", &Thing::isContainer);
    bind<Thing>("isForceUse", &Thing::isForceUse);
    bind<Thing>("isMultiUse", &Thing::isMultiUse);
    bind<Thing>("isRotateable", &Thing::isRotateable);
    bind<Thing>("isNotMoveable", &Thing::isNotMoveable);
    bind<Thing>("isPickupable", &Thing::isPickupable);
    bind<Thing>("isIgnoreLook", &Thing::isIgnoreLook);
    bind<Thing>("isStackable", &Thing::isStackable);
    bind<Thing>("isHookSouth", &Thing::isHookSouth);
    bind<Thing>("isTranslucent", &Thing::isTranslucent);
    bind<Thing>("isFullGround", &Thing::isFullGround);
    bind<Thing>("isMarketable", &Thing::isMarketable);
    bind<Thing>("isUsable", &Thing::isUsable);
    bind<Thing>("isWrapable", &Thing::isWrapable);
    bind<Thing>("isUnwrapable", &Thing::isUnwrapable);
    bind<Thing>("isTopEffect", &Thing::isTopEffect);
    bind<Thing>("isLyingCorpse", &Thing::isLyingCorpse);
    bind<Thing>("getDefaultAction", &Thing::getDefaultAction);
    bind<Thing>("getClassification", &Thing::getClassification);
    bind<Thing>("getCyclopediaType", &Thing::getCyclopediaType);
    bind<Thing>("getProficiencyId", &Thing::getProficiencyId);
    bind<Thing>("setHighlight", &Thing::setHighlight);
    bind<Thing>("isHighlighted", &Thing::isHighlighted);
    bindCall<Thing>("Thing", "getExactSize", [](LuaInterface* lua) {
        const auto thing = self<Thing>(lua);
        int args[5] = {0, 0, 0, 0, 0};
        for (int i = 0; i < 5 && lua->stackSize() >= i + 2; ++i)
            args[i] = lua->isNil(i + 2) ? 0 : lua->castValue<int32_t>(i + 2);
        return luavalue_push(thing->getExactSize(args[0], args[1], args[2], args[3], args[4]));
    });
    bind<Thing>("getScaleFactor", &Thing::getScaleFactor);
    bind<Thing>("setScaleFactor", &Thing::setScaleFactor);
    bind<Thing>("canAnimate", &Thing::canAnimate);
    bind<Thing>("isAmmo", &Thing::isAmmo);
    bind<Thing>("hasExpireStop", &Thing::hasExpireStop);
    bind<Thing>("hasWearout", &Thing::hasWearOut);
}

void registerItem()
{
    g_lua.registerClass("Item", "Thing");
    g_lua.registerClassStaticFunction("Item", "create", [](LuaInterface* lua) { return luavalue_push(Item::create(lua->castValue<uint16_t>(-1))); });
    bind<Item>("clone", &Item::clone);
    bind<Item>("setCount", &Item::setCount);
    bind<Item>("setTooltip", &Item::setTooltip);
    bind<Item>("setTier", &Item::setTier);
    bind<Item>("getCount", &Item::getCount);
    bind<Item>("getSubType", &Item::getSubType);
    bind<Item>("getCountOrSubType", &Item::getCountOrSubType);
    bind<Item>("getId", &Item::getId);
    bind<Item>("getTooltip", &Item::getTooltip);
    bind<Item>("getDurationTime", &Item::getDurationTime);
    bind<Item>("getTier", &Item::getTier);
    bind<Item>("getCharges", &Item::getCharges);
    bind<Item>("isStackable", &Item::isStackable);
    bind<Item>("isMarketable", &Item::isMarketable);
    bind<Item>("isFluidContainer", &Item::isFluidContainer);
    bind<Item>("getMarketData", &Item::getMarketData);
    bind<Item>("getNpcSaleData", &Item::getNpcSaleData);
    bind<Item>("getMeanPrice", &Item::getMeanPrice);
    bind<Item>("getClothSlot", &Item::getClothSlot);
    bind<Item>("hasWearOut", &Item::hasWearOut);
    bind<Item>("hasClockExpire", &Item::hasClockExpire);
    bind<Item>("hasExpire", &Item::hasExpire);
    bind<Item>("hasExpireStop", &Item::hasExpireStop);
    bind<Item>("getCyclopediaType", &Item::getCyclopediaType);
    bind<Item>("getProficiencyId", &Item::getProficiencyId);
    bind<Item>("getWeaponType", &Item::getWeaponType);
    bind<Item>("getMinimumLevel", &Item::getMinimumLevel);
    bind<Item>("getImbueSlots", &Item::getImbueSlots);
    bind<Item>("getRestrictVocation", &Item::getRestrictVocation);
    bind<Item>("isDualWield", &Item::isDualWield);
}

void registerEffectAndMissile()
{
    g_lua.registerClass("Effect", "Thing");
    g_lua.registerClassStaticFunction("Effect", "create", [](LuaInterface* lua) {
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<Effect>());
    });
    bind<Effect>("setId", &Effect::setId);
    bind<Effect>("setPermanent", &Effect::setPermanent);
    bind<Effect>("isPermanent", &Effect::isPermanent);

    g_lua.registerClass("Missile", "Thing");
    g_lua.registerClassStaticFunction("Missile", "create", [](LuaInterface* lua) {
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<Missile>());
    });
    bind<Missile>("setId", &Missile::setId);
    bind<Missile>("setPath", &Missile::setPath);
}

void registerContainer()
{
    g_lua.registerClass("Container");
    bind<Container>("getItem", &Container::getItem);
    bind<Container>("getItems", &Container::getItems);
    bind<Container>("getItemsCount", &Container::getItemsCount);
    bind<Container>("getSlotPosition", &Container::getSlotPosition);
    bind<Container>("getId", &Container::getId);
    bind<Container>("getCapacity", &Container::getCapacity);
    bind<Container>("getContainerItem", &Container::getContainerItem);
    bind<Container>("hasParent", &Container::hasParent);
    bind<Container>("isClosed", &Container::isClosed);
    bind<Container>("isUnlocked", &Container::isUnlocked);
    bind<Container>("hasPages", &Container::hasPages);
    bind<Container>("getSize", &Container::getSize);
    bind<Container>("getFirstIndex", &Container::getFirstIndex);
    bind<Container>("getName", &Container::getName);
}

void registerAttachedEffect()
{
    g_lua.registerClass("AttachedEffect");
    g_lua.registerClassStaticFunction("AttachedEffect", "create", [](LuaInterface* lua) {
        const auto thingId = lua->castValue<uint16_t>(-2);
        const auto category = lua->castValue<ThingCategory>(-1);
        return luavalue_push(AttachedEffect::create(thingId, category));
    });
    bind<AttachedEffect>("clone", &AttachedEffect::clone);
    bind<AttachedEffect>("getId", &AttachedEffect::getId);
    bind<AttachedEffect>("getSpeed", &AttachedEffect::getSpeed);
    bind<AttachedEffect>("setSpeed", &AttachedEffect::setSpeed);
    bind<AttachedEffect>("setOpacity", &AttachedEffect::setOpacity);
    bind<AttachedEffect>("setDuration", &AttachedEffect::setDuration);
    bind<AttachedEffect>("getDuration", &AttachedEffect::getDuration);
    bind<AttachedEffect>("setLoop", &AttachedEffect::setLoop);
    bind<AttachedEffect>("setDrawOrder", &AttachedEffect::setDrawOrder);
    bind<AttachedEffect>("setHideOwner", &AttachedEffect::setHideOwner);
    bind<AttachedEffect>("setTransform", &AttachedEffect::setTransform);
    bind<AttachedEffect>("setDisableWalkAnimation", &AttachedEffect::setDisableWalkAnimation);
    bind<AttachedEffect>("setFollowOwner", &AttachedEffect::setFollowOwner);
    bind<AttachedEffect>("isFollowingOwner", &AttachedEffect::isFollowingOwner);
    bind<AttachedEffect>("setPermanent", &AttachedEffect::setPermanent);
    bind<AttachedEffect>("isPermanent", &AttachedEffect::isPermanent);
    bind<AttachedEffect>("setCanDrawOnUI", &AttachedEffect::setCanDrawOnUI);
    bind<AttachedEffect>("canDrawOnUI", &AttachedEffect::canDrawOnUI);
    bind<AttachedEffect>("setLight", &AttachedEffect::setLight);
    bind<AttachedEffect>("setSize", &AttachedEffect::setSize);
    bind<AttachedEffect>("setDirection", &AttachedEffect::setDirection);
    bind<AttachedEffect>("getDirection", &AttachedEffect::getDirection);
    bind<AttachedEffect>("setOnTop", &AttachedEffect::setOnTop);
    bind<AttachedEffect>("setOnTopByDir", &AttachedEffect::setOnTopByDir);
    bind<AttachedEffect>("setOffset", &AttachedEffect::setOffset);
    bind<AttachedEffect>("setDirOffset", &AttachedEffect::setDirOffset);
    bind<AttachedEffect>("setBounce", &AttachedEffect::setBounce);
    bind<AttachedEffect>("setPulse", &AttachedEffect::setPulse);
    bind<AttachedEffect>("setFade", &AttachedEffect::setFade);
    bind<AttachedEffect>("setShader", &AttachedEffect::setShader);
    bind<AttachedEffect>("attachEffect", &AttachedEffect::attachEffect);
    bind<AttachedEffect>("move", &AttachedEffect::move);
}

constexpr std::string_view AttachedEffectsTable = "g_attachedEffects";

template<typename F>
void bindAttachedEffects(std::string_view name, F function)
{
    g_lua.registerClassStaticFunction(AttachedEffectsTable, name, [function](LuaInterface* lua) { return function(lua); });
}

} // namespace

void registerAttachedEffectsTable()
{
    g_lua.registerSingletonClass(AttachedEffectsTable);
    bindAttachedEffects("registerByThing", [](LuaInterface* lua) {
        return luavalue_push(g_attachedEffects.registerByThing(lua->castValue<uint16_t>(1), lua->castValue<std::string>(2), lua->castValue<uint16_t>(3),
                                                               lua->castValue<ThingCategory>(4)));
    });
    bindAttachedEffects("registerByImage", [](LuaInterface* lua) {
        return luavalue_push(g_attachedEffects.registerByImage(lua->castValue<uint16_t>(1), lua->castValue<std::string>(2),
                                                               lua->castValue<std::string>(3), optionalBool(lua, 4, false)));
    });
    bindAttachedEffects("getById", [](LuaInterface* lua) { return luavalue_push(g_attachedEffects.getById(lua->castValue<uint16_t>(1))); });
    bindAttachedEffects("remove", [](LuaInterface* lua) {
        g_attachedEffects.remove(lua->castValue<uint16_t>(1));
        return 0;
    });
    bindAttachedEffects("clear", [](LuaInterface*) {
        g_attachedEffects.clear();
        return 0;
    });
}

void registerWorldObjectClasses()
{
    registerAttachableObject();
    registerThing();
    registerItem();
    registerEffectAndMissile();
    registerContainer();
    registerAttachedEffect();
}
