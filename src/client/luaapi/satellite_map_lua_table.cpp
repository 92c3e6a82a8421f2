#include <string>
#include <string_view>

#include "client/luaapi/client_lua_registration.h"
#include "client/map/satellite_map.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"

// The satellite map's singleton table; called with a dot, arguments from
// index 1.
namespace {

constexpr std::string_view SatelliteTable = "g_satelliteMap";

template<typename F>
void bindSatellite(std::string_view name, F function)
{
    g_lua.registerClassStaticFunction(SatelliteTable, name, [function](LuaInterface* lua) { return function(lua); });
}

} // namespace

void registerSatelliteMapTable()
{
    g_lua.registerSingletonClass(SatelliteTable);
    bindSatellite("loadDirectory", [](LuaInterface* lua) {
        const std::string directory = lua->castValue<std::string>(1);
        return luavalue_push(g_satelliteMap.loadDirectory(directory));
    });
    bindSatellite("loadFloors", [](LuaInterface* lua) {
        const std::string directory = lua->castValue<std::string>(1);
        const int32_t lowest = lua->castValue<int32_t>(2);
        const int32_t highest = lua->castValue<int32_t>(3);
        return luavalue_push(g_satelliteMap.loadFloors(directory, lowest, highest));
    });
    bindSatellite("clear", [](LuaInterface*) {
        g_satelliteMap.clear();
        return 0;
    });
    bindSatellite("hasChunksForFloor", [](LuaInterface* lua) { return luavalue_push(g_satelliteMap.hasChunksForFloor(lua->castValue<int32_t>(1))); });
    bindSatellite("hasChunksForView", [](LuaInterface* lua) { return luavalue_push(g_satelliteMap.hasChunksForView(lua->castValue<int32_t>(1))); });
    bindSatellite("hasMinimapChunksForFloor",
                  [](LuaInterface* lua) { return luavalue_push(g_satelliteMap.hasMinimapChunksForFloor(lua->castValue<int32_t>(1))); });
}
