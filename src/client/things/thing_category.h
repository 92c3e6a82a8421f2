#pragma once

#include <cstdint>

// The four lists of thing types; the null thing type carries Invalid.
enum class ThingCategory : uint8_t
{
    Item = 0,
    Creature = 1,
    Effect = 2,
    Missile = 3,
    Invalid = 4
};
