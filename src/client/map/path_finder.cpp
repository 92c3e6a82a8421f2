// Map::findPath: A* on one floor over the map's tiles inside the aware
// range and the minimap outside it.
#include <algorithm>
#include <cmath>
#include <deque>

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
    Node* previous = nullptr;
    Ksc::Direction direction = Ksc::InvalidDirection;
};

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
    Node* node;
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

    std::deque<Node> nodes;
    absl::flat_hash_map<Position, Node*, Position::Hasher> visited;
    std::vector<HeapEntry> heap;

    Node* current = &nodes.emplace_back();
    current->position = start;
    visited.emplace(start, current);
    Node* best = nullptr;
    bool tooComplex = false;

    const bool unseen = (flags & Ksc::PathFindUnseen) != 0;
    const bool passCreatures = (flags & Ksc::PathFindPassCreatures) != 0;
    const bool passNonPathable = (flags & Ksc::PathFindPassNonPathable) != 0;
    const bool passNonWalkable = (flags & Ksc::PathFindPassNonWalkable) != 0;

    while (current) {
        if (static_cast<int64_t>(visited.size()) > maxComplexity) {
            tooComplex = true;
            break;
        }
        if (current->position == goal && (!best || best->cost > current->cost))
            best = current;
        if (best && current->total >= best->cost)
            break;

        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position p(current->position.x + dx, current->position.y + dy, current->position.z);
                if (p.x < 0 || p.y < 0)
                    continue;
                const auto it = visited.find(p);
                const bool diagonal = dx != 0 && dy != 0;
                Node* node;
                float cost;
                if (it != visited.end()) {
                    // Accepted when first met; its facts do not change.
                    node = it->second;
                    cost = current->cost + node->speed * (diagonal ? 3.0f : 1.0f) / 100.0f;
                    if (cost >= node->cost)
                        continue;
                } else {
                    const Facts facts = judge(p);
                    if (p == goal) {
                        if (!facts.charted ? !unseen : (facts.notWalkable && !passNonWalkable))
                            continue;
                    } else if (!facts.charted) {
                        if (!unseen)
                            continue;
                    } else if ((facts.hasCreatures && !passCreatures) || (facts.notPathable && !passNonPathable) ||
                               (facts.notWalkable && !passNonWalkable)) {
                        continue;
                    }
                    cost = current->cost + facts.speed * (diagonal ? 3.0f : 1.0f) / 100.0f;
                    node = &nodes.emplace_back();
                    node->position = p;
                    node->speed = facts.speed;
                    visited.emplace(p, node);
                }
                const double ex = static_cast<double>(goal.x) - p.x;
                const double ey = static_cast<double>(goal.y) - p.y;
                node->previous = current;
                node->direction = stepDirection(current->position.x, current->position.y, p.x, p.y);
                node->cost = cost;
                node->total = static_cast<float>(cost + std::sqrt(ex * ex + ey * ey));
                heap.push_back({node, node->total});
                std::push_heap(heap.begin(), heap.end(), ByTotal{});
            }
        }

        if (heap.empty())
            break;
        std::pop_heap(heap.begin(), heap.end(), ByTotal{});
        current = heap.back().node;
        heap.pop_back();
    }

    if (best) {
        for (Node* n = best; n && n->previous; n = n->previous)
            directions.push_back(n->direction);
        std::reverse(directions.begin(), directions.end());
        status = Ksc::PathFound;
    } else {
        status = tooComplex ? Ksc::PathTooComplex : Ksc::PathNotFound;
    }
    return result;
}
