#pragma once

#include <cstdint>

// How the painter blends what it draws with what is there.
enum class CompositionMode : uint32_t
{
    Normal = 0,
    Multiply = 1,
    Addition = 2,
    Replace = 3,
    Underlay = 4,
    Modulate = 5,
};
