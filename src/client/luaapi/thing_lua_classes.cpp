// The Lua classes that open the client's class section: ProtocolGame,
// Container, AttachableObject and Thing, in the API's order. Only this unit
// instantiates their call adapters.
#include <string>

#include "client/luaapi/client_lua_registration.h"
#include "client/luaapi/thing_lua_values.h"
#include "client/protocol/protocol_game.h"
#include "client/world/attached_effect.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "client/world/thing.h"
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

using luamembers::bindAs;
using luamembers::bindMember;

// Gives scripts a protocol object that they can create themselves, with a single member of its
// own; the rest comes from the Protocol base.
void registerProtocolGame()
{
    g_lua.registerClass("ProtocolGame", "Protocol");
    // The signature is written out because the lambda takes only a LuaInterface pointer, so its
    // type says nothing about arguments or result. Change the text along with the body.
    g_lua.registerClassStaticFunction("ProtocolGame", "create", luabinder::withSignature("() -> ProtocolGame", [](LuaInterface* lua) {
        // Also the class table of the colon form: every argument goes.
        lua->pop(lua->stackSize());
        // The only lasting reference is the one handed to Lua, as the shared pointer made here
        // ends with the statement.
        return luavalue_push(std::make_shared<ProtocolGame>());
    }));
    // After the member come the Lua result type and then the Lua argument types. The opcode is
    // read as uint8_t, so 0..255, and the text as std::string; callAs passes both on through
    // ArgAs, which converts each to the type that the member declares. With void as the result,
    // callAs returns nothing.
    bindAs<ProtocolGame, &ProtocolGame::sendExtendedOpcode, void, uint8_t, std::string>("sendExtendedOpcode");
}

// Mixes two ways of binding: bindMember publishes a member with its own types, bindAs with the
// types listed in the call.
void registerContainer()
{
    g_lua.registerClass("Container");
    bindMember<Container>("getItem", &Container::getItem);
    bindMember<Container>("getItems", &Container::getItems);
    bindMember<Container>("getItemsCount", &Container::getItemsCount);
    bindMember<Container>("getSlotPosition", &Container::getSlotPosition);
    // callAs builds a std::string from whatever getName returns, so the value handed to the binder
    // is a copy of its own and does not depend on the container's lifetime.
    bindAs<Container, &Container::getName, std::string>("getName");
    // No argument types follow int32_t, so callAs passes nothing and only converts the result. The
    // same holds for the capacity, the size and the first index, so scripts get all four through
    // one integer type, whatever widths the members use.
    bindAs<Container, &Container::getId, int32_t>("getId");
    bindAs<Container, &Container::getCapacity, int32_t>("getCapacity");
    bindMember<Container>("getContainerItem", &Container::getContainerItem);
    bindMember<Container>("hasParent", &Container::hasParent);
    bindMember<Container>("isClosed", &Container::isClosed);
    bindMember<Container>("isUnlocked", &Container::isUnlocked);
    bindMember<Container>("hasPages", &Container::hasPages);
    bindAs<Container, &Container::getSize, int32_t>("getSize");
    bindAs<Container, &Container::getFirstIndex, int32_t>("getFirstIndex");
}

// Members for effects, particles and widgets, published once on the class that both Thing and Tile
// name as their base. A member added here therefore reaches tiles, things and creatures alike.
void registerAttachableObject()
{
    g_lua.registerClass("AttachableObject");
    bindMember<AttachableObject>("getAttachedEffects", &AttachableObject::getAttachedEffects);
    bindMember<AttachableObject>("attachEffect", &AttachableObject::attachEffect);
    bindMember<AttachableObject>("detachEffect", &AttachableObject::detachEffect);
    bindMember<AttachableObject>("detachEffectById", &AttachableObject::detachEffectById);
    bindMember<AttachableObject>("getAttachedEffectById", &AttachableObject::getAttachedEffectById);
    bindMember<AttachableObject>("clearAttachedEffects", &AttachableObject::clearAttachedEffects);
    bindMember<AttachableObject>("attachParticleEffect", &AttachableObject::attachParticleEffect);
    bindMember<AttachableObject>("detachParticleEffectByName", &AttachableObject::detachParticleEffectByName);
    bindMember<AttachableObject>("clearAttachedParticlesEffect", &AttachableObject::clearAttachedParticlesEffect);
    bindMember<AttachableObject>("getAttachedWidgets", &AttachableObject::getAttachedWidgets);
    bindMember<AttachableObject>("attachWidget", &AttachableObject::attachWidget);
    bindMember<AttachableObject>("detachWidget", &AttachableObject::detachWidget);
    bindMember<AttachableObject>("detachWidgetById", &AttachableObject::detachWidgetById);
    bindMember<AttachableObject>("getAttachedWidgetById", &AttachableObject::getAttachedWidgetById);
}

void registerThing()
{
    // The base of Creature and, through it, of the player, NPC and monster classes, so what is
    // bound here also serves them.
    g_lua.registerClass("Thing", "AttachableObject");
    // D is deduced from the member pointer and may be a base of Thing; the function is published
    // on Thing all the same, because C is given explicitly.
    bindMember<Thing>("setId", &Thing::setId);
    // The name arrives as a string view, from which ArgAs makes the parameter type of the member,
    // for example a std::string. A view owns no text, so a member that keeps the name past the
    // call needs a copy of its own.
    bindAs<Thing, &Thing::setShader, void, std::string_view>("setShader");
    bindMember<Thing>("setPosition", &Thing::setPosition);
    // Takes the same route as setShader: a view from Lua, converted by ArgAs at the call.
    bindAs<Thing, &Thing::setMarked, void, std::string_view>("setMarked");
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
    // The questions about kind are bound on the common base, so a script can ask them of whatever
    // getThing or getTopThing returned before it uses members that only one kind has.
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
    // Bound like setMarked, with a string view as the Lua type, while isHighlighted below needs no
    // conversion and uses its own types.
    bindAs<Thing, &Thing::setHighlight, void, std::string_view>("setHighlight");
    bindMember<Thing>("isHighlighted", &Thing::isHighlighted);
    bindMember<Thing>("getExactSize", &Thing::getExactSize);
    bindMember<Thing>("getScaleFactor", &Thing::getScaleFactor);
    bindMember<Thing>("setScaleFactor", &Thing::setScaleFactor);
    bindMember<Thing>("canAnimate", &Thing::canAnimate);
    bindMember<Thing>("isAmmo", &Thing::isAmmo);
    // The type's own expire-stop and wear-out flags (false without a type),
    // not the ammo flag.
    bindMember<Thing>("hasExpireStop", &Thing::hasExpireStop);
    // The Lua name is spelled differently from the C++ member, with a small o. Scripts depend on
    // the string alone, so the member can be renamed freely, but the string cannot.
    bindMember<Thing>("hasWearout", &Thing::hasWearOut);
}

} // namespace

// AttachableObject is registered ahead of Thing, which names it as its base. Tile and Creature in
// map_object_lua_classes.cpp build on these two, so this function goes before
// registerMapObjectClasses.
void registerProtocolAndThingClasses()
{
    registerProtocolGame();
    registerContainer();
    registerAttachableObject();
    registerThing();
}
