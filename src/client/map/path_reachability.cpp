// Map::findEveryPath: a uniform-cost search from one start over every
// position within a number of steps, with options given by scripts.
#include <algorithm>
#include <cmath>
#include <deque>

#include <absl/container/flat_hash_map.h>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/world/tile.h"
#include "framework/stdext/string.h"

namespace {

// Nodes are linked by raw pointers from the visited table, the heap and each other's previous
// field, so a node must stay at its address until the search returns. The cost is the total from
// the start, while distance counts the steps of that same cheapest route, which need not be the
// fewest steps possible.
struct ReachNode
{
    float speed = 1.0f;
    float cost = 0;
    Position position;
    ReachNode* previous = nullptr;
    int distance = 0;
};

// The standard heap functions keep the largest element in front, so comparing with > brings the
// cheapest node out first.
struct ReachByCost
{
    bool operator()(const ReachNode* a, const ReachNode* b) const { return a->cost > b->cost; }
};

// A missing key, an empty value and "0" mean off; other text turns the option on, even "false".
bool option(const std::map<std::string, std::string>& options, const char* key)
{
    const auto it = options.find(key);
    return it != options.end() && !it->second.empty() && it->second != "0";
}

// A missing key gives an empty list. The callers compare the size with what they need, so a list
// of another length leaves the option unused.
std::vector<int> integers(const std::map<std::string, std::string>& options, const char* key)
{
    const auto it = options.find(key);
    if (it == options.end())
        return {};
    return stdext::split<int>(it->second, ",");
}

} // namespace

std::map<std::string, std::tuple<int, int, int, std::string>> Map::findEveryPath(const Position& start, int maxDistance, const std::map<std::string, std::string>& options) const
{
    const bool ignoreLastCreature = option(options, "ignoreLastCreature");
    const bool ignoreCreatures = option(options, "ignoreCreatures");
    const bool ignoreNonPathable = option(options, "ignoreNonPathable");
    const bool ignoreNonWalkable = option(options, "ignoreNonWalkable");
    const bool ignoreStairs = option(options, "ignoreStairs");
    const bool ignoreCost = option(options, "ignoreCost");
    const bool allowUnseen = option(options, "allowUnseen");
    const bool allowOnlyVisibleTiles = option(options, "allowOnlyVisibleTiles");
    // Presence alone decides here: the margin values are not read, so even "0" lets the search go
    // on past the destination.
    const bool margin = options.contains("marginMin") || options.contains("marginMax");

    Position destination;
    if (const std::vector<int> d = integers(options, "destination"); d.size() == 3)
        destination = Position(d[0], d[1], static_cast<uint8_t>(d[2]));
    Position circleCentre;
    int circleRadius = 0;
    if (const std::vector<int> c = integers(options, "maxDistanceFrom"); c.size() == 4) {
        circleCentre = Position(c[0], c[1], static_cast<uint8_t>(c[2]));
        circleRadius = c[3];
    }
    const bool circle = circleRadius != 0 && !circleCentre.isUnset();
    const float diagonalFactor = static_cast<float>(g_gameConfig.getPlayerDiagonalWalkSpeed());

    std::map<std::string, std::tuple<int, int, int, std::string>> result;
    // A deque keeps its elements in place when it grows at the end; a vector would move them and
    // break the pointers held elsewhere.
    std::deque<ReachNode> nodes;
    // A null pointer marks a position that was judged and refused, so it is not judged again from
    // its other neighbours.
    absl::flat_hash_map<Position, ReachNode*, PositionNodeHash> visited;
    std::vector<ReachNode*> heap;

    ReachNode* first = &nodes.emplace_back();
    // The start is entered without being judged, so it is expanded even if its own tile would be
    // refused.
    first->position = start;
    visited.emplace(start, first);
    heap.push_back(first);

    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), ReachByCost{});
        ReachNode* node = heap.back();
        heap.pop_back();

        const Position& here = node->position;
        // The row holds the cost cut to a whole number, the steps, the entering direction and the
        // previous position, by which a caller can walk back to the start. The start has -1 and an
        // empty string. A node pushed more than once just overwrites its row.
        result[here.toString()] = {static_cast<int>(node->cost), node->distance,
                                   node->previous ? stepDirection(node->previous->position.x, node->previous->position.y, here.x, here.y) : -1,
                                   node->previous ? node->previous->position.toString() : std::string()};
        if (here == destination) {
            if (!margin)
                break;
            // With a margin the search runs at most four steps beyond the destination's distance:
            // reached at 10 with a limit of 50, the limit becomes 14. The minimum keeps it from
            // growing.
            maxDistance = std::min(maxDistance, node->distance + 4);
        }
        // Nodes at the limit keep the row written above but are not expanded.
        if (node->distance >= maxDistance)
            continue;

        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position p(here.x + dx, here.y + dy, here.z);
                if (p.x < 0 || p.y < 0)
                    continue;
                ReachNode* next;
                if (const auto it = visited.find(p); it != visited.end()) {
                    next = it->second;
                    if (!next)
                        continue;
                } else {
                    bool charted = false;
                    bool creature = false;
                    bool notWalkable = true;
                    bool notPathable = true;
                    uint8_t colour = 0;
                    float speed = 1000;
                    const bool aware = isAwareOfPosition(p);
                    const TilePtr& tile = aware ? getTile(p) : Map::getTile(Position());
                    if (aware && tile) {
                        charted = true;
                        creature = tile->hasBlockingCreature();
                        // Walkability is asked with creatures left out, because they are judged
                        // apart below under their own options.
                        notWalkable = !tile->isWalkable(true);
                        notPathable = !tile->isPathable();
                        colour = tile->getMinimapColorByte();
                        speed = tile->getGroundSpeed();
                    } else if (aware || allowOnlyVisibleTiles) {
                        // With no tile to ask, the position keeps the defaults of not walkable and
                        // not pathable. So allowUnseen alone does not open it: ignoreNonWalkable
                        // is needed too, and ignoreNonPathable unless it is the destination.
                        charted = allowUnseen;
                    } else {
                        const MinimapTile& mt = g_minimap.getTile(p);
                        notWalkable = mt.hasFlag(MinimapNotWalkable);
                        notPathable = mt.hasFlag(MinimapNotPathable);
                        colour = mt.color;
                        speed = static_cast<float>(mt.speed) * 10;
                        charted = mt.hasFlag(MinimapSeen | MinimapNotPathable | MinimapNotWalkable) || allowUnseen;
                    }
                    const bool stair = colour >= 210 && colour <= 213;
                    bool tooFar = false;
                    if (circle) {
                        const double cx = static_cast<double>(p.x) - circleCentre.x;
                        const double cy = static_cast<double>(p.y) - circleCentre.y;
                        tooFar = std::sqrt(cx * cx + cy * cy) > circleRadius;
                    }
                    const bool isDestination = p == destination;
                    // A stair that is not pathable needs both ignoreStairs and ignoreNonPathable.
                    // The destination is excused from the stair and pathable tests, but not from
                    // being charted, walkable and inside the circle.
                    bool refused = !charted || (stair && notPathable && !ignoreStairs && !isDestination) ||
                                   (notPathable && !ignoreNonPathable && !isDestination) || (notWalkable && !ignoreNonWalkable) || tooFar;
                    if (!refused && creature && !ignoreCreatures) {
                        refused = true;
                        // The creature's square gets a row as a last step, at 100 above the
                        // current cost, but is still refused below, so no route leads through it.
                        if (ignoreLastCreature)
                            result[p.toString()] = {static_cast<int>(node->cost + 100), node->distance + 1, stepDirection(here.x, here.y, p.x, p.y), here.toString()};
                    }
                    if (refused) {
                        visited.emplace(p, nullptr);
                        continue;
                    }
                    next = &nodes.emplace_back();
                    next->speed = speed;
                    // The starting cost is high so that the comparison below accepts this first
                    // route and pushes the node.
                    next->cost = 10000000.0f;
                    next->position = p;
                    next->previous = node;
                    next->distance = node->distance + 1;
                    visited.emplace(p, next);
                }
                const float factor = (dx != 0 && dy != 0) ? diagonalFactor : 1.0f;
                // The price is that of the square being entered: speed 150 with a diagonal factor
                // of 3 adds 450, or 150 along an axis. With ignoreCost each step adds 1, diagonal
                // or not.
                const float cost = ignoreCost ? 1.0f + node->cost : next->speed * factor + node->cost;
                // At equal cost the route found first stays.
                if (next->cost > cost) {
                    next->previous = node;
                    next->cost = cost;
                    next->distance = node->distance + 1;
                    heap.push_back(next);
                    std::push_heap(heap.begin(), heap.end(), ReachByCost{});
                }
            }
        }
    }
    return result;
}
