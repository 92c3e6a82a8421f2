// What every thing answers: text forms of positions, stack positions and
// priorities, scaling and drawability.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/position.h"
#include "world_test_helpers.h"

namespace {

TEST(PositionText, PlainAndFormatted)
{
    EXPECT_EQ(Position(100, 200, 7).toString(), "100,200,7");
    EXPECT_EQ(Position().toString(), "65535,65535,255");
    EXPECT_EQ(Position(-3, 4, 0).toString(), "-3,4,0");
    EXPECT_EQ(fmt::format("at {}", Position(1, 2, 3)), "at 1,2,3");
    // The finished text is five characters long, so width 8 leaves three fill characters, width 7
    // two and width 9 two on either side. The format spec applies to the whole text, not to each
    // coordinate.
    EXPECT_EQ(fmt::format("[{:>8}]", Position(1, 2, 3)), "[   1,2,3]");
    EXPECT_EQ(fmt::format("[{:*<7}]", Position(1, 2, 3)), "[1,2,3**]");
    EXPECT_EQ(fmt::format("[{:^9}]", Position(1, 2, 3)), "[  1,2,3  ]");
}

class ThingTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(loadStandardThings());
    }
};

TEST_F(ThingTest, NewThingsAndStackPositions)
{
    const ItemPtr item = Item::create(things::Statue);
    EXPECT_EQ(item->getPosition(), Position());
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 1.0f);
    EXPECT_FALSE(item->isMarked());
    EXPECT_FALSE(item->isHighlighted());
    EXPECT_TRUE(item->canAnimate());
    EXPECT_EQ(item->getShader(), nullptr);

    item->setPosition(Position(5, 5, 7));
    // No stack position has been set yet, so a map position answers -1 and logs it.
    EXPECT_EQ(item->getStackPos(), -1);
    EXPECT_TRUE(logged("got a thing with invalid stackpos"));
    item->setStackPos(4);
    // An x of 65535 makes the position a slot, and its z of 3 is the answer. The 4 set before is
    // only hidden, as the last check finds it again.
    item->setPosition(Position(65535, 7, 3));
    EXPECT_EQ(item->getStackPos(), 3) << "a slot position gives its slot";
    item->setPosition(Position(6, 5, 7));
    EXPECT_EQ(item->getStackPos(), 4);
}

TEST_F(ThingTest, StackPriorityOfSplashesByVersion)
{
    const ItemPtr pool = Item::create(things::Pool);
    // The same item answers under both versions, so its priority has to come from the client
    // version in force at the call: 0 at 800, 5 at 801.
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(800);
    EXPECT_EQ(pool->getStackPriority(), 0);
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(801);
    EXPECT_EQ(pool->getStackPriority(), 5);
}

TEST_F(ThingTest, ScaleGrowsOverItsDuration)
{
    const ItemPtr item = Item::create(things::Statue);
    at(10'000);
    // The factor grows from zero, not from the old 1.0: half of the 1000 ms gives 2.0 x 500 / 1000
    // = 1.0, where growing from the old one would give 1.5.
    item->setScaleFactor(2.0f, 1000);
    at(10'500);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 1.0f);
    at(11'000);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 2.0f);
    at(15'000);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 2.0f);
    item->setScaleFactor(1.5f, 0);
    EXPECT_FLOAT_EQ(item->getScaleFactor(), 1.5f);
}

// A script's factor is held at the ends of the 16-bit percent; one that is
// no number changes nothing and says so.
TEST_F(ThingTest, ScriptFactorsOutsideThePercentRange)
{
    const struct
    {
        const char* factor;
        const char* scale;
        bool refused;
    } rows[] = {
        {"1.5", "1.5", false},           {"-2", "0", false},        {"1e10", "655.35", false}, {"math.huge", "655.35", false},
        {"-math.huge", "0", false},       {"0/0", "2", true},
    };
    for (const auto& row : rows) {
        // Each row starts from a factor of 2, so the refused row can show that the old factor
        // stays. 655.35 is the 16-bit maximum 65535 as a percent.
        run("thing = Item.create(102) thing:setScaleFactor(2, 0)");
        // Earlier rows may have logged the same line, so only the growth of the count belongs to
        // this row.
        const int before = countLogged("Thing::setScaleFactor: the scale factor is not a number");
        run(std::string("thing:setScaleFactor(") + row.factor + ", 0)");
        EXPECT_EQ(eval("string.format('%.2f', thing:getScaleFactor())"), fmt::format("{:.2f}", std::stod(row.scale))) << row.factor;
        EXPECT_EQ(countLogged("Thing::setScaleFactor: the scale factor is not a number") - before, row.refused ? 1 : 0) << row.factor;
    }
}

TEST_F(ThingTest, MarkingPulsesAndDrawability)
{
    const ItemPtr item = Item::create(things::Statue);
    item->setMarked("red");
    EXPECT_TRUE(item->isMarked());
    at(10'000);
    // The mark's alpha follows the clock: 0.6 at 10,000 ms and 0.1 half a second later. White then
    // stands for no mark.
    EXPECT_NEAR(item->getMarkedColor().aF(), 0.6f, 0.01f);
    at(10'500);
    EXPECT_NEAR(item->getMarkedColor().aF(), 0.1f, 0.01f);
    item->setMarked("white");
    EXPECT_FALSE(item->isMarked());

    EXPECT_TRUE(item->canDraw());
    EXPECT_FALSE(item->canDraw(Color(1.0f, 1.0f, 1.0f, 0.0f)));
    item->setDrawable(false);
    EXPECT_FALSE(item->canDraw());
}

} // namespace
