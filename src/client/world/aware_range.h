#pragma once

#include <cstdint>

// The squares around a centre position, each way: the map store's aware
// range and each map view's range.
struct AwareRange
{
    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;

    constexpr bool operator==(const AwareRange& other) const = default;
};
