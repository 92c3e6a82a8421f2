/*
 * Asks the global map for spectators, sight lines, cover and items on small scenes and checks the
 * answers. Each test draws its tiles from text rows, where a "c" stands for a tile with a creature
 * and a dot for plain ground, adds things by hand where it needs them and then queries. Creatures
 * must come back in row order, each id once. A test that draws several scenes into the one map
 * keeps them apart by position. Rejected patterns are checked through the log, and one query is
 * also made from a script.
 */
#include <gtest/gtest.h>

#include "client/map/map.h"
#include "client/world/tile.h"
#include "map_test_helpers.h"

namespace {

using namespace mapthings;

class MapQueriesTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        g_map.setCentralPosition(Position(100, 100, 7));
    }
};

TEST_F(MapQueriesTest, SpectatorsCountEachCreatureOnce)
{
    draw({"...", ".c.", "..."}, Position(99, 99, 7));
    const CreaturePtr walker = creature(77);
    g_map.getTile(Position(99, 99, 7))->addThing(walker);
    g_map.getTile(Position(101, 101, 7))->addThing(walker);
    const auto all = g_map.getSpectators(Position(100, 100, 7), false);
    EXPECT_EQ(all.size(), 2u) << "the walker on two tiles counts once";
    EXPECT_EQ(all.front(), walker) << "where it was found first";
    EXPECT_EQ(g_map.getSpectatorsInRange(Position(100, 100, 7), false, 0, 0).size(), 1u);
    // The four distances go west, east, north and south of the centre: 1, 0, 1, 0 spans (99, 99)
    // to (100, 100), which holds the walker and the middle creature.
    EXPECT_EQ(g_map.getSpectatorsInRangeEx(Position(100, 100, 7), false, 1, 0, 1, 0).size(), 2u);
    g_map.getTile(Position(99, 99, 7))->removeThing(walker);
    g_map.getTile(Position(101, 101, 7))->removeThing(walker);
}

// Repeats in a few squares and in a crowd larger than the query's id set
// holds on the stack: every creature also stands on the square below its
// own (walking south), two creatures share an id, two have id 0. Each id
// counts once, where it was found first.
TEST_F(MapQueriesTest, RepeatedIdsCountOnceInCrowdsOfAnySize)
{
    // With 20 creatures a row these are crowds of 40 and 800. The second scene starts at y = 300,
    // clear of the first, which ends at 202.
    for (const int rows : {2, 40}) {
        SCOPED_TRACE(rows);
        const Position origin(200, rows == 2 ? 200 : 300, 7);
        draw(std::vector<std::string>(static_cast<size_t>(rows), std::string(20, 'c')), origin);
        std::vector<CreaturePtr> expected;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 20; ++x)
                expected.push_back(std::static_pointer_cast<Creature>(g_map.getTile(Position(origin.x + x, origin.y + y, 7))->getThings().back()));
        }
        // Creature i, from every row but the last, is put on the square one row down as well. Its
        // own square is scanned first, so the repeat must not change the expected order.
        for (size_t i = 0; i + 20 < expected.size(); ++i)
            g_map.getTile(Position(origin.x + static_cast<int>(i % 20), origin.y + static_cast<int>(i / 20) + 1, 7))->addThing(expected[i]);
        const Position below(origin.x, origin.y + rows, 7);
        draw({"...."}, below);
        // Four objects with two ids: the id decides, not the pointer, so only the first of each
        // pair is expected.
        const CreaturePtr shared[] = {creature(5), creature(5), creature(0), creature(0)};
        for (int i = 0; i < 4; ++i)
            g_map.getTile(Position(below.x + i, below.y, 7))->addThing(shared[i]);
        expected.push_back(shared[0]);
        expected.push_back(shared[2]);

        EXPECT_EQ(g_map.getSpectatorsInRangeEx(origin, false, 0, 20, 0, rows), expected);
    }
}

// Only creatures are reported, from the top of the stack down, though an
// item placed at an explicit position stands between two of them; a
// creature only walking across a square is not on its stack.
TEST_F(MapQueriesTest, SpectatorsSkipItemsBetweenCreaturesAndPassingWalkers)
{
    draw({"..."}, Position(99, 100, 7));
    const TilePtr& tile = g_map.getTile(Position(100, 100, 7));
    tile->addThing(creature(1));
    tile->addThing(creature(2));
    tile->addThing(item(Box), 2);
    ASSERT_EQ(tile->getThingCount(), 4);
    ASSERT_FALSE(tile->getThings()[2]->isCreature());
    const CreaturePtr walker = creature(3);
    g_map.getTile(Position(101, 100, 7))->addWalkingCreature(walker);

    // The box went in at position 2, so the stack is ground 0, creature 1, box 2, creature 3. The
    // creatures are read back from it, so the test does not depend on which of the two came to lie
    // on top.
    const std::vector<CreaturePtr> topDown = {std::static_pointer_cast<Creature>(tile->getThings()[3]), std::static_pointer_cast<Creature>(tile->getThings()[1])};
    ASSERT_TRUE(topDown[0]->isCreature() && topDown[1]->isCreature());
    EXPECT_EQ(g_map.getSpectatorsInRange(Position(100, 100, 7), false, 1, 0), topDown);
    EXPECT_EQ(g_map.getSpectatorsByPattern(Position(100, 100, 7), "111", Ksc::North), topDown);
    g_map.getTile(Position(101, 100, 7))->removeWalkingCreature(walker);
}

// Found row by row across tile-block edges (blocks are 32 tiles wide), and
// a range reaching past the map's edges stops at them.
TEST_F(MapQueriesTest, SpectatorsComeInRowOrderAcrossBlocksAndEdges)
{
    // Drawn creatures have the id 0x40000000 + y x 1000 + x; without the base the number tells the
    // square, 32032 being (32, 32).
    const auto idsOf = [](const std::vector<CreaturePtr>& found) {
        std::vector<uint32_t> ids;
        for (const CreaturePtr& c : found)
            ids.push_back(c->getId() - 0x40000000u);
        return ids;
    };
    // A block edge runs between x = 31 and 32, so each row crosses from one block into the next; a
    // scan that finished one block before the next would give another order.
    draw({"cccc", "cccc", "cccc"}, Position(30, 31, 7));
    std::vector<uint32_t> rowOrder;
    for (uint32_t y = 31; y <= 33; ++y)
        for (uint32_t x = 30; x <= 33; ++x)
            rowOrder.push_back(y * 1000 + x);
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRangeEx(Position(31, 32, 7), false, 1, 2, 1, 1)), rowOrder);
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRangeEx(Position(32, 32, 7), false, 0, 0, 0, 0)), std::vector<uint32_t>{32032});

    // From (2, 1) a distance of 8 would start at (-6, -7), and from 65533 a distance of 9 would
    // end at 65542; both ranges are cut at the edge and still find the corner creature.
    draw({"c"}, Position(0, 0, 7));
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRangeEx(Position(2, 1, 7), false, 8, 0, 8, 0)), std::vector<uint32_t>{0});
    draw({"c"}, Position(65534, 65534, 7));
    EXPECT_EQ(g_map.getSpectatorsInRangeEx(Position(65533, 65533, 7), false, 0, 9, 0, 9).size(), 1u);
}

TEST_F(MapQueriesTest, SpectatorPatterns)
{
    draw({"c.c", ".c.", "c.c"}, Position(99, 99, 7));
    draw({"c"}, Position(100, 98, 7));
    const Position centre(100, 100, 7);
    const struct
    {
        const char* pattern;
        Ksc::Direction direction;
        size_t count;
        const char* error;
    } rows[] = {
        {"111\n111\n111", Ksc::North, 5, nullptr},
        {"1\n11", Ksc::North, 1, nullptr}, // one row of three cells, the centre row
        {"NNN\nN1N\nNNN", Ksc::North, 5, nullptr},
        {"NNN\nN1N\nNNN", Ksc::East, 1, nullptr},
        {"111\n11\n111", Ksc::North, 0, "Invalid pattern for getSpectatorsByPattern: 111"},
        {"11\n11\n11", Ksc::North, 0, "should both be odd"},
        {"", Ksc::North, 0, "should both be odd"},
        {"0+0\n-1-\n000\n010\n000", Ksc::South, 1, nullptr},
    };
    // The last pattern is 3 x 5 around the centre, so its top row is y = 98. Its "1" cells meet
    // squares without creatures and its "-" cells meet two creatures; the count of 1 shows that
    // "+" takes its square and "-" does not. "N" cells count when asked for north but not for
    // east, where the middle cell alone is left.
    for (const auto& row : rows) {
        EXPECT_EQ(g_map.getSpectatorsByPattern(centre, row.pattern, row.direction).size(), row.count) << row.pattern;
        if (row.error) {
            EXPECT_TRUE(logged(row.error)) << row.pattern;
        }
    }
    // "1\n11" is one row of three cells: through (100, 99) it meets the
    // creatures at its two ends.
    EXPECT_EQ(g_map.getSpectatorsByPattern(Position(100, 99, 7), "1\n11", Ksc::North).size(), 2u);
}

TEST_F(MapQueriesTest, SightLine)
{
    draw({"....", "....", "...."}, Position(100, 100, 7));
    EXPECT_TRUE(g_map.isSightClear(Position(100, 100, 7), Position(100, 100, 7)));
    EXPECT_TRUE(g_map.isSightClear(Position(100, 100, 7), Position(103, 100, 7)));
    for (int x : {101, 102, 103}) {
        g_map.getTile(Position(x, 100, 7))->addThing(item(Wall));
        EXPECT_FALSE(g_map.isSightClear(Position(100, 100, 7), Position(103, 100, 7))) << x;
        // Thing 1 is the wall over the ground; it goes so that the next round tests a single wall.
        // The round at 103 shows that the target's own square blocks too.
        g_map.getTile(Position(x, 100, 7))->removeThing(g_map.getTile(Position(x, 100, 7))->getThing(1));
    }
    // (100,100) -> (102,101) walks (101,100) then (102,101) only.
    g_map.getTile(Position(101, 101, 7))->addThing(item(Wall));
    EXPECT_TRUE(g_map.isSightClear(Position(100, 100, 7), Position(102, 101, 7)));
    g_map.getTile(Position(101, 100, 7))->addThing(item(Wall));
    EXPECT_FALSE(g_map.isSightClear(Position(100, 100, 7), Position(102, 101, 7)));
    EXPECT_FALSE(g_map.isSightClear(Position(102, 101, 7), Position(100, 100, 7))) << "same floor: from the first argument";

    // Between neighbouring floors the tile on the upper one, 7, decides, and here its ground alone
    // is enough to block.
    EXPECT_FALSE(g_map.isSightClear(Position(100, 100, 7), Position(100, 100, 8))) << "a thing on the upper floor blocks";
    EXPECT_TRUE(g_map.isSightClear(Position(110, 110, 7), Position(110, 110, 8))) << "no tile above";

    // Far-apart coordinates overflow 32-bit products: the walk must still
    // run and end without a tile in its way.
    EXPECT_TRUE(g_map.isSightClear(Position(65534, 0, 7), Position(0, 65534, 7)));
    EXPECT_TRUE(g_map.isSightClear(Position(65534, 65534, 7), Position(0, 1, 7)));
}

TEST_F(MapQueriesTest, Cover)
{
    draw({"o", "."}, Position(100, 100, 7));
    bool loading = false;
    EXPECT_TRUE(g_map.isCovered(Position(100, 100, 7), loading, 0)) << "a full ground one floor up";
    EXPECT_TRUE(g_map.isCompletelyCovered(Position(100, 100, 7), loading, 0));
    EXPECT_FALSE(g_map.isCovered(Position(100, 101, 7), loading, 0));
    // The last argument is the topmost floor searched: 0 lets the cover on floor 6 count, 7 leaves
    // no floor above to look at.
    EXPECT_FALSE(g_map.isCovered(Position(100, 100, 7), loading, 7)) << "the floor above lies before the first floor";
    EXPECT_FALSE(loading);
    EXPECT_FALSE(g_map.isLookPossible(Position(5, 5, 7)));
    EXPECT_TRUE(g_map.isLookPossible(Position(100, 101, 7)));
}

TEST_F(MapQueriesTest, FindItems)
{
    draw({"...", "..."}, Position(100, 100, 7));
    // Two boxes share a tile and a third has its own, so three matches make two entries.
    g_map.getTile(Position(101, 100, 7))->addThing(item(Box));
    g_map.getTile(Position(101, 100, 7))->addThing(item(Box));
    g_map.getTile(Position(102, 101, 7))->addThing(item(Box));
    EXPECT_EQ(g_map.findItemsById(Box, 100).size(), 2u) << "one entry per tile";
    EXPECT_EQ(g_map.findItemsById(Box, 1).size(), 1u);
    EXPECT_EQ(g_map.findItemsById(Box, 0).size(), 1u) << "the first match comes before the count test";
    EXPECT_EQ(g_map.findItemsById(Grass, 2).size(), 2u);
    // The same query from a script: the check is that a result comes back, not what it holds.
    EXPECT_EQ(eval("g_map.findItemsById(" + std::to_string(Box) + ", 1) ~= nil"), "true");
}

} // namespace
