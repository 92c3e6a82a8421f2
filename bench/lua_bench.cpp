#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_object.h"

// Class names come from the type's own name, so it lives outside any namespace.
class BenchObject : public LuaObject
{};

namespace {

int rawNoop(lua_State*) { return 0; }

// A Lua loop of a million calls, through a bound engine function or a raw C
// function under the same name.
void runCallLoop(benchmark::State& state, bool bound)
{
    g_lua.init();
    if (bound)
        g_lua.registerGlobalFunction("noop", [](LuaInterface*) { return 0; });
    else
        LuaInterface::setGlobalTableFunction(g_lua.getLuaState(), "_G", "noop", &rawNoop);
    g_lua.loadBuffer("for i = 1, 1000000 do noop() end", "=loop");
    const int chunk = g_lua.ref();
    for (auto _ : state) {
        g_lua.getRef(chunk);
        g_lua.call(0, 0);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
    g_lua.terminate();
}

void BM_BoundFunctionCallLoop(benchmark::State& state) { runCallLoop(state, true); }
void BM_RawCFunctionCallLoop(benchmark::State& state) { runCallLoop(state, false); }

void BM_PushObjectSeenType(benchmark::State& state)
{
    g_lua.init();
    g_lua.registerClass("BenchObject");
    const auto obj = std::make_shared<BenchObject>();
    g_lua.pushObject(obj);
    g_lua.pop();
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

void BM_RawUserdataWithMetatable(benchmark::State& state)
{
    g_lua.init();
    lua_State* L = g_lua.getLuaState();
    // The same finaliser cost as an object: a C function under "__gc".
    lua_newtable(L);
    lua_pushcfunction(L, &rawNoop);
    lua_setfield(L, -2, "__gc");
    const int metatable = luaL_ref(L, LUA_REGISTRYINDEX);
    int n = 0;
    for (auto _ : state) {
        lua_newuserdata(L, sizeof(LuaObjectPtr));
        lua_rawgeti(L, LUA_REGISTRYINDEX, metatable);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
        if (++n == 10000) {
            g_lua.collectGarbage();
            n = 0;
        }
    }
    g_lua.terminate();
}

} // namespace

BENCHMARK(BM_BoundFunctionCallLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCFunctionCallLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushObjectSeenType);
BENCHMARK(BM_RawUserdataWithMetatable);
