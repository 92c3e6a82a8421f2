// The Lua class Creature and the player, NPC and monster classes built on
// it. Only this unit instantiates their call adapters.
#include <memory>
#include <string>

#include "client/luaapi/client_lua_registration.h"
#include "client/game/local_player.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/monster.h"
#include "client/world/npc.h"
#include "client/world/paperdoll.h"
#include "client/world/player.h"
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

// The name-shader adapters read their arguments by position after fitting
// the stack to them: extra arguments go, missing ones read as nil. The name
// is read as any value is read as text (a number gives its text, anything
// else but a string the empty text), so setting it never fails.
void fitStack(LuaInterface* lua, int count)
{
    // Nil goes on top, so it stands for the last arguments. With a count of 2 and only the
    // creature given, the name becomes nil and is read as empty text.
    while (lua->stackSize() < count)
        lua->pushNil();
    // Popping takes the last arguments first: with a creature and two strings and a count of 2,
    // the second string is dropped.
    while (lua->stackSize() > count)
        lua->pop();
}

// The creature at the top, popped. Nil or another class gives none, after
// the usual warning; a value that is no object is the cast error.
CreaturePtr popCreature(LuaInterface* lua)
{
    CreaturePtr creature = lua->castValue<CreaturePtr>(-1);
    // Popped whether or not the cast gave a creature, so the stack is the same for the caller in
    // both cases.
    lua->pop();
    // This only warns. The null pointer is still returned, and callers must test it before use.
    if (!creature)
        luabinder::warnNilObject();
    return creature;
}

// The creature lies below the name, so the name has to be read and popped first for popCreature to
// find the creature at the top. Without a creature the call does nothing beyond the warning.
int setNameShader(LuaInterface* lua)
{
    fitStack(lua, 2);
    // Held as a string of its own, so it stays valid after its value is popped. A missing name
    // still reaches the creature, as empty text.
    const std::string name = lua->isString(-1) ? lua->toString(-1) : std::string();
    lua->pop();
    if (const CreaturePtr creature = popCreature(lua))
        creature->setNameShader(name);
    return 0;
}

// Pushes exactly one string on either path, to match the returned count of 1. Without a creature
// the script gets the empty text, not nil.
int getNameShader(LuaInterface* lua)
{
    fitStack(lua, 1);
    const CreaturePtr creature = popCreature(lua);
    lua->pushString(creature ? creature->getNameShader() : std::string());
    return 1;
}

} // namespace

// Thing must be registered before this runs, which the order in clientLuaUnits provides: the unit
// "protocol_and_thing_classes" comes just before "creature_class". The class itself is registered
// before its members for the same reason.
void registerCreatureClass()
{
    g_lua.registerClass("Creature", "Thing");
    // The signature texts given to withSignature are written by hand. Whoever changes what such a
    // function takes or returns has to change its text too.
    g_lua.registerClassStaticFunction("Creature", "create", luabinder::withSignature("() -> Creature", [](LuaInterface* lua) {
        // Any arguments the script passed are dropped, so the new creature is the only value on
        // the stack.
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<Creature>());
    }));
    // The class is named explicitly because the type of a member pointer does not always show it:
    // for a method inherited from a base, &Creature::f has the type of a pointer into that base.
    bindMember<Creature>("getId", &Creature::getId);
    bindMember<Creature>("getMasterId", &Creature::getMasterId);
    bindMember<Creature>("getName", &Creature::getName);
    bindMember<Creature>("getHealthPercent", &Creature::getHealthPercent);
    bindMember<Creature>("getManaPercent", &Creature::getManaPercent);
    bindMember<Creature>("getSpeed", &Creature::getSpeed);
    bindMember<Creature>("getBaseSpeed", &Creature::getBaseSpeed);
    bindMember<Creature>("getSkull", &Creature::getSkull);
    bindMember<Creature>("getShield", &Creature::getShield);
    bindMember<Creature>("getEmblem", &Creature::getEmblem);
    bindMember<Creature>("getType", &Creature::getType);
    bindMember<Creature>("getIcon", &Creature::getIcon);
    bindMember<Creature>("getIcons", &Creature::getIcons);
    bindMember<Creature>("setOutfit", &Creature::setOutfit);
    bindMember<Creature>("getOutfit", &Creature::getOutfit);
    bindMember<Creature>("getDirection", &Creature::getDirection);
    bindMember<Creature>("getStepDuration", &Creature::getStepDuration);
    bindMember<Creature>("getStepProgress", &Creature::getStepProgress);
    bindMember<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    bindMember<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    bindMember<Creature>("setDirection", &Creature::setDirection);
    bindMember<Creature>("setSkullTexture", &Creature::setSkullTexture);
    bindMember<Creature>("setShieldTexture", &Creature::setShieldTexture);
    bindMember<Creature>("setEmblemTexture", &Creature::setEmblemTexture);
    bindMember<Creature>("setTypeTexture", &Creature::setTypeTexture);
    bindMember<Creature>("setIconTexture", &Creature::setIconTexture);
    bindMember<Creature>("setIconsTexture", &Creature::setIconsTexture);
    bindMember<Creature>("setStaticWalking", &Creature::setStaticWalking);
    bindMember<Creature>("setManaPercent", &Creature::setManaPercent);
    bindMember<Creature>("showStaticSquare", &Creature::showStaticSquare);
    bindMember<Creature>("hideStaticSquare", &Creature::hideStaticSquare);
    bindMember<Creature>("isWalking", &Creature::isWalking);
    bindMember<Creature>("isInvisible", &Creature::isInvisible);
    bindMember<Creature>("isDead", &Creature::isDead);
    bindMember<Creature>("isRemoved", &Creature::isRemoved);
    bindMember<Creature>("canBeSeen", &Creature::canBeSeen);
    bindMember<Creature>("jump", &Creature::jump);
    // Result and argument types are spelled out here, so the binding works with a string_view
    // argument and does not rely on deducing the types from the method.
    bindAs<Creature, &Creature::setMountShader, void, std::string_view>("setMountShader");
    // These two are bound as raw stack functions because their arguments are fitted by hand:
    // setNameShader accepts a missing name or one that is not text.
    g_lua.registerClassMemberFunction("Creature", "setNameShader", luabinder::withSignature("(string) -> nothing", &setNameShader));
    g_lua.registerClassMemberFunction("Creature", "getNameShader", luabinder::withSignature("() -> string", &getNameShader));
    bindMember<Creature>("setDrawOutfitColor", &Creature::setDrawOutfitColor);
    bindMember<Creature>("setDisableWalkAnimation", &Creature::setDisableWalkAnimation);
    bindMember<Creature>("isDisabledWalkAnimation", &Creature::isDisabledWalkAnimation);
    bindMember<Creature>("isTimedSquareVisible", &Creature::isTimedSquareVisible);
    bindMember<Creature>("getTimedSquareColor", &Creature::getTimedSquareColor);
    bindMember<Creature>("isStaticSquareVisible", &Creature::isStaticSquareVisible);
    bindMember<Creature>("getStaticSquareColor", &Creature::getStaticSquareColor);
    bindMember<Creature>("setBounce", &Creature::setBounce);
    bindMember<Creature>("setTyping", &Creature::setTyping);
    bindMember<Creature>("getTyping", &Creature::getTyping);
    bindMember<Creature>("sendTyping", &Creature::sendTyping);
    bindMember<Creature>("setTypingIconTexture", &Creature::setTypingIconTexture);
    bindMember<Creature>("getWidgetInformation", &Creature::getWidgetInformation);
    bindMember<Creature>("setWidgetInformation", &Creature::setWidgetInformation);
    bindMember<Creature>("isFullHealth", &Creature::isFullHealth);
    bindMember<Creature>("isCovered", &Creature::isCovered);
    bindMember<Creature>("getPaperdolls", &Creature::getPaperdolls);
    bindMember<Creature>("attachPaperdoll", &Creature::attachPaperdoll);
    bindMember<Creature>("detachPaperdollById", &Creature::detachPaperdollById);
    bindMember<Creature>("getPaperdollById", &Creature::getPaperdollById);
    bindMember<Creature>("clearPaperdolls", &Creature::clearPaperdolls);
    bindMember<Creature>("setText", &Creature::setText);
    bindMember<Creature>("getText", &Creature::getText);
    bindMember<Creature>("clearText", &Creature::clearText);
    bindMember<Creature>("canShoot", &Creature::canShoot);
    bindMember<Creature>("setVocation", &Creature::setVocation);
    bindMember<Creature>("getVocation", &Creature::getVocation);
}

// Each class comes after its base: Creature was registered by an earlier unit, and Player must
// exist before LocalPlayer. Npc and Monster get no members of their own here, so this function
// gives them only what they inherit from Creature.
void registerPlayerClasses()
{
    g_lua.registerClass("Player", "Creature");
    g_lua.registerClass("Npc", "Creature");
    g_lua.registerClass("Monster", "Creature");
    g_lua.registerClass("LocalPlayer", "Player");
    // Adds the members of LocalPlayer, so it has to follow that class's registration above.
    registerGameClasses();
}
