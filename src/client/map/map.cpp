/*
 * Holds the world around the player: per floor a table of tile blocks and a list of missiles, and
 * beside them the known creatures and the widgets attached to things. Adding, removing and
 * cleaning change a tile first and then tell the minimap and the map views. Tile lookups share one
 * remembered block, which must be forgotten before its table is cleared. The central position and
 * the aware range decide what is dropped as the player moves. Cleaned squares are also passed as
 * runs to the text dispatcher, where the fixed texts on them are erased. init must size the floors
 * before a tile can be stored.
 */
#include "client/map/map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/cleaned_squares.h"
#include "client/map/map_view.h"
#include "client/map/minimap.h"
#include "client/world/attachable_object.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/missile.h"
#include "client/world/static_text.h"
#include "client/world/thing.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "framework/ui/ui_widget.h"

Map g_map;

namespace {

// Lookups return references, so a miss needs an empty object that outlives the call.
const TilePtr NullTile;
const std::vector<MissilePtr> NoMissiles;

} // namespace

void Map::init()
{
    // A second init must not register the listener again, or each input event would queue the
    // shift state twice.
    if (!m_listening) {
        m_listening = true;
        // The window calls its listeners on the main thread; the shift state
        // belongs to the logic thread, so only the value crosses.
        g_window.addInputListener([](const InputEvent& event) {
            const bool shift = (event.keyboardModifiers & 4) != 0;
            g_dispatcher.addEvent([shift] { g_map.setShiftPressed(shift); });
        });
    }
    // Floors count from 0 up to and including the highest: a highest floor of 15 needs 16 entries.
    m_floors.resize(static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1);
    Tile::notePathChange();
    // Resizing may move the floors and so leave the remembered block pointer dangling.
    forgetLastBlock();
    forgetSweep();
    // Setting the range also drops what lies outside it, so this comes after the floors are sized
    // and the remembered state is gone.
    resetAwareRange();
}

void Map::requestMapViewsRefresh()
{
    for (const DrawPoolType type : {DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP}) {
        if (DrawPool* pool = g_drawPool.get(type))
            pool->repaint();
    }
    for (const MapViewPtr& view : m_mapViews)
        view->updateViewport();
    ++m_viewRefreshRequests;
}

void Map::setShiftPressed(bool pressed)
{
    // Each input event queues its shift state, changed or not; the views hear of changes only.
    if (m_shiftPressed == pressed)
        return;
    m_shiftPressed = pressed;
    ++m_shiftChanges;
    for (const MapViewPtr& view : m_mapViews)
        view->onKeyboardModifiersChange(pressed ? 4u : 0u);
}

void Map::addMapView(const MapViewPtr& view)
{
    if (view)
        m_mapViews.push_back(view);
}

void Map::removeMapView(const MapViewPtr& view)
{
    // addMapView doesn't look for duplicates, so a view added twice is listed twice and this takes
    // out its first entry only.
    const auto it = std::find(m_mapViews.begin(), m_mapViews.end(), view);
    if (it != m_mapViews.end())
        m_mapViews.erase(it);
}

void Map::setLight(const Light& light)
{
    // The views are told without the value, so it has to be stored before they are called.
    m_light = light;
    for (const MapViewPtr& view : m_mapViews)
        view->updateLight();
}

const TilePtr& Map::getTile(const Position& position) const
{
    // The floors are sized to the highest floor, so their count stands in
    // for the floor half of Position::isValid on this hot path.
    if (static_cast<uint32_t>(position.x) > 65534 || static_cast<uint32_t>(position.y) > 65534 || position.z >= m_floors.size())
        return NullTile;
    // The block the map used last, as each square of a map message is
    // read, cleaned and filled in one go.
    const uint32_t key = TileBlock::key(position);
    if (m_lastBlock && m_lastBlockKey == key && m_lastBlockFloor == position.z)
        return m_lastBlock->get(position);
    // Looks up without operator[], so reading an empty part of the map makes no block. The result
    // refers to the slot inside the block and is good only as long as that block stays in place.
    const auto& blocks = m_floors[position.z].tileBlocks;
    const auto it = blocks.find(key);
    if (it == blocks.end())
        return NullTile;
    return it->second.get(position);
}

// Finds or makes the block of a position and remembers it for the lookups that follow. The floor
// must exist: the callers check that, as m_floors is indexed here without a test.
TileBlock& Map::blockFor(const Position& position)
{
    const uint32_t key = TileBlock::key(position);
    if (m_lastBlock && m_lastBlockKey == key && m_lastBlockFloor == position.z)
        return *m_lastBlock;
    // Adding a block may move the others, but only this one is remembered.
    TileBlock& block = m_floors[position.z].tileBlocks[key];
    m_lastBlock = &block;
    m_lastBlockKey = key;
    m_lastBlockFloor = position.z;
    return block;
}

const TilePtr& Map::getOrCreateTile(const Position& position)
{
    if (!position.isValid() || position.z >= m_floors.size())
        return NullTile;
    TilePtr& tile = blockFor(position).at(position);
    // Only a new tile changes ground and paths, so finding an existing one leaves those notes
    // alone.
    if (!tile) {
        tile = Tile::create(position);
        noteGroundChange();
        Tile::notePathChange();
        noteTileMade(position);
    }
    return tile;
}

// Unlike getOrCreateTile, this puts a fresh tile in the slot even if one is there, and the old
// tile's things don't carry over.
const TilePtr& Map::createTile(const Position& position)
{
    if (!position.isValid() || position.z >= m_floors.size())
        return NullTile;
    TilePtr& tile = blockFor(position).at(position);
    tile = Tile::create(position);
    noteGroundChange();
    Tile::notePathChange();
    noteTileMade(position);
    return tile;
}

// A negative floor means all floors, and one above the highest gives an empty list. Tiles come in
// the order of the block table, not sorted by position.
std::vector<TilePtr> Map::getTiles(int floor) const
{
    std::vector<TilePtr> tiles;
    const int maxZ = g_gameConfig.getMapMaxZ();
    if (floor > maxZ)
        return tiles;
    const int first = floor < 0 ? 0 : floor;
    const int last = floor < 0 ? maxZ : floor;
    for (int z = first; z <= last && z < static_cast<int>(m_floors.size()); ++z) {
        for (const auto& [key, block] : m_floors[z].tileBlocks) {
            for (const TilePtr& tile : block.tiles()) {
                if (tile)
                    tiles.push_back(tile);
            }
        }
    }
    return tiles;
}

void Map::addThing(const ThingPtr& thing, const Position& position, int stackPos)
{
    if (!thing)
        return;
    if (thing->isItem() && !g_game.isTileThingLuaCallbackEnabled()) {
        // The quiet path moves from the pointer it gets, so it is given a copy and the caller's
        // pointer stays intact.
        addQuietItem(ThingPtr(thing), position, stackPos);
        return;
    }
    if (thing->isItem() && thing->getId() == 0)
        return;
    // Anything but a quiet item may tell scripts, which may read the
    // minimap.
    flushMinimapUpdate();
    if (thing->isMissile()) {
        if (position.z >= m_floors.size())
            return;
        // The missile list belongs to the floor, not to a tile, so missiles are handled before a
        // tile is looked up or made.
        Floor& floor = m_floors[position.z];
        const auto missile = std::static_pointer_cast<Missile>(thing);
        // A missile listed already keeps the slot of its first entry.
        const uint32_t slot = missile->getMapSlot();
        // For example, a missile listed at slot 0 and added again at index 3 keeps slot 0. The
        // flag then makes removeThing search the list, since one slot can't name both entries.
        if (slot < floor.missiles.size() && floor.missiles[slot] == missile)
            floor.missileTwice = true;
        else
            missile->setMapSlot(static_cast<uint32_t>(floor.missiles.size()));
        floor.missiles.push_back(missile);
        // The position is set before onAppear, and removeThing later reads it to find the floor.
        thing->setPosition(position);
        thing->onAppear();
        return;
    }
    const TilePtr& tile = getOrCreateTile(position);
    if (!tile)
        return;
    // Unless floating effects are on, an effect needs ground under it. The tile made for it above
    // stays on the map even when the effect is dropped.
    if (!m_floatingEffect && thing->isEffect() && !tile->getGround())
        return;
    tile->addThing(thing, static_cast<int16_t>(stackPos));
    notifyTileUpdate(position, thing, TileAdded);
}

void Map::addThing(ThingPtr&& thing, const Position& position, int stackPos)
{
    // A null thing takes the other branch, where it is ignored.
    if (thing && thing->isItem() && !g_game.isTileThingLuaCallbackEnabled())
        addQuietItem(std::move(thing), position, stackPos);
    else
        addThing(static_cast<const ThingPtr&>(thing), position, stackPos);
}

// Places a row of items on one square, item i at firstStackPos + i. Skipped items leave their
// number unused: from position 2, a row of item, null, item asks for positions 2 and 4. The loops
// empty each entry they pass, by moving it or resetting it, so the caller shouldn't expect its
// items back.
void Map::addQuietItems(ThingPtr* items, size_t count, const Position& position, int firstStackPos)
{
    // One lookup of the square for the row: placing a quiet item changes no
    // slot of the map.
    const TilePtr* tile = nullptr;
    // A row that goes on the stack's end goes on in one call; position 255
    // and those the cast below turns negative place by priority. The square
    // is made for the first item, as below.
    if (count > 0 && firstStackPos >= 0 && firstStackPos + static_cast<int64_t>(count) <= 255 && items[0] && items[0]->getId() != 0) {
        // Only one square can wait for its minimap update, so one waiting for another square goes
        // out before this position takes its place.
        if (position != m_pendingMinimapPosition)
            flushMinimapUpdate();
        tile = &getOrCreateTile(position);
        if (!*tile) {
            for (size_t i = 0; i < count; ++i)
                items[i].reset();
            return;
        }
        // Appending needs the row to start at or past the stack's end. If the tile refuses, count
        // is unchanged and the loop below places the items one by one.
        if (firstStackPos >= (*tile)->getThingCount() && (*tile)->appendQuietItems(items, count)) {
            m_tileUpdateNotices += static_cast<int>(count);
            count = 0;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        ThingPtr& item = items[i];
        if (!item || item->getId() == 0) {
            item.reset();
            continue;
        }
        // The tile is looked up at the first usable item, so a row of nothing but empty items
        // makes no tile.
        if (!tile) {
            if (position != m_pendingMinimapPosition)
                flushMinimapUpdate();
            tile = &getOrCreateTile(position);
            if (!*tile) {
                for (size_t rest = i; rest < count; ++rest)
                    items[rest].reset();
                return;
            }
        }
        (*tile)->addThing(std::move(item), static_cast<int16_t>(firstStackPos + static_cast<int>(i)));
        ++m_tileUpdateNotices;
    }
    // No item was usable and no tile was touched, so the minimap has nothing to learn.
    if (!tile)
        return;
    // Only the position is kept while updates are deferred; the tile is looked up again when the
    // update is sent.
    if (m_minimapDeferred) {
        m_minimapPending = true;
        m_pendingMinimapPosition = position;
        return;
    }
    g_minimap.updateTile(position, *tile);
}

// The item must not be null: both addThing overloads test that before they come here. The map
// views aren't told, and the minimap is updated once the item is on the tile.
void Map::addQuietItem(ThingPtr&& item, const Position& position, int stackPos)
{
    if (item->getId() == 0)
        return;
    if (position != m_pendingMinimapPosition)
        flushMinimapUpdate();
    const TilePtr& tile = getOrCreateTile(position);
    if (!tile)
        return;
    tile->addThing(std::move(item), static_cast<int16_t>(stackPos));
    // An item placed with no script listening changes nothing else of the
    // map, so the tile in hand is still the square's: the minimap gets it
    // without a second search, and the views need nothing of an addition.
    ++m_tileUpdateNotices;
    if (m_minimapDeferred) {
        m_minimapPending = true;
        m_pendingMinimapPosition = position;
        return;
    }
    g_minimap.updateTile(position, tile);
}

void Map::updatePendingMinimap()
{
    m_minimapPending = false;
    // Reads the tile as it is now, so several changes to one square while it waited cost one
    // update. If the tile is gone, the minimap gets the null tile.
    g_minimap.updateTile(m_pendingMinimapPosition, getTile(m_pendingMinimapPosition));
}

// Takes a thing off the map by its own position. Missiles come out of their floor's list and
// anything else comes off its tile; false means the thing wasn't there, and then nobody is
// notified.
bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    if (thing->isMissile()) {
        const Position position = thing->getPosition();
        if (position.z >= m_floors.size())
            return false;
        Floor& floor = m_floors[position.z];
        auto& missiles = floor.missiles;
        Missile& missile = static_cast<Missile&>(*thing);
        // Its slot, unless the list may hold it twice: then its first entry.
        size_t at = missile.getMapSlot();
        // A slot can be stale, for instance after the lists were cleared, so it counts only if
        // this very missile is found there.
        if (floor.missileTwice || at >= missiles.size() || missiles[at] != thing) {
            const auto it = std::find(missiles.begin(), missiles.end(), thing);
            if (it == missiles.end())
                return false;
            at = static_cast<size_t>(it - missiles.begin());
        }
        // With a missile listed twice the entry removed may not be the one its slot names; the
        // slot is cleared only when it is.
        if (missile.getMapSlot() == at)
            missile.setMapSlot(Missile::NoMapSlot);
        // The list keeps its order: the slot stays as a hole until the list
        // is read or half of it is holes.
        missiles[at].reset();
        ++floor.missileHoles;
        // Holes at the end are dropped at once. From A, B, C, removing B leaves one hole between A
        // and C; removing C then pops both places and brings the count back to 0.
        while (!missiles.empty() && !missiles.back()) {
            missiles.pop_back();
            --floor.missileHoles;
        }
        // An empty list can't hold a missile twice, so the quick way by slot works again.
        // Otherwise the list is squeezed once holes outnumber missiles: 3 holes in 5 entries do
        // it, 2 don't.
        if (missiles.empty())
            floor.missileTwice = false;
        else if (floor.missileHoles * 2 > missiles.size())
            compactMissiles(floor);
        return true;
    }
    // Position and tile are copies because removing tells scripts, which may move the thing or
    // empty the slot; the notice below still needs the old square.
    const Position position = thing->getPosition();
    const TilePtr tile = getTile(position);
    if (!tile || !tile->removeThing(thing))
        return false;
    notifyTileUpdate(position, thing, TileRemoved);
    return true;
}

bool Map::removeThingByPos(const Position& position, int stackPos)
{
    const TilePtr& tile = getTile(position);
    if (!tile)
        return false;
    // A null thing from the tile makes removeThing return false.
    return removeThing(tile->getThing(stackPos));
}

ThingPtr Map::getThing(const Position& position, int stackPos) const
{
    const TilePtr& tile = getTile(position);
    return tile ? tile->getThing(stackPos) : nullptr;
}

// Gives the missiles of a floor in the order they were added, without holes. The reference is to
// the live list, so later adds and removals show in it.
const std::vector<MissilePtr>& Map::getFloorMissiles(uint8_t z) const
{
    if (z >= m_floors.size())
        return NoMissiles;
    // Reading may squeeze the list although the method is const, so two readers must not do it at
    // once.
    std::lock_guard lock(m_missileReads.mutex);
    compactMissiles(m_floors[z]);
    return m_floors[z].missiles;
}

// Closes the holes in one pass and keeps the order. With A, hole, hole, D, the missile D moves
// from index 3 to 1, its slot becomes 1 and the list shrinks to 2.
void Map::compactMissiles(const Floor& floor)
{
    if (floor.missileHoles == 0)
        return;
    auto& missiles = floor.missiles;
    size_t kept = 0;
    for (size_t i = 0; i < missiles.size(); ++i) {
        if (!missiles[i])
            continue;
        // Only the entry the slot names may change it; the second entry of a missile listed twice
        // must leave the slot on the first.
        if (missiles[i]->getMapSlot() == i)
            missiles[i]->setMapSlot(static_cast<uint32_t>(kept));
        if (kept != i)
            missiles[kept] = std::move(missiles[i]);
        ++kept;
    }
    missiles.resize(kept);
    floor.missileHoles = 0;
}

// Tells the views and the minimap of a change already made. Cleaning comes with a null thing,
// which is why only the other operations require one. The views need nothing of an addition, and
// only an opaque thing's removal can uncover what they had treated as covered.
void Map::notifyTileUpdate(const Position& position, const ThingPtr& thing, int operation)
{
    if (!position.isValid())
        return;
    if (operation != TileCleaned && !thing)
        return;
    ++m_tileUpdateNotices;
    for (const MapViewPtr& view : m_mapViews) {
        if (operation == TileCleaned)
            view->onTileCleaned(position);
        else if (operation == TileRemoved && thing->isOpaque())
            view->requestCoveredCacheReset();
    }
    // Looks the square up again so the minimap sees it after the change. Things other than items
    // don't reach it from here.
    if (thing && thing->isItem())
        g_minimap.updateTile(position, getTile(position));
}

void Map::cleanTile(const Position& position)
{
    // cleanTiles of the one square, without its run arithmetic: each tile
    // of a map message cleans its own.
    if (position.z >= m_floors.size() || position.z > g_gameConfig.getMapMaxZ() || position.x < 0 || position.x > 65534 || position.y < 0
        || position.y > 65534)
        return;
    // The tile is cleaned here and now, while the texts on the square go later, on their own
    // dispatcher.
    cleanSquare(position);
    postCleanedRun(position, 1, 0, 0);
}

// Cleans count squares from index first in a block of height rows, counted down each column in
// turn. Squares outside the map are left out, and blocks that don't exist are passed over, so a
// large empty area costs one lookup per block.
void Map::cleanTiles(const Position& origin, int height, int first, int count)
{
    if (height <= 0 || first < 0 || count <= 0 || origin.z >= m_floors.size() || origin.z > g_gameConfig.getMapMaxZ())
        return;
    if (count == 1 && first == 0) {
        // One square, as each tile of a map message cleans its own.
        if (origin.x < 0 || origin.x > 65534 || origin.y < 0 || origin.y > 65534)
            return;
        cleanSquare(origin);
        postCleanedRun(origin, height, 0, 0);
        return;
    }
    // With height 14, first 10 and count 20, last is 29: column 0 gives rows 10 to 13, column 1
    // all 14 rows and column 2 rows 0 and 1, which makes 4 + 14 + 2 = 20 squares.
    const int64_t last = static_cast<int64_t>(first) + count - 1;
    const int64_t firstColumn = first / height;
    const int64_t lastColumn = last / height;
    // The run's squares of column c: rows top(c) .. bottom(c).
    const auto top = [&](int64_t column) -> int64_t { return column == firstColumn ? first % height : 0; };
    const auto bottom = [&](int64_t column) -> int64_t { return column == lastColumn ? last % height : height - 1; };
    // Squares off the map are no squares: x and y in 0 .. 65534.
    const int64_t x0 = std::max<int64_t>(0, origin.x + firstColumn);
    const int64_t x1 = std::min<int64_t>(65534, origin.x + lastColumn);
    // A run inside one column has exact row limits. A longer one takes the full height here, and
    // each column is cut to its own rows in the loop.
    const int64_t y0 = std::max<int64_t>(0, origin.y + (firstColumn == lastColumn ? top(firstColumn) : 0));
    const int64_t y1 = std::min<int64_t>(65534, origin.y + (firstColumn == lastColumn ? bottom(firstColumn) : height - 1));
    if (x0 > x1 || y0 > y1)
        return;

    auto& blocks = m_floors[origin.z].tileBlocks;
    constexpr int64_t Edge = TileBlock::Size;
    // Starts at the first column of the block that holds x0 and goes block by block, so the
    // squares of one block come together and use the remembered one.
    for (int64_t bx = x0 - x0 % Edge; bx <= x1; bx += Edge) {
        for (int64_t by = y0 - y0 % Edge; by <= y1; by += Edge) {
            const Position corner(static_cast<int32_t>(bx), static_cast<int32_t>(by), origin.z);
            // Asked afresh for each block, since cleaning may tell scripts and they may change the
            // table.
            if (!blocks.contains(TileBlock::key(corner)))
                continue;
            for (int64_t x = std::max(bx, x0); x <= std::min(bx + Edge - 1, x1); ++x) {
                const int64_t column = x - origin.x;
                const int64_t rowFrom = std::max(std::max(by, y0), origin.y + top(column));
                const int64_t rowTo = std::min(std::min(by + Edge - 1, y1), origin.y + bottom(column));
                for (int64_t y = rowFrom; y <= rowTo; ++y)
                    cleanSquare(Position(static_cast<int32_t>(x), static_cast<int32_t>(y), origin.z));
            }
        }
    }
    // The run goes out uncut and even if no block was found: texts are kept apart from tiles and
    // are matched by position alone.
    postCleanedRun(origin, height, first, last);
}

// Hands a run to the text dispatcher's batch, or holds it back while runs are deferred so that
// neighbours can join without taking the list's lock.
void Map::postCleanedRun(const Position& origin, int height, int64_t first, int64_t last)
{
    if (m_cleanedRunsDeferred) {
        // A square just below the held run of one whole column lengthens
        // it, as the list itself would join them.
        if (m_cleanedRunHeld && height == 1 && first == 0 && last == 0 && m_heldRunFirst == 0 && m_heldRunLast == m_heldRunHeight - 1
            && m_heldRunOrigin.x == origin.x && m_heldRunOrigin.z == origin.z
            && static_cast<int64_t>(m_heldRunOrigin.y) + m_heldRunHeight == origin.y) {
            // Squares at y 10, 11 and 12 of one column, cleaned in that order, end as a single
            // held run of height 3 with indices 0 to 2.
            ++m_heldRunHeight;
            ++m_heldRunLast;
            return;
        }
        // Only one run can be held, so one that can't be lengthened goes out before the new one
        // replaces it.
        flushCleanedRun();
        m_cleanedRunHeld = true;
        m_heldRunOrigin = origin;
        m_heldRunHeight = height;
        m_heldRunFirst = first;
        m_heldRunLast = last;
        return;
    }
    // Only the run that opens a batch posts a task. take runs inside that task, so runs added
    // before it starts are covered too.
    if (const auto batch = mapCleanedSquares().add({origin, height, first, last})) {
        g_textDispatcher.addEvent([this, batch] { eraseFixedTextsOn(m_staticTexts, mapCleanedSquares().take(batch)); });
    }
}

void Map::postHeldCleanedRun()
{
    m_cleanedRunHeld = false;
    // Deferral is switched off for this call, since postCleanedRun would otherwise hold the same
    // run again. The setting is put back afterwards, so the next run can be held.
    const bool deferred = m_cleanedRunsDeferred;
    m_cleanedRunsDeferred = false;
    postCleanedRun(m_heldRunOrigin, m_heldRunHeight, m_heldRunFirst, m_heldRunLast);
    m_cleanedRunsDeferred = deferred;
}

// Empties one square and takes its tile out if nothing worth keeping is left. The floor must
// exist, which both callers check. Tiles that clean quietly take a short way; the others may run
// scripts in the middle, so the square is looked up again afterwards.
void Map::cleanSquare(const Position& position)
{
    // The remembered block, else an existing one found and remembered.
    const uint32_t key = TileBlock::key(position);
    const auto remembered = [&] { return m_lastBlock && m_lastBlockKey == key && m_lastBlockFloor == position.z; };
    const auto existingBlock = [&]() -> TileBlock* {
        if (remembered())
            return m_lastBlock;
        auto& blocks = m_floors[position.z].tileBlocks;
        const auto it = blocks.find(key);
        // Cleaning a square in a missing block does nothing, so no block is made for it.
        if (it == blocks.end())
            return nullptr;
        m_lastBlock = &it->second;
        m_lastBlockKey = key;
        m_lastBlockFloor = position.z;
        return m_lastBlock;
    };
    // Most squares are in the block of the one before: no call for that.
    TileBlock* block = remembered() ? m_lastBlock : existingBlock();
    if (!block)
        return;
    TilePtr& slot = block->at(position);
    if (!slot) {
        // A square without a tile may still be on the minimap, so the minimap is told it is empty.
        g_minimap.updateTile(position, nullptr);
        return;
    }
    if (slot->cleansQuietly()) {
        // Nothing is told, so the slot still holds the tile afterwards.
        slot->clean();
        // A full map message cleans a square and fills it again at once:
        // the next square made takes this tile with its owner.
        if (slot->isDisposable() && !TilePool::keepOwner(slot))
            slot.reset();
        Tile::notePathChange();
        notifyTileUpdate(position, nullptr, TileCleaned);
        return;
    }
    // The copy keeps the tile alive if a script empties the slot, and lets the code below tell
    // whether the slot still holds the same one.
    const TilePtr tile = slot;
    tile->clean();
    // Cleaning tells scripts, which may have changed the map.
    block = existingBlock();
    // The earlier block pointer and slot reference may be stale by now, so both are found again.
    // If a script put another tile on the square, that tile stays.
    if (block) {
        TilePtr& now = block->at(position);
        if (now == tile && tile->isDisposable())
            now.reset();
        Tile::notePathChange();
    }
    notifyTileUpdate(position, nullptr, TileCleaned);
}

void Map::addCreature(const CreaturePtr& creature)
{
    // A creature with an id already known replaces the earlier one.
    if (creature)
        m_knownCreatures[creature->getId()] = creature;
}

CreaturePtr Map::getCreatureById(uint32_t id) const
{
    const auto it = m_knownCreatures.find(id);
    return it == m_knownCreatures.end() ? nullptr : it->second;
}

void Map::removeCreatureById(uint32_t id)
{
    if (id != 0)
        m_knownCreatures.erase(id);
}

// Drops creatures, fixed texts and tiles that are out of range of the central position. Creatures
// leave their tiles but stay in the list of known ones, so getCreatureById still finds them.
void Map::removeUnawareThings()
{
    // Removing tells scripts, which may add or remove known creatures: the
    // list is taken first.
    std::vector<CreaturePtr> unaware;
    for (const auto& [id, creature] : m_knownCreatures) {
        if (!isAwareOfPosition(creature->getPosition()))
            unaware.push_back(creature);
    }
    for (const CreaturePtr& creature : unaware)
        removeThing(creature);
    // The text list is worked on by the text dispatcher, as in postCleanedRun. Texts with a
    // speaker's mode are left alone wherever they are.
    g_textDispatcher.addEvent([this] {
        std::erase_if(m_staticTexts, [&](const StaticTextPtr& text) { return text->getMessageMode() == Ksc::MessageNone && !isAwareOfPosition(text->getPosition()); });
    });

    if (g_game.getFeature(Ksc::GameKeepUnawareTiles))
        return;
    removeUnawareTiles(getTileRange());
}

AwareRange Map::getTileRange() const
{
    AwareRange range = m_awareRange;
    if (g_game.getFeature(Ksc::GameWideTileRange)) {
        // Four times each extent, held at the widest an extent can be: cut
        // to 8 bits, a server's width of 130 would make the range 0 and
        // drop every tile.
        const auto widen = [](uint8_t extent) { return static_cast<uint8_t>(std::min(extent * 4, 255)); };
        // An extent of 8 becomes 32, while 64 would become 256 and is held at 255.
        range.left = widen(range.left);
        range.top = widen(range.top);
        range.right = widen(range.right);
        range.bottom = widen(range.bottom);
    }
    return range;
}

void Map::checkForcedPlayerPosition()
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player)
        return;
    // The player's last prewalked position is already the central one, so there is nothing to
    // correct.
    if (player->getLastPrewalkingPosition() == m_centralPosition)
        return;
    // The tile the player stands on, not the one of its last queued step.
    if (const TilePtr& tile = getTile(player->Thing::getPosition())) {
        const auto& things = tile->getThings();
        if (std::find(things.begin(), things.end(), std::static_pointer_cast<Thing>(player)) != things.end())
            return;
    }
    // The player leaves the old place before the position changes and appears only once the new
    // one is set.
    if (!player->isRemoved())
        player->onDisappear();
    player->setPosition(m_centralPosition);
    player->onAppear();
    g_logger.debug("Forced player position update");
}

// Empties the map: creatures, attached widgets, missiles, texts and also the tile blocks. Views
// stop following first, so none holds on to a creature that is about to go.
void Map::cleanDynamicThings()
{
    for (const MapViewPtr& view : m_mapViews) {
        if (view->getFollowingCreature())
            view->followCreature(nullptr);
    }
    for (const auto& [id, creature] : m_knownCreatures) {
        creature->setWidgetInformation(nullptr);
        removeThing(creature);
    }
    m_knownCreatures.clear();

    // Destroying a widget may run callbacks that change the table, so the widgets are copied out
    // first. One of them may also destroy another, hence the test before each call.
    std::vector<UIWidgetPtr> widgets;
    widgets.reserve(m_attachedObjectWidgetMap.size());
    for (const auto& [key, entry] : m_attachedObjectWidgetMap)
        widgets.push_back(entry.widget);
    for (const UIWidgetPtr& widget : widgets) {
        if (!widget->isDestroyed())
            widget->destroy();
    }
    m_attachedObjectWidgetMap.clear();

    // The remembered block lies inside the tables cleared below, so the pointer has to go first.
    forgetLastBlock();
    for (Floor& floor : m_floors) {
        floor.missiles.clear();
        // The hole count and the flag describe the list just cleared and must be reset with it, or
        // the next removal would count from wrong numbers.
        floor.missileHoles = 0;
        floor.missileTwice = false;
        floor.tileBlocks.clear();
    }
    forgetSweep();
    noteGroundChange();
    Tile::notePathChange();
    m_foregroundTiles.clear();
    cleanTexts();
    g_lua.collectGarbage();
}

void Map::clean()
{
    cleanDynamicThings();
    // The blocks were cleared once already; this second pass drops tiles made since, and the block
    // remembered for them has to be forgotten first.
    forgetLastBlock();
    for (Floor& floor : m_floors)
        floor.tileBlocks.clear();
    Tile::notePathChange();
}

void Map::setCentralPosition(const Position& position)
{
    if (position == m_centralPosition)
        return;
    // Set before anything is removed, because awareness is measured from this position.
    m_centralPosition = position;
    removeUnawareThings();
    // The event reads the central position when it runs, so after several moves in a row it checks
    // against the latest one.
    g_dispatcher.addEvent([this] { checkForcedPlayerPosition(); });
    for (const MapViewPtr& view : m_mapViews)
        view->requestVisibleTilesUpdate();
}

void Map::setAwareRange(const AwareRange& range)
{
    m_awareRange = range;
    removeUnawareThings();
}

// The right and bottom extents are one larger than the left and top: a viewport of 8 by 6 gives 8,
// 6, 9 and 7, an area of 18 by 14 squares with the centre's own row and column.
void Map::resetAwareRange()
{
    const auto& viewport = g_gameConfig.getMapViewport();
    AwareRange range;
    range.left = static_cast<uint8_t>(viewport.width);
    range.top = static_cast<uint8_t>(viewport.height);
    range.right = static_cast<uint8_t>(viewport.width + 1);
    range.bottom = static_cast<uint8_t>(viewport.height + 1);
    setAwareRange(range);
}

// With a sea floor of 7 and an underground range of 2, centre floor 7 starts at floor 0 and centre
// floor 8 starts at 6.
uint8_t Map::getFirstAwareFloor() const
{
    const int c = m_centralPosition.z;
    if (c > g_gameConfig.getMapSeaFloor())
        return static_cast<uint8_t>(c - g_gameConfig.getMapAwareUndergroundFloorRange());
    return 0;
}

uint8_t Map::getLastAwareFloor() const
{
    const int c = m_centralPosition.z;
    // The range stops at the deepest floor: with a range of 2 and a highest floor of 15, centre
    // floor 14 ends at 15, not 16.
    if (c > g_gameConfig.getMapSeaFloor())
        return static_cast<uint8_t>(std::min<int>(c + g_gameConfig.getMapAwareUndergroundFloorRange(), g_gameConfig.getMapMaxZ()));
    return g_gameConfig.getMapSeaFloor();
}

// Tells whether a position falls in the range once it is carried, floor by floor, to the central
// floor.
bool Map::isAwareOfPosition(const Position& position, const AwareRange& range) const
{
    // The floor limits belong to the current range. Another range, such as the widened one of
    // getTileRange, is tested by its sideways extents alone.
    if (range == m_awareRange && (position.z < getFirstAwareFloor() || position.z > getLastAwareFloor()))
        return false;
    Position projected = position;
    // Each step brings the position one floor nearer, so the loop ends at the central floor. The
    // tests at 65535 and 0 come before the step, which would otherwise leave the coordinates'
    // range.
    while (projected.z != m_centralPosition.z) {
        if (projected.z > m_centralPosition.z) {
            if (projected.x == 65535 || projected.y == 65535 || !projected.coveredUp())
                return false;
        } else {
            if (projected.x == 0 || projected.y == 0 || !projected.coveredDown())
                return false;
        }
    }
    // The extents go in as left, right, top, bottom, which is not the order AwareRange is filled
    // in elsewhere here.
    return m_centralPosition.isInRange(projected, range.left, range.right, range.top, range.bottom);
}

uint8_t Map::getMinimapColor(const Position& position) const
{
    // A tile on the map decides; the minimap's stored colour serves for squares that have none.
    if (const TilePtr& tile = getTile(position))
        return tile->getMinimapColorByte();
    return g_minimap.getTile(position).color;
}

void Map::addForegroundTile(const TilePtr& tile)
{
    // A tile is listed once, so a single removeForegroundTile is enough to take it out.
    if (tile && std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile) == m_foregroundTiles.end())
        m_foregroundTiles.push_back(tile);
}

void Map::removeForegroundTile(const TilePtr& tile)
{
    const auto it = std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile);
    if (it != m_foregroundTiles.end())
        m_foregroundTiles.erase(it);
}

void Map::addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
{
    // A widget already in the table keeps its first owner. The key is a plain pointer, which stays
    // valid because the entry holds the widget as well.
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
    // Erases by key, not by the iterator, since a callback may have removed the entry already;
    // erasing a missing key does nothing.
    m_attachedObjectWidgetMap.erase(entry.widget.get());
    return true;
}

// Moves each shown widget to its owner's place on the screen: squares become map pixels, these are
// stretched to the view's rectangle, and margins and display density come last.
void Map::updateAttachedWidgets(const MapViewPtr& view)
{
    if (!view || m_attachedObjectWidgetMap.empty())
        return;
    const MapPosInfo& info = view->getPosInfo();
    const Position& c = info.camera;
    const Point& v = view->getVirtualCenterOffset();
    const int tileSize = view->getTileSize();
    const float s = view->getScaleFactor();
    const float density = g_window.getDisplayDensity();
    // The formula comes to value / density: 300 at density 2 is 300 - 0.5 * 300 = 150.
    const auto undense = [density](int value) {
        return density == 1.0f ? value : static_cast<int>(static_cast<float>(value) - (1.0f - 1.0f / density) * static_cast<float>(value));
    };
    const auto nearest = [](float value) { return static_cast<int>(std::lround(value)); };
    bool moved = false;
    for (const auto& [key, entry] : m_attachedObjectWidgetMap) {
        const UIWidgetPtr& widget = entry.widget;
        if (widget->isDestroyed() || widget->hasState(Fw::HiddenState) || !entry.owner)
            continue;
        Position pos;
        if (entry.owner->isTile())
            pos = std::static_pointer_cast<Tile>(entry.owner)->getPosition();
        else
            pos = std::static_pointer_cast<Thing>(entry.owner)->getPosition();
        if (pos.isUnset())
            continue;
        // With the camera at x 100 on floor 7, a centre offset of 9, 32 pixel tiles and no source
        // origin, x 105 gives (5 + 9) * 32 = 448. On floor 6 it gives 13 * 32 = 416, as each floor
        // higher draws one tile further left and up.
        int x = (pos.x - c.x + v.x - (c.z - pos.z)) * tileSize - info.srcOrigin.x;
        int y = (pos.y - c.y + v.y - (c.z - pos.z)) * tileSize - info.srcOrigin.y;
        if (!entry.owner->isTile()) {
            // Creatures are drawn off their square's corner by walking, jumping and elevation, so
            // their widgets follow. Other things keep the corner.
            if (const auto creature = std::dynamic_pointer_cast<Creature>(entry.owner)) {
                const bool plain = g_game.getFeature(Ksc::GameSignedDisplacement);
                const int dx = plain ? 0 : creature->getDisplacementX();
                const int dy = plain ? 0 : creature->getDisplacementY();
                const Point& walk = creature->getWalkOffset();
                const PointF& jump = creature->getJumpOffset();
                const int elevation = creature->getDrawElevation();
                x += static_cast<int>(static_cast<float>(walk.x - elevation - dx + 16) * s) - nearest(jump.x * s);
                y += static_cast<int>(static_cast<float>(walk.y - elevation - dy - 2) * s) - nearest(jump.y * s);
            }
        }
        // The margins are added after the stretch, so they don't grow with the view. A right
        // margin pushes the widget left.
        const int wx = undense(static_cast<int>(static_cast<float>(x) * info.horizontalStretchFactor) + info.rect.left() + widget->getMarginLeft() - widget->getMarginRight());
        const int wy = undense(static_cast<int>(static_cast<float>(y) * info.verticalStretchFactor) + info.rect.top() + widget->getMarginTop() - widget->getMarginBottom());
        const Rect& current = widget->getRect();
        // A widget already in place is left alone, so a still view sets no rectangle and asks for
        // no repaint.
        if (current.topLeft() == Point(wx, wy))
            continue;
        widget->disableUpdateTemporarily();
        widget->setRect(Rect(Point(wx, wy), current.size()));
        moved = true;
    }
    if (moved) {
        // The interface pool is recorded on another thread: only ask.
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND))
            pool->requestRepaint();
    }
}
