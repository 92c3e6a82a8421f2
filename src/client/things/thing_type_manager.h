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

    // The application's housekeeping pass over the types [begin, end) of a
    // category: a type whose first texture entry holds a texture and whose
    // textures nobody asked for in more than unusedTime ms drops them all;
    // the entries stay. Positions past the list's end are ignored.
    void releaseUnusedTextures(ThingCategory category, size_t begin, size_t end, int64_t unusedTime);

private:
    std::array<ThingTypeList, CategoryCount> m_thingTypes;
};

extern ThingTypeManager g_things;
