#include "client/map/map.h"

#include "client/world/attachable_object.h"
#include "client/world/thing.h"
#include "client/world/tile.h"
#include "framework/ui/ui_widget.h"

Map g_map;

TilePtr Map::getTile(const Position& position) const
{
    const auto it = m_tiles.find(position);
    return it == m_tiles.end() ? nullptr : it->second;
}

const TilePtr& Map::createTile(const Position& position)
{
    TilePtr& tile = m_tiles[position];
    if (!tile)
        tile = std::make_shared<Tile>(position);
    return tile;
}

void Map::addThing(const ThingPtr& thing, const Position& position)
{
    if (!thing)
        return;
    thing->setPosition(position);
    createTile(position)->addThing(thing);
    thing->onAppear();
}

bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    const TilePtr tile = getTile(thing->getPosition());
    return tile && tile->removeThing(thing);
}

void Map::addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
{
    if (widget)
        m_attachedObjectWidgetMap.try_emplace(widget.get(), AttachedWidget{widget, owner});
}

bool Map::removeAttachedWidget(const UIWidgetPtr& widget)
{
    const auto it = m_attachedObjectWidgetMap.find(widget.get());
    if (it == m_attachedObjectWidgetMap.end())
        return false;
    // The entry keeps the widget and its owner alive until it is erased;
    // destroying may run callbacks that look the table up again.
    AttachedWidget entry = it->second;
    if (!entry.widget->isDestroyed())
        entry.widget->destroy();
    m_attachedObjectWidgetMap.erase(entry.widget.get());
    return true;
}

void Map::cleanAll()
{
    m_tiles.clear();
    auto widgets = std::move(m_attachedObjectWidgetMap);
    m_attachedObjectWidgetMap.clear();
    for (auto& [key, entry] : widgets) {
        if (!entry.widget->isDestroyed())
            entry.widget->destroy();
    }
}
