// Map::findPath: A* on one floor over the map's tiles inside the aware
// range and the minimap outside it.
#include "client/map/path_finder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <absl/container/flat_hash_map.h>

#include "client/map/minimap.h"
#include "client/things/thing_type_manager.h"
#include "client/world/tile.h"

namespace {

using PathResult = std::tuple<std::vector<Ksc::Direction>, Ksc::PathFindResult>;

constexpr size_t MaxKeptNodes = 1 << 18;

// stepDirection of the neighbour offsets, by [dx + 1][dy + 1].
constexpr Ksc::Direction NeighbourDirections[3][3] = {{Ksc::NorthWest, Ksc::West, Ksc::SouthWest},
                                                      {Ksc::North, Ksc::InvalidDirection, Ksc::South},
                                                      {Ksc::NorthEast, Ksc::East, Ksc::SouthEast}};

// The neighbours in the order they are tried: x offset outer, y offset
// inner, each -1, 0, 1.
struct Neighbour
{
    int dx, dy;
    bool diagonal;
    uint8_t direction;
};
constexpr Neighbour Neighbours[8] = {{-1, -1, true, Ksc::NorthWest}, {-1, 0, false, Ksc::West}, {-1, 1, true, Ksc::SouthWest},
                                     {0, -1, false, Ksc::North},     {0, 1, false, Ksc::South},  {1, -1, true, Ksc::NorthEast},
                                     {1, 0, false, Ksc::East},       {1, 1, true, Ksc::SouthEast}};

// The offset of a step in a direction.
std::pair<int, int> stepOffset(Ksc::Direction direction)
{
    for (int dx = 0; dx < 3; ++dx)
        for (int dy = 0; dy < 3; ++dy)
            if (NeighbourDirections[dx][dy] == direction)
                return {dx - 1, dy - 1};
    return {0, 0};
}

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

// Whether the search keeps out of a position with these facts.
bool refusedBy(const Facts& facts, bool isGoal, int flags)
{
    if (!facts.charted)
        return (flags & Ksc::PathFindUnseen) == 0;
    if (facts.notWalkable && (flags & Ksc::PathFindPassNonWalkable) == 0)
        return true;
    if (isGoal)
        return false;
    return (facts.hasCreatures && (flags & Ksc::PathFindPassCreatures) == 0) || (facts.notPathable && (flags & Ksc::PathFindPassNonPathable) == 0);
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

// The cost of entering a square of this ground speed along an axis and
// diagonally.
struct StepCosts
{
    float axis;
    float diagonal;
};

StepCosts stepCosts(float speed) { return {speed * 1.0f / 100.0f, speed * 3.0f / 100.0f}; }

// The aware squares of the search floor, a rectangle, judged block by block
// in memory order: what the search reads of a square's tile and the costs
// of entering it. Reading the tiles in the search's order costs a cache
// miss or two per square, so the judgement is kept for the next searches
// while no square, tile or type changed (Tile::getPathRevision). A square
// holding creatures is judged again by each search: a creature's state
// decides, and it changes without its tile.
class AwareSquares
{
public:
    using Blocks = absl::flat_hash_map<uint32_t, TileBlock>;

    enum : uint8_t
    {
        NotPathable = 1,
        NotWalkable = 2,
        Creatures = 4,
        NoTile = NotPathable | NotWalkable
    };

    // x0 > x1 or y0 > y1: no square.
    void prepare(const Map& map, int z, int x0, int y0, int x1, int y1, const Blocks* blocks)
    {
        const Key key{&map, blocks, Tile::getPathRevision(), g_things.getLoadCount(), x0, y0, x1, y1, z};
        if (key == m_key)
            return;
        m_key = key;
        m_x0 = x0;
        m_y0 = y0;
        m_width = x1 >= x0 && y1 >= y0 ? x1 - x0 + 1 : 0;
        m_height = m_width != 0 ? y1 - y0 + 1 : 0;
        // At most 511 x 511 squares: the arrays keep their room.
        const size_t count = static_cast<size_t>(m_width) * m_height;
        m_facts.assign(count, NoTile);
        m_steps.assign(count, stepCosts(100));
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
                judgeBlock(it->second, bx * TileBlock::Size, by * TileBlock::Size);
            }
        }
    }

    int left() const { return m_x0; }
    int top() const { return m_y0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    size_t count() const { return m_facts.size(); }
    uint8_t facts(size_t i) const { return m_facts[i]; }
    const StepCosts& steps(size_t i) const { return m_steps[i]; }

private:
    struct Key
    {
        const Map* map = nullptr;
        const Blocks* blocks = nullptr;
        uint64_t pathRevision = 0;
        uint32_t typeLoads = 0;
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1, z = -1;
        bool operator==(const Key&) const = default;
    };

    // The squares of m_order. Their tiles, the tiles' thing lists and the
    // bottom things lie scattered in memory; each is fetched ahead, a stage
    // a few squares before it is needed, so that the misses overlap.
    void judgeBlock(const TileBlock& block, int blockX, int blockY)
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
            const size_t i = static_cast<size_t>(blockY + (m_order[k] >> 5) - m_y0) * m_width + (blockX + (m_order[k] & (TileBlock::Size - 1)) - m_x0);
            // Without creatures the tile's answers do not depend on them; with
            // them each search judges the square.
            const Facts facts = tileFacts(tile, true);
            m_facts[i] = tile->hasCreatures() ? Creatures : (facts.notPathable ? NotPathable : 0) | (facts.notWalkable ? NotWalkable : 0);
            m_steps[i] = stepCosts(facts.speed);
        }
    }

    Key m_key;
    std::vector<uint8_t> m_facts;
    std::vector<StepCosts> m_steps;
    std::vector<uint16_t> m_order;
    int m_x0 = 0, m_y0 = 0, m_width = 0, m_height = 0;
};

// What a search holds of the aware squares, by square, and of the
// positions outside them, by a table of positions. A node is named by its
// square's index, or by the aware square count plus its place among the
// outside nodes.
// A node's mark: its state, and above it the direction of the step that
// entered it.
enum : uint8_t
{
    NodeUnjudged = 0,
    NodeRefused = 1,
    NodeOpen = 2,
    NodeClosed = 3,
    NodeStateMask = 3,
    NodeDirectionShift = 2
};

class SearchState
{
public:

    struct OutsideNode
    {
        Position position;
        float cost;
        StepCosts steps;
        uint8_t mark;
    };

    void reset(size_t squares)
    {
        m_cost.assign(squares, std::numeric_limits<float>::infinity());
        m_mark.assign(squares, NodeUnjudged);
        m_outside.clear();
        if (m_table.capacity() > MaxKeptNodes)
            m_table = {};
        // Erasing keeps the table's array, which clear() would give back.
        m_table.erase(m_table.begin(), m_table.end());
        heap.clear();
    }
    // A search far larger than usual gives its room back.
    void release()
    {
        if (m_outside.capacity() > MaxKeptNodes) {
            m_outside = {};
            heap = {};
        }
    }

    float* costs() { return m_cost.data(); }
    uint8_t* marks() { return m_mark.data(); }
    // The id of a position's outside node, made unjudged when missing.
    uint32_t outsideId(const Position& p, size_t squares)
    {
        const auto [it, inserted] = m_table.try_emplace(p, static_cast<uint32_t>(m_outside.size()));
        if (inserted)
            m_outside.push_back({p, std::numeric_limits<float>::infinity(), {}, NodeUnjudged});
        return static_cast<uint32_t>(squares + it->second);
    }
    OutsideNode& outside(uint32_t id, size_t squares) { return m_outside[id - squares]; }

    std::vector<HeapEntry> heap;

private:
    std::vector<float> m_cost;
    std::vector<uint8_t> m_mark;
    std::vector<OutsideNode> m_outside;
    absl::flat_hash_map<Position, uint32_t, PositionNodeHash> m_table;
};

// A* from start to goal over the aware squares (squares) and, outside them,
// the positions the map and the minimap tell of, judging each position when
// first met. A node is entered again when a cheaper way to it turns up, and
// the heap's entries of a node already expanded at its cost are passed
// over; the search ends when the goal comes out of the heap, or when it
// holds more positions than maxComplexity.
void searchPath(const Map& map, const AwareSquares& squares, const Position& start, const Position& goal, int maxComplexity, int flags,
                PathResult& result)
{
    auto& [directions, status] = result;
    thread_local SearchState state;
    const size_t squareCount = squares.count();
    state.reset(squareCount);
    struct Release
    {
        ~Release() { state.release(); }
    } release;

    const bool noCreatureBlock = (flags & Ksc::PathFindNoCreatureBlock) != 0;
    // Refusal of an aware square without creatures by its facts, the goal
    // apart.
    bool refusedFacts[4];
    for (uint8_t f = 0; f < 4; ++f) {
        Facts facts;
        facts.charted = true;
        facts.notPathable = (f & AwareSquares::NotPathable) != 0;
        facts.notWalkable = (f & AwareSquares::NotWalkable) != 0;
        refusedFacts[f] = refusedBy(facts, false, flags);
    }

    float* const cost = state.costs();
    uint8_t* const mark = state.marks();
    const int x0 = squares.left();
    const int y0 = squares.top();
    const auto width = static_cast<uint32_t>(squares.width());
    const auto height = static_cast<uint32_t>(squares.height());
    const auto inside = [&](int x, int y) { return static_cast<uint32_t>(x - x0) < width && static_cast<uint32_t>(y - y0) < height; };
    const auto indexOf = [&](int x, int y) { return static_cast<size_t>(y - y0) * width + static_cast<size_t>(x - x0); };
    const size_t goalIndex = goal.z == start.z && inside(goal.x, goal.y) ? indexOf(goal.x, goal.y) : SIZE_MAX;

    int64_t held = 1;
    uint32_t current;
    if (inside(start.x, start.y)) {
        current = static_cast<uint32_t>(indexOf(start.x, start.y));
        cost[current] = 0;
        mark[current] = NodeOpen;
    } else {
        current = state.outsideId(start, squareCount);
        SearchState::OutsideNode& node = state.outside(current, squareCount);
        node.cost = 0;
        node.mark = NodeOpen;
    }
    const auto push = [&](uint32_t id, int x, int y, float reached) {
        const double ex = static_cast<double>(goal.x) - x;
        const double ey = static_cast<double>(goal.y) - y;
        state.heap.push_back({id, static_cast<float>(reached + std::sqrt(ex * ex + ey * ey))});
        std::push_heap(state.heap.begin(), state.heap.end(), ByTotal{});
    };
    // A neighbour outside the aware squares.
    const auto reachOutside = [&](const Position& p, float hereCost, bool diagonal, uint8_t direction) {
        const uint32_t id = state.outsideId(p, squareCount);
        SearchState::OutsideNode* node = &state.outside(id, squareCount);
        if (node->mark == NodeUnjudged) {
            const Facts facts = positionFacts(map, p, noCreatureBlock);
            if (refusedBy(facts, p == goal, flags)) {
                node->mark = NodeRefused;
                return;
            }
            node->steps = stepCosts(facts.speed);
            ++held;
        } else if (node->mark == NodeRefused) {
            return;
        }
        const float reached = hereCost + (diagonal ? node->steps.diagonal : node->steps.axis);
        if (reached >= node->cost)
            return;
        node->cost = reached;
        node->mark = static_cast<uint8_t>(NodeOpen | direction << NodeDirectionShift);
        push(id, p.x, p.y, reached);
    };

    // An aware neighbour, index i at (x, y).
    const auto reachInside = [&](size_t i, int x, int y, float hereCost, bool diagonal, uint8_t direction) {
        const uint8_t seen = mark[i] & NodeStateMask;
        if (seen == NodeUnjudged) {
            const uint8_t facts = squares.facts(i);
            bool refused;
            if (facts & AwareSquares::Creatures) [[unlikely]]
                refused = refusedBy(tileFacts(map.getTile(Position(x, y, start.z)).get(), noCreatureBlock), i == goalIndex, flags);
            else if (i == goalIndex) [[unlikely]]
                refused = (facts & AwareSquares::NotWalkable) && (flags & Ksc::PathFindPassNonWalkable) == 0;
            else
                refused = refusedFacts[facts];
            if (refused) {
                mark[i] = NodeRefused;
                return;
            }
            ++held;
        } else if (seen == NodeRefused) {
            return;
        }
        const StepCosts& steps = squares.steps(i);
        const float reached = hereCost + (diagonal ? steps.diagonal : steps.axis);
        if (reached >= cost[i])
            return;
        cost[i] = reached;
        mark[i] = static_cast<uint8_t>(NodeOpen | direction << NodeDirectionShift);
        push(static_cast<uint32_t>(i), x, y, reached);
    };
    ptrdiff_t offsets[8];
    for (int k = 0; k < 8; ++k)
        offsets[k] = static_cast<ptrdiff_t>(Neighbours[k].dy) * width + Neighbours[k].dx;

    bool found = false;
    bool tooComplex = static_cast<int64_t>(1) > maxComplexity;
    while (!tooComplex) {
        // Expand the current node: an aware square away from the edge of the
        // aware squares has every neighbour aware.
        if (current < squareCount) {
            const uint32_t lx = current % width;
            const uint32_t ly = current / width;
            const float hereCost = cost[current];
            mark[current] = static_cast<uint8_t>((mark[current] & ~NodeStateMask) | NodeClosed);
            const int hx = x0 + static_cast<int>(lx);
            const int hy = y0 + static_cast<int>(ly);
            if (lx - 1 < width - 2 && ly - 1 < height - 2) {
                for (int k = 0; k < 8; ++k) {
                    const Neighbour& n = Neighbours[k];
                    reachInside(current + offsets[k], hx + n.dx, hy + n.dy, hereCost, n.diagonal, n.direction);
                }
            } else {
                for (const Neighbour& n : Neighbours) {
                    const int x = hx + n.dx;
                    const int y = hy + n.dy;
                    if (x < 0 || y < 0)
                        continue;
                    if (inside(x, y))
                        reachInside(indexOf(x, y), x, y, hereCost, n.diagonal, n.direction);
                    else
                        reachOutside(Position(x, y, start.z), hereCost, n.diagonal, n.direction);
                }
            }
        } else {
            SearchState::OutsideNode& node = state.outside(current, squareCount);
            const Position here = node.position;
            const float hereCost = node.cost;
            node.mark = static_cast<uint8_t>((node.mark & ~NodeStateMask) | NodeClosed);
            for (const Neighbour& n : Neighbours) {
                const int x = here.x + n.dx;
                const int y = here.y + n.dy;
                if (x < 0 || y < 0)
                    continue;
                if (inside(x, y))
                    reachInside(indexOf(x, y), x, y, hereCost, n.diagonal, n.direction);
                else
                    reachOutside(Position(x, y, here.z), hereCost, n.diagonal, n.direction);
            }
        }

        // The next node: entries of a node expanded since they were pushed
        // are passed over.
        bool next = false;
        while (!state.heap.empty()) {
            if (held > maxComplexity) {
                tooComplex = true;
                break;
            }
            std::pop_heap(state.heap.begin(), state.heap.end(), ByTotal{});
            const uint32_t id = state.heap.back().node;
            state.heap.pop_back();
            const uint8_t m = id < squareCount ? mark[id] : state.outside(id, squareCount).mark;
            if ((m & NodeStateMask) == NodeClosed)
                continue;
            current = id;
            next = true;
            break;
        }
        if (!next)
            break;
        if (current < squareCount ? current == goalIndex : state.outside(current, squareCount).position == goal) {
            found = true;
            break;
        }
    }

    if (found) {
        // Back from the goal along the entering steps.
        int x = goal.x;
        int y = goal.y;
        while (x != start.x || y != start.y) {
            uint8_t m;
            if (inside(x, y)) {
                m = mark[indexOf(x, y)];
            } else {
                m = state.outside(state.outsideId(Position(x, y, start.z), squareCount), squareCount).mark;
            }
            const auto direction = static_cast<Ksc::Direction>(m >> NodeDirectionShift);
            directions.push_back(direction);
            const auto [dx, dy] = stepOffset(direction);
            x -= dx;
            y -= dy;
        }
        std::reverse(directions.begin(), directions.end());
        status = Ksc::PathFound;
    } else {
        status = tooComplex ? Ksc::PathTooComplex : Ksc::PathNotFound;
    }
}

} // namespace

PathResult findPathDirect(const Map& map, const Position& start, const Position& goal, int maxComplexity, int flags)
{
    PathResult result{std::vector<Ksc::Direction>(), Ksc::PathNotFound};
    if (settledWithoutSearch(map, start, goal, flags, std::get<1>(result)))
        return result;
    // No aware square: every position is judged through the map's queries.
    thread_local AwareSquares none;
    none.prepare(map, -1, 0, 0, -1, -1, nullptr);
    searchPath(map, none, start, goal, maxComplexity, flags, result);
    return result;
}

PathResult Map::findPath(const Position& start, const Position& goal, int maxComplexity, int flags) const
{
    PathResult result{std::vector<Ksc::Direction>(), Ksc::PathNotFound};
    if (settledWithoutSearch(*this, start, goal, flags, std::get<1>(result)))
        return result;

    // The aware squares of the start's floor are judged ahead in arrays;
    // squares at 65535, which hold no tile, and everything outside are
    // judged one by one.
    thread_local AwareSquares squares;
    const int z = start.z;
    const SquareRect aware = awareSquares(start.z, m_awareRange);
    if (aware.empty())
        squares.prepare(*this, -1, 0, 0, -1, -1, nullptr);
    else
        squares.prepare(*this, z, aware.x0, aware.y0, aware.x1, aware.y1,
                        static_cast<size_t>(z) < m_floors.size() ? &m_floors[z].tileBlocks : nullptr);
    searchPath(*this, squares, start, goal, maxComplexity, flags, result);
    return result;
}
