/*
 * Pins down how Position behaves at its limits: which coordinates are valid, when moves between
 * floors are refused, and what directions, angles, ranges, hash and text come out. The first tests
 * work on Position values alone, without a map. The Lua test at the end goes through the script
 * functions and the global map, so it needs the MapTest fixture.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "client/game/game_config.h"
#include "client/world/position.h"
#include "map_test_helpers.h"

namespace {

TEST(PositionTest, Validity)
{
    g_gameConfig = GameConfig();
    EXPECT_TRUE(Position(0, 0, 7).isValid());
    EXPECT_TRUE(Position(65534, 65534, 15).isValid());
    // 65535 marks an unset coordinate, so 65534 is the last valid one, and 15 is the last floor.
    for (const Position& p : {Position(65535, 100, 7), Position(-1, 100, 7), Position(100, -1, 7), Position(100, 100, 16), Position()})
        EXPECT_FALSE(p.isValid()) << p;
}

TEST(PositionTest, FloorMovesRefuseToLeaveTheFloors)
{
    g_gameConfig = GameConfig();
    struct Row
    {
        Position from;
        int kind; // 0 up, 1 down, 2 coveredUp, 3 coveredDown
        int8_t n;
        bool ok;
        // For a refused move this equals from: the position must be left untouched.
        Position to;
    };
    // Up lowers z and down raises it. The covered moves also shift x and y by one per floor, +1
    // going up and -1 going down, so x 65535 cannot go up and x 0 cannot go down.
    const Row rows[] = {
        {Position(5, 5, 0), 0, 1, false, Position(5, 5, 0)},
        {Position(5, 5, 2), 0, 3, false, Position(5, 5, 2)},
        {Position(5, 5, 2), 0, 2, true, Position(5, 5, 0)},
        {Position(5, 5, 15), 1, 1, false, Position(5, 5, 15)},
        {Position(5, 5, 14), 1, 1, true, Position(5, 5, 15)},
        {Position(65535, 10, 8), 2, 1, false, Position(65535, 10, 8)},
        {Position(65534, 10, 8), 2, 1, true, Position(65535, 11, 7)},
        {Position(10, 10, 0), 2, 1, false, Position(10, 10, 0)},
        {Position(0, 5, 7), 3, 1, false, Position(0, 5, 7)},
        {Position(5, 5, 7), 3, 1, true, Position(4, 4, 8)},
    };
    for (const Row& row : rows) {
        Position p = row.from;
        bool ok = false;
        switch (row.kind) {
            case 0: ok = p.up(row.n); break;
            case 1: ok = p.down(row.n); break;
            case 2: ok = p.coveredUp(row.n); break;
            default: ok = p.coveredDown(row.n); break;
        }
        EXPECT_EQ(ok, row.ok) << row.from << " kind " << row.kind;
        EXPECT_EQ(p, row.to) << row.from << " kind " << row.kind;
    }
}

TEST(PositionTest, DirectionsAnglesAndSectors)
{
    const Position centre(100, 100, 7);
    // With equal x and y there is no angle: -1 says so, and the direction falls back to East.
    EXPECT_EQ(Position::getDirectionFromPositions(centre, Position(100, 100, 8)), Ksc::East);
    EXPECT_EQ(Position::getAngleFromPositions(centre, Position(100, 100, 8)), -1.0);
    // Angles grow anticlockwise from east while y grows southwards, so one right and one up is
    // pi/4 and straight down 3 * pi/2.
    EXPECT_NEAR(Position::getAngleFromPositions(centre, Position(101, 99, 7)), M_PI / 4, 1e-9);
    EXPECT_EQ(Position::getDirectionFromPositions(centre, Position(101, 99, 7)), Ksc::NorthEast);
    EXPECT_NEAR(Position::getAngleFromPositions(centre, Position(100, 101, 7)), 3 * M_PI / 2, 1e-6);
    EXPECT_EQ(Position::getDirectionFromPositions(centre, Position(100, 101, 7)), Ksc::South);

    const struct
    {
        int dx, dy;
        Ksc::Direction direction;
    } steps[] = {{0, -1, Ksc::North}, {1, 0, Ksc::East}, {0, 1, Ksc::South}, {-1, 0, Ksc::West},
                 {1, -1, Ksc::NorthEast}, {1, 1, Ksc::SouthEast}, {-1, 1, Ksc::SouthWest}, {-1, -1, Ksc::NorthWest}};
    for (const auto& s : steps) {
        const Position to(centre.x + s.dx, centre.y + s.dy, 7);
        EXPECT_EQ(Position::getDirectionFromPositions(centre, to), s.direction) << s.dx << "," << s.dy;
        EXPECT_EQ(centre.translatedToDirection(s.direction), to);
    }
    EXPECT_EQ(centre.translatedToDirection(Ksc::InvalidDirection), centre);

    // Steps off either end of int32 stay at that end.
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(Position(Max, Min, 7).translatedToDirection(Ksc::NorthEast), Position(Max, Min, 7));
    EXPECT_EQ(Position(Min, Max, 7).translatedToDirection(Ksc::SouthWest), Position(Min, Max, 7));
    // Stepping away from the end still moves; only a step past it is held back.
    EXPECT_EQ(Position(Max, Max, 7).translatedToDirection(Ksc::NorthWest), Position(Max - 1, Max - 1, 7));
}

TEST(PositionTest, RangeDistanceHashAndText)
{
    const Position centre(1000, 1000, 7);
    // The numbers are the squares allowed left, right, above and below: 1000 - 8 = 992 and 1000 -
    // 6 = 994 are just inside. The floors, 3 and 7, are not compared.
    EXPECT_TRUE(centre.isInRange(Position(992, 994, 3), 8, 9, 6, 7));
    EXPECT_TRUE(centre.isInRange(Position(1009, 1007, 7), 8, 9, 6, 7));
    EXPECT_FALSE(centre.isInRange(Position(1010, 1000, 7), 8, 9, 6, 7));
    EXPECT_FLOAT_EQ(Position::distance(Position(0, 0, 7), Position(3, 4, 9)), 5.0f);
    EXPECT_EQ(Position::Hasher{}(Position(1, 2, 3)), 131107u);
    EXPECT_EQ(Position(100, 200, 7).toString(), "100,200,7");
    EXPECT_EQ(Position().toString(), "65535,65535,255");
}

// A suite name of its own, since GoogleTest does not let TEST and TEST_F share one suite.
class PositionLuaTest : public MapTest
{
};

TEST_F(PositionLuaTest, LuaForms)
{
    EXPECT_EQ(eval("getDirectionFromPos({x=100,y=100,z=7}, {x=101,y=99,z=7})"), "4");
    EXPECT_EQ(eval("getAngleFromPos({x=100,y=100,z=7}, {x=100,y=100,z=6})"), "-1");
    // Has to run before the central position is set below.
    EXPECT_EQ(eval("g_map.getCentralPosition()"), "nil") << "the unset position is nil";
    run("g_map.setCentralPosition({x=0, y=0, z=7})");
    EXPECT_EQ(eval("g_map.getCentralPosition().x .. ',' .. g_map.getCentralPosition().z"), "0,7") << "a valid edge position is a table";
    // pcall catches the error and returns false and a message, so the second value is not nil.
    EXPECT_EQ(eval("select(2, pcall(g_map.getTile, 5))") != "nil", true) << "a number is no position";
    EXPECT_EQ(eval("pcall(g_map.getTile, 5)"), "false");
}

} // namespace
