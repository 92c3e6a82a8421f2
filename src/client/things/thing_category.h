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

// The singular name of a list, for log lines and test traces; `other` names
// the null type's category.
inline const char* thingCategoryName(ThingCategory category, const char* other = "unknown")
{
    switch (category) {
        case ThingCategory::Item:
            return "item";
        case ThingCategory::Creature:
            return "creature";
        case ThingCategory::Effect:
            return "effect";
        case ThingCategory::Missile:
            return "missile";
        default:
            return other;
    }
}
