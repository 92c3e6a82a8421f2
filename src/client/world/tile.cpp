#include "client/world/tile.h"

#include <algorithm>

#include "client/world/thing.h"

void Tile::addThing(const ThingPtr& thing)
{
    if (!thing)
        return;
    m_things.push_back(thing);
    thing->setStackPos(static_cast<int8_t>(std::min<size_t>(m_things.size() - 1, 127)));
}

bool Tile::removeThing(const ThingPtr& thing)
{
    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    if (it == m_things.end())
        return false;
    m_things.erase(it);
    return true;
}
