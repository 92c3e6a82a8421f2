#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "client/world/declarations.h"
#include "client/world/position.h"

// The world map. Least form: the tiles by position, the removal that
// effects and missiles ask for, the covering and sight answers tiles read,
// the map texts, the tiles whose texts the view draws, the central
// position and the table of attached widgets; the map work completes it in
// place. Logic thread.
class Map
{
public:
    TilePtr getTile(const Position& position) const;
    const TilePtr& createTile(const Position& position);

    // Puts the thing on the tile at position (created when absent), at
    // stackPos or, for -1, where its priority puts it.
    void addThing(const ThingPtr& thing, const Position& position, int stackPos = -1);
    // False when the thing is on no tile.
    bool removeThing(const ThingPtr& thing);

    // Whether the tiles above, from firstFloor down, hide the square (all
    // of it); loading is set, and the answer false, while a covering thing
    // still builds its texture.
    bool isCovered(const Position& position, bool& isLoading, uint8_t firstFloor) const;
    bool isCompletelyCovered(const Position& position, bool& isLoading, uint8_t firstFloor) const;
    // Whether no tile on the straight line between the squares blocks sight.
    bool isSightClear(const Position& from, const Position& to) const;

    // Moves on whenever a square's ground may have changed, so that a
    // creature can keep its step duration without looking the tile up.
    uint32_t getGroundRevision() const { return m_groundRevision; }
    void noteGroundChange() { ++m_groundRevision; }

    // The views' side of tile and camera changes; counted until views exist.
    void notifyTileUpdate(const Position& position, const ThingPtr& thing, int operation);
    void requestMapViewsRefresh() { ++m_viewRefreshRequests; }
    int getViewRefreshRequests() const { return m_viewRefreshRequests; }
    int getTileUpdateNotices() const { return m_tileUpdateNotices; }

    // The tiles whose texts the view draws over everything.
    void addForegroundTile(const TilePtr& tile);
    void removeForegroundTile(const TilePtr& tile);
    const std::vector<TilePtr>& getForegroundTiles() const { return m_foregroundTiles; }

    // A message said at the square joins the bubble of the same speaker
    // and mode there, or opens a new one.
    StaticTextPtr addStaticText(const std::string& name, uint8_t mode, const std::string& text, const Position& position);
    // A number joins a young one of the same colour at the square; other
    // texts stack upwards.
    void addAnimatedText(const AnimatedTextPtr& text, const Position& position);
    void removeStaticText(const StaticTextPtr& text);
    void removeAnimatedText(const AnimatedTextPtr& text);
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }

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
    std::vector<TilePtr> m_foregroundTiles;
    std::vector<StaticTextPtr> m_staticTexts;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    Position m_centralPosition;
    uint32_t m_groundRevision = 1;
    int m_viewRefreshRequests = 0;
    int m_tileUpdateNotices = 0;
};

extern Map g_map;
