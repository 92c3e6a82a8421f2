#pragma once

#include <memory>

#include <absl/container/flat_hash_map.h>

#include "client/world/declarations.h"
#include "client/world/position.h"

// The world map. Least form: the tiles by position, the removal that
// effects and missiles ask for, the central position and the table of
// attached widgets; the map work completes it in place. Logic thread.
class Map
{
public:
    TilePtr getTile(const Position& position) const;
    const TilePtr& createTile(const Position& position);

    // Puts the thing on the tile at position and lets it appear.
    void addThing(const ThingPtr& thing, const Position& position);
    // False when the thing is on no tile.
    bool removeThing(const ThingPtr& thing);

    const Position& getCentralPosition() const { return m_centralPosition; }
    void setCentralPosition(const Position& position) { m_centralPosition = position; }

    bool isWidgetAttached(const UIWidgetPtr& widget) const { return m_attachedObjectWidgetMap.contains(widget.get()); }
    // Nothing changes when the widget is in the table already.
    void addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner);
    // Destroys the widget (unless it is already) and drops its entry;
    // false when it has none.
    bool removeAttachedWidget(const UIWidgetPtr& widget);

    void cleanAll();

private:
    struct AttachedWidget
    {
        UIWidgetPtr widget;
        AttachableObjectPtr owner;
    };

    absl::flat_hash_map<Position, TilePtr> m_tiles;
    absl::flat_hash_map<const UIWidget*, AttachedWidget> m_attachedObjectWidgetMap;
    Position m_centralPosition;
};

extern Map g_map;
