#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/world/effect.h"
#include "client/world/missile.h"
#include "client/world/static_text.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/platform/platform_window.h"
#include "map_test_helpers.h"

namespace {

using namespace mapthings;

class MapStoreTest : public MapTest
{
};

TEST_F(MapStoreTest, TilesLiveInBlocks)
{
    EXPECT_EQ(g_map.getTile(Position(65535, 5, 7)), nullptr) << "invalid";
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7)), nullptr) << "no block";
    const TilePtr a = g_map.createTile(Position(100, 100, 7));
    EXPECT_EQ(g_map.getTile(Position(101, 100, 7)), nullptr) << "an empty slot of an existing block";
    const TilePtr b = g_map.createTile(Position(100, 1124, 7));
    EXPECT_NE(a, b);
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7)), a);
    EXPECT_EQ(TileBlock::key(Position(100, 100, 7)) == TileBlock::key(Position(100, 1124, 7)), false);

    a->addThing(item(Grass));
    EXPECT_EQ(g_map.getOrCreateTile(Position(100, 100, 7)), a) << "getOrCreateTile keeps the tile";
    const TilePtr fresh = g_map.createTile(Position(100, 100, 7));
    EXPECT_NE(fresh, a);
    EXPECT_TRUE(fresh->isEmpty()) << "createTile replaces it with an empty tile";
    EXPECT_EQ(g_map.createTile(Position(-1, 0, 7)), nullptr);

    g_map.createTile(Position(5, 5, 3));
    EXPECT_EQ(g_map.getTiles(-1).size(), 3u);
    EXPECT_EQ(g_map.getTiles(7).size(), 2u);
    EXPECT_TRUE(g_map.getTiles(16).empty());
}

TEST_F(MapStoreTest, AwareRangeAndAwareness)
{
    const AwareRange expected{8, 6, 9, 7};
    EXPECT_EQ(g_map.getAwareRange(), expected) << "from the default viewport";
    g_map.setCentralPosition(Position(1000, 1000, 7));
    EXPECT_EQ(g_map.getFirstAwareFloor(), 0);
    EXPECT_EQ(g_map.getLastAwareFloor(), 7);
    const struct
    {
        Position p;
        bool aware;
    } rows[] = {{Position(992, 994, 7), true},   {Position(1009, 1007, 7), true}, {Position(991, 1000, 7), false},
                {Position(1010, 1000, 7), false}, {Position(1001, 1001, 6), true}, {Position(1000, 1000, 8), false},
                {Position(65535, 1000, 8), false}};
    for (const auto& row : rows)
        EXPECT_EQ(g_map.isAwareOfPosition(row.p), row.aware) << row.p;
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(1000, 1000, 8), AwareRange{9, 7, 10, 8})) << "another range skips the floor test";

    g_map.setCentralPosition(Position(1000, 1000, 9));
    EXPECT_EQ(g_map.getFirstAwareFloor(), 7);
    EXPECT_EQ(g_map.getLastAwareFloor(), 11);
}

TEST_F(MapStoreTest, MovingAwayDropsTilesAndCreatures)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    draw({"..."}, Position(99, 100, 7));
    const CreaturePtr walker = creature(7);
    g_map.addCreature(walker);
    g_map.addThing(walker, Position(100, 100, 7));
    ASSERT_NE(walker->getTile(), nullptr);

    g_map.setCentralPosition(Position(500, 500, 7));
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7)), nullptr) << "unaware tiles are released";
    EXPECT_EQ(walker->getStackPos(), -1) << "taken off its tile";
    EXPECT_EQ(g_map.getCreatureById(7), walker) << "still known";
}

TEST_F(MapStoreTest, KeptOrWiderTileRanges)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    g_game.enableFeature(static_cast<Ksc::GameFeature>(72));
    draw({"."}, Position(100, 100, 7));
    g_map.setCentralPosition(Position(500, 500, 7));
    EXPECT_NE(g_map.getTile(Position(100, 100, 7)), nullptr) << "feature 72 keeps unaware tiles";
    g_game.disableFeature(static_cast<Ksc::GameFeature>(72));

    g_game.enableFeature(static_cast<Ksc::GameFeature>(125));
    g_map.setCentralPosition(Position(1000, 1000, 7));
    draw({"."}, Position(968, 976, 7));  // 32 west, 24 north
    draw({"."}, Position(1036, 1028, 7)); // 36 east, 28 south
    draw({"."}, Position(1037, 1000, 7));
    draw({"."}, Position(1001, 1001, 4)); // projects to (1004, 1004, 7)
    g_map.setAwareRange(AwareRange{8, 6, 9, 7});
    EXPECT_NE(g_map.getTile(Position(968, 976, 7)), nullptr);
    EXPECT_NE(g_map.getTile(Position(1036, 1028, 7)), nullptr);
    EXPECT_NE(g_map.getTile(Position(1001, 1001, 4)), nullptr) << "any floor";
    EXPECT_EQ(g_map.getTile(Position(1037, 1000, 7)), nullptr);

    // Four times 64 and 65 (a server's 130 x 130) is more than 8 bits hold:
    // held at 255 rather than cut to 0 and 4, which dropped nearly every tile.
    g_map.setAwareRange(AwareRange{8, 6, 9, 7});
    draw({"."}, Position(1000 - 255, 1000, 7));
    draw({"."}, Position(1000 + 255, 1000 + 255, 7));
    draw({"."}, Position(1000 - 256, 1000, 7));
    g_map.setAwareRange(AwareRange{64, 64, 65, 65});
    EXPECT_NE(g_map.getTile(Position(1000 - 255, 1000, 7)), nullptr);
    EXPECT_NE(g_map.getTile(Position(1000 + 255, 1000 + 255, 7)), nullptr);
    EXPECT_EQ(g_map.getTile(Position(1000 - 256, 1000, 7)), nullptr);
}

// Whether a tile at p stays when the map moves: the awareness rule read
// straight off its steps (the floor test only for the map's own range,
// the projection onto the central floor, the rectangle), apart from the
// map's own test.
bool staysAware(const Position& p, const Position& centre, const AwareRange& range, bool ownRange)
{
    const int sea = g_gameConfig.getMapSeaFloor();
    const int under = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int maxZ = g_gameConfig.getMapMaxZ();
    if (ownRange) {
        const int first = centre.z > sea ? static_cast<uint8_t>(centre.z - under) : 0;
        const int last = centre.z > sea ? std::min(centre.z + under, maxZ) : sea;
        if (p.z < first || p.z > last)
            return false;
    }
    int64_t x = p.x, y = p.y;
    int z = p.z;
    while (z != centre.z) {
        if (z > centre.z) {
            if (x == 65535 || y == 65535 || z - 1 > maxZ)
                return false;
            ++x, ++y, --z;
        } else {
            if (x == 0 || y == 0 || z + 1 > maxZ)
                return false;
            --x, --y, ++z;
        }
    }
    return x >= int64_t{centre.x} - range.left && x <= int64_t{centre.x} + range.right && y >= int64_t{centre.y} - range.top && y <= int64_t{centre.y} + range.bottom;
}

// The tiles the map holds as packed positions.
std::set<uint64_t> heldTiles()
{
    std::set<uint64_t> held;
    for (const TilePtr& tile : g_map.getTiles(-1)) {
        const Position& p = tile->getPosition();
        held.insert(uint64_t{p.z} << 32 | uint64_t(p.y) << 16 | uint64_t(p.x));
    }
    return held;
}

// The map walks, steps floors, jumps (to the map's edges too), changes
// its range and widens it, and tiles are made anywhere between the moves:
// after each move it holds exactly the tiles the rule keeps, and a block
// left with no tile goes with them.
TEST_F(MapStoreTest, MovesKeepExactlyTheAwareTiles)
{
    std::mt19937 random(86);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::set<uint64_t> expected;
    const auto make = [&](const Position& p) {
        if (!p.isValid())
            return;
        draw({"."}, p);
        expected.insert(uint64_t{p.z} << 32 | uint64_t(p.y) << 16 | uint64_t(p.x));
    };
    g_map.setCentralPosition(Position(1000, 1000, 7));
    bool wide = false;
    for (int move = 0; move < 600; ++move) {
        Position centre = g_map.getCentralPosition();
        AwareRange range = g_map.getAwareRange();
        const int kind = below(20);
        if (kind < 12) {
            centre.x += below(3) - 1;
            centre.y += below(3) - 1;
        } else if (kind < 14) {
            centre.z = static_cast<uint8_t>(std::clamp(centre.z + below(3) - 1, 0, 15));
        } else if (kind < 16) {
            const int32_t corners[] = {0, 1, 40, 1000, 65534};
            centre = Position(corners[below(5)], corners[below(5)], static_cast<uint8_t>(below(16)));
        } else if (kind < 18) {
            range = AwareRange{static_cast<uint8_t>(below(70)), static_cast<uint8_t>(below(70)), static_cast<uint8_t>(below(70)), static_cast<uint8_t>(below(70))};
        } else {
            wide = !wide;
            if (wide)
                g_game.enableFeature(Ksc::GameWideTileRange);
            else
                g_game.disableFeature(Ksc::GameWideTileRange);
        }
        // Each change of the range or the centre lets go of what it leaves.
        const auto sweep = [&] {
            const AwareRange kept = g_map.getTileRange();
            const bool own = kept == g_map.getAwareRange();
            std::erase_if(expected, [&](uint64_t packed) {
                const Position p(static_cast<int32_t>(packed & 0xFFFF), static_cast<int32_t>(packed >> 16 & 0xFFFF), static_cast<uint8_t>(packed >> 32));
                return !staysAware(p, g_map.getCentralPosition(), kept, own);
            });
        };
        g_map.setAwareRange(range);
        sweep();
        if (centre != g_map.getCentralPosition()) {
            g_map.setCentralPosition(centre);
            sweep();
        }
        ASSERT_EQ(heldTiles(), expected) << "move " << move << " to " << centre;
        if (expected.empty()) {
            size_t blocks = 0;
            for (uint8_t z = 0; z < 16; ++z)
                blocks += g_map.getBlockCount(z);
            ASSERT_EQ(blocks, 0u) << "move " << move;
        }
        // Tiles near the centre, in and out of view, on any floor, and a
        // few far away and on the map's edges.
        const Position c = g_map.getCentralPosition();
        for (int i = 0; i < 6; ++i)
            make(Position(c.x + below(200) - 100, c.y + below(200) - 100, static_cast<uint8_t>(below(16))));
        if (below(4) == 0)
            make(Position(below(65535), below(65535), 7));
        if (below(8) == 0)
            make(Position(below(2) ? 0 : 65534, below(65535), static_cast<uint8_t>(below(16))));
    }
    g_game.disableFeature(Ksc::GameWideTileRange);
}

// Tile scripts run while the sweep cleans what left the range, and may make
// tiles in new blocks: the sweep goes on over the map as it now is.
TEST_F(MapStoreTest, TileScriptsMayMakeBlocksWhileTheMapMoves)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    draw({"...", "...", "..."}, Position(99, 99, 7));
    g_game.enableTileThingLuaCallback(true);
    run("made = 0"
        " for x = 99, 101 do for y = 99, 101 do"
        "  g_map.getTile({x = x, y = y, z = 7}).onRemoveThing = function(tile, thing)"
        "   for i = 1, 64 do g_map.createTile({x = 3000 + i * 32, y = 3000 + made, z = 7}) end made = made + 1"
        "  end"
        " end end");
    g_map.setCentralPosition(Position(1000, 1000, 7));
    g_game.enableTileThingLuaCallback(false);
    EXPECT_EQ(eval("made"), "9");
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7)), nullptr);
    // What the scripts made lies outside the range: the next move lets go
    // of it.
    g_map.setCentralPosition(Position(1001, 1000, 7));
    EXPECT_TRUE(g_map.getTiles(7).empty());
    EXPECT_EQ(g_map.getBlockCount(7), 0u);
}

// Missiles leave their floor's list as their flights end, in any order; the
// others keep the order they came in, which is the order they are drawn.
TEST_F(MapStoreTest, MissilesLeaveInAnyOrderAndTheRestKeepTheirs)
{
    at(10'000);
    const Position from(100, 100, 7);
    const int lengths[] = {3, 1, 4, 2, 5, 9, 6, 7, 8, 10, 12, 11};
    std::vector<MissilePtr> flying;
    for (const int length : lengths) {
        auto missile = std::make_shared<Missile>();
        missile->setId(1);
        g_map.addThing(missile, from);
        missile->setPath(from, Position(from.x + length, from.y, 7));
        flying.push_back(missile);
    }
    std::vector<int> order(std::size(lengths));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
    std::vector<MissilePtr> expected = flying;
    for (const int landing : order) {
        at(10'000 + static_cast<int64_t>(flying[landing]->getFlightDuration()) + 1);
        poll();
        std::erase(expected, flying[landing]);
        ASSERT_EQ(g_map.getFloorMissiles(7), expected) << "after the flight of " << lengths[landing];
    }

    // One missile added twice leaves from its first place first.
    auto a = std::make_shared<Missile>(), m = std::make_shared<Missile>(), b = std::make_shared<Missile>();
    for (const MissilePtr& missile : {a, m, b, m})
        g_map.addThing(missile, from);
    EXPECT_TRUE(g_map.removeThing(m));
    EXPECT_EQ(g_map.getFloorMissiles(7), (std::vector<MissilePtr>{a, b, m}));
    g_map.addThing(a, from);
    EXPECT_TRUE(g_map.removeThing(a));
    EXPECT_EQ(g_map.getFloorMissiles(7), (std::vector<MissilePtr>{b, m, a}));
    EXPECT_TRUE(g_map.removeThing(m));
    EXPECT_FALSE(g_map.removeThing(m));
    EXPECT_EQ(g_map.getFloorMissiles(7), (std::vector<MissilePtr>{b, a}));
    // A missile whose position moved to another floor is not found there.
    a->setPosition(Position(100, 100, 6));
    EXPECT_FALSE(g_map.removeThing(a));
    g_map.cleanDynamicThings();
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
    g_map.addThing(b, from);
    EXPECT_EQ(g_map.getFloorMissiles(7), (std::vector<MissilePtr>{b}));
}

// A frame records the map and its lights at once, each on a thread of its
// own, and both read every floor's missiles: after missiles landed, reading
// must leave the list as it is.
TEST_F(MapStoreTest, TwoDrawsReadTheFloorsMissilesAtOnce)
{
    const Position from(100, 100, 7);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int64_t start = 10'000 + round * 100'000;
        at(start);
        // Every third flies one square and lands first; the rest fly far.
        std::vector<MissilePtr> flying(30000);
        for (size_t i = 0; i < flying.size(); ++i) {
            flying[i] = std::make_shared<Missile>();
            flying[i]->setId(1);
            g_map.addThing(flying[i], from);
            flying[i]->setPath(from, Position(from.x + (i % 3 == 0 ? 1 : 400), from.y, 7));
        }
        at(start + 1'000);
        poll();
        const size_t left = flying.size() - (flying.size() + 2) / 3;
        std::atomic<int> ready{0};
        size_t seen[2] = {0, 0};
        size_t empty[2] = {0, 0};
        std::thread readers[2];
        for (int r = 0; r < 2; ++r) {
            readers[r] = std::thread([&, r] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                for (const MissilePtr& missile : g_map.getFloorMissiles(7)) {
                    ++seen[r];
                    if (!missile)
                        ++empty[r];
                }
            });
        }
        for (std::thread& reader : readers)
            reader.join();
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(seen[r], left) << "reader " << r;
            EXPECT_EQ(empty[r], 0u) << "reader " << r;
        }
        // The far ones land too.
        at(start + 50'000);
        poll();
        ASSERT_TRUE(g_map.getFloorMissiles(7).empty());
    }
}

TEST_F(MapStoreTest, ACleanedRunIsEachOfItsSquaresCleaned)
{
    // A column from (40, 60) over 70 squares southwards: through the blocks
    // of rows 32..63, 64..95 and 96..127, the middle one never created.
    g_map.setCentralPosition(Position(40, 90, 7));
    draw({"."}, Position(40, 60, 7));
    draw({"."}, Position(40, 63, 7));
    draw({"."}, Position(40, 96, 7));
    draw({"."}, Position(40, 130, 7)); // one past the run
    const TilePtr walked = g_map.getTile(Position(40, 96, 7));
    walked->addWalkingCreature(creature(3));
    auto inside = std::make_shared<StaticText>();
    inside->setText("inside");
    auto below = std::make_shared<StaticText>();
    below->setText("below");
    g_map.addStaticText(inside, Position(40, 80, 7));
    g_map.addStaticText(below, Position(40, 130, 7));
    pollText();
    // A square of an existing block without a tile is recorded as empty.
    g_minimap.updateTile(Position(40, 61, 7), g_map.getTile(Position(40, 60, 7)));
    ASSERT_EQ(g_minimap.getTile(Position(40, 61, 7)).flags, MinimapSeen);

    g_map.cleanTiles(Position(40, 60, 7), 70, 0, 70);
    EXPECT_EQ(g_map.getTile(Position(40, 60, 7)), nullptr);
    EXPECT_EQ(g_map.getTile(Position(40, 63, 7)), nullptr);
    ASSERT_NE(g_map.getTile(Position(40, 96, 7)), nullptr) << "a walking creature keeps its tile";
    EXPECT_TRUE(g_map.getTile(Position(40, 96, 7))->isEmpty());
    EXPECT_NE(g_map.getTile(Position(40, 130, 7)), nullptr);
    EXPECT_NE(g_minimap.getTile(Position(40, 61, 7)).flags, MinimapSeen);
    pollText();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    EXPECT_EQ(g_map.getStaticTexts()[0], below);
    walked->removeWalkingCreature(walked->getWalkingCreatures().front());

    // Squares 2 to 4 of a block of 3 rows from (41, 70), counted column by
    // column: the last of the first column and the first two of the next.
    const struct
    {
        Position p;
        bool inRun;
    } squares[] = {{Position(41, 70, 7), false}, {Position(41, 72, 7), true}, {Position(42, 70, 7), true}, {Position(42, 71, 7), true},
        {Position(42, 72, 7), false}};
    for (const auto& square : squares)
        draw({"."}, square.p);
    auto beside = std::make_shared<StaticText>();
    beside->setText("beside");
    g_map.addStaticText(beside, Position(42, 72, 7));
    pollText();
    g_map.cleanTiles(Position(41, 70, 7), 3, 2, 3);
    for (const auto& square : squares)
        EXPECT_EQ(g_map.getTile(square.p) == nullptr, square.inRun) << square.p;
    pollText();
    EXPECT_EQ(g_map.getStaticTexts().size(), 2u) << "the square after the run keeps its text";

    // Squares past the map's edge are no squares; nothing breaks.
    g_map.cleanTiles(Position(40, 65500, 7), 255, 0, 255);
    g_map.cleanTiles(Position(-3, 10, 7), 2, 0, 10);
    g_map.cleanTiles(Position(40, 10, 7), 5, 0, 0);
}

TEST_F(MapStoreTest, AddAndRemoveThings)
{
    g_map.addThing(item(0), Position(10, 10, 7));
    EXPECT_EQ(g_map.getTile(Position(10, 10, 7)), nullptr) << "an item with id 0 is ignored";

    g_map.setFloatingEffect(false);
    auto effect = std::make_shared<Effect>();
    effect->setId(1);
    g_map.addThing(effect, Position(11, 10, 7));
    EXPECT_TRUE(g_map.getTile(Position(11, 10, 7))->getEffects().empty()) << "no ground, no effect";
    g_map.setFloatingEffect(true);
    g_map.addThing(effect, Position(11, 10, 7));
    EXPECT_EQ(g_map.getTile(Position(11, 10, 7))->getEffects().size(), 1u);

    auto missile = std::make_shared<Missile>();
    missile->setId(1);
    g_map.addThing(missile, Position(12, 10, 7));
    EXPECT_EQ(g_map.getTile(Position(12, 10, 7)), nullptr) << "a missile needs no tile";
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    EXPECT_TRUE(g_map.removeThing(missile));
    EXPECT_FALSE(g_map.removeThing(missile)) << "already removed";
    EXPECT_FALSE(g_map.removeThingByPos(Position(13, 10, 7), 0));

    const ItemPtr box = item(Box);
    g_map.addThing(box, Position(14, 10, 7));
    EXPECT_EQ(g_map.getThing(Position(14, 10, 7), 0), box);
    EXPECT_TRUE(g_map.removeThingByPos(Position(14, 10, 7), 0));
    EXPECT_EQ(g_minimap.getTile(Position(14, 10, 7)).flags, MinimapSeen | MinimapNotWalkable) << "item changes reach the minimap: seen, and without ground not walkable";

    g_map.removeCreatureById(0);
    const CreaturePtr c = creature(9);
    g_map.addCreature(c);
    g_map.addThing(c, Position(15, 10, 7));
    g_map.removeCreatureById(9);
    EXPECT_EQ(g_map.getCreatureById(9), nullptr);
    EXPECT_EQ(c->getStackPos(), 0) << "still on its tile";
}

TEST_F(MapStoreTest, CleanTileDropsEmptyTilesAndFixedTexts)
{
    g_map.setCentralPosition(Position(20, 20, 7));
    draw({".."}, Position(20, 20, 7));
    const TilePtr walked = g_map.getTile(Position(21, 20, 7));
    walked->addWalkingCreature(creature(3));

    auto fixed = std::make_shared<StaticText>();
    fixed->setText("sign");
    auto speech = std::make_shared<StaticText>();
    speech->addMessage("Ann", Ksc::MessageSay, "hello");
    // The speech first: a text without lines would take it in.
    g_map.addStaticText(speech, Position(20, 20, 7));
    g_map.addStaticText(fixed, Position(20, 20, 7));
    pollText();
    ASSERT_EQ(g_map.getStaticTexts().size(), 2u);

    g_map.cleanTile(Position(20, 20, 7));
    g_map.cleanTile(Position(21, 20, 7));
    EXPECT_EQ(g_map.getTile(Position(20, 20, 7)), nullptr) << "a tile left empty goes";
    ASSERT_NE(g_map.getTile(Position(21, 20, 7)), nullptr) << "a tile with a walking creature stays";
    EXPECT_TRUE(g_map.getTile(Position(21, 20, 7))->isEmpty());
    EXPECT_EQ(g_map.getStaticTexts().size(), 2u) << "the purge waits for the text dispatcher";
    pollText();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    EXPECT_EQ(g_map.getStaticTexts()[0], speech);
    walked->removeWalkingCreature(walked->getWalkingCreatures().front());
}

// Cleaning hands the tiles and items nothing else holds to the next ones
// made; what a caller still holds keeps its square and its id.
TEST_F(MapStoreTest, CleaningLeavesHeldTilesAndItemsAsTheyWere)
{
    g_map.setCentralPosition(Position(20, 20, 7));
    draw({"..."}, Position(20, 20, 7));
    const TilePtr heldTile = g_map.getTile(Position(20, 20, 7));
    const ThingPtr heldItem = g_map.getTile(Position(21, 20, 7))->getThing(0);
    ASSERT_TRUE(heldTile && heldItem);
    for (int x = 20; x <= 22; ++x)
        g_map.cleanTile(Position(x, 20, 7));
    for (int x = 20; x <= 22; ++x)
        EXPECT_EQ(g_map.getTile(Position(x, 20, 7)), nullptr);
    EXPECT_EQ(heldTile->getPosition(), Position(20, 20, 7));
    EXPECT_EQ(heldItem->getId(), Grass);

    draw({"...."}, Position(20, 21, 7));
    for (int x = 20; x <= 23; ++x) {
        const TilePtr tile = g_map.getTile(Position(x, 21, 7));
        ASSERT_NE(tile, nullptr);
        EXPECT_NE(tile, heldTile);
        EXPECT_EQ(tile->getPosition(), Position(x, 21, 7));
        ASSERT_EQ(tile->getThingCount(), 1);
        EXPECT_NE(tile->getThing(0), heldItem);
        EXPECT_EQ(tile->getThing(0)->getId(), Grass);
        EXPECT_EQ(tile->getThing(0)->getPosition(), Position(x, 21, 7));
        EXPECT_EQ(tile->getThing(0)->getStackPos(), 0);
    }
    EXPECT_EQ(heldItem->getId(), Grass);
    EXPECT_EQ(heldTile->getPosition(), Position(20, 20, 7));
}

// One square cleaned on its own leaves what a run of that one square
// leaves, on and off the map.
TEST_F(MapStoreTest, CleaningOneSquareMatchesARunOfOne)
{
    g_map.setCentralPosition(Position(50, 50, 7));
    const struct
    {
        const char* name;
        Position p;
        bool ground;
        bool walker = false;
    } squares[] = {
        {"a tile", Position(50, 50, 7), true},
        {"a tile with a walking creature", Position(51, 50, 7), true, true},
        {"no tile in a block", Position(52, 50, 7), false},
        {"no block", Position(900, 900, 7), false},
        {"past the east edge", Position(65535, 50, 7), false},
        {"west of the map", Position(-1, 50, 7), false},
        {"past the south edge", Position(50, 65535, 7), false},
        {"below the last floor", Position(50, 50, 16), false},
    };
    draw({"."}, Position(53, 50, 7)); // the block of the squares without tiles
    for (const auto& square : squares) {
        const auto cleaned = [&](bool alone) {
            if (square.ground)
                draw({"."}, square.p);
            CreaturePtr walker;
            if (square.walker) {
                walker = creature(4);
                g_map.getTile(square.p)->addWalkingCreature(walker);
            }
            if (square.p.isValid()) {
                auto text = std::make_shared<StaticText>();
                text->setText("sign");
                g_map.addStaticText(text, square.p);
            }
            pollText();
            g_minimap.updateTile(square.p, g_map.getTile(Position(53, 50, 7)));
            const int notices = g_map.getTileUpdateNotices();
            if (alone)
                g_map.cleanTile(square.p);
            else
                g_map.cleanTiles(square.p, 1, 0, 1);
            pollText();
            const TilePtr tile = g_map.getTile(square.p);
            const std::string state = fmt::format("tile {} empty {} notices +{} texts {} minimap {}", tile != nullptr, tile && tile->isEmpty(),
                g_map.getTileUpdateNotices() - notices, g_map.getStaticTexts().size(), g_minimap.getTile(square.p).flags);
            if (walker)
                tile->removeWalkingCreature(walker);
            g_map.cleanTexts();
            pollText();
            return state;
        };
        EXPECT_EQ(cleaned(true), cleaned(false)) << square.name;
    }
}

// Many squares cleaned before the texts are polled share one purge; a text
// queued between two cleans still meets them in the order they were made.
TEST_F(MapStoreTest, TextPurgesKeepTheirOrderAcrossSquares)
{
    g_map.setCentralPosition(Position(30, 30, 7));
    const Position a(30, 30, 7), b(31, 30, 7), c(32, 30, 7);
    draw({"..."}, a);
    const auto sign = [](const char* text) {
        auto s = std::make_shared<StaticText>();
        s->setText(text);
        return s;
    };
    const StaticTextPtr onA = sign("a"), onC = sign("c"), lateA = sign("late a"), beforeB = sign("b");
    g_map.addStaticText(onA, a);
    g_map.addStaticText(onC, c);
    pollText();
    ASSERT_EQ(g_map.getStaticTexts().size(), 2u);

    g_map.cleanTile(a);
    g_map.addStaticText(lateA, a);
    g_map.addStaticText(beforeB, b);
    g_map.cleanTile(b);
    g_map.cleanTile(c);
    pollText();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u) << "the texts on b and c went, the one added on a after its clean stayed";
    EXPECT_EQ(g_map.getStaticTexts()[0], lateA);
}

TEST_F(MapStoreTest, CleanedSquaresEraseExactlyTheFixedTextsOnThem)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    // Fixed texts on every other square of x, y 90 .. 109.
    std::vector<std::pair<Position, StaticTextPtr>> texts;
    for (int x = 90; x < 110; ++x) {
        for (int y = 90; y < 110; ++y) {
            if ((x + y) % 2)
                continue;
            auto text = std::make_shared<StaticText>();
            text->setText("sign");
            g_map.addStaticText(text, Position(x, y, 7));
            texts.emplace_back(Position(x, y, 7), text);
        }
    }
    pollText();
    ASSERT_EQ(g_map.getStaticTexts().size(), 200u);

    // Single squares (a run shorter than the texts are many), then 255
    // squares of 20 rows from (95, 90): columns 95 .. 106 whole and rows 90 ..
    // 104 of column 107 (a run longer than the texts are many).
    const Position singles[] = {Position(90, 90, 7), Position(91, 91, 7), Position(93, 91, 7), Position(90, 90, 6)};
    for (const Position& p : singles)
        g_map.cleanTile(p);
    g_map.cleanTiles(Position(95, 90, 7), 20, 0, 255);
    pollText();
    const auto cleaned = [&](const Position& p) {
        return std::find(std::begin(singles), std::end(singles), p) != std::end(singles) || (p.x >= 95 && p.x <= 106)
            || (p.x == 107 && p.y <= 104);
    };
    std::vector<StaticTextPtr> expected;
    for (const auto& [p, text] : texts) {
        if (!cleaned(p))
            expected.push_back(text);
    }
    EXPECT_EQ(expected.size(), 70u);
    EXPECT_TRUE(g_map.getStaticTexts() == expected);

    // A text added between two cleans is erased by the later one only.
    const Position early(110, 100, 7), late(111, 100, 7);
    g_map.cleanTile(late);
    auto stays = std::make_shared<StaticText>();
    stays->setText("stays");
    g_map.addStaticText(stays, late);
    g_map.cleanTile(early);
    auto goes = std::make_shared<StaticText>();
    goes->setText("goes");
    g_map.addStaticText(goes, early);
    g_map.cleanTile(early);
    pollText();
    EXPECT_EQ(g_map.getStaticTexts().back(), stays);
    EXPECT_EQ(std::count(g_map.getStaticTexts().begin(), g_map.getStaticTexts().end(), goes), 0);
}

// A map message holds the squares it cleans down a column as one run and
// hands it on when a square does not continue it, a text is added or the
// message's floor ends: the texts left are those cleaning each square at
// once leaves.
TEST_F(MapStoreTest, HeldCleanedRunsEraseAsSquareBySquare)
{
    g_map.setCentralPosition(Position(50, 50, 7));
    const auto remaining = [&](bool held) {
        g_map.clean();
        pollText();
        for (int x = 50; x <= 52; ++x) {
            for (int y = 50; y <= 56; ++y) {
                auto text = std::make_shared<StaticText>();
                text->setText(fmt::format("{},{}", x, y));
                g_map.addStaticText(text, Position(x, y, 7));
            }
        }
        pollText();
        const bool previous = g_map.deferCleanedRuns(held);
        for (int y = 50; y <= 52; ++y)
            g_map.cleanTile(Position(50, y, 7));
        auto late = std::make_shared<StaticText>();
        late->setText("late");
        g_map.addStaticText(late, Position(50, 51, 7));
        for (int y = 53; y <= 54; ++y)
            g_map.cleanTile(Position(50, y, 7));
        g_map.cleanTile(Position(51, 50, 7));
        g_map.cleanTile(Position(51, 51, 7));
        g_map.cleanTile(Position(50, 56, 7));
        g_map.cleanTiles(Position(52, 50, 7), 7, 2, 3);
        g_map.cleanTile(Position(52, 55, 7));
        g_map.cleanTile(Position(52, 50, 6));
        g_map.deferCleanedRuns(previous);
        pollText();
        std::vector<std::string> left;
        for (const StaticTextPtr& text : g_map.getStaticTexts())
            left.push_back(text->getText());
        std::sort(left.begin(), left.end());
        return left;
    };
    const std::vector<std::string> oneByOne = remaining(false);
    EXPECT_EQ(oneByOne, (std::vector<std::string>{"50,55", "51,52", "51,53", "51,54", "51,55", "51,56", "52,50", "52,51", "52,56", "late"}));
    EXPECT_EQ(remaining(true), oneByOne);
}

TEST_F(MapStoreTest, ForcedPlayerPosition)
{
    auto player = std::make_shared<LocalPlayer>();
    player->setId(1);
    g_game.setLocalPlayer(player);
    g_map.setCentralPosition(Position(50, 50, 7));
    poll();
    EXPECT_EQ(player->getPosition(), Position(50, 50, 7)) << "a player on no tile is moved to the centre";

    draw({"."}, Position(60, 60, 7));
    g_map.addThing(player, Position(60, 60, 7));
    g_map.setCentralPosition(Position(61, 60, 7));
    poll();
    EXPECT_EQ(player->getPosition(), Position(60, 60, 7)) << "a player on its own tile stays";

    // With a step queued, the player still stands on its own tile: it is
    // not moved, whatever square the step leads to.
    draw({"."}, Position(61, 61, 7));
    player->addPreWalkPosition(Position(61, 61, 7));
    g_map.setCentralPosition(Position(60, 61, 7));
    poll();
    EXPECT_EQ(player->Thing::getPosition(), Position(60, 60, 7)) << "a player with a step queued stays on its tile";
    EXPECT_EQ(player->getTile(), g_map.getTile(Position(60, 60, 7)));
    player->clearPreWalkPositions();
    g_game.setLocalPlayer(nullptr);
}

// Tile scripts that make tiles in new blocks while the unaware tiles are
// cleaned: the block table grows under the clean, which goes on with the
// blocks it had and lets the new tiles be.
TEST_F(MapStoreTest, TileScriptsMakingBlocksWhileUnawareTilesAreCleaned)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    std::vector<std::string> row(1, std::string(16, '.'));
    draw(row, Position(92, 100, 7));
    draw(row, Position(92, 101, 7));
    for (int x = 92; x < 108; ++x)
        for (int y = 100; y <= 101; ++y)
            g_map.getTile(Position(x, y, 7))->addThing(item(Box));
    // Each removal makes tiles in eight blocks no one had before.
    run(R"(
        made = 0
        for x = 92, 107 do
            for y = 100, 101 do
                g_map.getTile({x = x, y = y, z = 7}).onRemoveThing = function(tile, thing)
                    for i = 1, 8 do
                        made = made + 1
                        g_map.createTile({x = 3000 + made * 32, y = 3000, z = 7})
                    end
                end
            end
        end)");
    g_game.enableTileThingLuaCallback(true);
    g_map.setCentralPosition(Position(600, 600, 7));
    g_game.enableTileThingLuaCallback(false);
    // Two things on each of the 32 squares.
    EXPECT_EQ(eval("made"), "512");
    for (int x = 92; x < 108; ++x)
        EXPECT_EQ(g_map.getTile(Position(x, 100, 7)), nullptr) << x;
    EXPECT_NE(g_map.getTile(Position(3000 + 32, 3000, 7)), nullptr) << "the first tile a script made";
    EXPECT_NE(g_map.getTile(Position(3000 + 512 * 32, 3000, 7)), nullptr) << "the last";
}

TEST_F(MapStoreTest, ShiftReachesTheLogicThreadOnly)
{
    struct Window : PlatformWindow
    {
        static void fire(uint32_t modifiers)
        {
            (g_window.*(&Window::setModifiers))(modifiers);
            (g_window.*(&Window::notifyListeners))();
        }
    };
    const int before = g_map.getShiftChanges();
    Window::fire(4);
    EXPECT_EQ(g_map.getShiftChanges(), before) << "the listener only posts";
    poll();
    EXPECT_TRUE(g_map.isShiftPressed());
    Window::fire(4);
    poll();
    EXPECT_EQ(g_map.getShiftChanges(), before + 1) << "only a change counts";
    Window::fire(0);
    poll();
    EXPECT_FALSE(g_map.isShiftPressed());
}

TEST_F(MapStoreTest, CleanEmptiesEverything)
{
    draw({"..."}, Position(30, 30, 7));
    const CreaturePtr c = creature(5);
    g_map.addCreature(c);
    g_map.addThing(c, Position(30, 30, 7));
    g_map.clean();
    EXPECT_TRUE(g_map.getTiles(-1).empty());
    EXPECT_EQ(g_map.getCreatureById(5), nullptr);
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

} // namespace
