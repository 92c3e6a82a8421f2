// Effects and missiles: their timing, their patterns, and their removal
// from the map on time.
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/things/thing_type_manager.h"
#include "client/world/effect.h"
#include "client/world/missile.h"
#include "client/world/tile.h"
#include "framework/core/graphical_application.h"
#include "world_test_helpers.h"

using namespace datwriter;

namespace {

// Loads the standard things for each test, for effects and, through MissileTest, for missiles. The
// tests set the time with at and poll before they check whether something has been removed.
class EffectTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(loadStandardThings());
    }

    // The effect has a type but no place yet; the id comes first because an effect without one
    // ignores positions.
    static EffectPtr effect(uint16_t id)
    {
        auto e = std::make_shared<Effect>();
        e->setId(id);
        return e;
    }
    // For a missile only position.z counts: a match means it is on that floor, not on that square.
    // For other things a missing tile counts as absent.
    static bool onMap(const ThingPtr& thing, const Position& position)
    {
        // Missiles fly in their floor's list, on no tile.
        if (thing->isMissile()) {
            const auto& missiles = g_map.getFloorMissiles(position.z);
            return std::find(missiles.begin(), missiles.end(), thing) != missiles.end();
        }
        const TilePtr tile = g_map.getTile(position);
        if (!tile)
            return false;
        const auto& effects = tile->getEffects();
        return std::find(tile->getThings().begin(), tile->getThings().end(), thing) != tile->getThings().end()
               || std::find(effects.begin(), effects.end(), thing) != effects.end();
    }
};

TEST_F(EffectTest, RemovedFromTheMapAfterItsPhases)
{
    const Position square(100, 100, 7);
    at(10'000);
    const EffectPtr spark = effect(things::Spark);
    g_map.addThing(spark, square);
    EXPECT_EQ(spark->getDuration(), 375u) << "5 phases x 75 ms";
    at(10'200);
    // 200 ms / 75 ms is 2.67, rounded down to phase 2; 300 ms is exactly 4, the last of the five
    // phases.
    EXPECT_EQ(spark->getCurrentPhase(), 2);
    at(10'300);
    EXPECT_EQ(spark->getCurrentPhase(), 4);
    // The end is checked from both sides: at an age of 374 ms the effect outlives a poll, at 375
    // ms the poll removes it.
    at(10'374);
    poll();
    EXPECT_TRUE(onMap(spark, square));
    at(10'375);
    poll();
    EXPECT_FALSE(onMap(spark, square));

    const EffectPtr longOne = effect(things::LongEffect);
    g_map.addThing(longOne, square);
    EXPECT_EQ(longOne->getDuration(), 1500u) << "effect 33 lasts four times as long";

    // Four times the largest frame time a setup gives does not wrap: at
    // 16384 ms a frame, effect 33 changes frame every 65536 ms.
    g_gameConfig.setEffectTicksPerFrame(16384);
    at(100'000);
    const EffectPtr slow = effect(things::LongEffect);
    g_map.addThing(slow, square);
    // 16384 x 4 is 65536, one more than 16 bits hold, so a 16-bit product would be 0. Over five
    // phases the whole is 327680 ms.
    EXPECT_EQ(slow->getDuration(), 16384u * 4 * 5);
    at(100'000 + 65'535);
    EXPECT_EQ(slow->getCurrentPhase(), 0);
    at(100'000 + 65'536);
    EXPECT_EQ(slow->getCurrentPhase(), 1);
    at(100'000 + 4 * 65'536 + 1);
    EXPECT_EQ(slow->getCurrentPhase(), 4);
    // The config is global, so the 75 ms that the other figures rest on is put back.
    g_gameConfig.setEffectTicksPerFrame(75);
}

TEST_F(EffectTest, IdsAndPositions)
{
    const EffectPtr e = effect(things::Spark);
    e->setId(0);
    // The table's size is the first id past its end, so together with 0 both edges of the valid
    // range are tried.
    e->setId(static_cast<uint32_t>(g_things.getThingTypes(ThingCategory::Effect).size()));
    EXPECT_EQ(e->getId(), things::Spark) << "bad ids leave the old one";
    const auto unset = std::make_shared<Effect>();
    unset->setPosition(Position(5, 5, 7));
    EXPECT_EQ(unset->getPosition(), Position()) << "an effect without id ignores positions";
    e->setPosition(Position(5, 6, 7));
    // The pattern follows the square: divided by two, x = 5 leaves 1 and y = 6 leaves 0.
    EXPECT_EQ(e->getPatternX(), 1);
    EXPECT_EQ(e->getPatternY(), 0);
}

TEST_F(EffectTest, PatternsFromTheCentralPosition)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    const EffectPtr e = effect(things::Spark);
    e->setPosition(Position(101, 100, 7));
    EXPECT_EQ(e->getDrawPattern(), Point(0, 0)) << "one square east, x = 1 - 1";
    e->setPosition(Position(100, 100, 7));
    // Here x is 0 - 1, which read as unsigned is odd and gives 1, while y is 0.
    EXPECT_EQ(e->getDrawPattern(), Point(1, 0));
    e->setPosition(Position(99, 99, 7));
    // Here x is -1 - 1, which is even and gives 0, while y is -1, which is odd and gives 1.
    EXPECT_EQ(e->getDrawPattern(), Point(0, 1)) << "offsets read as unsigned";
    g_game.enableFeature(Ksc::GameMapEffectPatterns);
    // The effect has not moved since the last check, so the feature is consulted when the pattern
    // is asked for, not when the position is set.
    EXPECT_EQ(e->getDrawPattern(), Point(1, 1)) << "-1 brought into 0..1";
}

// Checks when a later effect accepts waiting for an earlier one, and how long it then waits. The
// accepted cases fit a third of the earlier duration less its age, never below zero: 900 / 3 - 200
// is 100, while 450 / 3 - 200 is negative and gives 0. At an age of 100 ms the later effect is
// refused.
TEST_F(EffectTest, WaitForTable)
{
    g_app.optimize(false);
    g_app.forceEffectOptimization(false);
    const struct
    {
        int64_t earlierAge;
        uint32_t earlierDuration;
        bool accepted;
        uint16_t delay;
    } cases[] = {{100, 450, false, 0}, {200, 450, true, 0}, {200, 900, true, 100}};
    int square = 0;
    for (const auto& c : cases) {
        at(20'000);
        const EffectPtr earlier = effect(things::Burst);
        // A square each: a tile lets one young effect keep out another.
        g_map.addThing(earlier, Position(1, ++square, 7));
        const uint32_t phases = 6;
        EXPECT_EQ(earlier->getDuration(), phases * 75);
        // The earlier effect's duration as the case has it.
        g_gameConfig.setEffectTicksPerFrame(static_cast<uint16_t>(c.earlierDuration / phases));
        // Appearing again makes the effect take its duration from the changed ticks. The clock
        // still stands at 20'000, so its age counts from there, and the ticks go back to 75 before
        // the later effect is made.
        earlier->onAppear();
        g_gameConfig.setEffectTicksPerFrame(75);
        at(20'000 + c.earlierAge);
        const EffectPtr later = effect(things::Burst);
        EXPECT_EQ(later->waitFor(earlier), c.accepted) << c.earlierAge << " after " << c.earlierDuration;
        EXPECT_EQ(later->getDelay(), c.delay);
    }
    // With the optimization forced the divisor is 1.5 instead of 3, so the same 450 ms and age of
    // 200 that gave no delay in the table now give 100.
    g_app.forceEffectOptimization(true);
    const EffectPtr earlier = effect(things::Burst);
    at(30'000);
    g_map.addThing(earlier, Position(2, 2, 7));
    at(30'200);
    const EffectPtr later = effect(things::Burst);
    EXPECT_TRUE(later->waitFor(earlier));
    EXPECT_EQ(later->getDelay(), 100) << "450 / 1.5 - 200";
    g_app.forceEffectOptimization(false);
}

TEST_F(EffectTest, EnhancedAnimationsDecideDuration)
{
    DatFile file;
    file.layout = Layout{1050, true, true};
    Record looping;
    looping.groups[0].phases = 3;
    // The lower and upper bound of each phase are equal, so the length is fixed: 100 + 200 + 300 =
    // 600 ms.
    looping.groups[0].animation = Animation{1, 0, 0, {{100, 100}, {200, 200}, {300, 300}}};
    // The copy is taken before the loop count is set, so only the second record has a count of 1.
    Record once = looping;
    once.groups[0].animation->loopCount = 1;
    file.categories[0] = {Record{}};
    file.categories[1] = {Record{}};
    // Effect ids start at 1: looping is 1, once is 2 and the plain record is 3.
    file.categories[2] = {looping, once, Record{}};
    file.categories[3] = {Record{}};
    ASSERT_TRUE(load(file));

    at(70'000);
    const EffectPtr timed = effect(2);
    g_map.addThing(timed, Position(3, 3, 7));
    ASSERT_NE(timed->getIdleAnimator(), nullptr);
    EXPECT_FALSE(timed->isPermanent()) << "animators from a DAT file play a counted loop";
    EXPECT_EQ(timed->getDuration(), 600u);
    // Left untimed, such effects would pile up on a square for ever.
    const EffectPtr plain = effect(3);
    g_map.addThing(plain, Position(4, 4, 7));
    EXPECT_FALSE(plain->isPermanent());
    EXPECT_EQ(plain->getDuration(), 75u) << "a type without an animator lives its phases' ticks, one of 75 ms";
    at(70'074);
    poll();
    ASSERT_EQ(g_map.getTile(Position(4, 4, 7))->getEffects().size(), 1u);
    at(70'075);
    poll();
    EXPECT_TRUE(g_map.getTile(Position(4, 4, 7))->getEffects().empty());
    // Both effects were added at 70'000, so the timed one is due 600 ms later, long after the
    // plain one has gone.
    at(70'600);
    poll();
    EXPECT_TRUE(g_map.getTile(Position(3, 3, 7))->getEffects().empty());
}

TEST_F(EffectTest, ATypeWithoutPatternsWarnsAndDrawsPatternZero)
{
    DatFile file;
    file.layout = Layout{1000, true};
    Record empty;
    // With no patterns across, a remainder by the pattern count would divide by zero, so setting a
    // position must handle this type separately.
    empty.groups[0].patternX = 0;
    empty.groups[0].sprites = {};
    file.categories[0] = {Record{}};
    file.categories[1] = {Record{}};
    file.categories[2] = {empty};
    file.categories[3] = {Record{}};
    if (!load(file))
        GTEST_SKIP() << "the reader refuses a type without patterns";
    const EffectPtr e = effect(1);
    e->setPosition(Position(7, 7, 7));
    EXPECT_TRUE(logged("Failed to send magic effect 1. No sprites declared."));
    EXPECT_EQ(e->getDrawPattern(), Point(0, 0));
    // Nothing is compared after this; the test only needs the draw to return.
    e->draw(Point(0, 0));
}

// Shares the things and onMap with the effect tests. A missile from missile() has a type but no
// path, so direction, flight time and offset come from the setPath each test calls.
class MissileTest : public EffectTest
{
protected:
    static MissilePtr missile()
    {
        auto m = std::make_shared<Missile>();
        m->setId(things::Arrow);
        return m;
    }
};

// Y grows to the south, so a negative dy points north. The direction is the nearest of eight 45
// degree sectors: (5, -1) lies 11 degrees off east and stays East, (1, -2) at 63 degrees is
// NorthEast, and (1, -3) at 72 degrees has passed the 67.5 degree border to North. The patterns
// form a 3 x 3 grid, x from west to east and y from north to south.
TEST_F(MissileTest, DirectionsBySector)
{
    const struct
    {
        int dx, dy;
        Ksc::Direction direction;
        int px, py;
    } cases[] = {{1, 0, Ksc::East, 2, 1},      {1, -1, Ksc::NorthEast, 2, 0}, {0, -3, Ksc::North, 1, 0}, {-2, -2, Ksc::NorthWest, 0, 0},
                 {-5, 1, Ksc::West, 0, 1},     {-1, 1, Ksc::SouthWest, 0, 2}, {0, 4, Ksc::South, 1, 2},  {3, 3, Ksc::SouthEast, 2, 2},
                 {5, -1, Ksc::East, 2, 1},     {1, -2, Ksc::NorthEast, 2, 0}, {1, -3, Ksc::North, 1, 0}};
    for (const auto& c : cases) {
        const MissilePtr m = missile();
        m->setPath(Position(50, 50, 7), Position(50 + c.dx, 50 + c.dy, 7));
        EXPECT_EQ(m->getDirection(), c.direction) << c.dx << "," << c.dy;
        EXPECT_EQ(m->getPatternX(), c.px);
        EXPECT_EQ(m->getPatternY(), c.py);
    }
    const MissilePtr m = missile();
    m->setDirection(Ksc::InvalidDirection);
    // Without a direction the missile takes the middle of the grid, the one cell no direction
    // uses.
    EXPECT_EQ(m->getPatternX(), 1);
    EXPECT_EQ(m->getPatternY(), 1);
}

TEST_F(MissileTest, FlightTimesAndRemoval)
{
    const Position from(10, 10, 7);
    at(50'000);
    const MissilePtr shortShot = missile();
    g_map.addThing(shortShot, from);
    shortShot->setPath(from, Position(11, 10, 7));
    EXPECT_FLOAT_EQ(shortShot->getFlightDuration(), 150.0f);
    const MissilePtr longShot = missile();
    g_map.addThing(longShot, from);
    longShot->setPath(from, Position(13, 14, 7));
    // The time grows with the square root of the distance: 3 and 4 squares make 5, and 150 x √5 is
    // 335.4 ms. The delta is in pixels, 32 to a square.
    EXPECT_NEAR(longShot->getFlightDuration(), 335.4f, 0.1f);
    EXPECT_EQ(longShot->getDelta(), Point(96, 128));

    at(50'150);
    poll();
    EXPECT_FALSE(onMap(shortShot, from));
    EXPECT_TRUE(onMap(longShot, from));
    at(50'334);
    poll();
    EXPECT_TRUE(onMap(longShot, from));
    // The fraction of 335.4 is dropped, so the missile is still there at 334 ms and gone at 335
    // ms.
    at(50'335);
    poll();
    EXPECT_FALSE(onMap(longShot, from));

    const MissilePtr still = missile();
    g_map.addThing(still, from);
    still->setPath(from, from);
    EXPECT_EQ(still->getDirection(), Ksc::InvalidDirection);
    // The clock has not moved since the path was set; a poll alone is enough to end a flight of no
    // length.
    poll();
    EXPECT_FALSE(onMap(still, from)) << "a path to the same square ends at the next run";
}

TEST_F(MissileTest, OffsetAlongTheFlight)
{
    at(60'000);
    const MissilePtr m = missile();
    m->setPath(Position(1, 1, 7), Position(2, 1, 7));
    at(60'075);
    // After 75 of 150 ms the missile is halfway over a 32 pixel square, at 16; a scale of 2
    // doubles that to 32.
    EXPECT_EQ(m->getFlightOffset(1.0f), Point(16, 0));
    EXPECT_EQ(m->getFlightOffset(2.0f), Point(32, 0));
}

TEST_F(MissileTest, FromAScript)
{
    // The script leaves m and e as Lua globals so that the later eval calls can reach them. The
    // missile's position is the start of its path, hence x = 1.
    run("m = Missile.create() m:setId(1) m:setPath({x = 1, y = 1, z = 7}, {x = 2, y = 0, z = 7})");
    EXPECT_EQ(eval("m:isMissile()"), "true");
    EXPECT_EQ(eval("m:getPosition().x"), "1");
    run("e = Effect.create() e:setId(1) e:setPermanent(true)");
    EXPECT_EQ(eval("e:isPermanent() and e:isEffect()"), "true");
}

} // namespace
