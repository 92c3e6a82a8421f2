// Map descriptions: the floors in view and their diagonal offsets, skip
// counts across tiles and floors, steps, floor changes and single tiles.
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "server_message_helpers.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace fixture;

constexpr int Width = 18;
constexpr int Height = 14;

// Empty tiles in runs of at most 256 (a marker ends its own tile too).
void emptyTiles(Wire& wire, int count)
{
    while (count > 0) {
        const int run = std::min(count, 256);
        wire.u16(static_cast<uint16_t>(0xFF00 | (run - 1)));
        count -= run;
    }
}

// One floor block of `tiles` tiles with a plain item on tile `index`.
void blockWithItemAt(Wire& wire, int index, int tiles = Width * Height)
{
    emptyTiles(wire, index);
    wire.u16(Plain);
    const int rest = tiles - index - 1;
    const int carried = std::min(rest, 255);
    wire.u16(static_cast<uint16_t>(0xFF00 | carried));
    emptyTiles(wire, rest - carried);
}

class MapMessageTest : public ServerMessageTest
{
protected:
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        useVersion(1100, {35});
        g_map.setAwareRange({8, 6, 9, 7});
        g_gameConfig.setMapSeaFloor(7);
        g_gameConfig.setMapUndergroundFloor(8);
        g_gameConfig.setMapAwareUndergroundFloorRange(2);
        g_gameConfig.setMapMaxZ(15);
    }

    static bool hasItem(int x, int y, int z)
    {
        const TilePtr& tile = g_map.getTile(Position(x, y, static_cast<uint8_t>(z)));
        if (!tile)
            return false;
        for (const ThingPtr& thing : tile->getThings()) {
            if (thing->isItem() && thing->getId() == Plain)
                return true;
        }
        return false;
    }

    // A full map whose floors each hold one item on their first tile.
    static Wire fullMap(int z, int floors)
    {
        Wire wire = Wire(100).pos(100, 100, static_cast<uint8_t>(z));
        for (int i = 0; i < floors; ++i)
            blockWithItemAt(wire, 0);
        return wire;
    }
};

TEST_F(MapMessageTest, FullMapsReadTheFloorsInViewWithTheirOffsets)
{
    struct Row
    {
        int z;
        std::vector<int> floors; // in wire order
    };
    const std::vector<Row> rows = {{7, {7, 6, 5, 4, 3, 2, 1, 0}}, {8, {6, 7, 8, 9, 10}}, {14, {12, 13, 14, 15}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.z);
        g_map.clean();
        EXPECT_TRUE(parsesExactly(fullMap(row.z, static_cast<int>(row.floors.size())))) << lastProblem();
        for (const int floor : row.floors) {
            const int shift = row.z - floor;
            EXPECT_TRUE(hasItem(100 - 8 + shift, 100 - 6 + shift, floor)) << "floor " << floor;
            EXPECT_FALSE(hasItem(100 - 8 + shift, 100 - 5 + shift, floor)) << "floor " << floor;
        }
    }
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 14));
}

TEST_F(MapMessageTest, SkipCountsCarryAcrossTilesAndFloors)
{
    // Floor 7: an item, then a skip of 255 of which 4 fall on floor 6; the
    // fifth tile of floor 6 (x 93, y 99) then holds the next item.
    Wire wire = Wire(100).pos(100, 100, 7).u16(Plain).u16(0xFFFF);
    blockWithItemAt(wire, 0, Width * Height - 4);
    for (int i = 0; i < 6; ++i)
        emptyTiles(wire, Width * Height);
    EXPECT_TRUE(parsesExactly(wire)) << lastProblem();
    EXPECT_TRUE(hasItem(92, 94, 7));
    EXPECT_TRUE(hasItem(93, 99, 6));
    EXPECT_FALSE(hasItem(93, 95, 6));

    // A marker 0xFF03 empties its tile and the next three.
    Wire step = Wire(101).u16(0xFF03).u16(Plain).u16(0xFF00 | (8 * Width - 5));
    EXPECT_TRUE(parsesExactly(step)) << lastProblem();
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 99, 7));
    EXPECT_TRUE(hasItem(92 + 4, 93, 7)) << "the fifth tile of the new row";
}

// Squares go column by column, each column top to bottom, whatever the
// skips before them: every square of floor 7 but those skipped holds a
// stack whose count is its index.
TEST_F(MapMessageTest, EverySquareIsReadWhereItLies)
{
    const auto skipped = [](int square) { return square % 7 == 3 || square % 7 == 4 || square % 29 == 13; };
    Wire wire = Wire(100).pos(100, 100, 7);
    const int squares = Width * Height;
    for (int square = 0; square < squares;) {
        wire.u16(Stack).u8(static_cast<uint8_t>(square % 250 + 1));
        int run = 0;
        while (square + 1 + run < squares && skipped(square + 1 + run))
            ++run;
        wire.u16(static_cast<uint16_t>(0xFF00 | run));
        square += 1 + run;
    }
    for (int floor = 1; floor < 8; ++floor)
        emptyTiles(wire, squares);
    ASSERT_TRUE(parsesExactly(wire)) << lastProblem();
    for (int square = 0; square < squares; ++square) {
        const Position where(100 - 8 + square / Height, 100 - 6 + square % Height, 7);
        const TilePtr& tile = g_map.getTile(where);
        const bool held = !skipped(square);
        ASSERT_EQ(tile != nullptr, held) << where.toString();
        if (held) {
            EXPECT_EQ(std::static_pointer_cast<Item>(tile->getThing(0))->getCountOrSubType(), square % 250 + 1) << where.toString();
        }
    }
}

TEST_F(MapMessageTest, TheFirstMapPlacesThePlayerAndTheSecondOnlyRecentres)
{
    ASSERT_TRUE(parsesExactly(fullMap(7, 8)));
    EXPECT_EQ(m_player->getPosition(), Position(100, 100, 7));
    EXPECT_TRUE(m_protocol->isMapKnown());
    drainEvents();
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[0].rfind("onTeleport(object,{x=100 y=100 z=7},", 0), 0u) << events()[0];
    EXPECT_EQ(events()[1], "onMapKnown()");
    EXPECT_EQ(events()[2], "onMapDescription()");

    clearEvents();
    Wire second = fullMap(7, 8);
    std::string bytes = second.data();
    bytes[1] = 110; // x 110
    parse(bytes + Wire(239).u8(23).u8(59).data());
    EXPECT_EQ(m_player->getPosition(), Position(100, 100, 7)) << "a known map does not move the player";
    drainEvents();
    EXPECT_EQ(g_map.getCentralPosition(), Position(110, 100, 7));
    const auto second_events = events();
    EXPECT_EQ(std::count(second_events.begin(), second_events.end(), "onMapKnown()"), 0);
    EXPECT_EQ(std::count(second_events.begin(), second_events.end(), "onMapDescription()"), 1);
}

TEST_F(MapMessageTest, FloorChanges)
{
    struct Row
    {
        const char* name;
        uint8_t opcode;
        int fromZ;
        std::vector<std::pair<int, int>> floors; // floor, offset
        Position centre;
    };
    const std::vector<Row> rows = {
        {"up to the sea floor", 190, 8, {{5, 3}, {4, 4}, {3, 5}, {2, 6}, {1, 7}, {0, 8}}, Position(101, 101, 7)},
        {"up below ground", 190, 9, {{6, 3}}, Position(101, 101, 8)},
        {"down to the underground floor", 191, 7, {{8, -1}, {9, -2}, {10, -3}}, Position(99, 99, 8)},
        {"down below ground", 191, 9, {{12, -3}}, Position(99, 99, 10)},
        {"down near the bottom", 191, 13, {}, Position(99, 99, 14)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_map.clean();
        g_map.setCentralPosition(Position(100, 100, static_cast<uint8_t>(row.fromZ)));
        clearEvents();
        Wire wire(row.opcode);
        for (size_t i = 0; i < row.floors.size(); ++i)
            blockWithItemAt(wire, 0);
        EXPECT_TRUE(parsesExactly(wire)) << lastProblem();
        for (const auto& [floor, offset] : row.floors)
            EXPECT_TRUE(hasItem(100 - 8 + offset, 100 - 6 + offset, floor)) << "floor " << floor;
        EXPECT_EQ(g_map.getCentralPosition(), row.centre);
        ASSERT_FALSE(events().empty());
        EXPECT_EQ(events()[0].rfind("onTeleport(", 0), 0u);
    }
}

TEST_F(MapMessageTest, OneFloorAndSingleTiles)
{
    // Another floor than the position's: no recentring, no events.
    Wire other = Wire(75).pos(100, 100, 7).u8(6);
    blockWithItemAt(other, 0);
    EXPECT_TRUE(parsesExactly(other));
    EXPECT_TRUE(hasItem(93, 95, 6));
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));
    EXPECT_EQ(events(), std::vector<std::string>{});

    // Opcode 105 rewrites one tile; 106 adds a thing; 107 swaps one.
    EXPECT_TRUE(parsesExactly(Wire(105).pos(95, 98, 7).u16(Plain).u16(0xFF00)));
    EXPECT_TRUE(hasItem(95, 98, 7));
    EXPECT_TRUE(parsesExactly(Wire(105).pos(95, 98, 7).u16(0xFF00)));
    EXPECT_FALSE(hasItem(95, 98, 7));
    EXPECT_TRUE(parsesExactly(Wire(106).pos(96, 98, 7).u16(Plain)));
    EXPECT_TRUE(hasItem(96, 98, 7));
    EXPECT_TRUE(parsesExactly(Wire(107).pos(96, 98, 7).u8(0).u16(Stack).u8(3)));
    EXPECT_FALSE(hasItem(96, 98, 7));
    EXPECT_TRUE(parsesExactly(Wire(107).pos(97, 98, 7).u8(0).u16(Plain)));
    EXPECT_TRUE(logged("ProtocolGame::parseTileTransformThing: no thing"));

    // A thing id of 0 cannot be read on.
    parse(Wire(106).pos(96, 98, 7).u16(0));
    EXPECT_NE(lastProblem().find("ProtocolGame::getThing: invalid thing id"), std::string::npos) << lastProblem();
}

// A single tile (105) or thing (106) on a square outside the range whose
// tiles the map keeps is read and dropped: no tile, no block, unless the
// map holds a tile there already. The centre is (100, 100, 7) with the
// range 8, 6, 9, 7; the wide tile range (feature 125) keeps four times it.
TEST_F(MapMessageTest, SingleTilesOutsideTheKeptRangeMakeNothing)
{
    const struct
    {
        const char* name;
        std::vector<int> features;
        Position square;
        bool lands;
    } cases[] = {
        {"south-east corner of the range", {}, Position(109, 107, 7), true},
        {"one east of it", {}, Position(110, 107, 7), false},
        {"far away", {}, Position(5000, 5000, 7), false},
        {"floor 6, seen over the centre", {}, Position(101, 101, 6), true},
        {"floor 8, below the floors in view", {}, Position(100, 100, 8), false},
        {"wide: 36 east", {125}, Position(136, 100, 7), true},
        {"wide: 37 east", {125}, Position(137, 100, 7), false},
        {"wide: floor 8, no floor test", {125}, Position(100, 100, 8), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> features = {35};
        features.insert(features.end(), c.features.begin(), c.features.end());
        useVersion(1100, features);
        const Position& p = c.square;
        const size_t blocks = g_map.getBlockCount(p.z);
        // 105: position, a plain item, the end marker.
        EXPECT_TRUE(parsesExactly(Wire(105).pos(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y), p.z).u16(Plain).u16(0xFF00))) << lastProblem();
        EXPECT_EQ(hasItem(p.x, p.y, p.z), c.lands);
        // 106: position, a plain item.
        EXPECT_TRUE(parsesExactly(Wire(106).pos(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y + 1), p.z).u16(Plain))) << lastProblem();
        if (!c.lands) {
            EXPECT_EQ(g_map.getTile(p), nullptr);
            EXPECT_EQ(g_map.getTile(Position(p.x, p.y + 1, p.z)), nullptr);
            EXPECT_EQ(g_map.getBlockCount(p.z), blocks);
        }
        g_map.cleanTile(p);
    }

    // A creature named on a far square is read, known still, and placed
    // nowhere: it stays where it stood.
    useVersion(1100, {35});
    const CreaturePtr wolf = addCreature(0x4000'0001, Position(101, 100, 7));
    const Position far(3000, 3000, 7);
    // 105: position, a turned creature (99, id, direction, unpassable), the end marker.
    EXPECT_TRUE(parsesExactly(Wire(105).pos(3000, 3000, 7).u16(99).u32(0x4000'0001).u8(2).u8(1).u16(0xFF00))) << lastProblem();
    EXPECT_EQ(g_map.getTile(far), nullptr);
    EXPECT_EQ(g_map.getCreatureById(0x4000'0001), wolf);
    EXPECT_EQ(wolf->getDirection(), Ksc::South);
    EXPECT_EQ(wolf->getPosition(), Position(101, 100, 7));

    // A far square that holds a tile already takes the update.
    g_map.createTile(far);
    EXPECT_TRUE(parsesExactly(Wire(105).pos(3000, 3000, 7).u16(Plain).u16(0xFF00))) << lastProblem();
    EXPECT_TRUE(hasItem(3000, 3000, 7));
}

// The player's own floor moves the view and tells the scripts before its
// block is read: a block cut short still leaves the map known and the
// teleport told, and a teleport handler sees the square still empty.
TEST_F(MapMessageTest, ThePlayersFloorIsToldBeforeItsBlock)
{
    ASSERT_EQ(m_recorder->run(R"(
        local record = g_game.onTeleport
        g_game.onTeleport = function(player, position, old)
            local tile = g_map.getTile(position)
            teleportSaw = tile and tile:getThingCount() or 0
            record(player, position, old)
        end)"),
              "");
    const int centre = 8 * Height + 6;

    // Cut short after the first item: no skip count follows it.
    parse(Wire(75).pos(130, 110, 7).u8(7).u16(Plain));
    EXPECT_NE(lastProblem(), "");
    EXPECT_TRUE(m_protocol->isMapKnown());
    EXPECT_EQ(m_player->getPosition(), Position(130, 110, 7));
    EXPECT_EQ(g_map.getCentralPosition(), Position(130, 110, 7));
    drainEvents();
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[0].rfind("onTeleport(object,{x=130 y=110 z=7},", 0), 0u) << events()[0];
    EXPECT_EQ(events()[1], "onMapKnown()");
    EXPECT_EQ(events()[2], "onMapDescription()");

    clearEvents();
    Wire whole = Wire(75).pos(160, 140, 7).u8(7);
    blockWithItemAt(whole, centre);
    EXPECT_TRUE(parsesExactly(whole)) << lastProblem();
    EXPECT_TRUE(hasItem(160, 140, 7));
    EXPECT_EQ(m_recorder->eval("teleportSaw"), "0");
    drainEvents();
    EXPECT_EQ(events().size(), 2u) << "onTeleport and onMapDescription, the map already known";
}

// A square's items reach the minimap as the square stands once read, also
// when a bad entry cuts its description short; a description without items
// leaves the minimap as it was.
TEST_F(MapMessageTest, TileDescriptionsReachTheMinimap)
{
    g_minimap.initFloors();
    struct Cleaner
    {
        ~Cleaner() { g_minimap.clean(); }
    } cleaner;
    const Position read(102, 103, 7), cut(103, 103, 7), bare(104, 103, 7);
    for (const Position& p : {read, cut, bare})
        g_minimap.updateTile(p, nullptr);
    const MinimapTile unseen = g_minimap.getTile(bare);
    ASSERT_FALSE(unseen.hasFlag(MinimapSeen));

    EXPECT_TRUE(parsesExactly(Wire(105).pos(102, 103, 7).u16(Plain).u16(Stack).u8(3).u16(Plain).u16(0xFF00)));
    const MinimapTile described = g_minimap.getTile(read);
    EXPECT_TRUE(described.hasFlag(MinimapSeen));
    g_minimap.updateTile(read, g_map.getTile(read));
    EXPECT_EQ(g_minimap.getTile(read), described);

    parse(Wire(105).pos(103, 103, 7).u16(Plain).u16(0));
    EXPECT_NE(lastProblem().find("invalid thing id"), std::string::npos) << lastProblem();
    ASSERT_TRUE(hasItem(103, 103, 7));
    EXPECT_TRUE(g_minimap.getTile(cut).hasFlag(MinimapSeen));

    EXPECT_TRUE(parsesExactly(Wire(105).pos(104, 103, 7).u16(0xFF00)));
    EXPECT_EQ(g_minimap.getTile(bare), unseen);
}

// Without tile scripts a square's items are read ahead and placed in one
// go; with them each is placed as it is read. Both leave the same square
// and minimap, also past the read-ahead of four, past the stack limit and
// when a bad entry cuts the description short.
TEST_F(MapMessageTest, ReadingAheadMatchesPlacingEachItemAsRead)
{
    g_minimap.initFloors();
    struct Cleaner
    {
        ~Cleaner()
        {
            g_minimap.clean();
            g_game.enableTileThingLuaCallback(false);
        }
    } cleaner;
    const auto items = [](Wire wire, int count) {
        for (int i = 0; i < count; ++i) {
            if (i % 3 == 1)
                wire.u16(Stack).u8(static_cast<uint8_t>(i + 1));
            else
                wire.u16(Plain);
        }
        return wire;
    };
    const struct
    {
        const char* name;
        Wire square; // the entries after the position
        bool complete;
    } cases[] = {
        {"three", items(Wire(), 3).u16(0xFF00), true},
        {"past the read-ahead", items(Wire(), 10).u16(0xFF00), true},
        {"past the stack limit", items(Wire(), 14).u16(0xFF00), true},
        {"cut by an id of 0", items(Wire(), 5).u16(0), false},
        {"cut by an unknown id", items(Wire(), 9).u16(LastItem + 1), false},
    };
    const Position where(105, 100, 7);
    for (const auto& c : cases) {
        const auto read = [&](bool scripted) {
            g_map.cleanTile(where);
            g_game.enableTileThingLuaCallback(scripted);
            const Wire message = Wire(105).pos(105, 100, 7).bytes(c.square.data());
            if (c.complete)
                EXPECT_TRUE(parsesExactly(message)) << c.name << ": " << lastProblem();
            else
                parse(message);
            g_game.enableTileThingLuaCallback(false);
            const TilePtr& tile = g_map.getTile(where);
            std::string state = "none";
            if (tile) {
                state = fmt::format("flags {} count {} minimap {}", tile->getFlags(), tile->getThingCount(), g_minimap.getTile(where).flags);
                for (const ThingPtr& thing : tile->getThings())
                    state += fmt::format(" | {} at {} count {}", thing->getId(), thing->getStackPos(),
                        std::static_pointer_cast<Item>(thing)->getCountOrSubType());
            }
            return state;
        };
        const std::string ahead = read(false);
        EXPECT_EQ(ahead, read(true)) << c.name;
        EXPECT_NE(ahead, "none") << c.name;
    }
}

TEST_F(MapMessageTest, AWideRangeOfSkippedSquaresEmptiesEveryFloor)
{
    // The widest range a server can ask for, then a full map that skips
    // every square of it: 255 x 255 squares on each of the 8 floors in
    // view. Each marker 0xFFFF skips its square and the 255 after it.
    std::string message("\x33"         // opcode 51: aware range
                        "\xFF\xFF"     // width 255, height 255
                        "\x64"         // opcode 100: full map
                        "\xE8\x03\xE8\x03\x07", // position x 1000, y 1000, z 7
        9);
    constexpr int Squares = 8 * 255 * 255;
    for (int i = 0; i < Squares / 256; ++i)
        message += "\xFF\xFF";                    // marker: this square and 255 more
    message += static_cast<char>(Squares % 256 - 1); // marker 0xFF07: the last 8 squares
    message += '\xFF';

    g_map.setCentralPosition(Position(1000, 1000, 7));
    g_map.setAwareRange({127, 127, 127, 127});
    for (const Position& p : {Position(873, 873, 7), Position(1127, 1127, 7), Position(1000, 1000, 7), Position(874, 874, 6)})
        g_map.addThing(Item::create(Plain), p);
    ASSERT_TRUE(hasItem(1127, 1127, 7));
    ASSERT_TRUE(parsesExactly(Wire().bytes(message))) << lastProblem();
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{127, 127, 127, 127}));
    for (const Position& p : {Position(873, 873, 7), Position(1127, 1127, 7), Position(1000, 1000, 7), Position(874, 874, 6)})
        EXPECT_EQ(g_map.getTile(p), nullptr) << p.toString();
}

// Tiles and items the map drops are kept and filled again by the next
// message: a full map read into kept objects leaves the map, the minimap
// and the objects as one read into new objects does.
TEST_F(MapMessageTest, AFullMapReadIntoKeptTilesAndItemsMatchesOneReadIntoNewOnes)
{
    g_minimap.initFloors();
    struct Cleaner
    {
        ~Cleaner() { g_minimap.clean(); }
    } cleaner;
    // Per square 1 to 3 things: a plain item, a stack of 7, a vial of
    // fluid 2; every fifth square left out by a skip.
    Wire wire = Wire(100).pos(100, 100, 7);
    for (int floor = 0; floor < 8; ++floor) {
        for (int square = 0; square < Width * Height; ++square) {
            if (square % 5 == 4)
                continue;
            wire.u16(Plain);
            if (square % 3 >= 1)
                wire.u16(Stack).u8(7);
            if (square % 3 == 2)
                wire.u16(Vial).u8(2);
            wire.u16(static_cast<uint16_t>(square % 5 == 3 && square + 1 < Width * Height ? 0xFF01 : 0xFF00));
        }
    }
    // What scripts and views can read of every square and thing in view.
    const auto snapshot = [] {
        std::vector<std::string> squares;
        for (const TilePtr& tile : g_map.getTiles()) {
            std::string text = fmt::format("{} flags {} elevation {} selected {} minimap {}/{}", tile->getPosition().toString(), tile->getFlags(),
                tile->getDrawElevation(), tile->getSelectedIndex(), tile->getMinimapColorByte(), g_minimap.getTile(tile->getPosition()).flags);
            for (const ThingPtr& thing : tile->getThings()) {
                const auto item = std::static_pointer_cast<Item>(thing);
                text += fmt::format(" | {} at {} {} count {} patterns {}{}{} marked {} scale {} draw {} animate {} shader {} fields {} tooltip '{}' "
                                    "charges {} tier {} duration {}",
                    item->getId(), item->getStackPos(), item->getPosition().toString(), item->getCountOrSubType(), item->getPatternX(),
                    item->getPatternY(), item->getPatternZ(), item->isMarked(), item->getScaleFactor(), item->isDrawable(), item->canAnimate(),
                    item->getShaderId(), item->getFieldsTableRef(), item->getTooltip(), item->getCharges(), item->getTier(), item->getDurationTime());
            }
            squares.push_back(std::move(text));
        }
        std::sort(squares.begin(), squares.end());
        return squares;
    };

    TilePool::drop();
    ItemPool::drop();
    ASSERT_TRUE(parsesExactly(wire)) << lastProblem();
    const std::vector<std::string> fresh = snapshot();
    ASSERT_EQ(fresh.size(), 8u * (Width * Height - Width * Height / 5));

    // Marks a script could leave on the objects before they are dropped.
    for (const TilePtr& tile : g_map.getTiles()) {
        tile->select();
        tile->setFill(Color(10, 20, 30, 255));
        for (const ThingPtr& thing : tile->getThings()) {
            const auto item = std::static_pointer_cast<Item>(thing);
            item->setMarkedColor(Color(255, 0, 0, 255));
            item->setTooltip("old");
            item->setCharges(3);
            item->setAnimate(false);
        }
    }
    g_map.setCentralPosition(Position(300, 300, 7));
    ASSERT_TRUE(g_map.getTiles().empty());
#if STDEXT_BLOCK_CACHE
    EXPECT_EQ(TilePool::kept(), fresh.size());
    EXPECT_GT(ItemPool::kept(), fresh.size());
#endif

    ASSERT_TRUE(parsesExactly(wire)) << lastProblem();
    EXPECT_EQ(snapshot(), fresh);
#if STDEXT_BLOCK_CACHE
    EXPECT_EQ(TilePool::kept(), 0u) << "the second map reuses the kept tiles";
#endif
}

} // namespace
