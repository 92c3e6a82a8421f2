// Items choose their patterns by count, fluid, hooks and position and
// animate in step with the clock.
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/things/thing_type_manager.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "world_test_helpers.h"

namespace {

// Loads the standard things before each test, so a broken data file stops the test in the set-up
// and not in a pattern check.
class ItemTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(loadStandardThings());
    }

    // Works on a new item that has no position and lies on no tile, so the pair it returns depends
    // on the id, the count and the features enabled at the time of the call.
    static std::pair<int, int> patternOf(uint16_t id, uint16_t count)
    {
        const ItemPtr item = Item::create(id);
        item->setCount(count);
        return {item->getPatternX(), item->getPatternY()};
    }
};

TEST_F(ItemTest, StackablePatternsFollowTheCountBands)
{
    // The counts sit on both edges of the bands: 4 and 5, 9 and 10, 24 and 25, 49 and 50. Up to 4
    // the column is the count less one in row 0, so 4 gives (3, 0); after that one picture serves
    // a whole band in row 1. A count of 0 shares the picture of 1.
    const struct
    {
        uint16_t count;
        int x, y;
    } bands[] = {{0, 0, 0}, {1, 0, 0}, {4, 3, 0}, {5, 0, 1}, {9, 0, 1}, {10, 1, 1}, {24, 1, 1}, {25, 2, 1}, {49, 2, 1}, {50, 3, 1}, {100, 3, 1}};
    for (const auto& band : bands)
        EXPECT_EQ(patternOf(things::Coins, band.count), std::make_pair(band.x, band.y)) << "count " << band.count;
}

TEST_F(ItemTest, FluidPatternsWithAndWithoutTheFluidTable)
{
    EXPECT_EQ(patternOf(things::Vial, 2), std::make_pair(2, 0)) << "without the table the sub type is used as it is";
    // Enabled between the two checks of fluid 2, as the same number must give another picture once
    // it goes through the table. Value 7 is row 1, column 3 of four columns, since 7 = 1 * 4 + 3.
    g_game.enableFeature(Ksc::GameNewFluids);
    EXPECT_EQ(patternOf(things::Vial, 2), std::make_pair(3, 1)) << "fluid 2 is value 7";
    EXPECT_EQ(patternOf(things::Vial, 21), std::make_pair(0, 0));
    EXPECT_EQ(patternOf(things::Vial, 0), std::make_pair(0, 0));
    // 10 = 2 * 4 + 2, so the column is 2 and row 2 wraps round to row 0.
    EXPECT_EQ(patternOf(things::Pool, 19), std::make_pair(2, 0)) << "value 10 taken modulo 2 rows";
}

TEST_F(ItemTest, PositionAndHookPatterns)
{
    const ItemPtr statue = Item::create(things::Statue);
    // Even x gives column 0 and odd y gives row 1, so swapped axes would fail the test.
    statue->setPosition(Position(100, 201, 7));
    EXPECT_EQ(statue->getPatternX(), 0);
    EXPECT_EQ(statue->getPatternY(), 1);
    EXPECT_EQ(statue->getPatternZ(), 0);

    const Position wall(10, 10, 7);
    const ItemPtr painting = Item::create(things::Painting);
    painting->setPosition(wall);
    EXPECT_EQ(painting->getPatternX(), 0) << "no tile: nothing changes";
    // The hook belongs to the tile, not to the item, so the patterns are asked for again after
    // each change of flag.
    g_map.createTile(wall)->setFlag(Tile::SOUTH_HOOK);
    painting->resetPatterns();
    EXPECT_EQ(painting->getPatternX(), 1);
    // Cleared before the east hook is set, so that one hook at a time decides the column.
    g_map.getTile(wall)->clearFlag(Tile::SOUTH_HOOK);
    g_map.getTile(wall)->setFlag(Tile::EAST_HOOK);
    painting->resetPatterns();
    EXPECT_EQ(painting->getPatternX(), 2);
}

// A tile placing an item picks its patterns as asking the item for them
// afresh does, for every kind of pattern and at positions each count of
// patterns tells apart.
TEST_F(ItemTest, PlacedPatternsMatchRecomputedOnes)
{
    const uint16_t ids[] = {things::Coins, things::Vial, things::Statue, things::Painting, things::Torch, things::Pool};
    // Odd and even coordinates are mixed, and two of them lie just below 65535, where arithmetic
    // in too narrow a type would show.
    const Position positions[] = {Position(100, 201, 7), Position(101, 200, 6), Position(65534, 3, 7), Position(7, 65533, 15)};
    for (const bool hooked : {false, true}) {
        for (const Position& where : positions) {
            const TilePtr& tile = g_map.createTile(where);
            ASSERT_NE(tile, nullptr);
            // Set before the items are added, because addThing is what picks the patterns under
            // test.
            if (hooked)
                tile->setFlag(Tile::SOUTH_HOOK);
            for (const uint16_t id : ids) {
                const ItemPtr item = Item::create(id);
                item->setCount(7);
                tile->addThing(item);
                // Copied out first, since resetPatterns replaces the values that placing the item
                // gave it.
                const int placed[] = {item->getPatternX(), item->getPatternY(), item->getPatternZ()};
                item->resetPatterns();
                EXPECT_EQ(placed[0], item->getPatternX()) << id << " at " << where.toString();
                EXPECT_EQ(placed[1], item->getPatternY()) << id << " at " << where.toString();
                EXPECT_EQ(placed[2], item->getPatternZ()) << id << " at " << where.toString();
            }
            // Both rounds use the same four positions, so the square is emptied for the hooked
            // round.
            g_map.cleanTile(where);
        }
    }
}

TEST_F(ItemTest, AnimationFollowsTheClock)
{
    const ItemPtr first = Item::create(things::Torch);
    const ItemPtr second = Item::create(things::Torch);
    // Four phases of 500 ms make a cycle of 2000 ms. 1700 lies in the fourth phase, 2000 starts
    // the cycle again, and 2600 is 600 ms into the second cycle, so phase 1.
    const struct
    {
        int64_t ms;
        int phase;
    } steps[] = {{0, 0}, {499, 0}, {500, 1}, {1700, 3}, {2000, 0}, {2600, 1}};
    for (const auto& step : steps) {
        at(step.ms);
        EXPECT_EQ(first->calculateAnimationPhase(), step.phase) << step.ms;
        EXPECT_EQ(second->calculateAnimationPhase(), step.phase) << "items of one type show one phase";
    }
    // The clock still stands at 2600, where an animated torch shows phase 1, so the 0 comes from
    // the switch alone.
    first->setAnimate(false);
    EXPECT_EQ(first->calculateAnimationPhase(), 0);
    EXPECT_EQ(Item::create(things::Statue)->calculateAnimationPhase(), 0);
}

TEST_F(ItemTest, IdsCountsAndSubTypes)
{
    const size_t count = g_things.getThingTypes(ThingCategory::Item).size();
    // Types are indexed by id, so their number is the first id past the end. Such an item is still
    // created, but with id 0.
    EXPECT_EQ(Item::create(static_cast<uint16_t>(count))->getId(), 0u);
    EXPECT_EQ(Item::create(0)->getId(), 0u);
    EXPECT_FALSE(Item::create(0)->canDraw());

    const ItemPtr statue = Item::create(things::Statue);
    statue->setCount(7);
    EXPECT_EQ(statue->getCount(), 1) << "not stackable";
    // The number given is kept even though getCount reports 1 for a thing that does not stack.
    EXPECT_EQ(statue->getCountOrSubType(), 7);
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(862);
    // For a thing that is neither stackable nor a fluid the sub type depends on the client
    // version: 1 at 862, 0 from 863.
    EXPECT_EQ(statue->getSubType(), 1);
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(863);
    EXPECT_EQ(statue->getSubType(), 0);
    const ItemPtr vial = Item::create(things::Vial);
    vial->setCount(4);
    EXPECT_EQ(vial->getSubType(), 4);
}

TEST_F(ItemTest, DurationStopsRoundUp)
{
    const ItemPtr item = Item::create(things::Statue);
    item->setDuration(5);
    at(10'000);
    item->setDurationRunning(true);
    at(11'200);
    // Five seconds from 10'000 end at 15'000, which leaves 3800 ms at 11'200. Stopping then stores
    // 4, not 3.
    EXPECT_EQ(item->getDurationTime(), 3u) << "3.8 s left, truncated while running";
    item->setDurationRunning(false);
    EXPECT_EQ(item->getDurationTime(), 4u);

    item->setDuration(5);
    item->setDurationRunning(true);
    // The second run started at 11'200 and ended at 16'200. 500 ms later the unsigned result must
    // be 0 and not wrap round.
    at(16'700);
    EXPECT_EQ(item->getDurationTime(), 0u);
    item->setDurationRunning(false);
    EXPECT_EQ(item->getDurationTime(), 0u);
}

TEST_F(ItemTest, CloneCopiesFieldsAndEffectsButNotTheLuaTable)
{
    const ItemPtr item = Item::create(things::Coins);
    item->setCount(30);
    item->setTier(2);
    expose("original", item);
    run("original.note = 'mine'");
    const ItemPtr copy = item->clone();
    EXPECT_EQ(copy->getCountOrSubType(), 30);
    EXPECT_EQ(copy->getTier(), 2);
    // A count of 30 falls in the band from 25 to 49, so the copy has the third column.
    EXPECT_EQ(copy->getPatternX(), 2);
    expose("copy", copy);
    EXPECT_EQ(eval("copy.note"), "nil");
    // Only the script's reference goes; the C++ copy lives on. Collecting it must leave the
    // original's fields alone.
    run("copy = nil collectgarbage()");
    EXPECT_EQ(eval("original.note"), "mine");
}

TEST_F(ItemTest, FromAScript)
{
    // Globals outlive a call of run, so the later eval calls read this same item. eval hands back
    // text, hence the quoted numbers.
    run("item = Item.create(100) item:setCount(25)");
    EXPECT_EQ(eval("item:getId()"), "100");
    EXPECT_EQ(eval("item:getCount()"), "25");
    EXPECT_EQ(eval("item:isStackable()"), "true");
    EXPECT_EQ(eval("item:isItem() and not item:isEffect()"), "true");
    run("item:setPosition({x = 100, y = 201, z = 7})");
    EXPECT_EQ(eval("item:getPosition().y"), "201");
    // An item that was never given a count reports 1.
    EXPECT_EQ(eval("Item.create(102):getCount()"), "1");
    run("vial = Item.create(101) vial:setCount(2)");
    EXPECT_EQ(eval("vial:getSubType()"), "2");
}

} // namespace
