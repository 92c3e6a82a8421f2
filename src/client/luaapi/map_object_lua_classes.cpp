// The Lua classes of the map's own objects: tiles, creatures and their
// kinds, static and animated texts. Only this unit instantiates their call
// adapters.
#include <string>

#include "client/luaapi/client_lua_registration.h"
#include "client/world/animated_text.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/monster.h"
#include "client/world/npc.h"
#include "client/world/player.h"
#include "client/world/static_text.h"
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

// True if the argument was passed and is not nil. The size is tested first, so isNil is not asked
// about an index above the top of the stack. A false passed by the script counts as given.
bool given(LuaInterface* lua, int index) { return lua->stackSize() >= index && !lua->isNil(index); }

// Reads an argument that scripts may leave out or pass as nil. T follows the fallback unless it is
// spelled out, so the fallback also picks the conversion: false makes it read a bool, while
// callers with a plain number name int32_t themselves.
template<typename T>
T optionalArg(LuaInterface* lua, int index, T fallback)
{
    return given(lua, index) ? lua->castValue<T>(index) : fallback;
}

// Registers a function that reads the Lua stack itself, which the members with optional arguments
// need. The object is argument 1, so the script's own arguments start at 2, and the function
// returns how many results it has pushed.
template<class C>
void call(std::string_view name, LuaCppFunction function)
{
    // The class name is derived from C, so it must agree with the name given to registerClass for
    // that type.
    g_lua.registerClassMemberFunction(luabinder::classNameOf<C>(), name, std::move(function));
}

void registerTile()
{
    // Names AttachableObject as the base, so the effect and widget members published in
    // thing_lua_classes.cpp are not repeated for tiles.
    g_lua.registerClass("Tile", "AttachableObject");
    bindMember<Tile>("clean", &Tile::clean);
    call<Tile>("addThing", [](LuaInterface* lua) {
        // For tile:addThing(thing) the stack holds two values, so index 3 is missing and -1 is
        // passed as the second argument. The thing itself has no fallback.
        self<Tile>(lua)->addThing(lua->castValue<ThingPtr>(2), optionalArg<int32_t>(lua, 3, -1));
        return 0;
    });
    bindMember<Tile>("getThing", &Tile::getThing);
    bindMember<Tile>("getThings", &Tile::getThings);
    bindMember<Tile>("getItems", &Tile::getItems);
    bindMember<Tile>("getThingStackPos", &Tile::getThingStackPos);
    bindMember<Tile>("getThingCount", &Tile::getThingCount);
    bindMember<Tile>("getTopThing", &Tile::getTopThing);
    bindMember<Tile>("removeThing", &Tile::removeThing);
    bindMember<Tile>("getTopLookThing", &Tile::getTopLookThing);
    bindMember<Tile>("getTopUseThing", &Tile::getTopUseThing);
    // luavalue_push returns the number of values it pushed, which is just what Lua expects back
    // from the function.
    call<Tile>("getTopCreature", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->getTopCreature(optionalArg(lua, 2, false))); });
    bindMember<Tile>("getTopMoveThing", &Tile::getTopMoveThing);
    bindMember<Tile>("getTopMultiUseThing", &Tile::getTopMultiUseThing);
    bindMember<Tile>("getPosition", &Tile::getPosition);
    bindMember<Tile>("getCreatures", &Tile::getCreatures);
    bindMember<Tile>("getGround", &Tile::getGround);
    call<Tile>("isWalkable", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->isWalkable(optionalArg(lua, 2, false))); });
    // tile:hasElevation() asks the same as tile:hasElevation(1).
    call<Tile>("hasElevation", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->hasElevation(optionalArg<int32_t>(lua, 2, 1))); });
    bindMember<Tile>("hasFloorChange", &Tile::hasFloorChange);
    bindMember<Tile>("isCovered", &Tile::isCovered);
    // Only the flag may be left out; the first argument is converted to uint8_t without a
    // fallback.
    call<Tile>("isCompletelyCovered", [](LuaInterface* lua) {
        return luavalue_push(self<Tile>(lua)->isCompletelyCovered(lua->castValue<uint8_t>(2), optionalArg(lua, 3, false)));
    });
    bindMember<Tile>("isFullGround", &Tile::isFullGround);
    bindMember<Tile>("isFullyOpaque", &Tile::isFullyOpaque);
    bindMember<Tile>("isLookPossible", &Tile::isLookPossible);
    bindMember<Tile>("isEmpty", &Tile::isEmpty);
    bindMember<Tile>("isClickable", &Tile::isClickable);
    bindMember<Tile>("isPathable", &Tile::isPathable);
    bindMember<Tile>("hasCreatures", &Tile::hasCreatures);
    call<Tile>("select", [](LuaInterface* lua) {
        // The script's value is read as the type of FILTERED_SELECTION, which is also what
        // tile:select() without an argument passes.
        self<Tile>(lua)->select(optionalArg(lua, 2, FILTERED_SELECTION));
        return 0;
    });
    bindMember<Tile>("unselect", &Tile::unselect);
    bindMember<Tile>("isSelected", &Tile::isSelected);
    bindMember<Tile>("setText", &Tile::setText);
    bindMember<Tile>("getText", &Tile::getText);
    bindMember<Tile>("setTimer", &Tile::setTimer);
    bindMember<Tile>("getTimer", &Tile::getTimer);
    bindMember<Tile>("setFill", &Tile::setFill);
    bindMember<Tile>("canShoot", &Tile::canShoot);
}

void registerCreature()
{
    // Makes the class that registerPaperdolls later extends: that function binds further members
    // on Creature without registering it, so this line has to run before it.
    g_lua.registerClass("Creature", "Thing");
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
    call<Creature>("setOutfit", [](LuaInterface* lua) {
        // The flag defaults to true here, unlike the other optional flags in this unit, which
        // default to false. A script that wants false must pass it, since nil also gives true.
        self<Creature>(lua)->setOutfit(lua->castValue<Outfit>(2), optionalArg(lua, 3, true));
        return 0;
    });
    bindMember<Creature>("getOutfit", &Creature::getOutfit);
    bindMember<Creature>("getDirection", &Creature::getDirection);
    call<Creature>("getStepDuration", [](LuaInterface* lua) {
        const auto creature = self<Creature>(lua);
        // Both arguments are optional but positional. To give only a direction, a script passes
        // nil first: getStepDuration(nil, dir) becomes false and dir, while getStepDuration()
        // becomes false and InvalidDirection.
        return luavalue_push(creature->getStepDuration(optionalArg(lua, 2, false), optionalArg(lua, 3, Ksc::InvalidDirection)));
    });
    bindMember<Creature>("getStepProgress", &Creature::getStepProgress);
    bindMember<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    bindMember<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    bindMember<Creature>("setDirection", &Creature::setDirection);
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
    bindMember<Creature>("setNameShader", &Creature::setNameShader);
    bindMember<Creature>("getNameShader", &Creature::getNameShader);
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
    bindMember<Creature>("getWidgetInformation", &Creature::getWidgetInformation);
    bindMember<Creature>("setWidgetInformation", &Creature::setWidgetInformation);
    bindMember<Creature>("isFullHealth", &Creature::isFullHealth);
    bindMember<Creature>("isCovered", &Creature::isCovered);
    bindMember<Creature>("setText", &Creature::setText);
    bindMember<Creature>("getText", &Creature::getText);
    bindMember<Creature>("clearText", &Creature::clearText);
    bindMember<Creature>("canShoot", &Creature::canShoot);
    bindMember<Creature>("setVocation", &Creature::setVocation);
    bindMember<Creature>("getVocation", &Creature::getVocation);

    // These kinds get no members of their own here and rely on their bases: a Monster leads to
    // Creature, then Thing, then AttachableObject. Creature is registered above them because they
    // name it as their base.
    g_lua.registerClass("Player", "Creature");
    g_lua.registerClass("Npc", "Creature");
    g_lua.registerClass("Monster", "Creature");
    // Its methods are the game state's; the class must exist before any
    // event of the local player reaches Lua.
    g_lua.registerClass("LocalPlayer", "Player");
}

void registerTexts()
{
    // Registered without a base, so a static text offers scripts none of the members of Thing.
    g_lua.registerClass("StaticText");
    g_lua.registerClassStaticFunction("StaticText", "create", [](LuaInterface* lua) {
        // Drops whatever was passed, including the class table that StaticText:create() puts in
        // front, so that the new object is the only value on the stack.
        lua->pop(lua->stackSize());
        // The shared pointer made here is a temporary, so after this line the object lives on only
        // through the reference handed to Lua.
        return luavalue_push(std::make_shared<StaticText>());
    });
    bindMember<StaticText>("addMessage", &StaticText::addMessage);
    bindMember<StaticText>("setText", &StaticText::setText);
    bindMember<StaticText>("setFont", &StaticText::setFont);
    bindMember<StaticText>("getColor", &StaticText::getColor);

    // Unlike StaticText it gets no create function and only getters, so through this class a
    // script reads an animated text but cannot change it.
    g_lua.registerClass("AnimatedText");
    bindMember<AnimatedText>("getText", &AnimatedText::getText);
    bindMember<AnimatedText>("getOffset", &AnimatedText::getOffset);
    bindMember<AnimatedText>("getColor", &AnimatedText::getColor);
}

} // namespace

// The texts name no base and could stand anywhere in this order. Tile and Creature build on
// AttachableObject and Thing, which registerProtocolAndThingClasses registers, so that function
// belongs ahead of this one.
void registerMapObjectClasses()
{
    registerTexts();
    registerTile();
    registerCreature();
}
