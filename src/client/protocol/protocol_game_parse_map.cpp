// The map messages: tiles with their run-length skip counts, blocks of one
// floor and of every floor in view, the full map, steps, floor changes and
// single tiles.
#include <algorithm>
#include <array>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/world/aware_range.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"
// After the conversions it instantiates.
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_callouts.h"

using parse::has;

namespace {

constexpr int EntriesPerTile = 256;
constexpr uint16_t TileEndMarker = 0xFF00;

// The described rectangle; sums of 256 wrap to 0 as the wire's bytes do.
uint8_t viewWidth() { return static_cast<uint8_t>(g_map.getAwareRange().left + g_map.getAwareRange().right + 1); }
uint8_t viewHeight() { return static_cast<uint8_t>(g_map.getAwareRange().top + g_map.getAwareRange().bottom + 1); }

bool isCreatureEntry(uint16_t id) { return id == 97 || id == 98 || id == 99; }

struct MinimapBatch
{
    MinimapBatch() { g_map.deferMinimapUpdates(true); }
    ~MinimapBatch() { g_map.deferMinimapUpdates(false); }
    MinimapBatch(const MinimapBatch&) = delete;
    MinimapBatch& operator=(const MinimapBatch&) = delete;
};

// The squares a floor block cleans reach the text task's list a column at
// a time.
struct CleanedRunBatch
{
    CleanedRunBatch() : previous(g_map.deferCleanedRuns(true)) {}
    ~CleanedRunBatch() { g_map.deferCleanedRuns(previous); }
    CleanedRunBatch(const CleanedRunBatch&) = delete;
    CleanedRunBatch& operator=(const CleanedRunBatch&) = delete;
    const bool previous;
};

void fireTeleport(const LocalPlayerPtr& player, const Position& position, const Position& oldPosition)
{
    g_lua.callGlobalField("g_game", "onTeleport", player, position, oldPosition);
}

} // namespace

ThingPtr ProtocolGame::getThing(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    if (id == 0)
        throw stdext::exception("ProtocolGame::getThing: invalid thing id");
    if (isCreatureEntry(id))
        return getCreature(msg, id);
    return getItem(msg, id);
}

int ProtocolGame::setTileDescription(const InputMessagePtr& msg, const Position& position, bool place)
{
    g_map.cleanTile(position);
    // The square's items update the minimap once, when it is read or a bad
    // entry ends it.
    const MinimapBatch batch;
    // While no script listens to tiles, reading an item calls nothing out:
    // a row of them is read ahead and put on the square in one go, in
    // order, before anything else happens (a creature, the end, an error).
    std::array<ThingPtr, 4> items;
    size_t held = 0;
    int first = 0;
    const auto placeHeld = [&] {
        if (held > 0)
            g_map.addQuietItems(items.data(), held, position, first);
        held = 0;
    };
    const int thingLimit = g_gameConfig.getTileMaxThings();
    try {
        for (int stackPos = 0; stackPos < EntriesPerTile; ++stackPos) {
            const uint16_t next = msg->peekU16();
            if (next >= TileEndMarker) {
                placeHeld();
                return msg->getU16() & 0xFF;
            }
            if (stackPos == 0 && has(Ksc::GameEnvironmentEffect)) {
                // The environment effect takes the first place.
                msg->getU16();
                continue;
            }
            if (stackPos > thingLimit)
                g_logger.traceError("ProtocolGame::setTileDescription: too many things, pos={}, stackpos={}", position.toString(), stackPos);
            if (!place) {
                getThing(msg);
                continue;
            }
            if (!isCreatureEntry(next) && next != 0 && !g_game.isTileThingLuaCallbackEnabled()) {
                if (held == 0)
                    first = stackPos;
                items[held++] = getItem(msg, msg->getU16());
                if (held == items.size())
                    placeHeld();
                continue;
            }
            placeHeld();
            // Reading a creature may tell scripts, which may read the minimap.
            if (isCreatureEntry(next))
                g_map.flushMinimapUpdate();
            ThingPtr thing = getThing(msg);
            if (thing && thing->isLocalPlayer())
                std::static_pointer_cast<LocalPlayer>(thing)->clearPreWalkPositions();
            g_map.addThing(std::move(thing), position, stackPos);
        }
    } catch (...) {
        // What was read before the bad entry stands on the square.
        placeHeld();
        throw;
    }
    placeHeld();
    return 0;
}

int ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int32_t x, int32_t y, uint8_t z, int32_t width, int32_t height,
    int32_t offset, int32_t skip)
{
    // Squares column by column; the skipped ones go as one run, however
    // many columns it spans: a two-byte marker may skip 255 of them.
    const Position origin(x + offset, y + offset, z);
    const int32_t squares = std::max(width, 0) * std::max(height, 0);
    const CleanedRunBatch runs;
    // The square's column and row follow i without a division per square.
    int32_t column = 0;
    int32_t row = 0;
    for (int32_t i = 0; i < squares;) {
        if (skip > 0) {
            const int32_t run = std::min(skip, squares - i);
            g_map.cleanTiles(origin, height, i, run);
            skip -= run;
            i += run;
            column = i / height;
            row = i % height;
        } else {
            skip = setTileDescription(msg, Position(origin.x + column, origin.y + row, z));
            ++i;
            if (++row == height) {
                row = 0;
                ++column;
            }
        }
    }
    return skip;
}

void ProtocolGame::setMapDescription(const InputMessagePtr& msg, int32_t x, int32_t y, uint8_t z, int32_t width, int32_t height)
{
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    int skip = 0;
    if (z > seaFloor) {
        const int last = std::min(z + range, static_cast<int>(g_gameConfig.getMapMaxZ()));
        for (int nz = z - range; nz <= last; ++nz)
            skip = setFloorDescription(msg, x, y, static_cast<uint8_t>(nz), width, height, z - nz, skip);
    } else {
        for (int nz = seaFloor; nz >= 0; --nz)
            skip = setFloorDescription(msg, x, y, static_cast<uint8_t>(nz), width, height, z - nz, skip);
    }
    g_game.markWalkAnswered();
}

void ProtocolGame::beginMapDescription(const Position& position)
{
    const LocalPlayerPtr player = localPlayer();
    if (!m_mapKnown && player)
        player->setPosition(position);
    g_map.setCentralPosition(position);
}

void ProtocolGame::endMapDescription(const Position& position, const Position& oldPosition)
{
    if (!m_mapKnown) {
        m_mapKnown = true;
        g_dispatcher.addEvent([] { g_lua.callGlobalField("g_game", "onMapKnown"); });
    }
    g_dispatcher.addEvent([] { g_lua.callGlobalField("g_game", "onMapDescription"); });
    fireTeleport(localPlayer(), position, oldPosition);
}

void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const LocalPlayerPtr player = localPlayer();
    const Position oldPosition = player ? player->getPosition() : Position();
    beginMapDescription(position);
    const AwareRange& range = g_map.getAwareRange();
    setMapDescription(msg, position.x - range.left, position.y - range.top, position.z, viewWidth(), viewHeight());
    endMapDescription(position, oldPosition);
}

namespace {

// Where a step's start comes from: the message with the feature, else
// the map's centre.
Position stepStart(const InputMessagePtr& msg) { return has(Ksc::GameMapMovePosition) ? ProtocolGame::getPosition(msg) : g_map.getCentralPosition(); }

} // namespace

void ProtocolGame::parseMapMoveNorth(const InputMessagePtr& msg)
{
    Position position = stepStart(msg);
    position.y--;
    const AwareRange& range = g_map.getAwareRange();
    setMapDescription(msg, position.x - range.left, position.y - range.top, position.z, viewWidth(), 1);
    g_map.setCentralPosition(position);
}

void ProtocolGame::parseMapMoveEast(const InputMessagePtr& msg)
{
    Position position = stepStart(msg);
    position.x++;
    const AwareRange& range = g_map.getAwareRange();
    setMapDescription(msg, position.x + range.right, position.y - range.top, position.z, 1, viewHeight());
    g_map.setCentralPosition(position);
}

void ProtocolGame::parseMapMoveSouth(const InputMessagePtr& msg)
{
    Position position = stepStart(msg);
    position.y++;
    const AwareRange& range = g_map.getAwareRange();
    setMapDescription(msg, position.x - range.left, position.y + range.bottom, position.z, viewWidth(), 1);
    g_map.setCentralPosition(position);
}

void ProtocolGame::parseMapMoveWest(const InputMessagePtr& msg)
{
    Position position = stepStart(msg);
    position.x--;
    const AwareRange& range = g_map.getAwareRange();
    setMapDescription(msg, position.x - range.left, position.y - range.top, position.z, 1, viewHeight());
    g_map.setCentralPosition(position);
}

void ProtocolGame::parseFloorDescription(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint8_t floor = msg->getU8();
    const bool playerFloor = floor == position.z;
    const LocalPlayerPtr player = localPlayer();
    const Position oldPosition = player ? player->getPosition() : Position();
    // The player's floor moves the view and tells the scripts before the
    // block is read: a block cut short still leaves them told.
    if (playerFloor) {
        beginMapDescription(position);
        endMapDescription(position, oldPosition);
    }
    const AwareRange& range = g_map.getAwareRange();
    setFloorDescription(msg, position.x - range.left, position.y - range.top, floor, viewWidth(), viewHeight(), position.z - floor, 0);
    g_game.markWalkAnswered();
}

void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg)
{
    Position position = stepStart(msg);
    const uint8_t z = static_cast<uint8_t>(position.z - 1);
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const AwareRange& aware = g_map.getAwareRange();
    const int32_t x = position.x - aware.left;
    const int32_t y = position.y - aware.top;
    if (z == seaFloor) {
        int skip = 0;
        for (int nz = seaFloor - range; nz >= 0; --nz)
            skip = setFloorDescription(msg, x, y, static_cast<uint8_t>(nz), viewWidth(), viewHeight(), 8 - nz, skip);
    } else if (z > seaFloor) {
        setFloorDescription(msg, x, y, static_cast<uint8_t>(z - range), viewWidth(), viewHeight(), 3, 0);
    }
    const Position centre(position.x + 1, position.y + 1, z);
    g_map.setCentralPosition(centre);
    fireTeleport(localPlayer(), centre, Position(position.x, position.y, z));
}

void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg)
{
    Position position = stepStart(msg);
    const uint8_t z = static_cast<uint8_t>(position.z + 1);
    const int underground = g_gameConfig.getMapUndergroundFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int maxZ = g_gameConfig.getMapMaxZ();
    const AwareRange& aware = g_map.getAwareRange();
    const int32_t x = position.x - aware.left;
    const int32_t y = position.y - aware.top;
    if (z == underground) {
        int skip = 0;
        for (int nz = z; nz <= z + range; ++nz)
            skip = setFloorDescription(msg, x, y, static_cast<uint8_t>(nz), viewWidth(), viewHeight(), z - 1 - nz, skip);
    } else if (z > underground && z < maxZ - 1) {
        setFloorDescription(msg, x, y, static_cast<uint8_t>(z + range), viewWidth(), viewHeight(), -3, 0);
    }
    const Position centre(position.x - 1, position.y - 1, z);
    g_map.setCentralPosition(centre);
    fireTeleport(localPlayer(), centre, Position(position.x, position.y, z));
}

namespace {

// A square outside the range whose tiles the map keeps, and with no tile
// of its own, would get a tile block that the next step lets go: a server
// naming far squares one after another would fill memory with them.
bool landsOnMap(const Position& position) { return g_map.isAwareOfPosition(position, g_map.getTileRange()) || g_map.getTile(position); }

} // namespace

void ProtocolGame::parseUpdateTile(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    setTileDescription(msg, position, landsOnMap(position));
}

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const int stackPos = has(Ksc::GameTileAddThingStackPos) ? msg->getU8() : -1;
    ThingPtr thing = getThing(msg);
    if (landsOnMap(position))
        g_map.addThing(std::move(thing), position, stackPos);
}

void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    const ThingPtr newThing = getThing(msg);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: no thing");
        return;
    }
    const Position position = thing->getPosition();
    const int stackPos = thing->getStackPos();
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: unable to remove thing");
        return;
    }
    g_map.addThing(newThing, position, stackPos);
}
