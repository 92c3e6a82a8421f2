#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "client/game/game_config.h"
#include "client/world/direction.h"
#include "framework/stdext/saturate.h"

// A map coordinate: x and y over the whole map, z the floor (0 the highest).
// The unset position is (65535, 65535, 255).
class Position
{
public:
    constexpr Position() = default;
    constexpr Position(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z) {}

    bool isValid() const { return x >= 0 && x <= 65534 && y >= 0 && y <= 65534 && z <= g_gameConfig.getMapMaxZ(); }
    constexpr bool isUnset() const { return x == 65535 && y == 65535 && z == 255; }

    constexpr bool operator==(const Position& other) const = default;

    // The floor arithmetic is done on 8 bits: a result that wraps below 0
    // (top bit set) or leaves 0 .. max z is refused and nothing changes.
    bool up(int8_t n = 1) { return moveFloor(static_cast<uint8_t>(z - n)); }
    bool down(int8_t n = 1) { return moveFloor(static_cast<uint8_t>(z + n)); }

    // The square that covers this one n floors higher in the isometric view.
    bool coveredUp(int8_t n = 1)
    {
        const int64_t nx = static_cast<int64_t>(x) + n;
        const int64_t ny = static_cast<int64_t>(y) + n;
        if (nx < 0 || nx > 65535 || ny < 0 || ny > 65535)
            return false;
        if (!up(n))
            return false;
        x = static_cast<int32_t>(nx);
        y = static_cast<int32_t>(ny);
        return true;
    }
    bool coveredDown(int8_t n = 1)
    {
        const int64_t nx = static_cast<int64_t>(x) - n;
        const int64_t ny = static_cast<int64_t>(y) - n;
        if (nx < 0 || nx > 65535 || ny < 0 || ny > 65535)
            return false;
        if (!down(n))
            return false;
        x = static_cast<int32_t>(nx);
        y = static_cast<int32_t>(ny);
        return true;
    }

    // A step past either end of int32 (scripts may pass any pair) stays at
    // that end.
    Position translatedToDirection(Ksc::Direction direction) const
    {
        Position p = *this;
        static constexpr int8_t Steps[8][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
        if (direction < 8) {
            p.x = stdext::clampToInt(int64_t{p.x} + Steps[direction][0]);
            p.y = stdext::clampToInt(int64_t{p.y} + Steps[direction][1]);
        }
        return p;
    }

    // z is not compared; the extents are not symmetric.
    bool isInRange(const Position& pos, int minXRange, int maxXRange, int minYRange, int maxYRange) const
    {
        return static_cast<int64_t>(pos.x) >= static_cast<int64_t>(x) - minXRange && static_cast<int64_t>(pos.x) <= static_cast<int64_t>(x) + maxXRange &&
               static_cast<int64_t>(pos.y) >= static_cast<int64_t>(y) - minYRange && static_cast<int64_t>(pos.y) <= static_cast<int64_t>(y) + maxYRange;
    }

    static float distance(const Position& from, const Position& to)
    {
        const float dx = static_cast<float>(to.x - from.x);
        const float dy = static_cast<float>(to.y - from.y);
        return std::sqrt(dx * dx + dy * dy);
    }

    // Counter-clockwise from east, in [0, 2π); -1 for the same square. The
    // differences are taken in 64 bits: scripts may pass any int32 pair.
    static double getAngleFromPositions(const Position& from, const Position& to)
    {
        return angleOf(int64_t{to.x} - from.x, int64_t{from.y} - to.y);
    }
    static Ksc::Direction getDirectionFromPositions(const Position& from, const Position& to)
    {
        return directionOf(int64_t{to.x} - from.x, int64_t{from.y} - to.y);
    }

    // The direction of a vector (dx east, dy north) by 45° sectors; east for
    // the null vector. Path searches step with it.
    static double angleOf(int64_t dx, int64_t dyNorth)
    {
        if (dx == 0 && dyNorth == 0)
            return -1.0;
        double angle = std::atan2(static_cast<double>(dyNorth), static_cast<double>(dx));
        if (angle < 0)
            angle += static_cast<double>(static_cast<float>(2 * 3.14159265358979323846));
        return angle;
    }
    static Ksc::Direction directionOf(int64_t dx, int64_t dyNorth)
    {
        if (dx == 0 && dyNorth == 0)
            return Ksc::East;
        const double degrees = angleOf(dx, dyNorth) * 57.2957763671875;
        if (degrees >= 337.5 || degrees < 22.5)
            return Ksc::East;
        if (degrees >= 22.5 && degrees < 67.5)
            return Ksc::NorthEast;
        if (degrees >= 67.5 && degrees < 112.5)
            return Ksc::North;
        if (degrees >= 112.5 && degrees < 157.5)
            return Ksc::NorthWest;
        if (degrees >= 157.5 && degrees < 202.5)
            return Ksc::West;
        if (degrees >= 202.5 && degrees < 247.5)
            return Ksc::SouthWest;
        if (degrees >= 247.5 && degrees < 292.5)
            return Ksc::South;
        if (degrees >= 292.5 && degrees < 337.5)
            return Ksc::SouthEast;
        return Ksc::InvalidDirection;
    }

    // "x,y,z": x and y signed, z unsigned, no spaces or brackets.
    std::string toString() const { return fmt::format("{},{},{}", x, y, static_cast<unsigned>(z)); }

    struct Hasher
    {
        size_t operator()(const Position& p) const noexcept
        {
            const uint32_t h = (((static_cast<uint32_t>(p.x) << 13) + static_cast<uint32_t>(p.y)) << 4) + p.z;
            return static_cast<size_t>(static_cast<int64_t>(static_cast<int32_t>(h)));
        }
    };

    int32_t x = 65535;
    int32_t y = 65535;
    uint8_t z = 255;

private:
    bool moveFloor(uint8_t floor)
    {
        if ((floor & 0x80) != 0 || floor > g_gameConfig.getMapMaxZ())
            return false;
        z = floor;
        return true;
    }
};

template<>
struct std::hash<Position> : Position::Hasher
{
};

// Width, fill and alignment of the placeholder apply to the whole text, as
// they do to a string. Defined in position.cpp, which alone needs
// fmt/format.h.
template<>
struct fmt::formatter<Position> : fmt::formatter<std::string_view>
{
    fmt::format_context::iterator format(const Position& position, fmt::format_context& ctx) const;
};
