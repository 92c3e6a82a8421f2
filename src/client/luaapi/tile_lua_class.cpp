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

using luamembers::bindMember;

// Fills the script class Tile by pairing a script name with a pointer to a member of the C++
// class. The names are plain strings, so renaming a C++ member leaves the script name alone, while
// changing a string breaks the scripts that call it.
void registerTileClass()
{
    // The base class is given by name and has to match the string under which AttachableObject
    // itself is registered. The class is registered first, before members are added to it.
    g_lua.registerClass("Tile", "AttachableObject");
    bindMember<Tile>("clean", &Tile::clean);
    // The cast picks the form of addThing that takes a thing and an int and returns nothing. If
    // that signature changes in Tile, this line stops compiling instead of binding another form.
    bindMember<Tile>("addThing", static_cast<void (Tile::*)(const ThingPtr&, int)>(&Tile::addThing));
    // Pointers without a cast, here and below, compile as long as the name stands for one
    // function. Adding a second overload of such a member calls for a cast like the one for
    // addThing.
    bindMember<Tile>("getThing", &Tile::getThing);
    bindMember<Tile>("getThings", &Tile::getThings);
    bindMember<Tile>("getItems", &Tile::getItems);
    bindMember<Tile>("getThingStackPos", &Tile::getThingStackPos);
    bindMember<Tile>("getThingCount", &Tile::getThingCount);
    bindMember<Tile>("getTopThing", &Tile::getTopThing);
    bindMember<Tile>("removeThing", &Tile::removeThing);
    bindMember<Tile>("getTopLookThing", &Tile::getTopLookThing);
    bindMember<Tile>("getTopUseThing", &Tile::getTopUseThing);
    bindMember<Tile>("getTopCreature", &Tile::getTopCreature);
    bindMember<Tile>("getTopMoveThing", &Tile::getTopMoveThing);
    bindMember<Tile>("getTopMultiUseThing", &Tile::getTopMultiUseThing);
    bindMember<Tile>("getPosition", &Tile::getPosition);
    bindMember<Tile>("getCreatures", &Tile::getCreatures);
    bindMember<Tile>("getGround", &Tile::getGround);
    bindMember<Tile>("isWalkable", &Tile::isWalkable);
    bindMember<Tile>("hasElevation", &Tile::hasElevation);
    bindMember<Tile>("hasFloorChange", &Tile::hasFloorChange);
    bindMember<Tile>("isCovered", &Tile::isCovered);
    bindMember<Tile>("isCompletelyCovered", &Tile::isCompletelyCovered);
    bindMember<Tile>("isFullGround", &Tile::isFullGround);
    bindMember<Tile>("isFullyOpaque", &Tile::isFullyOpaque);
    bindMember<Tile>("isLookPossible", &Tile::isLookPossible);
    bindMember<Tile>("isEmpty", &Tile::isEmpty);
    bindMember<Tile>("isClickable", &Tile::isClickable);
    bindMember<Tile>("isPathable", &Tile::isPathable);
    bindMember<Tile>("hasCreatures", &Tile::hasCreatures);
    bindMember<Tile>("select", &Tile::select);
    bindMember<Tile>("unselect", &Tile::unselect);
    bindMember<Tile>("isSelected", &Tile::isSelected);
    bindMember<Tile>("setText", &Tile::setText);
    bindMember<Tile>("getText", &Tile::getText);
    bindMember<Tile>("setTimer", &Tile::setTimer);
    bindMember<Tile>("getTimer", &Tile::getTimer);
    bindMember<Tile>("setFill", &Tile::setFill);
    bindMember<Tile>("canShoot", &Tile::canShoot);
}
