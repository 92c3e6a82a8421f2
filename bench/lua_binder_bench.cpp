#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "client/world/position.h"
#include "client/world/world_lua_values.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_callback_scope.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_object.h"

// Class names come from the type's own name, so it lives outside any namespace.
class BinderBenchObject : public LuaObject
{
public:
    int add(int a, int b) { return a + b; }
};

class BinderBenchItem : public LuaObject
{};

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

// A list of a thousand objects, returned by a bound function, against the
// same table filled by hand: a userdata per object holding an owner of it,
// with a metatable that releases the owner.
constexpr int ListLength = 1000;
constexpr int ListCalls = 100;

std::vector<std::shared_ptr<BinderBenchItem>> g_items;

void makeItems()
{
    g_items.clear();
    for (int i = 0; i < ListLength; ++i)
        g_items.push_back(std::make_shared<BinderBenchItem>());
}

std::vector<std::shared_ptr<BinderBenchItem>> getItems() { return g_items; }

int releaseRawItem(lua_State* L)
{
    std::destroy_at(static_cast<LuaObjectPtr*>(lua_touserdata(L, 1)));
    return 0;
}

int rawGetItems(lua_State* L)
{
    const std::vector<std::shared_ptr<BinderBenchItem>> items = g_items;
    lua_createtable(L, static_cast<int>(items.size()), 0);
    int i = 1;
    for (const auto& item : items) {
        new (lua_newuserdata(L, sizeof(LuaObjectPtr))) LuaObjectPtr(item);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_setmetatable(L, -2);
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

void runListLoop(benchmark::State& state)
{
    g_lua.loadBuffer("local f = getItems for i = 1, 100 do f() end", "=loop");
    const int chunk = g_lua.ref();
    for (auto _ : state) {
        g_lua.getRef(chunk);
        g_lua.call(0, 0);
    }
    state.SetItemsProcessed(state.iterations() * ListCalls * ListLength);
    g_lua.terminate();
    g_items.clear();
}

void BM_PushObjectVector(benchmark::State& state)
{
    g_lua.init();
    g_lua.registerClass("BinderBenchItem");
    makeItems();
    g_lua.bindGlobalFunction("getItems", &getItems);
    runListLoop(state);
}

void BM_RawObjectVector(benchmark::State& state)
{
    g_lua.init();
    makeItems();
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &releaseRawItem);
    lua_setfield(L, -2, "__gc");
    lua_pushcclosure(L, &rawGetItems, 1);
    lua_setglobal(L, "getItems");
    runListLoop(state);
}

// The engine calling a Lua function it holds as a callback, against the
// plain protected call of the same function from a registry reference.
constexpr const char* CallbackFunction = "calls = 0 function counted() calls = calls + 1 end";

void BM_CallbackCall(benchmark::State& state)
{
    g_lua.init();
    g_lua.runBuffer(CallbackFunction, "=setup");
    g_lua.getGlobal("counted");
    const auto callback = g_lua.popValue<std::function<void()>>();
    for (auto _ : state)
        callback();
    state.SetItemsProcessed(state.iterations());
    g_lua.terminate();
}

// The same calls as the events of one dispatcher poll make them: the poll
// opens a callback scope around its events.
void BM_CallbackCallInDispatch(benchmark::State& state)
{
    g_lua.init();
    g_lua.runBuffer(CallbackFunction, "=setup");
    g_lua.getGlobal("counted");
    const auto callback = g_lua.popValue<std::function<void()>>();
    {
        const LuaCallbackScope dispatch;
        for (auto _ : state)
            callback();
    }
    state.SetItemsProcessed(state.iterations());
    g_lua.terminate();
}

void BM_RawCallbackCall(benchmark::State& state)
{
    g_lua.init();
    g_lua.runBuffer(CallbackFunction, "=setup");
    lua_State* L = g_lua.getLuaState();
    lua_getglobal(L, "counted");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_pcall(L, 0, 0, 0) != 0)
            lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations());
    g_lua.terminate();
}

// The raw call with the traceback handler below the function, as every
// protected call of the engine has it: beside BM_RawCallbackCall, what the
// handler costs.
void BM_RawCallbackCallWithHandler(benchmark::State& state)
{
    g_lua.init();
    g_lua.runBuffer(CallbackFunction, "=setup");
    lua_State* L = g_lua.getLuaState();
    lua_getglobal(L, "counted");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        g_lua.pushErrorHandler();
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pcall(L, 0, 0, 1);
        lua_settop(L, 0);
    }
    state.SetItemsProcessed(state.iterations());
    g_lua.terminate();
}

// A markup tree of a hundred nodes (ten sections of nine values each)
// pushed as nested tables.
void BM_PushKsmlTree(benchmark::State& state)
{
    g_lua.init();
    KSMLNodePtr root = KSMLNode::create("root", true);
    for (int section = 0; section < 10; ++section) {
        KSMLNodePtr child = KSMLNode::create("section" + std::to_string(section), true);
        for (int value = 0; value < 8; ++value)
            child->addChild(KSMLNode::create("value" + std::to_string(value), std::to_string(value * 7)));
        KSMLNodePtr untagged = KSMLNode::create();
        untagged->setValue("text");
        child->addChild(untagged);
        root->addChild(child);
    }
    for (auto _ : state) {
        luavalue_push(root);
        g_lua.pop();
    }
    state.SetItemsProcessed(state.iterations() * 100);
    g_lua.terminate();
}

} // namespace

BENCHMARK(BM_BoundMemberAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemberAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemberAddTableIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundStringRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStringRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushObjectVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawObjectVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallbackCall);
BENCHMARK(BM_CallbackCallInDispatch);
BENCHMARK(BM_RawCallbackCall);
BENCHMARK(BM_RawCallbackCallWithHandler);
BENCHMARK(BM_PushKsmlTree)->Unit(benchmark::kMicrosecond);
