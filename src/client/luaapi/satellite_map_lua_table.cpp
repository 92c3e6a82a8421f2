/*
 * Publishes the one global satellite map to Lua as a table of functions, which a single
 * registration function creates first and then fills.
 */
#include <string_view>

#include "client/luaapi/client_lua_registration.h"
#include "client/map/satellite_map.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_binder.h"

// The satellite map's singleton table, between g_minimap and g_game.
void registerSatelliteMapTable()
{
    constexpr std::string_view table = "g_satelliteMap";
    g_lua.registerSingletonClass(table);
    // Each binding carries the address of the global object, so what one call loads is what the
    // later queries see and what clear acts on.
    g_lua.bindSingletonFunction(table, "loadDirectory", &SatelliteMap::loadDirectory, &g_satelliteMap);
    g_lua.bindSingletonFunction(table, "loadFloors", &SatelliteMap::loadFloors, &g_satelliteMap);
    g_lua.bindSingletonFunction(table, "clear", &SatelliteMap::clear, &g_satelliteMap);
    g_lua.bindSingletonFunction(table, "hasChunksForFloor", &SatelliteMap::hasChunksForFloor, &g_satelliteMap);
    g_lua.bindSingletonFunction(table, "hasChunksForView", &SatelliteMap::hasChunksForView, &g_satelliteMap);
    g_lua.bindSingletonFunction(table, "hasMinimapChunksForFloor", &SatelliteMap::hasMinimapChunksForFloor, &g_satelliteMap);
}
