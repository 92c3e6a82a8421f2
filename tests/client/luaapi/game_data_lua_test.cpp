// The asset-directory functions of g_things as scripts see them, over
// hand-encoded appearances and static-data files.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/things/protobuf_wire_helpers.h"
#include "client/things/thing_type_manager.h"
#include "client/world/client.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"

namespace {

// Hand-encoded protobuf files go into a temporary directory, g_things loads them through Lua
// calls, and each answer is compared as text. SetUp makes the directory a search path and starts
// the resource, script and thing singletons in that order. The test writes its files with put
// before any load, then reads everything back through eval.
class GameDataLuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a mutable
        // string; afterwards it holds the real directory name.
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-gamedata-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/assets");
        g_resources.init("gamedata-tests");
        g_resources.addSearchPath(m_root);
        g_lua.init();
        // A fresh Game drops features left on by an earlier test. The nil addons check below needs
        // GamePlayerAddons off at the start.
        g_game = Game();
        g_client.registerLuaFunctions();
        g_things.init();
    }
    void TearDown() override
    {
        // The singletons go down in the reverse of their start order, and the directory is removed
        // only once g_resources has let go of it.
        g_things.terminate();
        g_lua.terminate();
        g_resources.terminate();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    // The temporary stream closes at the end of the statement, so the file is complete before a
    // loader opens it.
    void put(const std::string& name, const std::string& contents) { std::ofstream(m_root + "/assets/" + name, std::ios::binary) << contents; }
    // tostring makes nil, booleans and numbers comparable with plain strings: a missing field
    // reads as "nil".
    std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression("tostring(" + expression + ")");
        return g_lua.popString();
    }

private:
    std::string m_root;
};

} // namespace

TEST_F(GameDataLuaTest, RacesAndAppearancesReachScripts)
{
    // Appearances: object 100 named "club", with a market entry.
    const Wire object = Wire().varint(1, 100).message(3, Wire().message(36, Wire())).bytes(4, "club");
    put("appearances.dat", Wire().message(1, object).str());
    // Static data: monster 34 "Dragon" (look type 39, colours), boss 35 "Dragon Lord" in category 2.
    const Wire colors = Wire().varint(1, 1).varint(2, 2).varint(3, 3).varint(4, 4);
    // The colours run from 1 to 4 in field order, so outfit.feet reading 4 below shows that the
    // fourth was taken.
    const Wire dragon = Wire().varint(1, 34).bytes(2, "Dragon").message(3, Wire().varint(1, 39).message(2, colors).varint(3, 1));
    const Wire lord = Wire().varint(1, 35).bytes(2, "Dragon Lord").varint(4, 2);
    // The outer field number decides the kind: 1 makes the dragon an ordinary race, 4 makes the
    // lord a boss.
    put("static.dat", Wire().message(1, dragon).message(4, lord).str());
    put("catalog-content.json", R"([{"type":"appearances","file":"appearances.dat"},{"type":"staticdata","file":"static.dat"}])");

    EXPECT_EQ(eval("g_things.loadAppearances('/assets/')"), "true");
    EXPECT_EQ(eval("g_things.isDatLoaded()"), "true");
    EXPECT_EQ(eval("g_things.getCyclopediaItemName(100)"), "club");
    EXPECT_EQ(eval("#g_things.getProficiencyThings()"), "0");
    EXPECT_EQ(eval("g_things.loadStaticData('/assets/')"), "true");

    // The outfit follows the features as every outfit does: addons with 44.
    EXPECT_EQ(eval("g_things.getRaceData(34).outfit.addons"), "nil");
    // Nothing is reloaded after this, yet addons turns from nil to 1: the outfit table is built
    // from the features at each call.
    g_game.enableFeature(Ksc::GamePlayerAddons);
    EXPECT_EQ(eval("g_things.getRaceData(34).name"), "Dragon");
    EXPECT_EQ(eval("g_things.getRaceData(34).raceId"), "34");
    EXPECT_EQ(eval("g_things.getRaceData(34).hasCategory"), "false");
    EXPECT_EQ(eval("g_things.getRaceData(34).boss"), "false");
    EXPECT_EQ(eval("g_things.getRaceData(34).outfit.type"), "39");
    EXPECT_EQ(eval("g_things.getRaceData(34).outfit.feet"), "4");
    EXPECT_EQ(eval("g_things.getRaceData(34).outfit.addons"), "1");
    EXPECT_EQ(eval("g_things.getRaceData(35).category"), "2");
    EXPECT_EQ(eval("g_things.getRaceData(35).boss"), "true");
    // An unknown race still gives a table, with an empty name, so a script can index the result
    // without a nil check.
    EXPECT_EQ(eval("g_things.getRaceData(7).name"), "");
    // The search is a case-sensitive substring match: 'Dragon' finds 34 and 35, 'Lord' only 35,
    // and 'dragon' neither.
    EXPECT_EQ(eval("#g_things.getRacesByName('Dragon')"), "2");
    EXPECT_EQ(eval("g_things.getRacesByName('Lord')[1].raceId"), "35");
    EXPECT_EQ(eval("#g_things.getRacesByName('dragon')"), "0");
    EXPECT_EQ(eval("g_things.resolveProficienciesFile('/assets/')"), "false");
    EXPECT_EQ(eval("g_things.getProficienciesFile()"), "");
    EXPECT_EQ(eval("g_things.loadAppearances('/nowhere/')"), "false");
}
