#pragma once

#include "client/map/map.h"

// The map-store steps of the game's clear and end. A map store without such
// a step skips it.
namespace gamemap {

template<class M = Map>
void resetAwareRange(M& map = g_map)
{
    if constexpr (requires { map.resetAwareRange(); })
        map.resetAwareRange();
}

template<class M = Map>
void cleanDynamicThings(M& map = g_map)
{
    if constexpr (requires { map.cleanDynamicThings(); })
        map.cleanDynamicThings();
}

} // namespace gamemap
