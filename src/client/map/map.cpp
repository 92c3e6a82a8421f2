#include "client/map/map.h"

#include <algorithm>
#include <cstdlib>

#include "client/world/animated_text.h"
#include "client/world/attachable_object.h"
#include "client/world/static_text.h"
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
    if (!tile) {
        tile = std::make_shared<Tile>(position);
        noteGroundChange();
    }
    return tile;
}

void Map::addThing(const ThingPtr& thing, const Position& position, int stackPos)
{
    if (!thing)
        return;
    const TilePtr tile = createTile(position);
    tile->addThing(thing, stackPos);
}

bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    const TilePtr tile = getTile(thing->getPosition());
    return tile && tile->removeThing(thing);
}

namespace {

// The square of floor z that is drawn over pos: floors above are shifted
// one square up and left per floor.
Position above(const Position& pos, int z, int dx = 0, int dy = 0)
{
    const int d = pos.z - z;
    return Position(pos.x + d + dx, pos.y + d + dy, static_cast<uint8_t>(z));
}

} // namespace

bool Map::isCovered(const Position& position, bool& isLoading, uint8_t firstFloor) const
{
    isLoading = false;
    for (int z = position.z - 1; z >= firstFloor && z >= 0; --z) {
        const TilePtr tile = getTile(above(position, z));
        if (!tile)
            continue;
        if (tile->hasLoadingThing()) {
            isLoading = true;
            return false;
        }
        if (tile->isFullyOpaque())
            return true;
    }
    return false;
}

bool Map::isCompletelyCovered(const Position& position, bool& isLoading, uint8_t firstFloor) const
{
    isLoading = false;
    static constexpr int Corners[4][2] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
    for (int z = position.z - 1; z >= firstFloor && z >= 0; --z) {
        bool covered = true;
        for (const auto& [dx, dy] : Corners) {
            const TilePtr tile = getTile(above(position, z, dx, dy));
            if (tile && tile->hasLoadingThing()) {
                isLoading = true;
                return false;
            }
            if (!tile || !tile->isFullyOpaque())
                covered = false;
        }
        if (covered)
            return true;
    }
    return false;
}

bool Map::isSightClear(const Position& from, const Position& to) const
{
    if (from.z != to.z)
        return false;
    const int dx = std::abs(to.x - from.x);
    const int dy = std::abs(to.y - from.y);
    const int steps = std::max(dx, dy);
    for (int i = 1; i < steps; ++i) {
        const int x = from.x + (to.x - from.x) * i / steps;
        const int y = from.y + (to.y - from.y) * i / steps;
        const TilePtr tile = getTile(Position(x, y, from.z));
        if (tile && !tile->isLookPossible())
            return false;
    }
    return true;
}

void Map::notifyTileUpdate(const Position&, const ThingPtr&, int) { ++m_tileUpdateNotices; }

void Map::addForegroundTile(const TilePtr& tile)
{
    if (tile && std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile) == m_foregroundTiles.end())
        m_foregroundTiles.push_back(tile);
}

void Map::removeForegroundTile(const TilePtr& tile)
{
    const auto it = std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile);
    if (it != m_foregroundTiles.end())
        m_foregroundTiles.erase(it);
}

StaticTextPtr Map::addStaticText(const std::string& name, uint8_t mode, const std::string& text, const Position& position)
{
    for (const StaticTextPtr& existing : m_staticTexts) {
        if (existing->getPosition() == position && existing->addMessage(name, static_cast<Ksc::MessageMode>(mode), text))
            return existing;
    }
    auto created = std::make_shared<StaticText>();
    created->setPosition(position);
    if (!created->addMessage(name, static_cast<Ksc::MessageMode>(mode), text))
        return nullptr;
    m_staticTexts.push_back(created);
    return created;
}

void Map::addAnimatedText(const AnimatedTextPtr& text, const Position& position)
{
    if (!text)
        return;
    int offsetY = 0;
    for (auto it = m_animatedTexts.rbegin(); it != m_animatedTexts.rend(); ++it) {
        if ((*it)->getPosition() != position)
            continue;
        if ((*it)->merge(text))
            return;
        // Each text that cannot join stands 12 pixels above the last one.
        offsetY = (*it)->getOffset().y - 12;
        break;
    }
    text->setPosition(position);
    text->setOffset(Point(0, offsetY));
    m_animatedTexts.push_back(text);
    text->onAppear();
}

void Map::removeStaticText(const StaticTextPtr& text)
{
    const auto it = std::find(m_staticTexts.begin(), m_staticTexts.end(), text);
    if (it != m_staticTexts.end())
        m_staticTexts.erase(it);
}

void Map::removeAnimatedText(const AnimatedTextPtr& text)
{
    const auto it = std::find(m_animatedTexts.begin(), m_animatedTexts.end(), text);
    if (it != m_animatedTexts.end())
        m_animatedTexts.erase(it);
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
    noteGroundChange();
    m_foregroundTiles.clear();
    m_staticTexts.clear();
    m_animatedTexts.clear();
    auto widgets = std::move(m_attachedObjectWidgetMap);
    m_attachedObjectWidgetMap.clear();
    for (auto& [key, entry] : widgets) {
        if (!entry.widget->isDestroyed())
            entry.widget->destroy();
    }
}
