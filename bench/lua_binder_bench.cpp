#include <string>

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "client/world/position.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_object.h"

// Class names come from the type's own name, so it lives outside any namespace.
class BinderBenchObject : public LuaObject
{
public:
    int add(int a, int b) { return a + b; }
};

namespace {

Position townPosition(const std::string& name) { return {static_cast<int32_t>(name.size()), 2, 7}; }

// The hand-written twins: the same object check, argument reads and push.
bool readInteger(lua_State* L, int index, int& value)
{
    value = static_cast<int>(lua_tointeger(L, index));
    return value != 0 || lua_isnumber(L, index) || lua_isnil(L, index);
}

int rawAdd(lua_State* L)
{
    const LuaObjectPtr* holder = g_lua.objectHolder(1);
    auto* object = holder ? dynamic_cast<BinderBenchObject*>(holder->get()) : nullptr;
    int a = 0;
    int b = 0;
    if (!object || !readInteger(L, 2, a) || !readInteger(L, 3, b))
        return luaL_error(L, "bad arguments");
    lua_pushinteger(L, object->add(a, b));
    return 1;
}

int rawTownPosition(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    const Position position = townPosition(text ? std::string(text, length) : std::string());
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, position.x);
    lua_setfield(L, -2, "x");
    lua_pushinteger(L, position.y);
    lua_setfield(L, -2, "y");
    lua_pushinteger(L, position.z);
    lua_setfield(L, -2, "z");
    return 1;
}

// Runs a Lua loop of a million calls once per iteration.
void runLoop(benchmark::State& state, const char* loop)
{
    g_lua.loadBuffer(loop, "=loop");
    const int chunk = g_lua.ref();
    for (auto _ : state) {
        g_lua.getRef(chunk);
        g_lua.call(0, 0);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
    g_lua.terminate();
}

// One object of the bound class as the global obj; both member functions
// sit in its class table, so both calls go through the same object lookup.
void setUpObject()
{
    g_lua.init();
    g_lua.registerClass("BinderBenchObject");
    g_lua.bindClassMemberFunction<BinderBenchObject>("add", &BinderBenchObject::add);
    g_lua.getGlobal("BinderBenchObject");
    g_lua.pushCFunction(&rawAdd);
    g_lua.setField("rawAdd");
    g_lua.pop();
    g_lua.pushObject(std::make_shared<BinderBenchObject>());
    g_lua.setGlobal("obj");
}

void BM_BoundMemberAdd(benchmark::State& state)
{
    setUpObject();
    runLoop(state, "local obj = obj for i = 1, 1000000 do obj:add(i, 1) end");
}

void BM_RawMemberAdd(benchmark::State& state)
{
    setUpObject();
    runLoop(state, "local obj = obj for i = 1, 1000000 do obj:rawAdd(i, 1) end");
}

// The raw function found through a userdata whose metatable indexes a
// plain table: beside BM_RawMemberAdd, what the object lookup (getter, own
// field, method) costs.
void BM_RawMemberAddTableIndex(benchmark::State& state)
{
    setUpObject();
    g_lua.runBuffer("plain = newproxy(true) getmetatable(plain).__index = {rawAdd = BinderBenchObject.rawAdd}", "=setup");
    runLoop(state, "local obj, plain = obj, plain for i = 1, 1000000 do plain.rawAdd(obj, i, 1) end");
}

void BM_BoundStringRecord(benchmark::State& state)
{
    g_lua.init();
    g_lua.bindGlobalFunction("townPosition", &townPosition);
    runLoop(state, "local f = townPosition for i = 1, 1000000 do f('Thais') end");
}

void BM_RawStringRecord(benchmark::State& state)
{
    g_lua.init();
    g_lua.pushCFunction(&rawTownPosition);
    g_lua.setGlobal("townPosition");
    runLoop(state, "local f = townPosition for i = 1, 1000000 do f('Thais') end");
}

} // namespace

BENCHMARK(BM_BoundMemberAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemberAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemberAddTableIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundStringRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStringRecord)->Unit(benchmark::kMillisecond);
