#pragma once

// What the store, market and imbuement parsers share; included by their
// .cpp files only.

#include <cstdint>

#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"

namespace parse {

// Only classified items carry a tier byte; an id no item type knows is
// unclassified, and asking about it logs nothing.
inline bool isClassified(uint16_t itemId)
{
    return g_things.isValid(itemId, ThingCategory::Item) && g_things.getThingType(itemId, ThingCategory::Item)->getClassification() != 0;
}

} // namespace parse
