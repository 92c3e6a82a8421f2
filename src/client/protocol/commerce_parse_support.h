#pragma once

// What the store, market and imbuement parsers share; included by their
// .cpp files only.

#include <cstdint>

#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"

namespace parse {

// Asking about an id beyond the item table logs nothing.
inline bool isKnownItem(uint16_t itemId)
{
    return itemId < g_things.getThingTypes(ThingCategory::Item).size() && !g_things.getThingType(itemId, ThingCategory::Item)->isNull();
}

// Only classified items carry a tier byte; an id no item type knows is
// unclassified.
inline bool isClassified(uint16_t itemId)
{
    return isKnownItem(itemId) && g_things.getThingType(itemId, ThingCategory::Item)->getClassification() != 0;
}

} // namespace parse
