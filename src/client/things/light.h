#pragma once

#include <cstdint>

// A light: an intensity and a colour index into the 6x6x6 palette.
struct Light
{
    uint8_t intensity = 0;
    uint8_t color = 215;

    constexpr bool operator==(const Light& other) const = default;
};
