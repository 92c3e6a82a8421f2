// The eleven singleton tables of the client as a whole: their order, their
// sizes, and no entry bound twice once the framework and the client have
// both registered into one Lua state.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/luaapi/client_lua_registration.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/luaapi/registration_manifest_helpers.h"

namespace {

TEST(ClientTablesRegistration, TablesHoldTheirEntriesOnceEach)
{
    g_lua.init();
    std::vector<LuaRegistration> all;
    for (const auto& [name, entries] : captureUnits(frameworkLuaUnits()))
        all.insert(all.end(), entries.begin(), entries.end());
    const size_t frameworkCount = all.size();
    for (const ClientLuaUnit& unit : clientLuaUnits()) {
        luamanifest::beginCapture();
        unit.registerUnit();
        const std::vector<LuaRegistration> entries = luamanifest::endCapture();
        all.insert(all.end(), entries.begin(), entries.end());
    }

    std::vector<std::pair<std::string, int>> tables;
    std::map<std::string, int> functions;
    for (size_t i = frameworkCount; i < all.size(); ++i) {
        if (all[i].kind == "table")
            tables.emplace_back(all[i].owner, 0);
        else if (all[i].kind == "function")
            ++functions[all[i].owner];
    }
    for (auto& [table, count] : tables)
        count = functions[table];
    // g_game lacks the wheel's sendApplyWheelPoints until its sender exists.
    const std::vector<std::pair<std::string, int>> expected = {
        {"g_things", 16}, {"g_sprites", 5}, {"g_spriteAppearances", 2}, {"g_map", 35},         {"g_minimap", 5},   {"g_satelliteMap", 6},
        {"g_game", 198},  {"g_gameConfig", 12}, {"g_client", 6},       {"g_attachedEffects", 5}, {"g_paperdolls", 4},
    };
    EXPECT_EQ(tables, expected);

    std::set<std::string> keys;
    for (const LuaRegistration& entry : all)
        EXPECT_TRUE(keys.insert(entry.key()).second) << "bound twice: " << entry.line();
    g_lua.terminate();
}

} // namespace
