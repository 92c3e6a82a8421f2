#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/format.h>

// A map coordinate: x and y over the whole map, z the floor. The unset
// position is (65535, 65535, 255).
class Position
{
public:
    constexpr Position() = default;
    constexpr Position(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z) {}

    constexpr bool isValid() const { return !(x == 65535 && y == 65535 && z == 255); }

    constexpr bool operator==(const Position& other) const = default;

    // "x,y,z": x and y signed, z unsigned, no spaces or brackets.
    std::string toString() const { return fmt::format("{},{},{}", x, y, static_cast<unsigned>(z)); }

    int32_t x = 65535;
    int32_t y = 65535;
    uint8_t z = 255;
};

template<>
struct std::hash<Position>
{
    size_t operator()(const Position& p) const noexcept
    {
        return std::hash<uint64_t>{}((static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 24) ^ (static_cast<uint64_t>(static_cast<uint32_t>(p.y)) << 8) ^ p.z);
    }
};

// Width, fill and alignment of the placeholder apply to the whole text, as
// they do to a string.
template<>
struct fmt::formatter<Position> : fmt::formatter<std::string_view>
{
    template<typename FormatContext>
    auto format(const Position& position, FormatContext& ctx) const
    {
        const std::string text = position.toString();
        return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
    }
};
