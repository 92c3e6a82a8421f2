// Map::findPathAsync: the local player's auto-walk search. The logic thread
// takes a snapshot of the start floor; a worker searches it (and the
// minimap) and posts the result back to g_dispatcher.
#include <algorithm>
#include <cmath>
#include <deque>

#include <absl/container/flat_hash_map.h>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/worker_pool.h"

namespace {

// A cost of zero can never be undercut, since a step is taken only if it beats the recorded cost
// by more than 50. Tiles marked so, like the start node, are never entered.
constexpr float Closed = 0.0f;
constexpr float Open = 10000000.0f;
// One pass expands one node. The first pass reports complexity 1, and running out after 49999
// passes reports 50000.
constexpr int Budget = 49999;
constexpr int MaxUnseenRun = 50;

// Linked by raw pointer from the visited table, the heap and previous, so a node must not move
// while a search runs.
struct Node
{
    float speed = 0;
    float cost = 0;
    Position position;
    Node* previous = nullptr;
    int distance = 0;
    int unseenRun = 0;
};

// Reversed on purpose: the standard heap keeps its largest element in front, and this puts the
// cheapest node there.
struct ByCost
{
    bool operator()(const Node* a, const Node* b) const { return a->cost > b->cost; }
};

float distanceTo(const Position& a, const Position& b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Runs on the worker. Every early return leaves the status and path of the result as the caller
// made them, so only a same-position or found outcome is written here.
void search(PathFindResult& result, std::vector<Node>& snapshot, bool goalEnterable)
{
    const Position& start = result.start;
    const Position& goal = result.destination;
    if (start.x == goal.x && start.y == goal.y) {
        if (start.z == goal.z)
            result.status = Ksc::PathSamePosition;
        return;
    }
    if (start.z != goal.z || !goalEnterable)
        return;

    absl::flat_hash_map<Position, Node*, PositionNodeHash> visited;
    visited.reserve(snapshot.size() + 64);
    for (Node& node : snapshot)
        visited.try_emplace(node.position, &node);
    // A deque, because growing it at the end leaves pointers to earlier nodes valid; a vector
    // would move them.
    std::deque<Node> extra;
    Node* first = &extra.emplace_back();
    first->speed = 1.0f;
    first->position = start;
    visited[start] = first;

    const float d0 = distanceTo(start, goal);
    const float diagonalFactor = static_cast<float>(g_gameConfig.getPlayerDiagonalWalkSpeed());
    std::vector<Node*> heap{first};
    int counter = Budget;
    Node* reached = nullptr;
    for (;;) {
        const int passStart = counter;
        std::pop_heap(heap.begin(), heap.end(), ByCost{});
        Node* node = heap.back();
        heap.pop_back();
        result.complexity = 50000 - passStart;

        if (node->position == goal) {
            reached = node;
            break;
        }
        if (distanceTo(node->position, goal) <= 10000 + d0) {
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    if (dx == 0 && dy == 0)
                        continue;
                    const Position p(node->position.x + dx, node->position.y + dy, node->position.z);
                    if (p.x < 0 || p.y < 0)
                        continue;
                    Node* next;
                    if (const auto it = visited.find(p); it != visited.end()) {
                        next = it->second;
                    } else {
                        const MinimapTile tile = g_minimap.getTileCopy(p).first;
                        if (tile.hasFlag(MinimapNotPathable | MinimapNotWalkable | 8) && p != goal) {
                            // The null entry remembers the refusal, so later neighbours skip this
                            // position without taking another minimap copy.
                            visited.emplace(p, nullptr);
                            continue;
                        }
                        const bool seen = tile.hasFlag(MinimapSeen);
                        next = &extra.emplace_back();
                        // A stored speed of 15 counts as 150. Unseen ground counts as 2000, so
                        // known ground is usually preferred.
                        next->speed = seen ? static_cast<float>(tile.speed) * 10 : 2000.0f;
                        next->cost = Open;
                        next->position = p;
                        next->previous = node;
                        next->distance = node->distance + 1;
                        next->unseenRun = seen ? 0 : 1;
                        visited.emplace(p, next);
                    }
                    if (!next || next->unseenRun > MaxUnseenRun)
                        continue;
                    const float v = (dx != 0 && dy != 0) ? diagonalFactor : 1.0f;
                    const float d = distanceTo(p, goal);
                    // The distance term is added at each step and stays in the sum, unlike an A*
                    // estimate. A straight step onto speed 150 ground adds 10 * 50 + 150 = 650
                    // when the goal is 10 away, and 250 + 150 = 400 when it is 3 away.
                    const float cost = v * (d > 5 ? d * 50 : 250) + next->speed * v + node->cost;
                    // The margin keeps small gains from queueing a node again: a recorded 1000 is
                    // not replaced by 960, but is by 940.
                    if (next->cost > cost + 50) {
                        next->previous = node;
                        next->cost = cost;
                        // Seen tiles stay at 0; an unseen one continues the count of the tile
                        // before it.
                        if (next->unseenRun != 0)
                            next->unseenRun = node->unseenRun + 1;
                        next->distance = node->distance + 1;
                        heap.push_back(next);
                        std::push_heap(heap.begin(), heap.end(), ByCost{});
                    }
                }
            }
        }
        if (heap.empty())
            break;
        if (--counter == 0) {
            result.complexity = 50000;
            break;
        }
    }
    if (!reached)
        return;

    std::vector<Ksc::Direction> collected;
    // Walks from the goal back to the start, the one node without a previous. With A seen, B
    // unseen and C the goal, C is collected, B discards it, and only the step to A remains. If the
    // first step is unseen, the path is empty though the status is still PathFound.
    for (Node* n = reached; n && n->previous; n = n->previous) {
        // The route ends at the last seen position before the first unseen.
        if (n->unseenRun != 0) {
            collected.clear();
            continue;
        }
        collected.push_back(stepDirection(n->previous->position.x, n->previous->position.y, n->position.x, n->position.y));
    }
    std::reverse(collected.begin(), collected.end());
    result.path = std::move(collected);
    result.status = Ksc::PathFound;
}

} // namespace

// The callback runs from a g_dispatcher event whether or not a route was found, so it must check
// the status.
void Map::findPathAsync(const Position& start, const Position& goal, std::function<void(const PathFindResultPtr&)> callback) const
{
    // The map store is read here, on the logic thread, only.
    auto snapshot = std::make_shared<std::vector<Node>>();
    for (const TilePtr& tile : getTiles(start.z)) {
        const Position& p = tile->getPosition();
        if (p == start)
            continue;
        Node node;
        node.speed = tile->getGroundSpeed();
        // The goal stays open even when blocked; goalEnterable alone decides whether it may be
        // entered.
        node.cost = ((tile->isWalkable(false) && tile->isPathable()) || p == goal) ? Open : Closed;
        node.position = p;
        snapshot->push_back(node);
    }
    bool goalEnterable;
    if (isAwareOfPosition(goal)) {
        const TilePtr& tile = getTile(goal);
        goalEnterable = tile && tile->isWalkable(false);
    } else {
        // A goal with no minimap record reads as the default tile, which has no flags, and so
        // counts as enterable.
        goalEnterable = !g_minimap.getTile(goal).hasFlag(MinimapNotWalkable);
    }

    auto result = std::make_shared<PathFindResult>();
    result->start = start;
    result->destination = goal;
    g_asyncPool->detachTask([result, snapshot, goalEnterable, callback = std::move(callback)]() mutable {
        search(*result, *snapshot, goalEnterable);
        // Frees the copied floor here on the worker; the nodes are no longer needed once search
        // has filled the result.
        snapshot.reset();
        g_dispatcher.addEvent([result, callback = std::move(callback)] {
            if (callback)
                callback(result);
        });
    });
}
