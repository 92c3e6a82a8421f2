#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include <absl/container/flat_hash_map.h>
#include <lua.hpp>

#include "framework/core/stats.h"
#include "framework/lua/lua_callouts.h"

class BenchCalloutObject : public LuaObject
{};

namespace {

void setUpState(bool withHandler)
{
    g_lua.init();
    g_lua.registerClass("BenchCalloutObject");
    g_lua.runBuffer(withHandler ? "g_game = { onTextMessage = function(mode, text) end }" : "g_game = {}", "=bench");
}

// The reference: what the engine would do by hand, without guards,
// timing or protection of the lookup.
void BM_BareGetFieldAndPcall(benchmark::State& state)
{
    setUpState(true);
    lua_State* L = g_lua.getLuaState();
    for (auto _ : state) {
        lua_getfield(L, LUA_GLOBALSINDEX, "g_game");
        lua_getfield(L, -1, "onTextMessage");
        lua_remove(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushinteger(L, 17);
        lua_pushlstring(L, "a message", 9);
        lua_pcall(L, 2, 0, 0);
    }
    g_lua.terminate();
}
BENCHMARK(BM_BareGetFieldAndPcall);

void BM_CallGlobalFieldWithHandler(benchmark::State& state)
{
    setUpState(true);
    for (auto _ : state)
        g_lua.callGlobalField("g_game", "onTextMessage", uint8_t(17), std::string_view("a message"));
    g_lua.terminate();
}
BENCHMARK(BM_CallGlobalFieldWithHandler);

void BM_BareLookupNoHandler(benchmark::State& state)
{
    setUpState(false);
    lua_State* L = g_lua.getLuaState();
    for (auto _ : state) {
        lua_getfield(L, LUA_GLOBALSINDEX, "g_game");
        lua_getfield(L, -1, "onTextMessage");
        lua_pop(L, 2);
    }
    g_lua.terminate();
}
BENCHMARK(BM_BareLookupNoHandler);

void BM_CallGlobalFieldNoHandler(benchmark::State& state)
{
    setUpState(false);
    for (auto _ : state)
        g_lua.callGlobalField("g_game", "onTextMessage", uint8_t(17), std::string_view("a message"));
    g_lua.terminate();
}
BENCHMARK(BM_CallGlobalFieldNoHandler);

// An object event: uncached with no handler, cached once known absent, and
// the bare hash lookup the cached skip is made of.
void BM_LuaCallLuaFieldNilField(benchmark::State& state)
{
    setUpState(false);
    const auto obj = std::make_shared<BenchCalloutObject>();
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(obj->luaCallLuaField("onGeometryChange", 1, 2));
        if (++n == 10000) {
            g_lua.collectGarbage();
            n = 0;
        }
    }
    g_lua.terminate();
}
BENCHMARK(BM_LuaCallLuaFieldNilField);

// An object event with a handler on the class, and pushing one object
// again and again (the call-out pushes the object every time).
void BM_LuaCallLuaFieldWithHandler(benchmark::State& state)
{
    setUpState(false);
    g_lua.runBuffer("function BenchCalloutObject.onGeometryChange(self, a, b) end", "=bench");
    const auto obj = std::make_shared<BenchCalloutObject>();
    for (auto _ : state)
        benchmark::DoNotOptimize(obj->luaCallLuaField("onGeometryChange", 1, 2));
    g_lua.terminate();
}
BENCHMARK(BM_LuaCallLuaFieldWithHandler);

void BM_PushSameObject(benchmark::State& state)
{
    setUpState(false);
    const auto obj = std::make_shared<BenchCalloutObject>();
    int n = 0;
    for (auto _ : state) {
        g_lua.pushObject(obj);
        g_lua.pop();
        if (++n == 10000) {
            g_lua.collectGarbage();
            n = 0;
        }
    }
    g_lua.terminate();
}
BENCHMARK(BM_PushSameObject);

void BM_CallLuaFieldKnownAbsent(benchmark::State& state)
{
    setUpState(false);
    const auto obj = std::make_shared<BenchCalloutObject>();
    obj->callLuaField("onGeometryChange", 1, 2);
    for (auto _ : state)
        obj->callLuaField("onGeometryChange", 1, 2);
    g_lua.terminate();
}
BENCHMARK(BM_CallLuaFieldKnownAbsent);

// The reference of a known-absent call-out: one lookup of the name in a
// map from name to presence.
void BM_BareFieldCacheLookup(benchmark::State& state)
{
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, bool, NameHash, std::equal_to<>> cache;
    cache.emplace("onGeometryChange", false);
    for (auto _ : state) {
        const auto it = cache.find(std::string_view("onGeometryChange"));
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_BareFieldCacheLookup);

} // namespace

namespace {

// What every call-out past its guard pays for its statistics sample: two
// clock readings and a count in the thread's own row.
void BM_TimingSampleAlone(benchmark::State& state)
{
    Stats::LocalRow* row = g_stats.localRow(4, "g_game:onTextMessage");
    for (auto _ : state) {
        const int64_t start = StatsClock::now();
        g_stats.add(row, StatsClock::microsBetween(start, StatsClock::now()));
    }
}
BENCHMARK(BM_TimingSampleAlone);

} // namespace

namespace {

// The reference with what a call-out cannot do without: the timing sample,
// then also room on the stack, the traceback handler below the callee and
// the stack put back. The gap between these and the reference is the floor
// of BM_CallGlobalFieldWithHandler's ratio.
template<bool WithFrame>
void BM_BareWithSample(benchmark::State& state)
{
    setUpState(true);
    lua_State* L = g_lua.getLuaState();
    Stats::LocalRow* row = g_stats.localRow(4, "g_game:onTextMessage");
    for (auto _ : state) {
        const int64_t start = StatsClock::now();
        const int base = lua_gettop(L);
        if constexpr (WithFrame) {
            lua_checkstack(L, 10);
            g_lua.pushErrorHandler();
        }
        lua_getfield(L, LUA_GLOBALSINDEX, "g_game");
        lua_getfield(L, -1, "onTextMessage");
        lua_remove(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_pushinteger(L, 17);
            lua_pushlstring(L, "a message", 9);
            lua_pcall(L, 2, 0, WithFrame ? base + 1 : 0);
        }
        lua_settop(L, base);
        g_stats.add(row, StatsClock::microsBetween(start, StatsClock::now()));
    }
    g_lua.terminate();
}
BENCHMARK(BM_BareWithSample<false>)->Name("BM_BareGetFieldAndPcallTimed");
BENCHMARK(BM_BareWithSample<true>)->Name("BM_BareGetFieldAndPcallTimedInFrame");

} // namespace
