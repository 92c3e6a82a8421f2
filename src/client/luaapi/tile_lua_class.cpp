// The Lua class Tile, last of the world objects. Only this unit
// instantiates its call adapters.
#include <string>

#include "client/luaapi/client_lua_registration.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
// After every conversion it instantiates: their overloads are looked up
// where the templates are defined.
#include "framework/lua/lua_binder.h"
#include "client/luaapi/lua_member_binding.h"

using luamembers::bindAs;
using luamembers::bindCall;
using luamembers::bindMember;
using luamembers::optionalArg;
using luamembers::self;

void registerTileClass()
{
    g_lua.registerClass("Tile", "AttachableObject");
    bindMember<Tile>("clean", &Tile::clean);
    // A missing stack position puts the thing by its priority.
    bindCall<Tile>("addThing", "(Thing, int32) -> nothing", [](LuaInterface* lua) {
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
    bindCall<Tile>("getTopCreature", "(bool) -> Creature",
                   [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->getTopCreature(optionalArg(lua, 2, false))); });
    bindMember<Tile>("getTopMoveThing", &Tile::getTopMoveThing);
    bindMember<Tile>("getTopMultiUseThing", &Tile::getTopMultiUseThing);
    bindMember<Tile>("getPosition", &Tile::getPosition);
    bindMember<Tile>("getCreatures", &Tile::getCreatures);
    bindMember<Tile>("getGround", &Tile::getGround);
    bindCall<Tile>("isWalkable", "(bool) -> bool", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->isWalkable(optionalArg(lua, 2, false))); });
    bindCall<Tile>("hasElevation", "(int32) -> bool",
                   [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->hasElevation(optionalArg<int32_t>(lua, 2, 1))); });
    bindMember<Tile>("hasFloorChange", &Tile::hasFloorChange);
    bindMember<Tile>("isCovered", &Tile::isCovered);
    bindCall<Tile>("isCompletelyCovered", "(uint8, bool) -> bool", [](LuaInterface* lua) {
        return luavalue_push(self<Tile>(lua)->isCompletelyCovered(lua->castValue<uint8_t>(2), optionalArg(lua, 3, false)));
    });
    bindMember<Tile>("isFullGround", &Tile::isFullGround);
    bindMember<Tile>("isFullyOpaque", &Tile::isFullyOpaque);
    bindMember<Tile>("isLookPossible", &Tile::isLookPossible);
    bindMember<Tile>("isEmpty", &Tile::isEmpty);
    bindMember<Tile>("isClickable", &Tile::isClickable);
    bindMember<Tile>("isPathable", &Tile::isPathable);
    bindMember<Tile>("hasCreatures", &Tile::hasCreatures);
    bindCall<Tile>("select", "(TileSelectType) -> nothing", [](LuaInterface* lua) {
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
