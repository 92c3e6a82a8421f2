// g_map, g_minimap, g_satelliteMap, g_client and the registries as scripts
// see them, over a small map: a row of five grounds, coins on two of them
// and two creatures.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/map/map.h"
#include "client/things/thing_attr.h"
#include "client/world/client.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "framework/lua/lua_interface.h"
#include "opacity_scope.h"
#include "world/world_test_helpers.h"

namespace {

// Lays out one row of tiles along y=100 on floor 7 and asks the script tables about it with short
// Lua snippets. A test runs statements with run, which leave their results in Lua globals, and
// then compares the text that eval gives for an expression over those globals. Some expectations
// come from the C++ side of the same global objects, so both views must agree. The opacities live
// in g_client, which outlasts a test, and so TearDown puts them back to 1.0 before the base class
// cleans up.
class MapTablesLuaTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // Item 100 a ground, 101 coins.
        datwriter::DatFile file;
        file.signature = 0x57040009;
        // The layout's 1000 must match the 1000 given to codeFor below, since attribute codes are
        // looked up per version.
        file.layout = datwriter::Layout{1000, true};
        datwriter::Record ground;
        ground.attributes = {datwriter::withU16(datwriter::codeFor(1000, static_cast<uint8_t>(ThingAttr::Ground)), {100})};
        datwriter::Record coins;
        coins.attributes = {datwriter::flag(datwriter::codeFor(1000, static_cast<uint8_t>(ThingAttr::Stackable)))};
        // Order gives the ids: the first record becomes item 100 and the second 101, so swapping
        // them would turn the tiles below into coins.
        file.categories[0] = {ground, coins};
        file.categories[1] = {datwriter::Record{}};
        // A failed load ends SetUp here, and the test body is then skipped, though TearDown still
        // runs.
        ASSERT_TRUE(load(file));
        g_map.init();
        g_map.setCentralPosition(Position(100, 100, 7));
        for (int x = 98; x <= 102; ++x)
            g_map.createTile(Position(x, 100, 7))->addThing(Item::create(100));
        run("g_map.addThing(Item.create(101), {x=99, y=100, z=7}, -1) g_map.addThing(Item.create(101), {x=101, y=100, z=7}, -1)");
        // The ids are written in hex here, but scripts print them in decimal: 0x10000002 is
        // 268435456 + 2 = 268435458. The second creature stands on the row's east end, two tiles
        // from the first, which the range checks rely on.
        for (const auto& [id, x] : {std::pair{0x10000001u, 100}, std::pair{0x10000002u, 102}}) {
            auto creature = std::make_shared<Creature>();
            creature->setId(id);
            g_map.addCreature(creature);
            g_map.addThing(creature, Position(x, 100, 7), -1);
        }
    }
    void TearDown() override
    {
        // The same five sources, 0 to 4, that the opacity test steps through; it expects each to
        // start from 1.0.
        for (int source = 0; source < 5; ++source)
            g_client.setEffectAlpha(source, 1.0f);
        g_client.setMissileAlpha(1.0f);
        WorldTest::TearDown();
    }
};

TEST_F(MapTablesLuaTest, ObjectsAbsentFromTheMapAreNil)
{
    EXPECT_EQ(eval("g_map.getTile({x=100, y=100, z=7}) ~= nil"), "true");
    EXPECT_EQ(eval("g_map.getTile({x=50, y=50, z=7})"), "nil");
    EXPECT_EQ(eval("g_map.getThing({x=50, y=50, z=7}, 0)"), "nil");
    EXPECT_EQ(eval("g_map.getCreatureById(12345)"), "nil");
    EXPECT_EQ(eval("g_map.getCreatureById(0x10000002):getId()"), "268435458");
    EXPECT_EQ(eval("g_paperdolls.getById(7)"), "nil");
    EXPECT_EQ(eval("g_attachedEffects.getById(7)"), "nil");
    // A floor without tiles gives an empty list, not nil, so a script can take its length
    // unchecked.
    EXPECT_EQ(eval("#g_map.getTiles(7) .. ',' .. #g_map.getTiles(6)"), "5,0");
    // A missing stack position reads as 0, the bottom of the stack.
    EXPECT_EQ(eval("g_map.getThing({x=99, y=100, z=7}):getId()"), "100");
}

TEST_F(MapTablesLuaTest, PathsComeBackAsTwoValues)
{
    const struct
    {
        const char* call;
        // The number of values returned, then the length of the path. Start equal to goal and a
        // goal off the map both still return two values, with an empty path.
        const char* expected;
    } rows[] = {
        {"g_map.findPath({x=98, y=100, z=7}, {x=98, y=100, z=7}, 100, 0)", "2,0"},
        {"g_map.findPath({x=98, y=100, z=7}, {x=50, y=50, z=7}, 100, 0)", "2,0"},
        {"g_map.findPath({x=98, y=100, z=7}, {x=99, y=100, z=7}, 100, 0)", "2,1"},
    };
    for (const auto& row : rows) {
        // The call is pasted in twice. Inside select it is only counted, and as select is not the
        // last expression it yields just n; the second copy, in last place, spreads into path and
        // code.
        run("n, path, code = select('#', " + std::string(row.call) + "), " + row.call);
        EXPECT_EQ(eval("n .. ',' .. #path"), row.expected) << row.call;
        EXPECT_EQ(eval("type(code)"), "number") << row.call;
    }
    // Indexing a call keeps only its first value, here the path, so [1] is the first step's
    // direction.
    EXPECT_EQ(eval("select(1, g_map.findPath({x=98, y=100, z=7}, {x=99, y=100, z=7}, 100, 0))[1]"), "1") << "one step east";

    // One slot per reached position: cost, distance, direction, previous.
    run("slots = g_map.findEveryPath({x=100, y=100, z=7}, 0, {})");
    // With range 0 only the start is reached: one slot of four fields, cost 0, distance 0,
    // direction -1 and an empty previous. The brackets make that empty string visible in the
    // result.
    EXPECT_EQ(eval("(function() local n, s = 0 for _, v in pairs(slots) do n = n + 1 s = v end return n .. ',' .. #s .. ',' .. s[1] .. ',' .. s[2] .. ',' .. s[3] .. ',[' .. s[4] .. ']' end)()"),
              "1,4,0,0,-1,[]");
    // Range 1 along the row reaches x=99, 100 and 101, hence three slots.
    run("slots = g_map.findEveryPath({x=100, y=100, z=7}, 1, {ignoreCreatures = '1'})");
    // The slots have string keys, which # does not count, so the loop counts them and asserts the
    // shape of each.
    EXPECT_EQ(eval("(function() local n = 0 for k, v in pairs(slots) do n = n + 1 assert(type(k) == 'string' and #v == 4) end return n end)()"), "3");
}

TEST_F(MapTablesLuaTest, KeyedAndListResults)
{
    run("found = g_map.findItemsById(101, 10)");
    // The keys are position tables, and pairs visits them in no fixed order, so the lines are
    // sorted before joining. They sort as text, which puts 101 ahead of 99.
    EXPECT_EQ(eval("(function() local xs = {} for p, item in pairs(found) do xs[#xs + 1] = p.x .. '/' .. p.y .. '/' .. p.z .. ':' .. item:getId() end "
                   "table.sort(xs) return table.concat(xs, ' ') end)()"),
              "101/100/7:101 99/100/7:101");
    EXPECT_EQ(eval("next(g_map.findItemsById(7, 10))"), "nil");

    // The awareness range stands in for the four ranges.
    const AwareRange& range = g_map.getAwareRange();
    const std::string ex = "g_map.getSpectatorsInRangeEx({x=100, y=100, z=7}, true, " + std::to_string(range.left) + ", " + std::to_string(range.right) +
                           ", " + std::to_string(range.top) + ", " + std::to_string(range.bottom) + ")";
    // Both lists stay in globals so that their lengths and then their order can be compared.
    run("a = g_map.getSpectators({x=100, y=100, z=7}, true) b = " + ex);
    EXPECT_EQ(eval("#a .. ',' .. #b"), "2,2");
    EXPECT_EQ(eval("(function() for i = 1, #a do if a[i] ~= b[i] then return false end end return true end)()"), "true");
    // Reach 1 from x=100 finds only the creature standing there; reach 2 in the next check also
    // takes in the one at x=102.
    EXPECT_EQ(eval("#g_map.getSpectatorsInRange({x=100, y=100, z=7}, false, 1, 0)"), "1");
    EXPECT_EQ(eval("#g_map.getSpectatorsInRange({x=100, y=100, z=7}, false, 2, 0)"), "2");

    run("g_map.setWidth(18) g_map.setHeight(14)");
    EXPECT_EQ(eval("g_map.getSize().width .. 'x' .. g_map.getSize().height"), "18x14");
    EXPECT_EQ(eval("g_map.getCentralPosition().x .. ',' .. g_map.getCentralPosition().z"), "100,7");
    EXPECT_EQ(eval("type(g_map.getMinimapColor({x=100, y=100, z=7}))"), "number");
}

// A spectator list holds the map's creatures in the map's order, a creature
// Lua holds already as that same value, one it does not as a new one.
TEST_F(MapTablesLuaTest, SpectatorListsKeepTheMapsOrder)
{
    // The order is read from the C++ map and not written out, so the test holds whatever order the
    // map uses.
    const std::vector<CreaturePtr> expected = g_map.getSpectators(Position(100, 100, 7), true);
    ASSERT_EQ(expected.size(), 2u);
    // Collecting first drops creature values that nothing refers to any more, leaving held as the
    // one made beforehand. C++ index 1 is s[2] in Lua.
    run("collectgarbage('collect') held = g_map.getCreatureById(" + std::to_string(expected[1]->getId()) + ")");
    run("s = g_map.getSpectators({x=100, y=100, z=7}, true)");
    EXPECT_EQ(eval("#s"), "2");
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(eval("s[" + std::to_string(i + 1) + "]:getId()"), std::to_string(expected[i]->getId()));
    EXPECT_EQ(eval("rawequal(s[2], held)"), "true");
    EXPECT_EQ(eval("rawequal(g_map.getSpectators({x=100, y=100, z=7}, true)[1], s[1])"), "true") << "the list holds it now";
    // Converting the lists must leave the Lua stack as empty as it was.
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(MapTablesLuaTest, OpacitiesAreSetPerSourceUnclamped)
{
    const OpacityScope opacities;
    const struct
    {
        const char* setter;
        int source;
    } rows[] = {{"setEffectAlpha", 0},         {"setOwnSpellEffectAlpha", 1},         {"setOtherPlayerSpellEffectAlpha", 2},
                {"setCreatureSpellEffectAlpha", 3}, {"setBossAreaCreatureEffectAlpha", 4}};
    // Each setter may change its own source only: 1.5 there, above the usual full 1.0, and 1.0 in
    // the other four. The source is then reset so that the next row again starts from all ones.
    // 1.5 and -0.25 are exact in binary, so plain equality works.
    for (const auto& row : rows) {
        run(std::string("g_client.") + row.setter + "(1.5)");
        for (int source = 0; source < 5; ++source)
            EXPECT_EQ(g_client.getEffectAlpha(source), source == row.source ? 1.5f : 1.0f) << row.setter << " source " << source;
        g_client.setEffectAlpha(row.source, 1.0f);
    }
    run("g_client.setMissileAlpha(-0.25)");
    EXPECT_EQ(g_client.getMissileAlpha(), -0.25f);
    EXPECT_EQ(g_client.getEffectAlpha(0), 1.0f);
}

TEST_F(MapTablesLuaTest, MinimapImageIsNeverWrittenAndSatelliteMapIsThere)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zaret-minimap-never.png";
    // A leftover from an earlier run would make the existence check below fail for the wrong
    // reason.
    std::filesystem::remove(file);
    // select('#') tells no return value from a returned nil: 0 means the call gave back nothing at
    // all.
    EXPECT_EQ(eval("select('#', g_minimap.saveImage('" + file.string() + "', {x=0, y=0, width=8, height=8}))"), "0");
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_EQ(eval("g_satelliteMap.hasChunksForFloor(7)"), "false");
    EXPECT_EQ(eval("g_satelliteMap.hasMinimapChunksForFloor(7)"), "false");
    // A missing directory still gives a number and raises no Lua error.
    EXPECT_EQ(eval("type(g_satelliteMap.loadDirectory('/no/such/satellite/dir'))"), "number");
    EXPECT_EQ(eval("select('#', g_satelliteMap.clear())"), "0");
}

} // namespace
