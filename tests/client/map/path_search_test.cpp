#include <map>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/map/path_finder.h"
#include "client/world/tile.h"
#include "framework/core/globals.h"
#include "framework/core/worker_pool.h"
#include "map_test_helpers.h"

namespace {

using namespace mapthings;
using Dirs = std::vector<Ksc::Direction>;
constexpr auto N = Ksc::North, E = Ksc::East, S = Ksc::South, SE = Ksc::SouthEast;

class PathSearchTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        // Aware of x 92..109, y 94..107 on floors 0..7.
        g_map.setCentralPosition(Position(100, 100, 7));
    }

    // Seen, walkable minimap tiles over whole blocks.
    static void chart(int x0, int y0, int blocksWide, int blocksHigh)
    {
        for (int by = 0; by < blocksHigh; ++by) {
            for (int bx = 0; bx < blocksWide; ++bx) {
                const auto block = g_minimap.getOrCreateBlock(Position(x0 + bx * 64, y0 + by * 64, 7));
                for (MinimapTile& tile : block->getTiles())
                    tile = MinimapTile{MinimapSeen, 12, 10};
            }
        }
    }

    static PathFindResultPtr async(const Position& start, const Position& goal)
    {
        PathFindResultPtr got;
        g_map.findPathAsync(start, goal, [&got](const PathFindResultPtr& result) { got = result; });
        g_asyncPool->waitIdle();
        EXPECT_EQ(got, nullptr) << "the callback waits for g_dispatcher";
        poll();
        return got;
    }
};

TEST_F(PathSearchTest, FindPathTable)
{
    draw({"..........",
          "..#.......",
          ".#........",
          "####.#####",
          "...c..p...",
          "##########"},
         Position(100, 100, 7));
    const struct
    {
        Position start, goal;
        int complexity, flags;
        Dirs route;
        Ksc::PathFindResult code;
    } rows[] = {
        {Position(100, 100, 7), Position(100, 100, 7), 100, 0, {}, Ksc::PathSamePosition},
        {Position(100, 100, 7), Position(100, 100, 6), 100, 0, {}, Ksc::PathOtherFloor},
        {Position(100, 100, 7), Position(103, 101, 6), 100, 0, {}, Ksc::PathOtherFloor},
        {Position(100, 100, 7), Position(103, 100, 7), 100, 0, {E, E, E}, Ksc::PathFound},
        {Position(100, 100, 7), Position(109, 99, 7), 100, 0, {}, Ksc::PathNotFound},           // no tile there
        {Position(100, 100, 7), Position(102, 101, 7), 100, 8, {}, Ksc::PathNotFound},          // a wall, even with 8
        {Position(101, 101, 7), Position(102, 102, 7), 100, 0, {SE}, Ksc::PathFound},          // the only way is diagonal
        {Position(100, 100, 7), Position(103, 100, 7), 0, 0, {}, Ksc::PathTooComplex},
        {Position(100, 100, 7), Position(101, 100, 7), 4, 0, {E}, Ksc::PathFound},              // 4 positions held: not above
        {Position(100, 100, 7), Position(101, 100, 7), 3, 0, {}, Ksc::PathTooComplex},          // the limit comes before the goal
        {Position(100, 104, 7), Position(104, 104, 7), 1000, 0, {}, Ksc::PathNotFound},         // a creature in the corridor
        {Position(100, 104, 7), Position(104, 104, 7), 1000, 2, {}, Ksc::PathNotFound},         // passing creatures, still not walkable
        {Position(100, 104, 7), Position(104, 104, 7), 1000, 2 | 8, {E, E, E, E}, Ksc::PathFound},
        {Position(100, 104, 7), Position(104, 104, 7), 1000, 16, {E, E, E, E}, Ksc::PathFound},
        {Position(105, 104, 7), Position(107, 104, 7), 1000, 0, {}, Ksc::PathNotFound},         // not pathable
        {Position(105, 104, 7), Position(107, 104, 7), 1000, 4, {E, E}, Ksc::PathFound},
        {Position(104, 102, 7), Position(104, 104, 7), 1000, 0, {S, S}, Ksc::PathFound},
    };
    for (const auto& row : rows) {
        const auto [route, code] = g_map.findPath(row.start, row.goal, row.complexity, row.flags);
        EXPECT_EQ(code, row.code) << row.start << " -> " << row.goal << " flags " << row.flags;
        EXPECT_EQ(route, row.route) << row.start << " -> " << row.goal << " flags " << row.flags;
    }
}

TEST_F(PathSearchTest, DiagonalsCostThree)
{
    draw({"...", "...", "..."}, Position(100, 100, 7));
    const auto [route, code] = g_map.findPath(Position(100, 100, 7), Position(102, 102, 7), 1000, 0);
    ASSERT_EQ(code, Ksc::PathFound);
    EXPECT_EQ(route.size(), 4u) << "four axis steps are cheaper than two diagonals";
    for (const auto d : route)
        EXPECT_LT(d, Ksc::NorthEast);
}

TEST_F(PathSearchTest, UnseenGoalNeedsFlagOne)
{
    draw({".........."}, Position(100, 100, 7));
    const Position goal(115, 100, 7);
    EXPECT_EQ(std::get<1>(g_map.findPath(Position(100, 100, 7), goal, 10000, 0)), Ksc::PathNotFound);
    const auto [route, code] = g_map.findPath(Position(100, 100, 7), goal, 10000, 1);
    EXPECT_EQ(code, Ksc::PathFound);
    EXPECT_EQ(route, Dirs(15, E));

    g_minimap.updateTile(goal, nullptr);
    EXPECT_EQ(std::get<1>(g_map.findPath(Position(100, 100, 7), goal, 10000, 1)), Ksc::PathNotFound) << "remembered not walkable";
}

// Random floors, each from its seed: tiles over and around the aware squares
// (grass, mud or no ground; walls, bushes, stairs and creatures) and the
// minimap charted at random around them. The search over the aware squares
// must give what judging every position through the map's queries gives.
TEST_F(PathSearchTest, SquaresSearchAgreesWithDirectSearch)
{
    const struct
    {
        uint32_t seed;
        Position centre;
        uint8_t floor;
        int wallPercent;
        int complexity;
        const char* what;
    } maps[] = {
        {1, Position(100, 100, 7), 7, 8, 100000, "open ground"},
        {2, Position(100, 100, 7), 7, 30, 100000, "dense walls: blocked and unreachable goals"},
        {3, Position(100, 100, 7), 5, 15, 100000, "two floors above the centre: the aware squares shift"},
        {4, Position(100, 100, 9), 11, 15, 100000, "underground, two floors below the centre"},
        {5, Position(4, 3, 7), 5, 15, 100000, "at the world's corner: the aware squares cut at 0"},
        {6, Position(100, 100, 7), 7, 15, 30, "a small limit: too complex"},
        {7, Position(100, 100, 7), 3, 15, 100000, "a floor the map is not aware of"},
    };
    std::set<Ksc::PathFindResult> met;
    for (const auto& row : maps) {
        g_map.clean();
        g_minimap.clean();
        g_minimap.initFloors();
        g_map.setCentralPosition(row.centre);
        std::mt19937 random(row.seed);
        const auto percent = [&](int p) { return static_cast<int>(random() % 100) < p; };
        const int d = row.floor - row.centre.z;
        const int left = std::max(0, row.centre.x - d - 24);
        const int top = std::max(0, row.centre.y - d - 24);
        for (int y = top; y <= row.centre.y - d + 24; ++y) {
            for (int x = left; x <= row.centre.x - d + 24; ++x) {
                const Position p(x, y, row.floor);
                const uint8_t minimapFlags = percent(20) ? 0 : static_cast<uint8_t>(random() % 8);
                g_minimap.getOrCreateBlock(p)->getTile(x, y) = MinimapTile{minimapFlags, 12, static_cast<uint8_t>(random() % 30)};
                if (std::abs(x - (row.centre.x - d)) > 12 || std::abs(y - (row.centre.y - d)) > 10 || percent(5))
                    continue;
                const TilePtr& tile = g_map.createTile(p);
                if (!percent(3))
                    tile->addThing(item(percent(25) ? Mud : Grass));
                if (percent(row.wallPercent))
                    tile->addThing(item(Wall));
                else if (percent(5))
                    tile->addThing(item(percent(50) ? Bush : Stair));
                if (percent(6)) {
                    const CreaturePtr walker = creature(0x40000000u + static_cast<uint32_t>(y * 1000 + x));
                    walker->setPosition(p);
                    tile->addThing(walker);
                }
            }
        }
        // Within 20 squares of the aware squares' middle, some outside them.
        const auto near = [&](int c) { return std::max(0, c - d + static_cast<int>(random() % 41) - 20); };
        for (int query = 0; query < 300; ++query) {
            const Position start(near(row.centre.x), near(row.centre.y), row.floor);
            Position goal(near(row.centre.x), near(row.centre.y), row.floor);
            if (percent(5))
                goal.z = static_cast<uint8_t>(row.floor + 1);
            if (percent(5))
                goal = start;
            const int flags = static_cast<int>(random() % 32);
            const auto [route, code] = g_map.findPath(start, goal, row.complexity, flags);
            const auto [directRoute, directCode] = findPathDirect(g_map, start, goal, row.complexity, flags);
            EXPECT_EQ(code, directCode) << row.what << ": " << start << " -> " << goal << " flags " << flags;
            EXPECT_EQ(route, directRoute) << row.what << ": " << start << " -> " << goal << " flags " << flags;
            met.insert(code);
        }
    }
    EXPECT_EQ(met, (std::set<Ksc::PathFindResult>{Ksc::PathFound, Ksc::PathSamePosition, Ksc::PathOtherFloor, Ksc::PathTooComplex, Ksc::PathNotFound}))
        << "the maps meet every result";
}

TEST_F(PathSearchTest, LuaForm)
{
    draw({"...."}, Position(100, 100, 7));
    run("path, code = g_map.findPath({x=100,y=100,z=7}, {x=102,y=100,z=7}, 100, 0)");
    EXPECT_EQ(eval("#path .. ':' .. path[1] .. path[2] .. ':' .. code"), "2:11:0");
}

TEST_F(PathSearchTest, EveryPathCostsAndEnds)
{
    draw({"...~.s", "......"}, Position(100, 100, 7));
    using Entry = std::tuple<int, int, int, std::string>;
    const Position start(100, 100, 7);

    auto result = g_map.findEveryPath(start, 0, {});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result["100,100,7"], Entry(0, 0, -1, ""));

    result = g_map.findEveryPath(start, 10, {});
    EXPECT_EQ(result["101,100,7"], Entry(100, 1, E, "100,100,7"));
    EXPECT_EQ(result["103,100,7"], Entry(350, 3, E, "102,100,7")) << "speed-150 ground adds 150";
    EXPECT_EQ(result["101,101,7"], Entry(200, 2, Ksc::East, "100,101,7")) << "the axis route beats a 300 diagonal";
    EXPECT_FALSE(result.contains("105,100,7")) << "a not pathable stair";

    result = g_map.findEveryPath(start, 10, {{"ignoreCost", "1"}});
    EXPECT_EQ(std::get<0>(result["101,101,7"]), 1) << "every step costs 1";

    result = g_map.findEveryPath(start, 10, {{"destination", "102,100,7"}});
    EXPECT_FALSE(result.contains("105,101,7")) << "the destination ends the search";
    result = g_map.findEveryPath(start, 10, {{"destination", "102,100,7"}, {"marginMin", "0"}});
    EXPECT_TRUE(result.contains("105,101,7")) << "a margin key goes on to distance 6";
    result = g_map.findEveryPath(start, 10, {{"destination", "102,100"}});
    EXPECT_TRUE(result.contains("105,101,7")) << "two numbers: no destination";
    result = g_map.findEveryPath(start, 10, {{"destination", "105,100,7"}});
    EXPECT_TRUE(result.contains("105,100,7")) << "a stair may be the destination";
    result = g_map.findEveryPath(start, 10, {{"maxDistanceFrom", "100,100,7,2"}});
    EXPECT_FALSE(result.contains("103,100,7"));
    EXPECT_TRUE(result.contains("102,100,7"));
    EXPECT_THROW(g_map.findEveryPath(start, 10, {{"destination", "1,x,7"}}), std::exception);
}

TEST_F(PathSearchTest, EveryPathCreatures)
{
    draw({"..c."}, Position(100, 100, 7));
    const Position start(100, 100, 7);
    auto result = g_map.findEveryPath(start, 10, {});
    EXPECT_FALSE(result.contains("102,100,7"));
    result = g_map.findEveryPath(start, 10, {{"ignoreLastCreature", "true"}});
    using Entry = std::tuple<int, int, int, std::string>;
    EXPECT_EQ(result["102,100,7"], Entry(200, 2, E, "101,100,7")) << "cost + 100 whatever its ground";
    EXPECT_FALSE(result.contains("103,100,7"));
    result = g_map.findEveryPath(start, 10, {{"ignoreCreatures", "1"}});
    EXPECT_TRUE(result.contains("103,100,7"));
    EXPECT_EQ(eval("g_map.findEveryPath({x=100,y=100,z=7}, 1, {})['101,100,7'][1]"), "100");
}

TEST_F(PathSearchTest, AsyncSearch)
{
    draw({"##########", "..........", "##########"}, Position(100, 99, 7));
    auto r = async(Position(100, 100, 7), Position(100, 100, 7));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, Ksc::PathSamePosition);
    r = async(Position(100, 100, 7), Position(100, 100, 6));
    EXPECT_EQ(r->status, Ksc::PathNotFound) << "same x and y on another floor";
    r = async(Position(100, 100, 7), Position(103, 100, 6));
    EXPECT_EQ(r->status, Ksc::PathNotFound);
    EXPECT_EQ(r->complexity, 0);
    EXPECT_TRUE(r->path.empty());

    r = async(Position(100, 100, 7), Position(105, 100, 7));
    EXPECT_EQ(r->status, Ksc::PathFound);
    EXPECT_EQ(r->path, Dirs(5, E));
    EXPECT_EQ(r->start, Position(100, 100, 7));
    EXPECT_EQ(r->destination, Position(105, 100, 7));

    r = async(Position(100, 100, 7), Position(120, 100, 7));
    EXPECT_EQ(r->status, Ksc::PathFound) << "an unseen goal";
    EXPECT_EQ(r->path, Dirs(9, E)) << "the route stops at the last seen position";

    r = async(Position(100, 100, 7), Position(100, 99, 7));
    EXPECT_EQ(r->status, Ksc::PathNotFound) << "a wall goal";
}

TEST_F(PathSearchTest, AsyncBudget)
{
    chart(0, 0, 6, 6);
    // A walled-in goal far in the charted area: every charted square is
    // tried until the budget runs out.
    const Position goal(300, 300, 7);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                g_minimap.getOrCreateBlock(goal)->getTile(goal.x + dx, goal.y + dy) = MinimapTile{MinimapSeen | MinimapNotWalkable, 40, 10};
    draw({"."}, Position(100, 100, 7));
    const auto r = async(Position(100, 100, 7), goal);
    EXPECT_EQ(r->status, Ksc::PathNotFound);
    EXPECT_EQ(r->complexity, 50000);
}

} // namespace
