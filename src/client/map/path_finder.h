#pragma once

#include <tuple>
#include <vector>

#include "client/map/map.h"

// The search of Map::findPath judging every position through the map's own
// queries (awareness, then the tile or the minimap), one position at a time.
// Map::findPath reads the aware squares of the floor through their tile
// blocks instead, and keeps what it read while the squares stay unchanged;
// the two agree on every route, direction and result code.
std::tuple<std::vector<Ksc::Direction>, Ksc::PathFindResult> findPathDirect(const Map& map, const Position& start, const Position& goal, int maxComplexity, int flags);
