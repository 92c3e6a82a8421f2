// Map::findPath: A* on one floor over the map's tiles inside the aware
// range and the minimap outside it.
#include <algorithm>
#include <cmath>

#include <absl/container/flat_hash_map.h>

#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/world/tile.h"

namespace {

struct Node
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
constexpr uint32_t Refused = UINT32_MAX;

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

} // namespace

std::tuple<std::vector<Ksc::Direction>, Ksc::PathFindResult> Map::findPath(const Position& start, const Position& goal, int maxComplexity, int flags) const
{
    std::tuple<std::vector<Ksc::Direction>, Ksc::PathFindResult> result{std::vector<Ksc::Direction>(), Ksc::PathNotFound};
    auto& [directions, status] = result;

    if (start.x == goal.x && start.y == goal.y) {
        status = start.z == goal.z ? Ksc::PathSamePosition : Ksc::PathOtherFloor;
        return result;
    }
    if (start.z != goal.z) {
        status = Ksc::PathOtherFloor;
        return result;
    }

    const bool noCreatureBlock = (flags & Ksc::PathFindNoCreatureBlock) != 0;
    const auto judge = [&](const Position& p) {
        Facts facts;
        if (isAwareOfPosition(p)) {
            facts.charted = true;
            if (const TilePtr& tile = getTile(p)) {
                facts.hasCreatures = tile->hasCreatures() && !noCreatureBlock;
                facts.notWalkable = !tile->isWalkable(noCreatureBlock);
                facts.notPathable = !tile->isPathable();
                facts.speed = tile->getGroundSpeed();
            } else {
                facts.notPathable = true;
                facts.notWalkable = true;
            }
        } else {
            const MinimapTile& tile = g_minimap.getTile(p);
            facts.charted = tile.hasFlag(MinimapSeen | MinimapNotPathable | MinimapNotWalkable);
            facts.notPathable = tile.hasFlag(MinimapNotPathable);
            facts.notWalkable = tile.hasFlag(MinimapNotWalkable);
            facts.speed = static_cast<float>(tile.speed) * 10;
        }
        return facts;
    };

    if (isAwareOfPosition(goal)) {
        const TilePtr& tile = getTile(goal);
        if (!tile || !tile->isWalkable(noCreatureBlock))
            return result;
    } else if (g_minimap.getTile(goal).hasFlag(MinimapNotWalkable)) {
        return result;
    }

    // Nodes live in one array and name each other by index, so that neither
    // the array's growth nor the table's moves them apart. The arrays keep
    // their room between searches of the thread; a search far larger than
    // usual gives it back.
    thread_local std::vector<Node> nodes;
    thread_local std::vector<HeapEntry> heap;
    thread_local absl::flat_hash_map<Position, uint32_t, PositionNodeHash> visited;
    nodes.clear();
    heap.clear();
    // Erasing keeps the table's array, which clear() would give back.
    visited.erase(visited.begin(), visited.end());
    struct Release
    {
        ~Release()
        {
            if (nodes.capacity() > MaxKeptNodes) {
                nodes = {};
                heap = {};
                visited = {};
            }
        }
    } release;

    nodes.emplace_back().position = start;
    visited.emplace(start, 0);
    uint32_t current = 0;
    // Refused positions are remembered too, so that each is judged once;
    // they do not count as positions the search holds.
    size_t refusedCount = 0;
    const auto refuse = [&](const Position& p) {
        visited.emplace(p, Refused);
        ++refusedCount;
    };
    int64_t best = -1;
    bool tooComplex = false;

    const bool unseen = (flags & Ksc::PathFindUnseen) != 0;
    const bool passCreatures = (flags & Ksc::PathFindPassCreatures) != 0;
    const bool passNonPathable = (flags & Ksc::PathFindPassNonPathable) != 0;
    const bool passNonWalkable = (flags & Ksc::PathFindPassNonWalkable) != 0;

    for (;;) {
        if (static_cast<int64_t>(visited.size() - refusedCount) > maxComplexity) {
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
                uint32_t index;
                float cost;
                if (const auto it = visited.find(p); it != visited.end()) {
                    // Judged when first met; its facts do not change.
                    index = it->second;
                    if (index == Refused)
                        continue;
                    cost = hereCost + nodes[index].speed * factor / 100.0f;
                    if (cost >= nodes[index].cost)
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
                        refuse(p);
                        continue;
                    }
                    cost = hereCost + facts.speed * factor / 100.0f;
                    index = static_cast<uint32_t>(nodes.size());
                    Node& made = nodes.emplace_back();
                    made.position = p;
                    made.speed = facts.speed;
                    visited.emplace(p, index);
                }
                const double ex = static_cast<double>(goal.x) - p.x;
                const double ey = static_cast<double>(goal.y) - p.y;
                Node& node = nodes[index];
                node.previous = static_cast<int32_t>(current);
                node.direction = NeighbourDirections[dx + 1][dy + 1];
                node.cost = cost;
                node.total = static_cast<float>(cost + std::sqrt(ex * ex + ey * ey));
                heap.push_back({index, node.total});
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
    return result;
}
