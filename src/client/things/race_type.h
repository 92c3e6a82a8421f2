#pragma once

#include <cstdint>
#include <string>

// The look of a race as the static data gives it: a creature look type with
// add-ons and colour indices, or an item in its place. A plain record here,
// below the world objects; the Lua API hands it to scripts as an outfit
// table.
struct RaceOutfit
{
    uint16_t type = 0;
    uint16_t auxType = 0;
    uint8_t addons = 0;
    uint8_t head = 0;
    uint8_t body = 0;
    uint8_t legs = 0;
    uint8_t feet = 0;

    bool operator==(const RaceOutfit&) const = default;
};

// One creature race of the static data.
struct RaceType
{
    uint32_t raceId = 0;
    uint32_t category = 0;
    std::string name;
    RaceOutfit outfit;
    // Whether the file gave a category (0 then may be a real one).
    bool hasCategory = false;
    bool boss = false;
};
