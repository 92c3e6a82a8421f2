#pragma once

#include <cstdint>

enum class DrawPoolType : uint8_t
{
    MAP = 0,
    CREATURE_INFORMATION = 1,
    LIGHT = 2,
    FOREGROUND_MAP = 3,
    FOREGROUND = 4,
    // No pool selected.
    LAST = 5
};

// The object list of a pool that a draw goes to; lower lists draw first.
enum DrawOrder : uint8_t
{
    FIRST = 0,
    SECOND = 1,
    THIRD = 2,
    FOURTH = 3,
    FIFTH = 4,
    LAST_DRAW_ORDER = 5
};
