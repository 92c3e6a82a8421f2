// The client's Lua forms against hand-written Lua C code doing the same
// work: an outfit pushed and cast back with every feature on against 13 raw
// table calls each way, and a creature's position read from Lua against a
// plain C function pushing a 3-key table; g_map.getSpectators over 200
// creatures against a C function pushing the same 200 objects into a new
// table; a method of a minimap's layout found two base levels up against
// the same entry called from its class table.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/world/creature.h"
#include "client/world/client.h"
#include "client/world/outfit.h"
#include "client/world/world_lua_values.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/lua/lua_interface.h"

namespace {

// In the order of the values array in BM_RawOutfitTable, which is read with the same index. A new
// key needs its value at the same place and a higher bound in both loops there. The shader is
// handled apart, being a string.
constexpr const char* OutfitKeys[] = {"type", "auxType", "addons", "head", "body", "legs", "feet", "mount", "familiar", "wings", "effects", "auras"};

// Holds the global Lua state for the length of one benchmark. Declare it first: locals declared
// after it are destroyed before Lua terminates.
struct LuaState
{
    LuaState()
    {
        g_lua.init();
        // The game is replaced before the features are enabled; the other way round, the
        // assignment would overwrite them.
        g_game = Game();
        for (const int feature : {12, 44, 118, 123})
            g_game.enableFeature(static_cast<Ksc::GameFeature>(feature));
        g_client.registerLuaFunctions();
    }
    ~LuaState() { g_lua.terminate(); }
};

Outfit sampleOutfit()
{
    Outfit outfit;
    outfit.setId(128);
    outfit.setAuxId(0);
    outfit.setAddons(3);
    outfit.setHead(78);
    outfit.setBody(69);
    outfit.setLegs(58);
    outfit.setFeet(76);
    outfit.setMount(368);
    outfit.setFamiliar(2);
    outfit.setWing(1);
    outfit.setEffect(2);
    outfit.setAura(3);
    outfit.setShader("glow");
    return outfit;
}

void BM_OutfitPushCast(benchmark::State& state)
{
    LuaState lua;
    lua_State* L = g_lua.getLuaState();
    const Outfit outfit = sampleOutfit();
    for (auto _ : state) {
        // The push leaves one table on the stack, the cast reads it at the top, and the pop takes
        // it off again, so the stack does not grow over the iterations.
        luavalue_push(outfit);
        Outfit back;
        luavalue_cast(-1, back);
        lua_pop(L, 1);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_OutfitPushCast);

void BM_RawOutfitTable(benchmark::State& state)
{
    LuaState lua;
    lua_State* L = g_lua.getLuaState();
    const Outfit outfit = sampleOutfit();
    // Read from the outfit ahead of the loop, so the getters of the number fields are not timed
    // with the table calls.
    const lua_Integer values[] = {outfit.getId(),   outfit.getAuxId(),    outfit.getAddons(), outfit.getHead(),
                                  outfit.getBody(), outfit.getLegs(),     outfit.getFeet(),   outfit.getMount(),
                                  outfit.getFamiliar(), outfit.getWing(), outfit.getEffect(), outfit.getAura()};
    for (auto _ : state) {
        // There is room for 8 keys and 13 go in, so the table grows once on the way, at the ninth
        // key.
        lua_createtable(L, 0, 8);
        for (int i = 0; i < 12; ++i) {
            lua_pushinteger(L, values[i]);
            lua_setfield(L, -2, OutfitKeys[i]);
        }
        lua_pushlstring(L, outfit.getShader().data(), outfit.getShader().size());
        lua_setfield(L, -2, "shaders");
        lua_Integer read[12];
        for (int i = 0; i < 12; ++i) {
            lua_getfield(L, -1, OutfitKeys[i]);
            read[i] = lua_tointeger(L, -1);
            lua_pop(L, 1);
        }
        lua_getfield(L, -1, "shaders");
        size_t length = 0;
        const char* shader = lua_tolstring(L, -1, &length);
        // Copied before the pop, since Lua guarantees the characters only while the string is on
        // the stack or otherwise reachable. A value that is not a string gives a null pointer and
        // length 0, and so an empty text.
        std::string text(shader ? shader : "", length);
        // Takes off both the shader string and the table.
        lua_pop(L, 2);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_RawOutfitTable);

// The constants are the position that BM_CreatureGetPosition gives its creature, so both sides
// build a table with the same content. The returned 1 tells Lua how many results are on the stack.
int rawPosition(lua_State* L)
{
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, 100);
    lua_setfield(L, -2, "x");
    lua_pushinteger(L, 200);
    lua_setfield(L, -2, "y");
    lua_pushinteger(L, 7);
    lua_setfield(L, -2, "z");
    return 1;
}

// Each iteration runs a Lua loop of 100 reads, so that the call into Lua
// itself is a small share of the time.
void runLoop(benchmark::State& state, const char* chunk)
{
    lua_State* L = g_lua.getLuaState();
    if (luaL_loadstring(L, chunk) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    // Takes the compiled chunk off the stack and keeps it in the registry, so compiling happens
    // once, outside the timed loop.
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        // lua_pcall consumes the function, so it is pushed anew for each iteration.
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            // A break and not a return, so that the registry reference is still released.
            break;
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, function);
    // The 100 is the loop bound written in the chunks, and makes the rate one per call rather than
    // per chunk. Change them together.
    state.SetItemsProcessed(state.iterations() * 100);
}

void BM_CreatureGetPosition(benchmark::State& state)
{
    LuaState lua;
    g_lua.runBuffer("benchCreature = Creature.create() benchCreature:setPosition({x = 100, y = 200, z = 7})", "=bench");
    // The global is copied to a local first, so the loop times the method call without a global
    // lookup in each round.
    runLoop(state, "local c = benchCreature for i = 1, 100 do local p = c:getPosition() end");
}
BENCHMARK(BM_CreatureGetPosition);

void BM_RawPositionTable(benchmark::State& state)
{
    LuaState lua;
    lua_State* L = g_lua.getLuaState();
    lua_pushcfunction(L, &rawPosition);
    lua_setglobal(L, "rawPosition");
    runLoop(state, "local f = rawPosition for i = 1, 100 do local p = f() end");
}
BENCHMARK(BM_RawPositionTable);

// 200 creatures on the tiles around the centre, all inside the awareness
// range, and the same creatures in the order the query gives them.
struct SpectatorMap
{
    static constexpr int Count = 200;
    Position centre{1000, 1000, 7};
    std::vector<CreaturePtr> creatures;

    SpectatorMap()
    {
        g_map.init();
        g_map.setCentralPosition(centre);
        const AwareRange& range = g_map.getAwareRange();
        uint32_t id = 0x10000001;
        // Fills row by row from the top left of the range. Both loops test the count, so filling
        // stops in the middle of a row once 200 creatures are placed.
        for (int y = -range.top; y <= range.bottom && static_cast<int>(creatures.size()) < Count; ++y) {
            for (int x = -range.left; x <= range.right && static_cast<int>(creatures.size()) < Count; ++x) {
                auto creature = std::make_shared<Creature>();
                creature->setId(id++);
                g_map.addThing(creature, Position(centre.x + x, centre.y + y, centre.z), -1);
                creatures.push_back(creature);
            }
        }
        // Replaces the placement order with the query's own result, which also shows how many
        // creatures the query finds; BM_GetSpectators200 checks that number.
        creatures = g_map.getSpectators(centre, true);
    }
    ~SpectatorMap() { g_map.cleanAll(); }
};

void BM_GetSpectators200(benchmark::State& state)
{
    LuaState lua;
    SpectatorMap map;
    if (static_cast<int>(map.creatures.size()) != SpectatorMap::Count) {
        state.SkipWithError("the map holds the wrong number of spectators");
        return;
    }
    g_lua.runBuffer("benchCentre = {x = 1000, y = 1000, z = 7}", "=bench");
    runLoop(state, "local f, p = g_map.getSpectators, benchCentre for i = 1, 100 do local s = f(p, true) end");
}
BENCHMARK(BM_GetSpectators200);

// Reaches the plain C function through a global, as Lua calls it with nothing but the state. It
// points into the SpectatorMap of the running benchmark and is valid only during that run.
const std::vector<CreaturePtr>* rawSpectators = nullptr;

int rawSpectatorTable(lua_State* L)
{
    // Sized for the whole list up front, so the table does not grow while it is filled.
    lua_createtable(L, static_cast<int>(rawSpectators->size()), 0);
    int index = 0;
    for (const CreaturePtr& creature : *rawSpectators) {
        g_lua.pushObject(creature);
        // The index is raised before use because Lua sequences start at 1. The call also pops the
        // object.
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

void BM_RawSpectators200(benchmark::State& state)
{
    LuaState lua;
    SpectatorMap map;
    rawSpectators = &map.creatures;
    lua_State* L = g_lua.getLuaState();
    lua_pushcfunction(L, &rawSpectatorTable);
    lua_setglobal(L, "rawSpectators");
    runLoop(state, "local f = rawSpectators for i = 1, 100 do local s = f() end");
    // Cleared before map goes out of scope, so the pointer does not outlive the vector.
    rawSpectators = nullptr;
}
BENCHMARK(BM_RawSpectators200);

// A minimap's own layout, a UIMapAnchorLayout: its isUpdateDisabled lives
// two base levels up, in UILayout. Both registrations run, as at start-up.
struct MinimapLayoutState
{
    MinimapLayoutState()
    {
        g_lua.init();
        g_dispatcher.init();
        g_app.registerLuaFunctions();
        g_client.registerLuaFunctions();
        g_lua.runBuffer("benchMinimap = UIMinimap.create() benchPinned = UIWidget.create() benchMinimap:addChild(benchPinned) "
                        "benchMinimap:centerInPosition(benchPinned, {x = 100, y = 100, z = 7}) benchLayout = benchMinimap:getLayout()",
                        "=bench");
    }
    ~MinimapLayoutState()
    {
        // The widget is destroyed and the dispatcher polled while Lua is still up, so that events
        // queued by the destruction can run before the state goes.
        g_lua.runBuffer("benchMinimap:destroy()", "=bench");
        for (int i = 0; i < 4; ++i)
            g_dispatcher.poll();
        g_lua.terminate();
    }
};

void BM_MapAnchorLayoutMethod(benchmark::State& state)
{
    MinimapLayoutState lua;
    // The colon call looks the method up again in each round, so the walk up the base levels is in
    // the time.
    runLoop(state, "local l = benchLayout for i = 1, 100 do local d = l:isUpdateDisabled() end");
}
BENCHMARK(BM_MapAnchorLayoutMethod);

void BM_LayoutMethodDirect(benchmark::State& state)
{
    MinimapLayoutState lua;
    // The function is fetched once before the loop. What this saves against the method call above
    // is the cost of the lookup.
    runLoop(state, "local l, f = benchLayout, UILayout.isUpdateDisabled for i = 1, 100 do local d = f(l) end");
}
BENCHMARK(BM_LayoutMethodDirect);

} // namespace
