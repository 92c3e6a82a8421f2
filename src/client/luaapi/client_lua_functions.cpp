#include "client/world/client.h"

#include "client/luaapi/client_lua_registration.h"
#include "framework/core/logger.h"
#include "framework/stdext/exception.h"

std::span<const ClientLuaUnit> clientLuaUnits()
{
    static constexpr ClientLuaUnit units[] = {
        {"game_data_and_map_tables", &registerGameDataAndMapTables},
        {"game_table", &registerGameTable},
        {"client_tables", &registerClientTables},
        {"client_global_functions", &registerClientGlobalFunctions},
        {"protocol_and_thing_classes", &registerProtocolAndThingClasses},
        {"creature_class", &registerCreatureClass},
        {"world_object_classes", &registerWorldObjectClasses},
        {"player_classes", &registerPlayerClasses},
        {"tile_class", &registerTileClass},
        {"game_widget_classes", &registerGameWidgetClasses},
    };
    return units;
}

void Client::registerLuaFunctions()
{
    // As for the framework's registration: a binding into a table that was
    // never registered is a fault of this code, named in one line.
    try {
        for (const ClientLuaUnit& unit : clientLuaUnits())
            unit.registerUnit();
    } catch (const stdext::exception& e) {
        g_logger.fatal("Unable to register the client's Lua functions: {}", e.what());
    }
}
