// What a server's messages cost as they grow: effects sent to one square,
// the store's category tree, the creatures standing in view; each doubling
// of N should cost about twice. Beside them, a full map of skipped squares
// over the widest aware range against a full map of items over the default
// one, per byte of message: the skip markers must not cost far more per
// byte than the items do. And the shapes far from where the client looks:
// single tiles on squares far outside the range, missiles sent to the far
// corner of the map, and steps of the centre over a map of N held tiles,
// each costing what it brings, not what the map holds.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/protocol/periphery_records.h"
#include "client/protocol/protocol_game.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/input_message.h"
#include "support/bench_things.h"
#include "support/bench_work_dir.h"

namespace {

constexpr uint16_t Ground = 100;
constexpr uint16_t Spark = 1;
const Position Centre(5000, 5000, 7);

// The map scene's things, the map around Centre and a protocol.
class Scene
{
public:
    Scene()
    {
        benchsupport::loadMapScene(m_dir);
        // A refused burst of effects warns once per burst: once per iteration here.
        g_logger.setLevel(Fw::LogError);
        g_dispatcher.init();
        g_textDispatcher.init();
        // The pending-game step keeps the first opcode from starting a game.
        g_game.enableFeature(static_cast<Ksc::GameFeature>(35));
        g_map.init();
        g_map.setCentralPosition(Centre);
        protocol = std::make_shared<ProtocolGame>();
    }
    // The engine is left as it is: at exit the thread-local caches its
    // teardown would reach are already gone.

    void parse(const std::string& body)
    {
        m_message->reset();
        m_message->setHeaderSize(0);
        m_message->fillBuffer(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        protocol->parseMessage(m_message);
    }

    static void runDue()
    {
        g_clock.set(g_clock.micros() + 100'000'000);
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }

    std::shared_ptr<ProtocolGame> protocol;

private:
    benchsupport::WorkDir m_dir{"input-scale-bench"};
    std::shared_ptr<InputMessage> m_message = std::make_shared<InputMessage>();
};

Scene& scene()
{
    static Scene loaded;
    return loaded;
}

// N effects of one kind sent to one square, each 76 ms after the one
// before, so that no earlier one keeps it out: the square shows a bounded
// number, and each new one is weighed against those alone.
void BM_EffectsOnATile(benchmark::State& state)
{
    scene();
    const Position square(Centre.x + 1, Centre.y, Centre.z);
    const int64_t n = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            g_clock.set(g_clock.micros() + 76'000);
            auto effect = std::make_shared<Effect>();
            effect->setId(Spark);
            g_map.addThing(effect, square);
        }
        state.PauseTiming();
        Scene::runDue();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_EffectsOnATile)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// N categories as a categories message lists them: one top level in 8,
// each followed by the 7 naming it; the tree assembled and handed to Lua
// as the parser does. N stops at what one message holds (13,106).
void storeCategoryTree(benchmark::State& state, std::string (*nameOf)(int64_t))
{
    scene();
    const int64_t n = state.range(0);
    std::vector<StoreCategory> flat(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        StoreCategory& category = flat[static_cast<size_t>(i)];
        category.name = nameOf(i);
        category.icons = {"icon.png"};
        if (i % 8 != 0)
            category.parent = nameOf(i - i % 8);
    }
    lua_State* L = g_lua.getLuaState();
    // The parser moves the list it has just read into the tree; copying it
    // here would time a copy the client never makes.
    std::vector<StoreCategory> list = flat;
    for (auto _ : state) {
        luavalue_push(StoreCategoryTree::assemble(std::move(list)));
        lua_pop(L, 1);
        state.PauseTiming();
        g_lua.collectGarbage();
        list = flat;
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

void BM_StoreCategoryTree(benchmark::State& state)
{
    storeCategoryTree(state, [](int64_t i) { return "category " + std::to_string(i); });
}
BENCHMARK(BM_StoreCategoryTree)->RangeMultiplier(2)->Range(1 << 10, StoreCategoryTree::MaxCategories)->Complexity()->Unit(benchmark::kMillisecond);

// The same with names a server may choose to collide in Lua's string table:
// 32 bytes that differ only at 18 to 27, where LuaJIT's string hash reads
// none of them.
void BM_StoreCategoryTreeOfLikeNames(benchmark::State& state)
{
    storeCategoryTree(state, [](int64_t i) {
        std::string name = "store category no 0000000000 end";
        const std::string digits = std::to_string(i);
        name.replace(28 - digits.size(), digits.size(), digits);
        return name;
    });
}
BENCHMARK(BM_StoreCategoryTreeOfLikeNames)->RangeMultiplier(2)->Range(1 << 10, StoreCategoryTree::MaxCategories)->Complexity()->Unit(benchmark::kMillisecond);

// getSpectators over an aware range of 256 x 256 squares with N creatures
// standing in it, one a square, row by row from its corner.
void BM_SpectatorsInView(benchmark::State& state)
{
    scene();
    g_map.setAwareRange({127, 127, 128, 128});
    const int64_t n = state.range(0);
    std::vector<CreaturePtr> creatures;
    for (int64_t i = 0; i < n; ++i) {
        auto creature = std::make_shared<Creature>();
        creature->setId(0x1000'0000 + static_cast<uint32_t>(i));
        g_map.addThing(creature, Position(Centre.x - 127 + static_cast<int32_t>(i % 256), Centre.y - 127 + static_cast<int32_t>(i / 256), Centre.z));
        creatures.push_back(creature);
    }
    size_t seen = 0;
    for (auto _ : state) {
        seen = g_map.getSpectators(Centre, false).size();
        benchmark::DoNotOptimize(seen);
    }
    if (seen != static_cast<size_t>(n))
        state.SkipWithError("not every creature was seen");
    for (const CreaturePtr& creature : creatures)
        g_map.removeThing(creature);
    g_map.resetAwareRange();
    state.SetComplexityN(n);
}
BENCHMARK(BM_SpectatorsInView)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity();

std::string u16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string fullMapAt(const Position& p) { return "\x64" + u16(static_cast<uint16_t>(p.x)) + u16(static_cast<uint16_t>(p.y)) + static_cast<char>(p.z); }

// The 8 floors of 255 x 255 squares, every one skipped: 2,033 markers.
void BM_ParseSkippedWideMap(benchmark::State& state)
{
    Scene& s = scene();
    g_map.setAwareRange({127, 127, 127, 127});
    std::string message = fullMapAt(Centre);
    constexpr int Squares = 8 * 255 * 255;
    for (int i = 0; i < Squares / 256; ++i)
        message += u16(0xFFFF);
    message += u16(static_cast<uint16_t>(0xFF00 | (Squares % 256 - 1)));
    for (auto _ : state) {
        s.parse(message);
        state.PauseTiming();
        Scene::runDue();
        state.ResumeTiming();
    }
    g_map.resetAwareRange();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size()));
}
BENCHMARK(BM_ParseSkippedWideMap)->Unit(benchmark::kMicrosecond);

// The 8 floors of the default 18 x 14 squares, a ground on each.
void BM_ParseGroundsOfDefaultMap(benchmark::State& state)
{
    Scene& s = scene();
    g_map.resetAwareRange();
    std::string message = fullMapAt(Centre);
    for (int i = 0; i < 8 * 18 * 14; ++i)
        message += u16(Ground) + u16(0xFF00);
    for (auto _ : state) {
        s.parse(message);
        state.PauseTiming();
        Scene::runDue();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size()));
}
BENCHMARK(BM_ParseGroundsOfDefaultMap)->Unit(benchmark::kMicrosecond);

std::string position(int32_t x, int32_t y, uint8_t z) { return u16(static_cast<uint16_t>(x)) + u16(static_cast<uint16_t>(y)) + static_cast<char>(z); }

// The bodies cut into messages of at most `per` each, as a server sends them.
std::vector<std::string> inMessages(const std::vector<std::string>& bodies, size_t per)
{
    std::vector<std::string> messages;
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (i % per == 0)
            messages.emplace_back();
        messages.back() += bodies[i];
    }
    return messages;
}

// N single tiles (105), each a ground on a square of a tile block of its
// own, far outside the range around the centre: read and dropped.
void BM_SingleTilesFarOutsideTheRange(benchmark::State& state)
{
    Scene& s = scene();
    const int64_t n = state.range(0);
    std::vector<std::string> bodies;
    for (int64_t i = 0; i < n; ++i) {
        std::string body = "\x69"; // opcode 105
        body += position(10000 + static_cast<int32_t>(i % 1024) * 32, 20000 + static_cast<int32_t>(i / 1024) * 32, 7); // x, y, z
        body += u16(Ground) + u16(0xFF00); // a ground, the end marker
        bodies.push_back(body);
    }
    const std::vector<std::string> messages = inMessages(bodies, 4096);
    const size_t before = g_map.getBlockCount(7);
    for (auto _ : state) {
        for (const std::string& message : messages)
            s.parse(message);
        state.PauseTiming();
        Scene::runDue();
        state.ResumeTiming();
    }
    state.counters["blocks made"] = static_cast<double>(g_map.getBlockCount(7) - before);
    g_map.clean();
    state.SetComplexityN(n);
}
BENCHMARK(BM_SingleTilesFarOutsideTheRange)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// N distance missiles (133) from around the centre to the far corner of
// the map, each flying about 44 s, then the clock past their landing: each
// leaves its floor's list as it lands.
void BM_MissilesToTheFarCorner(benchmark::State& state)
{
    Scene& s = scene();
    g_game.enableFeature(Ksc::GameDistanceMissileOpcode);
    const int64_t n = state.range(0);
    std::vector<std::string> bodies;
    for (int64_t i = 0; i < n; ++i) {
        std::string body = "\x85"; // opcode 133
        body += position(Centre.x + static_cast<int32_t>(i % 7) - 3, Centre.y + static_cast<int32_t>(i % 5) - 2, 7); // from
        body += position(65534, 65534, 7); // to
        body += static_cast<char>(1); // missile id (u8)
        bodies.push_back(body);
    }
    const std::vector<std::string> messages = inMessages(bodies, 5400);
    size_t flying = 0;
    for (auto _ : state) {
        for (const std::string& message : messages)
            s.parse(message);
        flying = g_map.getFloorMissiles(7).size();
        Scene::runDue();
    }
    if (flying != static_cast<size_t>(n) || !g_map.getFloorMissiles(7).empty())
        state.SkipWithError("the missiles did not all fly and land");
    g_game.disableFeature(Ksc::GameDistanceMissileOpcode);
    state.SetComplexityN(n);
}
BENCHMARK(BM_MissilesToTheFarCorner)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// Steps of the centre (101 north, then 103 south) over a map holding N
// tiles on each of the 8 floors in view: an aware range of s x s squares,
// s odd, s * s about N (up to 255 x 255). Each step brings a row of
// grounds on every floor and lets one go: its cost should follow the row,
// about the square root of N, not the tiles held.
void BM_CentreStepsOverHeldTiles(benchmark::State& state)
{
    Scene& s = scene();
    const int half = std::min(127, static_cast<int>((std::sqrt(static_cast<double>(state.range(0))) - 1) / 2));
    const int side = 2 * half + 1;
    const auto extent = static_cast<uint8_t>(half);
    g_map.setAwareRange({extent, extent, extent, extent});
    // The tiles of the squares in view, each with a ground, as a map
    // description leaves them.
    for (int z = 0; z <= 7; ++z) {
        const int shift = 7 - z;
        for (int dx = -half; dx <= half; ++dx)
            for (int dy = -half; dy <= half; ++dy)
                g_map.addThing(Item::create(Ground), Position(Centre.x + dx + shift, Centre.y + dy + shift, static_cast<uint8_t>(z)));
    }
    // A row of s squares on floors 7 down to 0: a ground and the end
    // marker for each.
    std::string row;
    for (int i = 0; i < 8 * side; ++i)
        row += u16(Ground) + u16(0xFF00);
    const std::string north = "\x65" + row; // opcode 101
    const std::string south = "\x67" + row; // opcode 103
    for (auto _ : state) {
        s.parse(north);
        s.parse(south);
    }
    if (g_map.getCentralPosition() != Centre || g_map.getTiles(7).size() != static_cast<size_t>(side * side))
        state.SkipWithError("the steps did not keep the map full");
    g_map.clean();
    g_map.resetAwareRange();
    state.SetComplexityN(static_cast<int64_t>(side) * side);
}
BENCHMARK(BM_CentreStepsOverHeldTiles)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMicrosecond);

} // namespace
