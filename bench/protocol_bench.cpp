// Server messages parsed through the opcode loop against the effects they
// cause called directly: 100 creature moves (opcode 109) against the same
// g_map removals and additions, a statistics (160) and skills (161) pair
// against the local player's setters with the same values, a full map
// (8 floors of 18 x 14 tiles, 1 to 3 items each, some creatures) against
// the same tiles filled directly, and the loop's own cost per opcode on
// 1,000 opcodes 154 against a bare switch over the same bytes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "client/things/thing_type_manager.h"
#include "client/world/client.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "client/world/aware_range.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/input_message.h"

namespace {

constexpr int CreatureCount = 100;
// These ids run up to 0x10000063, well clear of the full map's creatures, which start at
// 0x40000000.
constexpr uint32_t FirstCreatureId = 0x1000'0000;

// Collects the bytes of a message body. Each method appends and returns the object, so a message
// reads as one chain in wire order.
class Wire
{
public:
    Wire& u8(uint8_t v)
    {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    // The low byte goes first, so 0x0102 becomes 02 01. The wider methods build on this one and
    // are little-endian too.
    Wire& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Wire& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    Wire& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    std::string bytes;
};

// A ground item, two creature looks, a map of 32 x 32 grounds with 100
// creatures in a row, and the local player.
class World
{
public:
    // The order matters: the item types must be loaded before the map is filled with items, and
    // the file must be written before it is loaded. Without its directory or its types no
    // benchmark here means anything, so either failure aborts.
    World()
    {
        using namespace datwriter;
        // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards
        // holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-protocol-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        g_resources.init("protocol-bench");
        g_resources.addSearchPath(m_root);
        g_dispatcher.init();
        g_textDispatcher.init();
        g_lua.init();
        g_client.registerLuaFunctions();
        g_things.init();
        g_gameConfig.setLastSupportedVersion(1500);
        g_game.setClientVersion(1100);
        g_game.setProtocolVersion(1100);
        g_game.enableFeature(Ksc::GameExtendedSprites);
        DatFile file;
        // Category 0 holds a single record, the ground, created throughout as item 100. Category 1
        // holds two records for the creature looks, and the outfits below use id 1.
        file.layout = Layout{1000, true};
        Record ground;
        ground.attributes = {withU16(codeFor(1000, 0), {100})};
        file.categories[0] = {ground};
        file.categories[1] = {Record{}, Record{}};
        file.categories[2] = {Record{}};
        file.categories[3] = {Record{}};
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before loadDat opens it.
        std::ofstream(m_root + "/bench.dat", std::ios::binary) << writeDat(file);
        std::string name = "bench";
        if (!g_things.loadDat(name))
            std::abort();
        // The pending-game step keeps the first opcode from starting a game.
        g_game.enableFeature(static_cast<Ksc::GameFeature>(35));
        g_map.init();
        // The squares run from 1000 to 1031 both ways, so 1016 puts the view in the middle of
        // them.
        g_map.setCentralPosition(Position(1016, 1016, 7));
        for (int y = 1000; y < 1032; ++y) {
            for (int x = 1000; x < 1032; ++x)
                g_map.createTile(Position(x, y, 7))->addThing(Item::create(100));
        }
        // Each creature gets its id before it is added to the map, since the move messages name it
        // by id alone. It starts on its from square, so the first forward message really moves it.
        for (int i = 0; i < CreatureCount; ++i) {
            auto creature = std::make_shared<Creature>();
            creature->setId(FirstCreatureId + static_cast<uint32_t>(i));
            Outfit outfit;
            outfit.setCategory(ThingCategory::Creature);
            outfit.setId(1);
            creature->setOutfit(outfit, false);
            g_map.addCreature(creature);
            g_map.addThing(creature, from(i), -1);
            creatures.push_back(creature);
        }
        player = std::make_shared<LocalPlayer>();
        g_game.setLocalPlayer(player);
        protocol = std::make_shared<ProtocolGame>();
    }
    // The engine is left as it is: at exit the thread-local caches its
    // teardown would reach are already gone.
    ~World()
    {
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // would end the program if it left a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    // Creature i moves between two squares a column apart.
    static Position from(int i) { return Position(1004 + i % 24, 1004 + 2 * (i / 24), 7); }
    // Twenty-four creatures share a row, and rows are two apart, so start and target squares never
    // coincide. Creature 30 goes from (1010, 1006) to (1010, 1007); the last, 99, from (1007,
    // 1012) to (1007, 1013). All of these lie inside the field of 32 x 32 grounds.
    static Position to(int i) { return Position(1004 + i % 24, 1005 + 2 * (i / 24), 7); }

    // One message object for every body, as a connection keeps one.
    void parse(const std::string& body)
    {
        // The message is emptied first, as it still holds the previous body. The header size is 0
        // because these bodies start directly with an opcode, with no frame in front.
        m_message->reset();
        m_message->setHeaderSize(0);
        m_message->fillBuffer(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        protocol->parseMessage(m_message);
    }

    // Index i holds the creature with id FirstCreatureId + i, so direct calls and messages address
    // the same one.
    std::vector<CreaturePtr> creatures;
    LocalPlayerPtr player;
    std::shared_ptr<ProtocolGame> protocol;

private:
    // Kept for the destructor, which deletes the directory.
    std::string m_root;
    std::shared_ptr<InputMessage> m_message = std::make_shared<InputMessage>();
};

// Built on first use and shared by the benchmarks that call it, so what one leaves behind, such as
// creature positions or enabled features, is what the next one finds.
World& world()
{
    static World loaded;
    return loaded;
}

std::string movesMessage(bool forth)
{
    Wire w;
    for (int i = 0; i < CreatureCount; ++i) {
        const Position target = forth ? World::to(i) : World::from(i);
        // A move takes 12 bytes, so the whole message is 1,200. It gives the creature's id and its
        // target but not the square it leaves, so the bytes do not depend on where it stands.
        w.u8(109).u16(65535).u32(FirstCreatureId + static_cast<uint32_t>(i));
        w.u16(static_cast<uint16_t>(target.x)).u16(static_cast<uint16_t>(target.y)).u8(target.z);
    }
    return w.bytes;
}

void BM_ParseCreatureMoves(benchmark::State& state)
{
    World& w = world();
    // Both directions are encoded before the loop and sent in turn: even rounds go forth, odd
    // rounds back. Sending one message over and over would move nothing after the first pass.
    const std::string messages[2] = {movesMessage(true), movesMessage(false)};
    int round = 0;
    for (auto _ : state) {
        w.parse(messages[round++ & 1]);
        // Runs the events the moves have queued, so they do not pile up over the iterations. The
        // direct benchmark polls at the same point, so both times include this.
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(state.iterations() * CreatureCount);
}
BENCHMARK(BM_ParseCreatureMoves);

void BM_DirectCreatureMoves(benchmark::State& state)
{
    World& w = world();
    int round = 0;
    for (auto _ : state) {
        const bool forth = (round++ & 1) == 0;
        for (int i = 0; i < CreatureCount; ++i) {
            const CreaturePtr& creature = w.creatures[static_cast<size_t>(i)];
            // The creature leaves its old square before it is added to the new one, so it is never
            // on two squares at once. allowAppearWalk sits between the two because it has to come
            // before the addition.
            g_map.removeThing(creature);
            creature->allowAppearWalk();
            g_map.addThing(creature, forth ? World::to(i) : World::from(i), -1);
        }
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(state.iterations() * CreatureCount);
}
BENCHMARK(BM_DirectCreatureMoves);

// Two sets of values in turn, so that every setter stores and notifies.
struct Stats
{
    // freeCapacity is in hundredths, as the message carries it; the direct benchmark divides it by
    // 100 before calling the setter. The order of the fields is the order of the values in
    // StatSets.
    uint16_t health, maxHealth, freeCapacity;
    uint32_t experience;
    uint8_t level, levelPercent;
    uint16_t mana, maxMana;
    uint8_t magicLevel, magicLevelPercent, soul;
    uint16_t stamina;
    // One pair serves all seven skills.
    uint8_t skill, skillPercent;
};

// No field has the same value in both sets. The capacities stay different even after the division
// by 100: 123 and 120.
const Stats StatSets[2] = {
    {150, 200, 12345, 900, 8, 40, 30, 60, 4, 50, 100, 2520, 12, 30},
    {140, 210, 12000, 950, 9, 10, 35, 65, 5, 20, 99, 2510, 13, 40},
};

// Both opcodes go into one body of 40 bytes, 25 for the statistics and 15 for the skills, so a
// single parse call handles the pair.
std::string statsMessage(const Stats& s)
{
    Wire w;
    w.u8(160).u16(s.health).u16(s.maxHealth).u16(s.freeCapacity).u32(s.experience).u8(s.level).u8(s.levelPercent);
    w.u16(s.mana).u16(s.maxMana).u8(s.magicLevel).u8(s.magicLevelPercent).u8(s.soul).u16(s.stamina);
    // These three bytes fill the fields that the enabled features add or leave in place. The
    // parser must consume exactly this many, or it would look for opcode 161 at the wrong offset.
    w.u16(0).u8(0);
    w.u8(161);
    for (int i = 0; i < 7; ++i)
        w.u8(s.skill).u8(s.skillPercent);
    return w.bytes;
}

// Features decide which fields the parser expects, so this has to run before the first statistics
// message is parsed. The change is made on the shared g_game and stays on afterwards.
void useStatsVersion()
{
    for (const int feature : {79, 43})
        g_game.enableFeature(static_cast<Ksc::GameFeature>(feature));
}

void BM_ParseStatsAndSkills(benchmark::State& state)
{
    World& w = world();
    useStatsVersion();
    const std::string messages[2] = {statsMessage(StatSets[0]), statsMessage(StatSets[1])};
    int round = 0;
    // Neither this loop nor the direct one polls the dispatcher, so the two differ only in how
    // they reach the setters.
    for (auto _ : state)
        w.parse(messages[round++ & 1]);
}
BENCHMARK(BM_ParseStatsAndSkills);

void BM_DirectStatsAndSkills(benchmark::State& state)
{
    World& w = world();
    useStatsVersion();
    LocalPlayer& p = *w.player;
    int round = 0;
    for (auto _ : state) {
        const Stats& s = StatSets[round++ & 1];
        // Setters given a plain 0, here and below, have no field in Stats. They get the same value
        // on every pass, while those fed from the set alternate.
        p.setStoreExpBoostTime(0);
        p.setMagicLevel(s.magicLevel, s.magicLevelPercent);
        p.setBaseMagicLevel(s.magicLevel);
        p.setHealth(s.health, s.maxHealth);
        // Integer division: 12345 on the wire becomes 123.
        p.setFreeCapacity(s.freeCapacity / 100);
        p.setTotalCapacity(0);
        p.setExperience(s.experience);
        p.setLevel(s.level, s.levelPercent);
        p.setMana(s.mana, s.maxMana);
        p.setManaShield(0, 0);
        p.setStamina(s.stamina);
        p.setSoul(s.soul);
        p.setBaseSpeed(0);
        p.setRegenerationTime(0);
        p.setOfflineTrainingTime(0);
        for (uint8_t skill = 0; skill < 7; ++skill) {
            p.setSkill(skill, s.skill, s.skillPercent);
            // The base value equals the current one, so no skill shows a bonus.
            p.setBaseSkill(skill, s.skill);
        }
    }
}
BENCHMARK(BM_DirectStatsAndSkills);

constexpr uint32_t FirstMapCreatureId = 0x4000'0000;
constexpr int MapFloors = 8;
// A floor is 18 * 14 = 252 tiles, and eight floors make 2,016. The aware range set in MapWorld
// gives the same size: 8 + 1 + 9 columns and 6 + 1 + 7 rows.
constexpr int MapWidth = 18;
constexpr int MapHeight = 14;
const Position MapCentre(1016, 1016, 7);

// What each tile of the full map holds: 1 to 3 items, and on every 23rd
// tile of the player's floor one creature.
int itemsOn(int tile) { return 1 + tile % 3; }
// Gives the index of the tile's creature, or -1 for none. Tile 46 of the first floor has creature
// 2; the last one, 10, is on tile 230.
int creatureOn(int floor, int tile) { return floor == 0 && tile % 23 == 0 ? tile / 23 : -1; }

struct MapWorld
{
    MapWorld()
    {
        // world() has to be complete before the map is touched. As it finishes inside this
        // constructor, it is also destroyed after MapWorld at exit.
        World& w = world();
        (void)w;
        g_map.setAwareRange({8, 6, 9, 7});
        // Makes creatures 0 to 10, exactly those creatureOn can name. They are registered with the
        // map but not yet placed on a square, so the message can refer to them by id.
        for (int i = 0; i * 23 < MapWidth * MapHeight; ++i) {
            auto creature = std::make_shared<Creature>();
            creature->setId(FirstMapCreatureId + static_cast<uint32_t>(i));
            g_map.addCreature(creature);
            creatures.push_back(creature);
        }
        Wire m;
        m.u8(100).u16(static_cast<uint16_t>(MapCentre.x)).u16(static_cast<uint16_t>(MapCentre.y)).u8(MapCentre.z);
        // Tiles follow in the order the other loops here count them: floor by floor from 7 up to
        // 0, column by column, and down each column. All floors together hold 4,032 items and 11
        // creatures.
        for (int floor = 0; floor < MapFloors; ++floor) {
            for (int tile = 0; tile < MapWidth * MapHeight; ++tile) {
                for (int i = 0; i < itemsOn(tile); ++i)
                    m.u16(100);
                if (const int c = creatureOn(floor, tile); c >= 0) {
                    // The creature is already registered, so its id is enough and no name follows.
                    // Health 100 and speed 220 match what BM_DirectFullMap sets; change one side
                    // and the other has to follow, or the two no longer do the same work.
                    m.u16(98).u32(FirstMapCreatureId + static_cast<uint32_t>(c));
                    m.u8(100).u8(2).u8(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(220).u8(0).u8(0).u8(1);
                }
                // Closes the tile. Since itemsOn is at least 1, no tile is empty, and each one
                // gets its own end mark.
                m.u16(0xFF00);
            }
        }
        message = m.bytes;
    }
    std::vector<CreaturePtr> creatures;
    std::string message;
};

MapWorld& mapWorld()
{
    static MapWorld loaded;
    return loaded;
}

// Whether the map holds what the full map message describes: every tile,
// its number of things and its creature.
bool holdsFullMap()
{
    for (int floor = 0; floor < MapFloors; ++floor) {
        const int z = 7 - floor;
        // Each floor up is shifted by one square in x and y. Floor 7 covers x 1008 to 1025 and y
        // 1010 to 1023; floor 0 covers x 1015 to 1032 and y 1017 to 1030.
        const int offset = MapCentre.z - z;
        // Runs on across the columns, so tile equals nx * 14 + ny, the position of the square
        // within its floor in the message.
        int tile = 0;
        for (int nx = 0; nx < MapWidth; ++nx) {
            for (int ny = 0; ny < MapHeight; ++ny, ++tile) {
                const TilePtr& square = g_map.getTile(Position(MapCentre.x - 8 + offset + nx, MapCentre.y - 6 + offset + ny, static_cast<uint8_t>(z)));
                const int creature = creatureOn(floor, tile);
                if (!square || square->getThingCount() != itemsOn(tile) + (creature >= 0 ? 1 : 0))
                    return false;
                if (creature >= 0) {
                    const auto creatures = square->getCreatures();
                    // The size is tested first, so front() is not called on an empty list.
                    if (creatures.size() != 1 || creatures.front()->getId() != FirstMapCreatureId + static_cast<uint32_t>(creature))
                        return false;
                }
            }
        }
    }
    return true;
}

void BM_ParseFullMap(benchmark::State& state)
{
    World& w = world();
    MapWorld& m = mapWorld();
    for (auto _ : state) {
        w.parse(m.message);
        g_dispatcher.poll();
        // The client runs the text tasks every frame; left queued, the list
        // of cleaned squares would grow by the whole map each iteration.
        g_textDispatcher.poll();
    }
    // Checked once after the loop, outside the measured time. It catches a parse that stopped
    // early or read fields wrongly, whose time would look good but mean nothing.
    if (!holdsFullMap())
        state.SkipWithError("the map does not hold what the message describes");
    state.SetItemsProcessed(state.iterations() * MapFloors * MapWidth * MapHeight);
}
BENCHMARK(BM_ParseFullMap)->Unit(benchmark::kMicrosecond);

void BM_DirectFullMap(benchmark::State& state)
{
    world();
    MapWorld& m = mapWorld();
    Outfit outfit;
    outfit.setCategory(ThingCategory::Creature);
    outfit.setId(1);
    for (auto _ : state) {
        // Moves the view to the centre before any tile is filled, as the message carries the
        // centre ahead of its tiles.
        g_map.setCentralPosition(MapCentre);
        for (int floor = 0; floor < MapFloors; ++floor) {
            const int z = 7 - floor;
            const int offset = MapCentre.z - z;
            int tile = 0;
            for (int nx = 0; nx < MapWidth; ++nx) {
                for (int ny = 0; ny < MapHeight; ++ny, ++tile) {
                    const Position position(MapCentre.x - 8 + offset + nx, MapCentre.y - 6 + offset + ny, static_cast<uint8_t>(z));
                    // Clears what the last pass left. Otherwise things would pile up on the square
                    // and its count would no longer match holdsFullMap.
                    g_map.cleanTile(position);
                    // Items take the positions from 0 up and the creature the next one. Tile 23
                    // has 1 + 23 % 3 = 3 items at 0, 1 and 2, so creature 1 goes to 3.
                    int stackPos = 0;
                    for (int i = 0; i < itemsOn(tile); ++i)
                        g_map.addThing(Item::create(100), position, stackPos++);
                    if (const int c = creatureOn(floor, tile); c >= 0) {
                        const CreaturePtr& creature = m.creatures[static_cast<size_t>(c)];
                        creature->setHealthPercent(100);
                        creature->turnTo(Ksc::South);
                        creature->setOutfit(outfit);
                        creature->setSpeed(220);
                        creature->setSkull(0);
                        creature->setShield(0);
                        creature->setPassable(false);
                        g_map.addThing(creature, position, stackPos);
                    }
                }
            }
        }
        // Both queues are drained as in BM_ParseFullMap, so their cost falls on both sides of the
        // comparison.
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    if (!holdsFullMap())
        state.SkipWithError("the map does not hold what the message describes");
    state.SetItemsProcessed(state.iterations() * MapFloors * MapWidth * MapHeight);
}
BENCHMARK(BM_DirectFullMap)->Unit(benchmark::kMicrosecond);

constexpr int LoopOpcodes = 1000;

void BM_OpcodeLoop(benchmark::State& state)
{
    World& w = world();
    // The body is nothing but opcodes: each byte starts a new message, so the time is that of the
    // loop and a handler with nothing to read.
    const std::string message(LoopOpcodes, static_cast<char>(154));
    for (auto _ : state)
        w.parse(message);
    state.SetItemsProcessed(state.iterations() * LoopOpcodes);
}
BENCHMARK(BM_OpcodeLoop);

void BM_BareOpcodeSwitch(benchmark::State& state)
{
    const std::string bytes(LoopOpcodes, static_cast<char>(154));
    auto message = std::make_shared<InputMessage>();
    int handled = 0;
    for (auto _ : state) {
        // The message is refilled just as World::parse does it, so the difference to BM_OpcodeLoop
        // lies in the dispatch and not in copying the bytes.
        message->reset();
        message->setHeaderSize(0);
        message->fillBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        while (message->getUnreadSize() > 0) {
            switch (message->getU8()) {
                case 154: ++handled; break;
                case 155: handled += 2; break;
                default: handled = 0; break;
            }
        }
        // Makes the count observable, so the compiler cannot drop the switch as dead code.
        benchmark::DoNotOptimize(handled);
    }
    state.SetItemsProcessed(state.iterations() * LoopOpcodes);
}
BENCHMARK(BM_BareOpcodeSwitch);

} // namespace
