// Steps last as the ground, the speed and the server beat say, slide the
// creature across its squares, and end with their turns and frames.
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/world/player.h"
#include "framework/core/clock.h"
#include "map_object_test_helpers.h"

using namespace mapthings;

namespace {

// Checks how long a step lasts, where the creature is drawn during it, which tile draws it, and
// what happens to turns, frames and jumps along the way. A test puts a creature on a grass square,
// moves it with step(), and then lets runUntil() advance the clock and poll, since offsets, frames
// and the end of a step come from updates run by the polls. The fixture fixes the server beat at
// 50 ms and the client version at 1098, on which the expected times depend: a step on grass at
// speed 220 lasts 700 ms. Some tests call walk() or updateWalkOffset() directly and need no map.
class CreatureWalkTest : public MapObjectTest
{
protected:
    void SetUp() override
    {
        MapObjectTest::SetUp();
        g_game.setServerBeat(50);
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(1098);
    }
    // A creature standing on a grass square.
    CreaturePtr standing(const Position& position, uint16_t speed = 220)
    {
        tile(position)->addThing(item(Grass));
        const auto c = creature(20, speed);
        g_map.addThing(c, position);
        return c;
    }
    // Moves it as the protocol does, so that the move becomes a step.
    static void step(const CreaturePtr& c, const Position& to)
    {
        // The permission comes first, and removal and adding follow with no poll between them;
        // otherwise the move would be a disappearance and an appearance instead of a step.
        c->allowAppearWalk();
        g_map.removeThing(c);
        g_map.addThing(c, to);
    }
    // Advances the clock in 16 ms polls up to t.
    static void runUntil(int64_t t)
    {
        // The last advance is cut short so that the clock stops exactly at t. The limit of 1000
        // rounds, 16 seconds in all, keeps a clock that does not move from hanging the test.
        for (int i = 0; i < 1000 && g_clock.millis() < t; ++i) {
            at(std::min<int64_t>(g_clock.millis() + 16, t));
            poll();
        }
    }
};

TEST_F(CreatureWalkTest, StepDurationTable)
{
    // Grass at speed 220 gives 150 * 1000 / 220 = 681 ms, which the new formula rounds up to the
    // 50 ms beat: 700. With a beat of 0 nothing is rounded. Mud counts double: 1363 becomes 1400.
    // A diagonal takes three times the step, but twice at version 800. The update interval is the
    // step over 32 pixels, at most 16 ms, so a 50 ms step gives 1. Speed 0 gives 0 throughout.
    const struct
    {
        uint16_t version;
        bool newFormula;
        uint16_t beat;
        uint16_t ground; // 0: no tile
        uint16_t speed;
        uint16_t step, update, diagonal;
    } rows[] = {
        {1098, true, 50, Grass, 220, 700, 16, 2100},
        {854, false, 50, Grass, 220, 681, 16, 2043},
        {800, false, 50, Grass, 220, 681, 16, 1362},
        {1098, true, 50, 0, 220, 700, 16, 2100},
        {1098, true, 50, Bridge, 220, 700, 16, 2100},
        {1098, true, 50, Mud, 220, 1400, 16, 4200},
        {1098, true, 0, Grass, 220, 681, 16, 2043},
        {1098, true, 50, Grass, 5000, 50, 1, 150},
        {1098, true, 50, Grass, 0, 0, 0, 0},
    };
    int x = 0;
    for (const auto& row : rows) {
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(row.version);
        g_gameConfig.setForceNewWalkingFormula(row.newFormula);
        g_game.setServerBeat(row.beat);
        // Each row gets a square of its own, so the ground of an earlier row cannot change the
        // result; x also numbers the row in the messages.
        const Position p(200 + ++x, 200, 7);
        if (row.ground != 0)
            tile(p)->addThing(item(row.ground));
        const auto c = creature(30, row.speed);
        g_map.addThing(c, p);
        // Without ground the step is measured towards a square with no tile.
        EXPECT_EQ(c->getStepDuration(false, row.ground != 0 ? Ksc::InvalidDirection : Ksc::South), row.step) << "row " << x;
        EXPECT_EQ(c->getWalkUpdateInterval(), row.update) << "row " << x;
        EXPECT_EQ(c->getDiagonalStepDuration(), row.diagonal) << "row " << x;
    }
}

TEST_F(CreatureWalkTest, TheFollowedLocalPlayerWaitsForItsQueue)
{
    tile(Position(300, 300, 7))->addThing(item(Grass));
    const auto local = creature<LocalPlayer>(31, 220);
    g_map.addThing(local, Position(300, 300, 7));
    EXPECT_EQ(local->getStepDuration(), 700);
    // Following with the camera adds 10 ms for each queued step and at least 10: 700 + 10 with an
    // empty queue, 700 + 30 with three positions waiting.
    local->setCameraFollowing(true);
    EXPECT_EQ(local->getStepDuration(), 710) << "no queued step counts as one";
    for (int i = 0; i < 3; ++i)
        local->addPreWalkPosition(Position(301 + i, 300, 7));
    EXPECT_EQ(local->getStepDuration(), 730);
    const auto player = creature<Player>(32, 220);
    player->setCameraFollowing(true);
    EXPECT_EQ(player->getStepDuration(), 700) << "only the local player";
}

TEST_F(CreatureWalkTest, DirectionOfAMove)
{
    // The move is matched to the nearest of eight directions. Two across and one up is about 27
    // degrees, past the 22.5 degree limit, so it is NorthEast; three across and one up is about 18
    // degrees, so East. A change of floor alone has no angle and gives East. The look has four
    // sides, and diagonals show East or West.
    const struct
    {
        int dx, dy, dz;
        Ksc::Direction walk, look;
    } rows[] = {
        {1, -1, 0, Ksc::NorthEast, Ksc::East}, {-1, 1, 0, Ksc::SouthWest, Ksc::West}, {0, 0, 1, Ksc::East, Ksc::East},
        {2, -1, 0, Ksc::NorthEast, Ksc::East}, {3, -1, 0, Ksc::East, Ksc::East},      {0, -1, 0, Ksc::North, Ksc::North},
        {-1, -1, 0, Ksc::NorthWest, Ksc::West}, {1, 1, 0, Ksc::SouthEast, Ksc::East}, {0, 1, 0, Ksc::South, Ksc::South},
    };
    for (const auto& row : rows) {
        const auto c = creature(33, 220);
        const Position from(50, 50, 7);
        c->walk(from, Position(from.x + row.dx, from.y + row.dy, static_cast<uint8_t>(from.z + row.dz)));
        EXPECT_EQ(c->getDirection(), row.walk) << row.dx << "," << row.dy;
        EXPECT_EQ(c->getPatternX(), row.look) << row.dx << "," << row.dy;
        c->stopWalk();
    }
    const auto c = creature(34, 220);
    c->walk(Position(5, 5, 7), Position(5, 5, 7));
    EXPECT_FALSE(c->isWalking()) << "no move, no step";
}

// A map cleaned while a creature is mid-step lets both go: the creature and
// the tile it was drawn on held each other.
TEST_F(CreatureWalkTest, ACleanedMapFreesACreatureCaughtMidStep)
{
    const Position from(400, 400, 7), to(401, 400, 7);
    tile(to)->addThing(item(Grass));
    auto c = standing(from);
    step(c, to);
    // These checks must hold first: a weak pointer made from no tile counts as expired from the
    // start, and the later check would pass without testing anything.
    ASSERT_TRUE(c->isWalking());
    ASSERT_NE(c->getWalkingTile(), nullptr);
    const std::weak_ptr<Tile> walkingTile = c->getWalkingTile();
    g_map.clean();
    EXPECT_TRUE(walkingTile.expired());
    EXPECT_EQ(c->getWalkingTile(), nullptr);
    // What stays is the step's own pending updates, which end with it.
    c->stopWalk();
    // Watches without owning, so that after the reset below the test itself no longer holds the
    // creature. The second that follows is longer than the 700 ms step and lets its pending
    // updates run out.
    const std::weak_ptr<Creature> watched = c;
    c.reset();
    runUntil(g_clock.millis() + 1000);
    EXPECT_TRUE(watched.expired());
}

TEST_F(CreatureWalkTest, AStepSlidesAcrossTheSquares)
{
    const Position from(400, 400, 7), to(401, 400, 7);
    tile(to)->addThing(item(Grass));
    const auto c = standing(from);
    step(c, to);
    ASSERT_TRUE(c->isWalking());
    const int64_t start = g_clock.millis();
    // The creature already belongs to the new square, so its drawing is shifted back by a whole
    // square and the offset shrinks to 0 as it walks.
    EXPECT_EQ(c->getWalkOffset(), Point(-32, 0)) << "drawn one square back";
    EXPECT_EQ(c->getWalkingTile(), g_map.getTile(from));
    EXPECT_TRUE(g_map.getTile(from)->hasCreatures());

    // Updates come every 16 ms from the start: the one at 352 ms is past half.
    runUntil(start + 352);
    // 352 * 32 / 700 is 16.09, so 16 pixels are walked; the update before it, at 336 ms, gives
    // only 15. At 16 the drawing passes from the old tile to the new one.
    EXPECT_EQ(c->getWalkedPixels(), 16);
    EXPECT_EQ(c->getWalkOffset(), Point(-16, 0));
    EXPECT_EQ(c->getWalkingTile(), g_map.getTile(to));
    EXPECT_FALSE(g_map.getTile(from)->hasCreatures()) << "handed over";

    // 704 is the first multiple of 16 past the 700 ms of the step, as 688 still falls inside it.
    runUntil(start + 704);
    EXPECT_FALSE(c->isWalking());
    EXPECT_EQ(c->getWalkOffset(), Point(0, 0));
    EXPECT_EQ(c->getWalkingTile(), nullptr);
    EXPECT_TRUE(g_map.getTile(to)->getWalkingCreatures().empty());
    EXPECT_NE(c->getWalkAnimationPhase(), 0) << "the frame stays a beat";
    // The step ended at 704 ms and the beat is 50 ms, so by 760 the standing frame is back.
    runUntil(start + 760);
    EXPECT_EQ(c->getWalkAnimationPhase(), 0);
}

TEST_F(CreatureWalkTest, OffsetsByDirection)
{
    // Offsets point back to where the creature came from. As y grows downwards, a step north
    // starts at +32 and a step south at -32; a diagonal shifts both axes alike.
    const struct
    {
        Ksc::Direction direction;
        Point start, half;
    } rows[] = {
        {Ksc::North, {0, 32}, {0, 16}},      {Ksc::East, {-32, 0}, {-16, 0}},      {Ksc::South, {0, -32}, {0, -16}},
        {Ksc::West, {32, 0}, {16, 0}},       {Ksc::NorthEast, {-32, 32}, {-16, 16}}, {Ksc::SouthEast, {-32, -32}, {-16, -16}},
        {Ksc::SouthWest, {32, -32}, {16, -16}}, {Ksc::NorthWest, {32, 32}, {16, 16}},
    };
    for (const auto& row : rows) {
        const auto c = creature(35);
        c->setDirection(row.direction);
        // The argument is the number of pixels walked, from 0 to 32. The offset follows from it
        // and the direction alone, so no step has to be running.
        c->updateWalkOffset(0);
        EXPECT_EQ(c->getWalkOffset(), row.start) << int(row.direction);
        c->updateWalkOffset(16);
        EXPECT_EQ(c->getWalkOffset(), row.half) << int(row.direction);
        c->updateWalkOffset(32);
        EXPECT_EQ(c->getWalkOffset(), Point(0, 0)) << int(row.direction);
    }
}

TEST_F(CreatureWalkTest, DiagonalHalfStepRules)
{
    const Position from(500, 500, 7), northWest(499, 499, 7);
    tile(northWest)->addThing(item(Grass));
    const auto c = standing(from);
    // The tile that draws the creature depends on the direction of the diagonal: going up-left it
    // is the new square at once, going down-right it is the old one until later.
    step(c, northWest);
    EXPECT_EQ(c->getDirection(), Ksc::NorthWest);
    EXPECT_EQ(c->getWalkingTile(), g_map.getTile(northWest)) << "up-left keeps its own square for the first half";

    const Position southEast(501, 501, 7);
    tile(southEast)->addThing(item(Grass));
    // On floor 6, so the second creature shares no square with the first.
    const auto d = standing(Position(500, 500, 6));
    tile(Position(500, 500, 6));
    step(d, Position(501, 501, 6));
    EXPECT_EQ(d->getWalkingTile(), g_map.getTile(Position(500, 500, 6))) << "down-right stays where it came from";
}

TEST_F(CreatureWalkTest, TurnsWaitForTheEndOfAStep)
{
    const Position from(600, 600, 7), to(600, 599, 7);
    tile(to)->addThing(item(Grass));
    const auto c = standing(from);
    step(c, to);
    // A turn asked for mid-step is only stored, as the direction of the step decides the offset it
    // is drawn with. It is applied once the step ends, here by 720 ms.
    c->turnTo(Ksc::West);
    EXPECT_EQ(c->getDirection(), Ksc::North);
    EXPECT_EQ(c->getWalkTurnDirection(), Ksc::West);
    runUntil(g_clock.millis() + 720);
    EXPECT_FALSE(c->isWalking());
    EXPECT_EQ(c->getDirection(), Ksc::West);
    EXPECT_EQ(c->getPatternX(), Ksc::West);

    step(c, from);
    // Unlike turnTo(), this does not wait for the end of the step.
    c->setDirection(Ksc::East);
    EXPECT_EQ(c->getDirection(), Ksc::East) << "set at once, even mid-step";
    c->turnTo(static_cast<Ksc::Direction>(40));
    EXPECT_EQ(c->getWalkTurnDirection(), Ksc::InvalidDirection) << "a direction out of range is dropped";
    c->stopWalk();
    c->turnTo(Ksc::InvalidDirection);
    EXPECT_EQ(c->getDirection(), Ksc::East);
}

TEST_F(CreatureWalkTest, WalkFramesAlternateAtTheCappedPace)
{
    const Position from(700, 700, 7), to(701, 700, 7);
    tile(to)->addThing(item(Grass));
    const auto c = standing(from);
    step(c, to);
    // Starts with the frame shown now and grows only when the frame changes, so changes[i] is the
    // time at which phases[i + 1] came up.
    std::vector<int> phases{c->getWalkAnimationPhase()};
    std::vector<int64_t> changes;
    const int64_t start = g_clock.millis();
    // 40 polls of 16 ms make 640 ms, less than the 700 ms step, so the frames are those of a
    // single step.
    for (int i = 0; i < 40 && c->isWalking(); ++i) {
        at(g_clock.millis() + 16);
        poll();
        if (c->getWalkAnimationPhase() != phases.back()) {
            phases.push_back(c->getWalkAnimationPhase());
            changes.push_back(g_clock.millis() - start);
        }
    }
    // Half the step, 350 ms, would allow a single change in this time; the cap of 80 ms allows the
    // three or more asked for here.
    ASSERT_GE(phases.size(), 4u);
    EXPECT_EQ(phases[0], 0) << "a fresh frame timer";
    // Frame 0 is the standing one and does not return during the step: odd entries are 1 and even
    // ones 2.
    for (size_t i = 1; i < phases.size(); ++i)
        EXPECT_EQ(phases[i], i % 2 == 1 ? 1 : 2) << i << ": three phases walk on frames 1 and 2";
    for (size_t i = 1; i < changes.size() && i < 4; ++i)
        EXPECT_GE(changes[i] - changes[i - 1], 80) << "700 / 2 is capped at 80 ms";
}

TEST_F(CreatureWalkTest, JumpRisesAndEnds)
{
    const auto c = creature(36);
    c->jump(0, 500);
    c->jump(10, 0);
    EXPECT_EQ(c->getJumpOffset(), PointF(0, 0));
    poll();
    EXPECT_EQ(c->getJumpOffset(), PointF(0, 0)) << "no height or no time is no jump";

    const int64_t start = g_clock.millis();
    c->jump(20, 400);
    runUntil(start + 200);
    EXPECT_NEAR(c->getJumpOffset().y, 20.0f, 1.5f) << "the peak at half time";
    // Asked for while the first jump is in the air, and not taken: the offset is 0 at 420 ms, past
    // the 400 of the first jump but far inside the 1000 this one would last.
    c->jump(50, 1000);
    runUntil(start + 300);
    EXPECT_LT(c->getJumpOffset().y, 20.0f) << "the running jump goes on";
    runUntil(start + 420);
    EXPECT_EQ(c->getJumpOffset(), PointF(0, 0));
}

TEST_F(CreatureWalkTest, StaticWalkingPlaysInPlace)
{
    const auto c = creature(37);
    c->setStaticWalking(320);
    runUntil(g_clock.millis() + 400);
    EXPECT_NE(c->getWalkAnimationPhase(), 0);
    // 0 stops the walking and puts the standing frame back at once, without a poll.
    c->setStaticWalking(0);
    EXPECT_EQ(c->getWalkAnimationPhase(), 0);
    const std::weak_ptr<Creature> weak = c;
    // The creature has to be walking in place when it is let go, since the pending updates are
    // what could keep it alive.
    c->setStaticWalking(320);
    const_cast<CreaturePtr&>(c).reset();
    runUntil(g_clock.millis() + 100);
    EXPECT_TRUE(weak.expired()) << "walking in place keeps nobody alive";
}

} // namespace
