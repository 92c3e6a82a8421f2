#pragma once

#include <cstdint>

namespace Ksc {

// The eight directions of the map; 4 to 7 are diagonal, 8 is none.
enum Direction : uint8_t
{
    North = 0,
    East = 1,
    South = 2,
    West = 3,
    NorthEast = 4,
    SouthEast = 5,
    SouthWest = 6,
    NorthWest = 7,
    InvalidDirection = 8
};

} // namespace Ksc
