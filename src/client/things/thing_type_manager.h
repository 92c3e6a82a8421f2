#pragma once

#include <array>

#include "client/things/thing_type.h"

// The thing types by category. Least form: the lists only; the game-data work
// completes it in place (loaders). Logic thread.
class ThingTypeManager
{
public:
    static constexpr size_t CategoryCount = 4;

    ThingTypeList& getThingTypes(ThingCategory category) { return m_thingTypes[static_cast<size_t>(category) % CategoryCount]; }

private:
    std::array<ThingTypeList, CategoryCount> m_thingTypes;
};

extern ThingTypeManager g_things;
