// Map::findPath on a 256 x 256 floor (an open field and a maze) against a
// grid A* over the same grid held as a plain array (the peer), and against a
// textbook A* with a hash map of visited squares, each with the same step
// costs and neighbour order; Map::getTile over an 18 x 14 window on 8
// floors against a flat hash map of positions to tiles; a minimap file of
// N block records that hold nothing, which should make no block and cost
// what its bytes cost.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/things/thing_type_manager.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "support/bench_things.h"
#include "support/bench_work_dir.h"

namespace {

constexpr int Side = 256;
constexpr int Origin = 1000;
constexpr uint8_t Floor = 7;

// Item 100 a ground of speed 100, item 101 a wall.
class LoadedThings
{
public:
    LoadedThings()
    {
        using namespace datwriter;
        DatFile file;
        file.layout = Layout{1000, true};
        Record ground;
        ground.attributes = {withU16(codeFor(1000, 0), {100})};
        Record wall;
        wall.attributes = {flag(codeFor(1000, 12))};
        file.categories[0] = {ground, wall};
        file.categories[1] = {Record{}};
        file.categories[2] = {Record{}};
        file.categories[3] = {Record{}};
        benchsupport::loadThings(m_dir, file);
        g_map.init();
        g_minimap.initFloors();
    }
    ~LoadedThings()
    {
        g_map.clean();
        g_things.terminate();
        g_lua.terminate();
        g_resources.terminate();
    }

    const benchsupport::WorkDir& dir() const { return m_dir; }

private:
    benchsupport::WorkDir m_dir{"map-bench"};
};

LoadedThings& things()
{
    static LoadedThings loaded;
    return loaded;
}

// Serpentine walls: every fourth column is a wall with one gap, at the
// bottom and the top in turn.
bool mazeWall(int x, int y)
{
    if (x % 4 != 3)
        return false;
    const bool gapAtBottom = (x / 4) % 2 == 0;
    return gapAtBottom ? y != Side - 1 : y != 0;
}

// The floor as the map holds it and as the textbook search reads it.
struct Grid
{
    std::vector<uint8_t> walkable;

    explicit Grid(bool maze)
    {
        things();
        g_map.clean();
        g_map.setCentralPosition(Position(Origin + 128, Origin + 128, Floor));
        g_map.setAwareRange(AwareRange{128, 128, 127, 127});
        walkable.assign(Side * Side, 1);
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                const TilePtr& tile = g_map.createTile(Position(Origin + x, Origin + y, Floor));
                tile->addThing(Item::create(100));
                if (maze && mazeWall(x, y)) {
                    tile->addThing(Item::create(101));
                    walkable[y * Side + x] = 0;
                }
            }
        }
    }
};

// A textbook A*: a binary heap of (total, node), a hash map of visited
// nodes, the map's step costs (speed 100: 1.0 axis, 3.0 diagonal) and
// neighbour order; it stops when the goal comes out of the heap.
float textbookAStar(const Grid& grid, int sx, int sy, int gx, int gy, std::vector<int>* route = nullptr)
{
    struct Visit
    {
        float cost;
        int previous;
    };
    using Entry = std::pair<float, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    absl::flat_hash_map<int, Visit> visited;
    const int start = sy * Side + sx;
    const int goal = gy * Side + gx;
    visited[start] = {0.0f, -1};
    open.push({0.0f, start});
    while (!open.empty()) {
        const auto [total, index] = open.top();
        open.pop();
        if (index == goal)
            break;
        const float cost = visited[index].cost;
        const int x = index % Side;
        const int y = index / Side;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= Side || ny >= Side || !grid.walkable[ny * Side + nx])
                    continue;
                const int n = ny * Side + nx;
                const float step = (dx != 0 && dy != 0) ? 3.0f : 1.0f;
                const float next = cost + step;
                const auto [it, inserted] = visited.try_emplace(n, Visit{next, index});
                if (!inserted) {
                    if (next >= it->second.cost)
                        continue;
                    it->second = {next, index};
                }
                const double ex = gx - nx;
                const double ey = gy - ny;
                open.push({static_cast<float>(next + std::sqrt(ex * ex + ey * ey)), n});
            }
        }
    }
    const auto it = visited.find(goal);
    if (it == visited.end())
        return -1;
    if (route) {
        for (int i = goal; i != -1; i = visited[i].previous)
            route->push_back(i);
    }
    return it->second.cost;
}

// The peer: A* as one writes it for a grid held as arrays. Costs, previous
// squares and the closed set in arrays over the grid, one binary heap of
// (total, square), a square expanded once (entries of a square already
// closed are dropped as they come out), the map's step costs, estimate and
// neighbour order; it stops when the goal comes out of the heap and builds
// the route of directions as findPath does.
class GridAStar
{
public:
    std::vector<Ksc::Direction> search(const Grid& grid, int sx, int sy, int gx, int gy)
    {
        constexpr float Unreached = 1e30f;
        m_cost.assign(Side * Side, Unreached);
        m_closed.assign(Side * Side, 0);
        m_step.assign(Side * Side, Ksc::InvalidDirection);
        m_heap.clear();
        const int start = sy * Side + sx;
        const int goal = gy * Side + gx;
        m_cost[start] = 0;
        m_heap.push_back({0.0f, start});
        bool found = false;
        while (!m_heap.empty()) {
            std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<>());
            const int index = m_heap.back().second;
            m_heap.pop_back();
            if (m_closed[index])
                continue;
            m_closed[index] = 1;
            if (index == goal) {
                found = true;
                break;
            }
            const float cost = m_cost[index];
            const int x = index % Side;
            const int y = index / Side;
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    if (dx == 0 && dy == 0)
                        continue;
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= Side || ny >= Side)
                        continue;
                    const int n = ny * Side + nx;
                    if (!grid.walkable[n] || m_closed[n])
                        continue;
                    const float next = cost + ((dx != 0 && dy != 0) ? 3.0f : 1.0f);
                    if (next >= m_cost[n])
                        continue;
                    m_cost[n] = next;
                    m_step[n] = Directions[dx + 1][dy + 1];
                    const double ex = gx - nx;
                    const double ey = gy - ny;
                    m_heap.push_back({static_cast<float>(next + std::sqrt(ex * ex + ey * ey)), n});
                    std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
                }
            }
        }
        std::vector<Ksc::Direction> route;
        if (!found)
            return route;
        for (int i = goal; i != start;) {
            const Ksc::Direction d = m_step[i];
            route.push_back(d);
            const auto [dx, dy] = offsetOf(d);
            i -= dy * Side + dx;
        }
        std::reverse(route.begin(), route.end());
        return route;
    }

private:
    // The direction of each neighbour offset, by [dx + 1][dy + 1].
    static constexpr Ksc::Direction Directions[3][3] = {{Ksc::NorthWest, Ksc::West, Ksc::SouthWest},
                                                        {Ksc::North, Ksc::InvalidDirection, Ksc::South},
                                                        {Ksc::NorthEast, Ksc::East, Ksc::SouthEast}};
    static std::pair<int, int> offsetOf(Ksc::Direction d)
    {
        for (int dx = 0; dx < 3; ++dx)
            for (int dy = 0; dy < 3; ++dy)
                if (Directions[dx][dy] == d)
                    return {dx - 1, dy - 1};
        return {0, 0};
    }

    std::vector<float> m_cost;
    std::vector<uint8_t> m_closed;
    std::vector<Ksc::Direction> m_step;
    std::vector<std::pair<float, int>> m_heap;
};

// The cost of a route of directions over ground of speed 100.
float routeCost(const std::vector<Ksc::Direction>& route)
{
    float cost = 0;
    for (const Ksc::Direction d : route)
        cost += d >= Ksc::NorthEast ? 3.0f : 1.0f;
    return cost;
}

void findPathBench(benchmark::State& state, bool maze)
{
    const Grid grid(maze);
    const Position start(Origin, Origin, Floor);
    const Position goal(Origin + Side - 2, Origin + Side - 1, Floor);
    const auto [route, code] = g_map.findPath(start, goal, 1000000, 0);
    const float textbook = textbookAStar(grid, 0, 0, Side - 2, Side - 1);
    if (code != Ksc::PathFound || routeCost(route) != textbook || routeCost(GridAStar().search(grid, 0, 0, Side - 2, Side - 1)) != textbook) {
        state.SkipWithError("the searches disagree on the route cost");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(g_map.findPath(start, goal, 1000000, 0));
    state.counters["cost"] = routeCost(route);
}

void gridBench(benchmark::State& state, bool maze)
{
    const Grid grid(maze);
    GridAStar search;
    for (auto _ : state)
        benchmark::DoNotOptimize(search.search(grid, 0, 0, Side - 2, Side - 1));
    state.counters["cost"] = routeCost(search.search(grid, 0, 0, Side - 2, Side - 1));
}

void textbookBench(benchmark::State& state, bool maze)
{
    const Grid grid(maze);
    for (auto _ : state)
        benchmark::DoNotOptimize(textbookAStar(grid, 0, 0, Side - 2, Side - 1));
    state.counters["cost"] = textbookAStar(grid, 0, 0, Side - 2, Side - 1);
}

void BM_FindPathOpenField(benchmark::State& state) { findPathBench(state, false); }
void BM_GridAStarOpenField(benchmark::State& state) { gridBench(state, false); }
void BM_TextbookAStarOpenField(benchmark::State& state) { textbookBench(state, false); }
void BM_FindPathMaze(benchmark::State& state) { findPathBench(state, true); }
void BM_GridAStarMaze(benchmark::State& state) { gridBench(state, true); }
void BM_TextbookAStarMaze(benchmark::State& state) { textbookBench(state, true); }
BENCHMARK(BM_FindPathOpenField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridAStarOpenField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextbookAStarOpenField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPathMaze)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridAStarMaze)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextbookAStarMaze)->Unit(benchmark::kMillisecond);

// The window a view looks up every frame: 18 x 14 squares on 8 floors,
// every square holding a tile.
constexpr int WindowW = 18;
constexpr int WindowH = 14;

void fillWindow()
{
    things();
    g_map.clean();
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < WindowH; ++y)
            for (int x = 0; x < WindowW; ++x)
                g_map.createTile(Position(Origin + x + 20, Origin + y + 20, static_cast<uint8_t>(z)));
}

void BM_MapGetTileWindow(benchmark::State& state)
{
    fillWindow();
    for (auto _ : state) {
        int found = 0;
        for (int z = 0; z < 8; ++z)
            for (int y = 0; y < WindowH; ++y)
                for (int x = 0; x < WindowW; ++x)
                    found += g_map.getTile(Position(Origin + x + 20, Origin + y + 20, static_cast<uint8_t>(z))) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_MapGetTileWindow);

void BM_FlatHashMapTileWindow(benchmark::State& state)
{
    things();
    absl::flat_hash_map<Position, std::shared_ptr<Tile>> tiles;
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < WindowH; ++y)
            for (int x = 0; x < WindowW; ++x) {
                const Position p(Origin + x + 20, Origin + y + 20, static_cast<uint8_t>(z));
                tiles[p] = std::make_shared<Tile>(p);
            }
    for (auto _ : state) {
        int found = 0;
        for (int z = 0; z < 8; ++z)
            for (int y = 0; y < WindowH; ++y)
                for (int x = 0; x < WindowW; ++x) {
                    const auto it = tiles.find(Position(Origin + x + 20, Origin + y + 20, static_cast<uint8_t>(z)));
                    found += it != tiles.end() && it->second != nullptr;
                }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FlatHashMapTileWindow);

std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// N block records of the minimap's own file, each the 4,096 tiles of a
// block that was never seen (flags 0, colour 255 "no colour", speed 10),
// deflated: about 40 bytes a record.
void BM_LoadMinimapOfEmptyBlocks(benchmark::State& state)
{
    things();
    const int64_t n = state.range(0);
    std::string tiles;
    for (int i = 0; i < 4096; ++i)
        tiles += std::string{'\x00', '\xFF', '\x0A'}; // flags, colour, speed
    uLongf packedSize = compressBound(static_cast<uLong>(tiles.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(tiles.data()), static_cast<uLong>(tiles.size()), 9);
    packed.resize(packedSize);

    std::string file = "KSMM";      // signature
    file += le16(22);               // data offset: the first record
    file += le16(1);                // version
    file += std::string(4, '\0');   // flags
    file += le16(8) + "KSMM 1.0";   // description
    for (int64_t i = 0; i < n; ++i) {
        file += le16(static_cast<uint16_t>(i % 1024 * 64)); // x of the block's first tile
        file += le16(static_cast<uint16_t>(i / 1024 * 64)); // y
        file += '\x07';                                     // floor
        file += le16(static_cast<uint16_t>(packed.size())) + packed;
    }
    file += le16(65535) + le16(65535) + '\xFF'; // end record
    things().dir().write("empty.ksmm", file);

    size_t blocks = 0;
    for (auto _ : state) {
        if (!g_minimap.loadKsmm("/empty.ksmm"))
            state.SkipWithError("the file did not load");
        state.PauseTiming();
        blocks = g_minimap.getBlockCount(7);
        g_minimap.clean();
        state.ResumeTiming();
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
    state.SetComplexityN(n);
}
BENCHMARK(BM_LoadMinimapOfEmptyBlocks)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace
