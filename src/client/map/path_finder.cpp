// Map::findPath: A* on one floor over the map's tiles inside the aware
// range and the minimap outside it.
#include "client/map/path_finder.h"

#include <algorithm>
#include <cmath>

#include <absl/container/flat_hash_map.h>

#include "client/map/minimap.h"
#include "client/world/tile.h"

namespace {

using PathResult = std::tuple<std::vector<Ksc::Direction>, Ksc::PathFindResult>;

struct FinderNode
{
    float cost = 0;
    float total = 0;
    // The entering cost of the position, judged once when first met.
    float speed = 100;
    Position position;
    int32_t previous = -1;
    Ksc::Direction direction = Ksc::InvalidDirection;
};

constexpr size_t MaxKeptNodes = 1 << 18;
// What a position's slot holds besides a node index.
constexpr uint32_t Refused = UINT32_MAX;
constexpr uint32_t Unjudged = UINT32_MAX - 1;

// stepDirection of the neighbour offsets, by [dx + 1][dy + 1].
constexpr Ksc::Direction NeighbourDirections[3][3] = {{Ksc::NorthWest, Ksc::West, Ksc::SouthWest},
                                                      {Ksc::North, Ksc::InvalidDirection, Ksc::South},
                                                      {Ksc::NorthEast, Ksc::East, Ksc::SouthEast}};

struct Facts
{
    bool charted = false;
    bool hasCreatures = false;
    bool notPathable = false;
    bool notWalkable = false;
    float speed = 100;
};

struct HeapEntry
{
    uint32_t node;
    float total;
};

// A min-heap on total.
struct ByTotal
{
    bool operator()(const HeapEntry& a, const HeapEntry& b) const { return a.total > b.total; }
};

// An aware position: its tile decides.
Facts tileFacts(const Tile* tile, bool noCreatureBlock)
{
    Facts facts;
    facts.charted = true;
    if (tile) {
        facts.hasCreatures = tile->hasCreatures() && !noCreatureBlock;
        facts.notWalkable = !tile->isWalkable(noCreatureBlock);
        facts.notPathable = !tile->isPathable();
        facts.speed = tile->getGroundSpeed();
    } else {
        facts.notPathable = true;
        facts.notWalkable = true;
    }
    return facts;
}

Facts positionFacts(const Map& map, const Position& p, bool noCreatureBlock)
{
    if (map.isAwareOfPosition(p))
        return tileFacts(map.getTile(p).get(), noCreatureBlock);
    Facts facts;
    const MinimapTile& tile = g_minimap.getTile(p);
    facts.charted = tile.hasFlag(MinimapSeen | MinimapNotPathable | MinimapNotWalkable);
    facts.notPathable = tile.hasFlag(MinimapNotPathable);
    facts.notWalkable = tile.hasFlag(MinimapNotWalkable);
    facts.speed = static_cast<float>(tile.speed) * 10;
    return facts;
}

// The answers that need no search; false when a search must run.
bool settledWithoutSearch(const Map& map, const Position& start, const Position& goal, int flags, Ksc::PathFindResult& status)
{
    if (start.x == goal.x && start.y == goal.y) {
        status = start.z == goal.z ? Ksc::PathSamePosition : Ksc::PathOtherFloor;
        return true;
    }
    if (start.z != goal.z) {
        status = Ksc::PathOtherFloor;
        return true;
    }
    const bool noCreatureBlock = (flags & Ksc::PathFindNoCreatureBlock) != 0;
    if (map.isAwareOfPosition(goal)) {
        const TilePtr& tile = map.getTile(goal);
        return !tile || !tile->isWalkable(noCreatureBlock);
    }
    return g_minimap.getTile(goal).hasFlag(MinimapNotWalkable);
}

using PositionSlots = absl::flat_hash_map<Position, uint32_t, PositionNodeHash>;

// Positions the search met by slot; a slot is taken from the table the
// first time its position is asked for.
uint32_t& tableSlot(PositionSlots& table, const Position& p) { return table.try_emplace(p, Unjudged).first->second; }

// The search itself. slotOf(p) gives the slot of a position (Unjudged the
// first time), judge(p) its facts, asked once per position.
template<class SlotOf, class Judge>
void searchPath(const Position& start, const Position& goal, int maxComplexity, int flags, PathResult& result, SlotOf&& slotOf, Judge&& judge)
{
    auto& [directions, status] = result;

    // Nodes live in one array and name each other by index, so that neither
    // the array's growth nor the slots' moves them apart. The arrays keep
    // their room between searches of the thread; a search far larger than
    // usual gives it back.
    thread_local std::vector<FinderNode> nodes;
    thread_local std::vector<HeapEntry> heap;
    nodes.clear();
    heap.clear();
    struct Release
    {
        ~Release()
        {
            if (nodes.capacity() > MaxKeptNodes) {
                nodes = {};
                heap = {};
            }
        }
    } release;

    nodes.emplace_back().position = start;
    slotOf(start) = 0;
    uint32_t current = 0;
    int64_t best = -1;
    bool tooComplex = false;

    const bool unseen = (flags & Ksc::PathFindUnseen) != 0;
    const bool passCreatures = (flags & Ksc::PathFindPassCreatures) != 0;
    const bool passNonPathable = (flags & Ksc::PathFindPassNonPathable) != 0;
    const bool passNonWalkable = (flags & Ksc::PathFindPassNonWalkable) != 0;

    for (;;) {
        // Refused positions keep a slot too, so that each is judged once;
        // they do not count as positions the search holds.
        if (static_cast<int64_t>(nodes.size()) > maxComplexity) {
            tooComplex = true;
            break;
        }
        const Position here = nodes[current].position;
        const float hereCost = nodes[current].cost;
        if (here == goal && (best < 0 || nodes[best].cost > hereCost))
            best = current;
        if (best >= 0 && nodes[current].total >= nodes[best].cost)
            break;

        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position p(here.x + dx, here.y + dy, here.z);
                if (p.x < 0 || p.y < 0)
                    continue;
                const float factor = (dx != 0 && dy != 0) ? 3.0f : 1.0f;
                uint32_t& slot = slotOf(p);
                if (slot == Refused)
                    continue;
                float cost;
                if (slot != Unjudged) {
                    // Judged when first met; its facts do not change.
                    cost = hereCost + nodes[slot].speed * factor / 100.0f;
                    if (cost >= nodes[slot].cost)
                        continue;
                } else {
                    const Facts facts = judge(p);
                    bool refused;
                    if (p == goal)
                        refused = !facts.charted ? !unseen : (facts.notWalkable && !passNonWalkable);
                    else if (!facts.charted)
                        refused = !unseen;
                    else
                        refused = (facts.hasCreatures && !passCreatures) || (facts.notPathable && !passNonPathable) ||
                                  (facts.notWalkable && !passNonWalkable);
                    if (refused) {
                        slot = Refused;
                        continue;
                    }
                    cost = hereCost + facts.speed * factor / 100.0f;
                    slot = static_cast<uint32_t>(nodes.size());
                    FinderNode& made = nodes.emplace_back();
                    made.position = p;
                    made.speed = facts.speed;
                }
                const double ex = static_cast<double>(goal.x) - p.x;
                const double ey = static_cast<double>(goal.y) - p.y;
                FinderNode& node = nodes[slot];
                node.previous = static_cast<int32_t>(current);
                node.direction = NeighbourDirections[dx + 1][dy + 1];
                node.cost = cost;
                node.total = static_cast<float>(cost + std::sqrt(ex * ex + ey * ey));
                heap.push_back({slot, node.total});
                std::push_heap(heap.begin(), heap.end(), ByTotal{});
            }
        }

        if (heap.empty())
            break;
        std::pop_heap(heap.begin(), heap.end(), ByTotal{});
        current = heap.back().node;
        heap.pop_back();
    }

    if (best >= 0) {
        for (int32_t n = static_cast<int32_t>(best); n >= 0 && nodes[n].previous >= 0; n = nodes[n].previous)
            directions.push_back(nodes[n].direction);
        std::reverse(directions.begin(), directions.end());
        status = Ksc::PathFound;
    } else {
        status = tooComplex ? Ksc::PathTooComplex : Ksc::PathNotFound;
    }
}

// A table of slots that keeps its array between the searches of a thread.
PositionSlots& threadTable()
{
    thread_local PositionSlots table;
    if (table.capacity() > MaxKeptNodes)
        table = {};
    // Erasing keeps the table's array, which clear() would give back.
    table.erase(table.begin(), table.end());
    return table;
}

// The aware squares of the search floor, a rectangle, judged all at once
// block by block in memory order: a byte of facts, the ground speed and a
// slot per square. The facts cannot change during a search, and reading
// them from the tiles in the search's order costs a cache miss or two per
// square.
class AwareSquares
{
public:
    using Blocks = absl::flat_hash_map<uint32_t, TileBlock>;

    // x0 > x1 or y0 > y1: no square.
    void reset(int x0, int y0, int x1, int y1, const Blocks* blocks, bool noCreatureBlock)
    {
        m_x0 = x0;
        m_y0 = y0;
        m_width = x1 >= x0 && y1 >= y0 ? x1 - x0 + 1 : 0;
        m_height = m_width != 0 ? y1 - y0 + 1 : 0;
        // At most 511 x 511 squares: the arrays keep their room.
        const size_t count = static_cast<size_t>(m_width) * m_height;
        m_slots.assign(count, Unjudged);
        m_facts.assign(count, NoTile);
        m_speeds.assign(count, 100);
        if (count == 0 || !blocks)
            return;
        for (int by = y0 / TileBlock::Size; by <= y1 / TileBlock::Size; ++by) {
            for (int bx = x0 / TileBlock::Size; bx <= x1 / TileBlock::Size; ++bx) {
                const auto it = blocks->find(TileBlock::key(Position(bx * TileBlock::Size, by * TileBlock::Size, 0)));
                if (it == blocks->end())
                    continue;
                const int top = std::max(y0, by * TileBlock::Size);
                const int bottom = std::min(y1, by * TileBlock::Size + TileBlock::Size - 1);
                const int left = std::max(x0, bx * TileBlock::Size);
                const int right = std::min(x1, bx * TileBlock::Size + TileBlock::Size - 1);
                m_order.clear();
                for (int y = top; y <= bottom; ++y)
                    for (int x = left; x <= right; ++x)
                        m_order.push_back(static_cast<uint16_t>(TileBlock::slot(Position(x, y, 0))));
                judgeBlock(it->second, bx * TileBlock::Size, by * TileBlock::Size, noCreatureBlock);
            }
        }
    }

    bool contains(const Position& p) const
    {
        return static_cast<uint32_t>(p.x - m_x0) < static_cast<uint32_t>(m_width) && static_cast<uint32_t>(p.y - m_y0) < static_cast<uint32_t>(m_height);
    }
    uint32_t& slot(const Position& p) { return m_slots[index(p.x, p.y)]; }
    Facts facts(const Position& p) const
    {
        const size_t i = index(p.x, p.y);
        Facts facts;
        facts.charted = true;
        facts.hasCreatures = (m_facts[i] & Creatures) != 0;
        facts.notPathable = (m_facts[i] & NotPathable) != 0;
        facts.notWalkable = (m_facts[i] & NotWalkable) != 0;
        facts.speed = m_speeds[i];
        return facts;
    }

private:
    // The squares of m_order. Their tiles, the tiles' thing lists and the
    // bottom things lie scattered in memory; each is fetched ahead, a stage
    // a few squares before it is needed, so that the misses overlap.
    void judgeBlock(const TileBlock& block, int blockX, int blockY, bool noCreatureBlock)
    {
        constexpr size_t Ahead = 6;
        const auto& tiles = block.tiles();
        const size_t count = m_order.size();
        const auto tileAt = [&](size_t k) { return k < count ? tiles[m_order[k]].get() : nullptr; };
        for (size_t k = 0; k < count; ++k) {
            if (const Tile* tile = tileAt(k + 3 * Ahead)) {
                __builtin_prefetch(&tile->getThings());
                __builtin_prefetch(&tile->getPosition());
            }
            if (const Tile* tile = tileAt(k + 2 * Ahead); tile && !tile->getThings().empty())
                __builtin_prefetch(tile->getThings().data());
            if (const Tile* tile = tileAt(k + Ahead); tile && !tile->getThings().empty())
                __builtin_prefetch(tile->getThings().front().get());
            const Tile* tile = tiles[m_order[k]].get();
            if (!tile)
                continue;
            const Facts facts = tileFacts(tile, noCreatureBlock);
            const size_t i = index(blockX + (m_order[k] & (TileBlock::Size - 1)), blockY + (m_order[k] >> 5));
            m_facts[i] = (facts.hasCreatures ? Creatures : 0) | (facts.notPathable ? NotPathable : 0) | (facts.notWalkable ? NotWalkable : 0);
            m_speeds[i] = static_cast<uint16_t>(facts.speed);
        }
    }

    enum : uint8_t
    {
        Creatures = 1,
        NotPathable = 2,
        NotWalkable = 4,
        NoTile = NotPathable | NotWalkable
    };

    size_t index(int x, int y) const { return static_cast<size_t>(y - m_y0) * m_width + (x - m_x0); }

    std::vector<uint32_t> m_slots;
    std::vector<uint8_t> m_facts;
    std::vector<uint16_t> m_speeds;
    std::vector<uint16_t> m_order;
    int m_x0 = 0, m_y0 = 0, m_width = 0, m_height = 0;
};

} // namespace

PathResult findPathDirect(const Map& map, const Position& start, const Position& goal, int maxComplexity, int flags)
{
    PathResult result{std::vector<Ksc::Direction>(), Ksc::PathNotFound};
    if (settledWithoutSearch(map, start, goal, flags, std::get<1>(result)))
        return result;
    const bool noCreatureBlock = (flags & Ksc::PathFindNoCreatureBlock) != 0;
    PositionSlots& table = threadTable();
    searchPath(
        start, goal, maxComplexity, flags, result, [&](const Position& p) -> uint32_t& { return tableSlot(table, p); },
        [&](const Position& p) { return positionFacts(map, p, noCreatureBlock); });
    return result;
}

PathResult Map::findPath(const Position& start, const Position& goal, int maxComplexity, int flags) const
{
    PathResult result{std::vector<Ksc::Direction>(), Ksc::PathNotFound};
    if (settledWithoutSearch(*this, start, goal, flags, std::get<1>(result)))
        return result;
    const bool noCreatureBlock = (flags & Ksc::PathFindNoCreatureBlock) != 0;

    // A square of floor z is aware when the floor is and its projection
    // onto the central floor, (x + d, y + d) with d = z - central z, lies
    // in the aware range and in 0..65535. Squares at 65535, which hold no
    // tile, and everything outside are judged one by one.
    thread_local AwareSquares squares;
    const int z = start.z;
    if (z >= getFirstAwareFloor() && z <= getLastAwareFloor()) {
        const int d = z - m_centralPosition.z;
        const int cx = m_centralPosition.x;
        const int cy = m_centralPosition.y;
        squares.reset(std::max({0, cx - m_awareRange.left - d, -d}), std::max({0, cy - m_awareRange.top - d, -d}),
                      std::min({65534, cx + m_awareRange.right - d, 65535 - d}), std::min({65534, cy + m_awareRange.bottom - d, 65535 - d}),
                      static_cast<size_t>(z) < m_floors.size() ? &m_floors[z].tileBlocks : nullptr, noCreatureBlock);
    } else {
        squares.reset(0, 0, -1, -1, nullptr, noCreatureBlock);
    }

    PositionSlots& table = threadTable();
    searchPath(
        start, goal, maxComplexity, flags, result,
        [&](const Position& p) -> uint32_t& { return squares.contains(p) ? squares.slot(p) : tableSlot(table, p); },
        [&](const Position& p) { return squares.contains(p) ? squares.facts(p) : positionFacts(*this, p, noCreatureBlock); });
    return result;
}
