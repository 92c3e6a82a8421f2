#include "client/things/thing_type_manager.h"

#include <algorithm>

ThingTypeManager g_things;

void ThingTypeManager::releaseUnusedTextures(ThingCategory category, size_t begin, size_t end, int64_t unusedTime)
{
    ThingTypeList& list = getThingTypes(category);
    end = std::min(end, list.size());
    for (size_t i = begin; i < end; ++i) {
        ThingType* type = list[i].get();
        if (type && !type->getTextureData().empty() && type->getTextureData().front().source &&
            type->getTextureTimer().ticksElapsed() > unusedTime)
            type->unloadTextures();
    }
}
