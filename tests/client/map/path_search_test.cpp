/*
 * Compares the client's route searches on small maps built in code with routes known beforehand.
 * referenceSearch, a plain search, supplies expected routes and results for findPath and
 * findPathDirect, even where several routes cost the same; other tests use values written out by
 * hand. The searches read the globals g_map and g_minimap, so tiles and minimap have to be set up
 * before a route is asked for. Where the map is aware of a square its tile decides, elsewhere the
 * minimap. Async searches run on g_asyncPool, and their callback waits until the dispatcher is
 * polled.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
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
using Found = std::tuple<Dirs, Ksc::PathFindResult>;
constexpr auto N = Ksc::North, E = Ksc::East, S = Ksc::South, SE = Ksc::SouthEast;

// The search as written down, step by step: one node per position reached
// in a table by position, every position judged through the map's and the
// minimap's queries, a pair pushed on each cost improvement and older pairs
// of a node expanded again when they come out of the heap. reentered counts
// the nodes made cheaper after they were expanded.
Found referenceSearch(const Position& start, const Position& goal, int maxComplexity, int flags, int* reentered = nullptr)
{
    Found result{Dirs(), Ksc::PathNotFound};
    auto& [route, code] = result;
    if (start.x == goal.x && start.y == goal.y) {
        code = start.z == goal.z ? Ksc::PathSamePosition : Ksc::PathOtherFloor;
        return result;
    }
    if (start.z != goal.z) {
        code = Ksc::PathOtherFloor;
        return result;
    }
    // Bit 16 takes creatures out of the walkable check. The lower bits lift one ban each: 1 for
    // uncharted squares, 2 for squares with creatures, 4 for not pathable and 8 for not walkable
    // ones.
    const bool noCreatureBlock = flags & 16;
    if (g_map.isAwareOfPosition(goal)) {
        // A goal without a tile or not walkable ends the search here, whatever bit 8 says: that
        // bit opens walls on the way, not as a goal.
        const TilePtr& tile = g_map.getTile(goal);
        if (!tile || !tile->isWalkable(noCreatureBlock))
            return result;
    } else if (g_minimap.getTile(goal).hasFlag(MinimapNotWalkable)) {
        return result;
    }

    struct Node
    {
        float cost = 0, total = 0;
        Position position;
        int previous = -1;
        Ksc::Direction direction = Ksc::InvalidDirection;
    };
    // The start is node 0 with cost 0. As step costs are not negative, no way back to it is
    // cheaper, so its previous stays -1 and ends the walk back from the goal.
    std::vector<Node> nodes{Node{0, 0, start}};
    // The floor fills the low byte, y starts at bit 8 and x at bit 32: (1, 2, 3) gives 2^32 + 515.
    // A negative coordinate would spill into the other fields, so the neighbour loop skips those
    // first.
    const auto key = [](const Position& p) { return static_cast<uint64_t>(p.x) << 32 | static_cast<uint64_t>(p.y) << 8 | p.z; };
    absl::flat_hash_map<uint64_t, int> visited{{key(start), 0}};
    absl::flat_hash_set<uint64_t> refused;
    std::vector<std::pair<int, float>> heap;
    // The std heap functions keep the largest element in front, so the reversed comparison brings
    // out the smallest total. Equal totals come out in an order that depends on earlier pushes,
    // which makes the order of the neighbour loops part of the expected route.
    const auto byTotal = [](const auto& a, const auto& b) { return a.second > b.second; };
    const Ksc::Direction directions[3][3] = {{Ksc::NorthWest, Ksc::West, Ksc::SouthWest},
                                             {Ksc::North, Ksc::InvalidDirection, Ksc::South},
                                             {Ksc::NorthEast, Ksc::East, Ksc::SouthEast}};
    absl::flat_hash_set<int> expanded;
    int current = 0;
    int best = -1;
    bool limit = false;
    for (;;) {
        // Counts nodes held, not nodes expanded, and comes before the look at the goal. A start
        // with three open neighbours holds 4 nodes: limit 4 goes on, limit 3 gives up even if the
        // next node is the goal.
        if (static_cast<int64_t>(nodes.size()) > maxComplexity) {
            limit = true;
            break;
        }
        // A copy, because push_back below may move the nodes while this one's neighbours are still
        // being worked out.
        const Node here = nodes[current];
        if (here.position == goal && (best < 0 || nodes[best].cost > here.cost))
            best = current;
        // At the goal the estimate is 0, so total equals cost and the search ends the first time
        // the goal is taken up. At speed 50 two squares cost 1 but are estimated at 2, so the
        // route need not be the cheapest.
        if (best >= 0 && here.total >= nodes[best].cost)
            break;
        expanded.insert(current);
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if ((dx == 0 && dy == 0) || here.position.x + dx < 0 || here.position.y + dy < 0)
                    continue;
                const Position p(here.position.x + dx, here.position.y + dy, here.position.z);
                // A refusal depends on the position and the flags, not on the square the step
                // comes from, so it holds for the whole search.
                if (refused.contains(key(p)))
                    continue;
                // These values stand for an aware square without a tile: crossing it takes bits 4
                // and 8 together, at speed 100.
                bool charted = true, creatures = false, notPathable = true, notWalkable = true;
                float speed = 100;
                if (g_map.isAwareOfPosition(p)) {
                    if (const TilePtr& tile = g_map.getTile(p)) {
                        creatures = tile->hasCreatures() && !noCreatureBlock;
                        notWalkable = !tile->isWalkable(noCreatureBlock);
                        notPathable = !tile->isPathable();
                        speed = tile->getGroundSpeed();
                    }
                } else {
                    const MinimapTile& tile = g_minimap.getTile(p);
                    charted = tile.hasFlag(MinimapSeen | MinimapNotPathable | MinimapNotWalkable);
                    notPathable = tile.hasFlag(MinimapNotPathable);
                    notWalkable = tile.hasFlag(MinimapNotWalkable);
                    speed = static_cast<float>(tile.speed) * 10;
                }
                bool no;
                // Uncharted squares are settled first and ask for bit 1, the goal included. A
                // charted goal is judged on walking alone; the creature and not pathable marks
                // count only for squares on the way.
                if (!charted)
                    no = !(flags & 1);
                else if (p == goal)
                    no = notWalkable && !(flags & 8);
                else
                    no = (creatures && !(flags & 2)) || (notPathable && !(flags & 4)) || (notWalkable && !(flags & 8));
                if (no) {
                    refused.insert(key(p));
                    continue;
                }
                // The speed is that of the square stepped onto: 100 makes an axis step cost 1 and
                // a diagonal 3, 150 makes them 1.5 and 4.5. Float rounding can decide ties, so the
                // order of the arithmetic matters too.
                const float cost = here.cost + speed * (dx != 0 && dy != 0 ? 3.0f : 1.0f) / 100.0f;
                // The size before the push is the index the new node is about to get.
                const auto [it, isNew] = visited.try_emplace(key(p), static_cast<int>(nodes.size()));
                // An equal cost keeps the first way found. That settles ties, and on ground of
                // speed 0 it stops two nodes from becoming each other's previous.
                if (isNew)
                    nodes.push_back(Node{0, 0, p});
                else if (cost >= nodes[it->second].cost)
                    continue;
                if (reentered && expanded.contains(it->second))
                    ++*reentered;
                Node& node = nodes[it->second];
                const double ex = static_cast<double>(goal.x) - p.x, ey = static_cast<double>(goal.y) - p.y;
                node.previous = current;
                node.direction = directions[dx + 1][dy + 1];
                node.cost = cost;
                node.total = static_cast<float>(cost + std::sqrt(ex * ex + ey * ey));
                // The pair keeps the total of this moment. Older pairs of the node stay unchanged,
                // so the heap remains in order; when one comes out, the node's newest cost is
                // read.
                heap.emplace_back(it->second, node.total);
                std::push_heap(heap.begin(), heap.end(), byTotal);
            }
        }
        if (heap.empty())
            break;
        std::pop_heap(heap.begin(), heap.end(), byTotal);
        current = heap.back().first;
        heap.pop_back();
    }
    // The pass that finds the goal also leaves the loop, and the limit is tested before the goal,
    // so best and limit are not both set.
    if (best >= 0) {
        for (int n = best; nodes[n].previous >= 0; n = nodes[n].previous)
            route.push_back(nodes[n].direction);
        std::reverse(route.begin(), route.end());
        code = Ksc::PathFound;
    } else {
        code = limit ? Ksc::PathTooComplex : Ksc::PathNotFound;
    }
    return result;
}

// Fixture that centres the map at (100, 100, 7) and adds two helpers: one charts whole minimap
// blocks, the other turns a background search into a plain call that returns its result.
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
        // The callback writes to this local by reference, so it has to run before the function
        // returns: waitIdle lets the search finish, then poll delivers the result.
        g_map.findPathAsync(start, goal, [&got](const PathFindResultPtr& result) { got = result; });
        g_asyncPool->waitIdle();
        EXPECT_EQ(got, nullptr) << "the callback waits for g_dispatcher";
        poll();
        return got;
    }
};

TEST_F(PathSearchTest, FindPathTable)
{
    // Column 0 is x 100 and row 0 is y 100. Row y 104 is a corridor with a creature at x 103 and a
    // not pathable square at x 106; the one gap in the wall above it is at x 104.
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
    // On plain ground two diagonals cost 2 * 3 = 6, four axis steps 4 * 1 = 4.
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
    // The aware squares end at x 109, so the last six of the 15 steps cross uncharted squares and
    // depend on bit 1.
    const Position goal(115, 100, 7);
    EXPECT_EQ(std::get<1>(g_map.findPath(Position(100, 100, 7), goal, 10000, 0)), Ksc::PathNotFound);
    const auto [route, code] = g_map.findPath(Position(100, 100, 7), goal, 10000, 1);
    EXPECT_EQ(code, Ksc::PathFound);
    EXPECT_EQ(route, Dirs(15, E));

    g_minimap.updateTile(goal, nullptr);
    EXPECT_EQ(std::get<1>(g_map.findPath(Position(100, 100, 7), goal, 10000, 1)), Ksc::PathNotFound) << "remembered not walkable";
}

// Random floors, each from its seed: tiles over and around the aware squares
// (grass, mud or no ground, some of speed 0 or 3000; walls, bushes, stairs
// and creatures) and the minimap charted at random around them, speeds 0 to
// 290. Map::findPath over the aware squares and the search judging every
// position through the map's queries must both give what the search as
// written down gives, route and code, ties in the heap included; speeds
// below 100 let the estimate overshoot, so that nodes are entered again.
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
        {8, Position(100, 100, 7), 7, 10, 100000, "open ground again, other draws"},
    };
    // Results and reentered nodes are gathered over all maps, so the checks at the end notice if
    // the random floors stop reaching some case.
    std::set<Ksc::PathFindResult> met;
    int reentered = 0;
    for (const auto& row : maps) {
        g_map.clean();
        g_minimap.clean();
        g_minimap.initFloors();
        g_map.setCentralPosition(row.centre);
        std::mt19937 random(row.seed);
        const auto percent = [&](int p) { return static_cast<int>(random() % 100) < p; };
        // The aware squares shift by one in x and y per floor: for floor 5 with the centre at z 7,
        // d is -2 and their middle is x 100 + 2 = 102. Near the corner 4 + 2 - 24 is negative, so
        // left becomes 0.
        const int d = row.floor - row.centre.z;
        const int left = std::max(0, row.centre.x - d - 24);
        const int top = std::max(0, row.centre.y - d - 24);
        for (int y = top; y <= row.centre.y - d + 24; ++y) {
            for (int x = left; x <= row.centre.x - d + 24; ++x) {
                const Position p(x, y, row.floor);
                // The first draw gives 0 to 20% of the squares and the second to an eighth of the
                // rest, so about 30% carry no flag.
                const uint8_t minimapFlags = percent(20) ? 0 : static_cast<uint8_t>(random() % 8);
                g_minimap.getOrCreateBlock(p)->getTile(x, y) = MinimapTile{minimapFlags, 12, static_cast<uint8_t>(random() % 30)};
                // Tiles reach 12 and 10 squares from the middle, further than the aware range, so
                // some lie where the minimap has to decide although a tile exists. The 5% draw
                // leaves holes.
                if (std::abs(x - (row.centre.x - d)) > 12 || std::abs(y - (row.centre.y - d)) > 10 || percent(5))
                    continue;
                const TilePtr& tile = g_map.createTile(p);
                if (!percent(3)) {
                    const int ground = static_cast<int>(random() % 100);
                    tile->addThing(item(ground < 20 ? Mud : ground < 30 ? NoSpeed : ground < 35 ? Swamp : Grass));
                }
                if (percent(row.wallPercent))
                    tile->addThing(item(Wall));
                else if (percent(5))
                    tile->addThing(item(percent(50) ? Bush : Stair));
                if (percent(6)) {
                    // x stays below 1000 here, so y * 1000 + x gives no two creatures on a floor
                    // the same id.
                    const CreaturePtr walker = creature(0x40000000u + static_cast<uint32_t>(y * 1000 + x));
                    walker->setPosition(p);
                    tile->addThing(walker);
                }
            }
        }
        // Within 20 squares of the aware squares' middle, some outside them.
        const auto near = [&](int c) { return std::max(0, c - d + static_cast<int>(random() % 41) - 20); };
        // The floor stays the same for all 300 queries while the flags change, so a judgement
        // carried over from a search with other flags would show.
        for (int query = 0; query < 300; ++query) {
            const Position start(near(row.centre.x), near(row.centre.y), row.floor);
            Position goal(near(row.centre.x), near(row.centre.y), row.floor);
            if (percent(5))
                goal.z = static_cast<uint8_t>(row.floor + 1);
            if (percent(5))
                goal = start;
            const int flags = static_cast<int>(random() % 32);
            const Found expected = referenceSearch(start, goal, row.complexity, flags, &reentered);
            // Route and code are compared as one tuple, so an equally cheap route with its steps
            // in another order fails too.
            EXPECT_EQ(g_map.findPath(start, goal, row.complexity, flags), expected) << row.what << ": " << start << " -> " << goal << " flags " << flags;
            EXPECT_EQ(findPathDirect(g_map, start, goal, row.complexity, flags), expected)
                << row.what << ": " << start << " -> " << goal << " flags " << flags;
            met.insert(std::get<1>(expected));
        }
    }
    EXPECT_EQ(met, (std::set<Ksc::PathFindResult>{Ksc::PathFound, Ksc::PathSamePosition, Ksc::PathOtherFloor, Ksc::PathTooComplex, Ksc::PathNotFound}))
        << "the maps meet every result";
    EXPECT_GT(reentered, 0) << "the maps make cheaper ways to nodes already expanded";
}

// Map::findPath keeps what it judged of the aware squares between searches:
// every change of what a search reads shows in the next search. Each row
// searches once, changes one square on the straight route, and searches
// again: the route changes, and both are the routes of the search as
// written down.
TEST_F(PathSearchTest, EveryChangeOfASquareShowsInTheNextSearch)
{
    // The straight route costs 7. With x 103 closed, the way round through a neighbouring row
    // takes 9 steps, so slow ground must cost more than 3 to be avoided, as 6 + 3 only ties with
    // 9.
    const Position start(100, 101, 7);
    const Position goal(107, 101, 7);
    const Position at(103, 101, 7);
    // Both outlive prepare, so that change can act on the very object that was placed.
    ItemPtr held;
    CreaturePtr walker;
    const auto placeWalker = [&] {
        walker = creature(0x40000001u);
        walker->setPosition(at);
        g_map.addThing(walker, at);
    };
    const auto none = [] {};
    const struct
    {
        const char* what;
        std::function<void()> prepare, change;
        // With bit 2 the creature mark is passed over and isWalkable decides: a creature turned
        // passable opens the square, one that blocks keeps it closed.
        int flags = 0;
    } rows[] = {
        {"a wall placed", none, [&] { g_map.addThing(item(Wall), at); }},
        {"a wall taken away", [&] { g_map.addThing(held = item(Wall), at); }, [&] { g_map.removeThing(held); }},
        {"a bush placed, not pathable", none, [&] { g_map.addThing(item(Bush), at); }},
        {"a creature steps in", none, placeWalker},
        {"a creature steps out", placeWalker, [&] { g_map.removeThing(walker); }},
        {"a creature turns passable", placeWalker, [&] { walker->setPassable(true); }, 2},
        {"a creature steps in, passing creatures but not what blocks", none, placeWalker, 2},
        {"the ground replaced by a slow one",
         none,
         [&] {
             g_map.removeThing(g_map.getTile(at)->getGround());
             g_map.addThing(item(Swamp), at, 0);
         }},
        {"the ground's type changed in place by a script", none, [&] { run("g_map.getTile({x=103,y=101,z=7}):getGround():setId(108)"); }},
        {"the ground taken away", none, [&] { g_map.removeThing(g_map.getTile(at)->getGround()); }},
        {"the square cleaned", none, [&] { g_map.cleanTile(at); }},
        {"a square filled where none was", [&] { g_map.cleanTile(at); }, [&] { g_map.addThing(item(Grass), at); }},
        {"the square leaves the aware range, the minimap remembers a wall",
         [&] { g_minimap.getOrCreateBlock(at)->getTile(at.x, at.y) = MinimapTile{MinimapSeen | MinimapNotWalkable, 40, 10}; },
         [&] { g_map.setAwareRange(AwareRange{8, 6, 2, 6}); }, 1},
        {"the map cleaned and drawn again with a wall",
         none,
         [&] {
             g_map.clean();
             draw({"........", ".........", "........"}, Position(100, 100, 7));
             g_map.addThing(item(Wall), at);
         }},
    };
    for (const auto& row : rows) {
        g_map.clean();
        // One row narrows the aware range, so it is put back before the next drawing.
        g_map.resetAwareRange();
        g_minimap.clean();
        g_minimap.initFloors();
        draw({"........", "........", "........"}, Position(100, 100, 7));
        row.prepare();
        const Found before = g_map.findPath(start, goal, 10000, row.flags);
        EXPECT_EQ(before, referenceSearch(start, goal, 10000, row.flags)) << row.what;
        row.change();
        const Found after = g_map.findPath(start, goal, 10000, row.flags);
        EXPECT_EQ(after, referenceSearch(start, goal, 10000, row.flags)) << row.what;
        // Without this, a change that leaves the route alone would prove nothing about the second
        // search.
        EXPECT_NE(after, before) << row.what;
    }
    g_map.resetAwareRange();
}

TEST_F(PathSearchTest, LuaForm)
{
    draw({"...."}, Position(100, 100, 7));
    run("path, code = g_map.findPath({x=100,y=100,z=7}, {x=102,y=100,z=7}, 100, 0)");
    // Two steps, both East, which is 1 in Lua, then 0 for PathFound.
    EXPECT_EQ(eval("#path .. ':' .. path[1] .. path[2] .. ':' .. code"), "2:11:0");
}

TEST_F(PathSearchTest, EveryPathCostsAndEnds)
{
    // An entry holds the cost, the number of steps, the last direction and the key of the square
    // before. The '~' at x 103 is ground of speed 150, the 's' at x 105 a stair.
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
    // Absence is tested with contains, as operator[] would insert a default entry.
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
    // The last number is the distance allowed from 100,100,7: x 102 is 2 away and stays, x 103 is
    // 3 away and is left out.
    result = g_map.findEveryPath(start, 10, {{"maxDistanceFrom", "100,100,7,2"}});
    EXPECT_FALSE(result.contains("103,100,7"));
    EXPECT_TRUE(result.contains("102,100,7"));
    // A part that is no number throws, while a list that is too short is ignored.
    EXPECT_THROW(g_map.findEveryPath(start, 10, {{"destination", "1,x,7"}}), std::exception);
}

TEST_F(PathSearchTest, EveryPathCreatures)
{
    draw({"..c."}, Position(100, 100, 7));
    const Position start(100, 100, 7);
    auto result = g_map.findEveryPath(start, 10, {});
    EXPECT_FALSE(result.contains("102,100,7"));
    // The creature's square may be entered but not passed, and in a single row there is no way
    // round it to x 103.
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
    // For another floor findPath answers PathOtherFloor, the async search PathNotFound.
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
    // The aware squares end at x 109, hence 109 - 100 = 9 steps.
    EXPECT_EQ(r->path, Dirs(9, E)) << "the route stops at the last seen position";

    r = async(Position(100, 100, 7), Position(100, 99, 7));
    EXPECT_EQ(r->status, Ksc::PathNotFound) << "a wall goal";
}

TEST_F(PathSearchTest, AsyncBudget)
{
    // 6 * 64 = 384 squares a side make 147456 charted squares, so a budget of 50000 runs out
    // before the area does.
    chart(0, 0, 6, 6);
    // A walled-in goal far in the charted area: every charted square is
    // tried until the budget runs out.
    const Position goal(300, 300, 7);
    // The goal itself stays walkable, so it is not a wall goal. Its block spans 256..319, which
    // holds all eight neighbours; a goal at a block's edge would need the adjoining blocks too.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                g_minimap.getOrCreateBlock(goal)->getTile(goal.x + dx, goal.y + dy) = MinimapTile{MinimapSeen | MinimapNotWalkable, 40, 10};
    draw({"."}, Position(100, 100, 7));
    const auto r = async(Position(100, 100, 7), goal);
    // A spent budget is reported as PathNotFound here, not PathTooComplex; the complexity shows
    // what ended the search.
    EXPECT_EQ(r->status, Ksc::PathNotFound);
    EXPECT_EQ(r->complexity, 50000);
}

} // namespace
