#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "client/things/light.h"
#include "client/world/aware_range.h"
#include "client/world/declarations.h"
#include "client/world/position.h"
#include "framework/stdext/color.h"
#include "framework/stdext/invariant.h"
#include "framework/stdext/size.h"


namespace Ksc {

enum PathFindResult : uint8_t
{
    PathFound = 0,
    PathSamePosition = 1,
    PathOtherFloor = 2,
    PathTooComplex = 3,
    PathNotFound = 4
};

enum PathFindFlags : uint32_t
{
    PathFindUnseen = 1,
    PathFindPassCreatures = 2,
    PathFindPassNonPathable = 4,
    PathFindPassNonWalkable = 8,
    PathFindNoCreatureBlock = 16
};

} // namespace Ksc

// What the worker-thread search hands to its callback.
struct PathFindResult
{
    Ksc::PathFindResult status = Ksc::PathNotFound;
    std::vector<Ksc::Direction> path;
    int32_t complexity = 0;
    Position start;
    Position destination;
};
using PathFindResultPtr = std::shared_ptr<PathFindResult>;

class MapView;
using MapViewPtr = std::shared_ptr<MapView>;

// 32 x 32 tiles of one floor; a null pointer is an absent tile.
class TileBlock
{
public:
    static constexpr int Size = 32;

    const TilePtr& get(const Position& p) const { return m_tiles[slot(p)]; }
    TilePtr& at(const Position& p) { return m_tiles[slot(p)]; }
    std::array<TilePtr, Size * Size>& tiles() { return m_tiles; }
    const std::array<TilePtr, Size * Size>& tiles() const { return m_tiles; }

    // For valid positions only (x and y in 0 .. 65534).
    static size_t slot(const Position& p)
    {
        ZARET_ASSERT(p.x >= 0 && p.x <= 65534 && p.y >= 0 && p.y <= 65534);
        return ((static_cast<uint32_t>(p.y) & (Size - 1)) << 5) | (static_cast<uint32_t>(p.x) & (Size - 1));
    }
    static uint32_t key(const Position& p) { return ((static_cast<uint32_t>(p.y) >> 5) << 11) | (static_cast<uint32_t>(p.x) >> 5); }

private:
    std::array<TilePtr, Size * Size> m_tiles;
};

// The client's store of the world it knows: tiles in blocks per floor, the
// missiles in flight, the creatures known by id, the map texts, the central
// position and the aware range around it, and the map-wide light. Logic
// thread; the one exception is the window's input listener of init, which
// only posts to g_dispatcher.
class Map
{
public:
    enum TileUpdate : uint8_t
    {
        TileAdded = 0,
        TileRemoved = 1,
        TileCleaned = 2
    };

    // The floors of the default configuration exist from the start; init
    // fits them to the configuration read.
    Map() : m_floors(16) {}

    // Called once at start-up, after the game configuration was read.
    void init();

    // Tiles. getTile never allocates; a missing tile is a static null.
    const TilePtr& getTile(const Position& position) const;
    const TilePtr& getOrCreateTile(const Position& position);
    // Always a brand-new empty tile in the slot; nobody is told.
    const TilePtr& createTile(const Position& position);
    // Every tile of the floor, or of all floors when floor is negative.
    std::vector<TilePtr> getTiles(int floor = -1) const;

    // Things.
    void addThing(const ThingPtr& thing, const Position& position, int stackPos = -1);
    // The same, the tile taking over the caller's reference.
    void addThing(ThingPtr&& thing, const Position& position, int stackPos = -1);
    // addThing of count items (each taken over) at stack positions
    // firstStackPos, firstStackPos + 1, ..., for a caller that knows no
    // script listens to tiles (Game::isTileThingLuaCallbackEnabled is off).
    void addQuietItems(ThingPtr* items, size_t count, const Position& position, int firstStackPos);
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& position, int stackPos);
    ThingPtr getThing(const Position& position, int stackPos) const;
    void notifyTileUpdate(const Position& position, const ThingPtr& thing, int operation);
    void cleanTile(const Position& position);
    // cleanTile of the squares first .. first + count - 1 of a block of
    // `height` rows from `origin`, counted column by column: a run of
    // skipped squares in a map message. One lookup per tile block and one
    // text task for the run, so that a two-byte marker skipping 255 squares
    // costs what the tiles it meets are worth, not 255 lookups.
    void cleanTiles(const Position& origin, int height, int first, int count);
    // The floor's missiles in flight, in the order they were added.
    const std::vector<MissilePtr>& getFloorMissiles(uint8_t z) const;
    // The tile blocks the floor holds.
    size_t getBlockCount(uint8_t z) const { return z < m_floors.size() ? m_floors[z].tileBlocks.size() : 0; }
    // While deferred, an item placed with no script listening leaves its
    // square's minimap update pending until the next flush (or a placement
    // that is not such an item): a tile description of several items then
    // updates the minimap once, with what the last one's update would see.
    void deferMinimapUpdates(bool deferred)
    {
        if (!deferred)
            flushMinimapUpdate();
        m_minimapDeferred = deferred;
    }
    void flushMinimapUpdate()
    {
        if (m_minimapPending)
            updatePendingMinimap();
    }
    // While deferred, the squares cleaned one after another down a column
    // join one run held here, handed to the text task's list when a square
    // does not continue it, a text is added, or the deferral ends: a floor
    // of a map message then takes that list once per column, not once per
    // square. Returns the previous state.
    bool deferCleanedRuns(bool deferred)
    {
        if (!deferred)
            flushCleanedRun();
        const bool previous = m_cleanedRunsDeferred;
        m_cleanedRunsDeferred = deferred;
        return previous;
    }
    void flushCleanedRun()
    {
        if (m_cleanedRunHeld)
            postHeldCleanedRun();
    }

    // Known creatures.
    void addCreature(const CreaturePtr& creature);
    CreaturePtr getCreatureById(uint32_t id) const;
    void removeCreatureById(uint32_t id);
    const absl::flat_hash_map<uint32_t, CreaturePtr>& getKnownCreatures() const { return m_knownCreatures; }

    // Emptying.
    void cleanDynamicThings();
    void clean();
    void cleanAll() { clean(); }

    // Central position and awareness.
    const Position& getCentralPosition() const { return m_centralPosition; }
    void setCentralPosition(const Position& position);
    const AwareRange& getAwareRange() const { return m_awareRange; }
    void setAwareRange(const AwareRange& range);
    void resetAwareRange();
    uint8_t getFirstAwareFloor() const;
    uint8_t getLastAwareFloor() const;
    bool isAwareOfPosition(const Position& position) const { return isAwareOfPosition(position, m_awareRange); }
    bool isAwareOfPosition(const Position& position, const AwareRange& range) const;
    // The range whose tiles the unaware sweep keeps: the aware range, or
    // with the wide tile range four times each extent.
    AwareRange getTileRange() const;

    // The views that draw the map, told of every change, in registration
    // order.
    void addMapView(const MapViewPtr& view);
    void removeMapView(const MapViewPtr& view);
    const std::vector<MapViewPtr>& getMapViews() const { return m_mapViews; }
    // Places the widgets attached to map objects over the view's picture.
    void updateAttachedWidgets(const MapViewPtr& view);

    // Repaints the creature-information and foreground-map pools and lets
    // every view pick its viewport again.
    void requestMapViewsRefresh();
    int getViewRefreshRequests() const { return m_viewRefreshRequests; }
    int getTileUpdateNotices() const { return m_tileUpdateNotices; }
    // The shift state the input listener posts; views refresh their cursor
    // when it changes.
    void setShiftPressed(bool pressed);
    bool isShiftPressed() const { return m_shiftPressed; }
    int getShiftChanges() const { return m_shiftChanges; }

    // Moves on whenever a square's ground may have changed, so that a
    // creature can keep its step duration without looking the tile up.
    uint32_t getGroundRevision() const { return m_groundRevision; }
    void noteGroundChange() { ++m_groundRevision; }

    // Size, light and switches.
    void setWidth(uint16_t width) { m_size.setWidth(width); }
    void setHeight(uint16_t height) { m_size.setHeight(height); }
    const Size& getSize() const { return m_size; }
    const Light& getLight() const { return m_light; }
    // Every view recomputes its ambient light.
    void setLight(const Light& light);
    void setFloatingEffect(bool enable) { m_floatingEffect = enable; }
    bool isDrawingFloatingEffects() const { return m_floatingEffect; }

    // Queries.
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int32_t minXRange, int32_t maxXRange, int32_t minYRange, int32_t maxYRange) const;
    std::vector<CreaturePtr> getSpectators(const Position& centre, bool multiFloor) const;
    std::vector<CreaturePtr> getSpectatorsInRange(const Position& centre, bool multiFloor, int32_t xRange, int32_t yRange) const;
    std::vector<CreaturePtr> getSpectatorsByPattern(const Position& centre, const std::string& pattern, Ksc::Direction direction) const;
    // The creatures of getSpectatorsInRangeEx in its order, each handed to
    // visit as its tile holds it, for a caller that needs no list of its own.
    using SpectatorVisit = void (*)(void* context, const ThingPtr& creature);
    void visitSpectatorsInRangeEx(const Position& centre, bool multiFloor, int32_t minXRange, int32_t maxXRange, int32_t minYRange, int32_t maxYRange, SpectatorVisit visit,
                                  void* context) const;
    bool isLookPossible(const Position& position) const;
    bool isSightClear(const Position& from, const Position& to) const;
    bool isCovered(const Position& position, bool& isLoading, uint8_t firstFloor) const;
    bool isCompletelyCovered(const Position& position, bool& isLoading, uint8_t firstFloor) const;
    absl::flat_hash_map<Position, ItemPtr, Position::Hasher> findItemsById(uint16_t itemId, uint32_t max) const;
    uint8_t getMinimapColor(const Position& position) const;

    // Texts: every change runs later, on g_textDispatcher.
    void addStaticText(const StaticTextPtr& text, const Position& position);
    void addAnimatedText(const AnimatedTextPtr& text, const Position& position);
    bool removeStaticText(const StaticTextPtr& text);
    bool removeAnimatedText(const AnimatedTextPtr& text);
    void cleanTexts();
    StaticTextPtr getStaticText(const Position& position) const;
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }

    void colorizeThing(const ThingPtr& thing, const Color& color);
    void removeThingColor(const ThingPtr& thing);
    void beginGhostMode(float opacity);
    void endGhostMode();

    // The tiles whose texts the view draws over everything.
    void addForegroundTile(const TilePtr& tile);
    void removeForegroundTile(const TilePtr& tile);
    const std::vector<TilePtr>& getForegroundTiles() const { return m_foregroundTiles; }

    bool isWidgetAttached(const UIWidgetPtr& widget) const { return m_attachedObjectWidgetMap.contains(widget.get()); }
    // Nothing changes when the widget is in the table already.
    void addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner);
    // Destroys the widget (unless it is already) and drops its entry;
    // false when it has none.
    bool removeAttachedWidget(const UIWidgetPtr& widget);

    // Path searches (map_path_finder.cpp, map_reachability.cpp,
    // map_async_path.cpp).
    std::tuple<std::vector<Ksc::Direction>, Ksc::PathFindResult> findPath(const Position& start, const Position& goal, int maxComplexity, int flags) const;
    std::map<std::string, std::tuple<int, int, int, std::string>> findEveryPath(const Position& start, int maxDistance, const std::map<std::string, std::string>& options) const;
    void findPathAsync(const Position& start, const Position& goal, std::function<void(const PathFindResultPtr&)> callback) const;

private:
    // Squares x0 .. x1 by y0 .. y1; empty when either end is before its start.
    struct SquareRect
    {
        int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        bool empty() const { return x0 > x1 || y0 > y1; }
        bool contains(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
        bool contains(const SquareRect& r) const { return r.empty() || (r.x0 >= x0 && r.x1 <= x1 && r.y0 >= y0 && r.y1 <= y1); }
        bool meets(const SquareRect& r) const { return !empty() && !r.empty() && r.x0 <= x1 && r.x1 >= x0 && r.y0 <= y1 && r.y1 >= y0; }
        // The squares outside a, which meets these, as four bands (some empty).
        std::array<SquareRect, 4> bandsOutside(const SquareRect& a) const
        {
            const int32_t midY0 = std::max(y0, a.y0), midY1 = std::min(y1, a.y1);
            return {{{x0, y0, x1, a.y0 - 1}, {x0, a.y1 + 1, x1, y1}, {x0, midY0, a.x0 - 1, midY1}, {a.x1 + 1, midY0, x1, midY1}}};
        }
    };
    struct Floor
    {
        // In the order added; a removed one leaves a null, gone when the
        // list is next read or half of it is holes.
        mutable std::vector<MissilePtr> missiles;
        mutable size_t missileHoles = 0;
        // A missile is listed twice: removal then searches for the first.
        bool missileTwice = false;
        absl::flat_hash_map<uint32_t, TileBlock> tileBlocks;
        // Unless sweepAll, every tile of the floor lies in keptSquares or on
        // one of strays (x | y << 16): the squares the unaware sweep left
        // and those made outside them since, all the sweep has to look at.
        SquareRect keptSquares;
        std::vector<uint32_t> strays;
        bool sweepAll = true;
    };
    struct AttachedWidget
    {
        UIWidgetPtr widget;
        AttachableObjectPtr owner;
    };

    // The block of the position on its floor, made when missing; the
    // position is valid and its floor exists.
    TileBlock& blockFor(const Position& position);
    void forgetLastBlock() { m_lastBlock = nullptr; }
    void removeUnawareThings();
    // The tile half of removeUnawareThings (map_unaware_sweep.cpp): every
    // tile not aware under the range is cleaned and let go, and a block
    // that holds no aware square goes with it.
    void removeUnawareTiles(const AwareRange& range);
    SquareRect awareSquares(uint8_t z, const AwareRange& range) const;
    void sweepWholeFloor(uint8_t z, const SquareRect& aware);
    void sweepSquares(uint8_t z, const SquareRect& squares, const SquareRect& aware);
    // Cleans and lets go the tiles of the block's slots in squares, true
    // when there was one. Tile scripts may change the map meanwhile: the
    // block is looked up again after each call out.
    bool dropTilesOfBlock(uint8_t z, uint32_t key, const SquareRect& squares);
    // Erases the block when it holds no tile.
    void eraseEmptyBlock(uint8_t z, uint32_t key);
    void noteTileMade(const Position& position);
    void forgetSweep();
    static void compactMissiles(const Floor& floor);
    // A frame's map and light recordings read the missiles on two threads at
    // once: the first of them to come closes the holes, the other waits.
    struct MissileReads
    {
        std::mutex mutex;
        MissileReads() = default;
        // A map made anew (tests assign one) takes a lock of its own.
        MissileReads(const MissileReads&) {}
        MissileReads& operator=(const MissileReads&) { return *this; }
    };
    mutable MissileReads m_missileReads;
    // cleanTile's work on one valid square, without its text task.
    void cleanSquare(const Position& position);
    void updatePendingMinimap();
    // addThing of an item while no script listens to tiles.
    void addQuietItem(ThingPtr&& item, const Position& position, int stackPos);
    // Joins the run to the open batch of cleaned squares, posting the text
    // task when it opens one.
    void postCleanedRun(const Position& origin, int height, int64_t first, int64_t last);
    void postHeldCleanedRun();
    void checkForcedPlayerPosition();
    ItemPtr colourTarget(const ThingPtr& thing) const;

    std::vector<Floor> m_floors;
    // The block blockFor or cleanSquare found last: a map message cleans and
    // fills the squares of one block one after another. Dropped whenever a
    // block may move or go.
    TileBlock* m_lastBlock = nullptr;
    uint32_t m_lastBlockKey = 0;
    uint8_t m_lastBlockFloor = 0;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    std::vector<StaticTextPtr> m_staticTexts;
    absl::flat_hash_map<uint32_t, CreaturePtr> m_knownCreatures;
    absl::flat_hash_map<const UIWidget*, AttachedWidget> m_attachedObjectWidgetMap;
    Size m_size{0, 0};
    Light m_light;
    Position m_centralPosition;
    AwareRange m_awareRange;
    bool m_floatingEffect = true;
    bool m_minimapDeferred = false;
    bool m_cleanedRunsDeferred = false;
    bool m_cleanedRunHeld = false;
    // origin, height, first, last of the held run.
    Position m_heldRunOrigin;
    int m_heldRunHeight = 0;
    int64_t m_heldRunFirst = 0;
    int64_t m_heldRunLast = 0;
    bool m_minimapPending = false;
    Position m_pendingMinimapPosition;

    std::vector<TilePtr> m_foregroundTiles;
    std::vector<MapViewPtr> m_mapViews;
    uint32_t m_groundRevision = 1;
    int m_viewRefreshRequests = 0;
    int m_tileUpdateNotices = 0;
    bool m_shiftPressed = false;
    int m_shiftChanges = 0;
    bool m_listening = false;
};

extern Map g_map;

// Position::Hasher with its bits spread, for the searches' node tables: its
// low bits alone (the floor and three bits of y) cluster badly in an open
// addressing table.
struct PositionNodeHash
{
    size_t operator()(const Position& p) const noexcept
    {
        const uint64_t h = static_cast<uint64_t>(Position::Hasher{}(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// The direction of the step from (x1, y1) to (x2, y2); the searches share it.
inline Ksc::Direction stepDirection(int x1, int y1, int x2, int y2) { return Position::directionOf(static_cast<int64_t>(x2) - x1, static_cast<int64_t>(y1) - y2); }
