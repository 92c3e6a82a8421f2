#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// Conversions to int32 for values that scripts and data files choose: a
// value past either end is held at that end instead of being undefined, and
// a value that is not a number gives 0.
namespace stdext {

inline int32_t clampToInt(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Toward zero, as a cast would.
inline int32_t truncToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace stdext
