#include <memory>

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_text_edit.h"
#include "framework/ui/ui_widget.h"

// Widget method dispatch and widget creation through the registered
// framework API, each against its baseline in the same run: the same C
// function found through a plain table (a userdata whose metatable indexes
// a table holding it), a direct call of the UIWidget table's entry, and the
// engine's own make_shared plus push. A text edit's getId sits one class
// up, a widget's in its own class.
namespace {

constexpr int CallsPerIteration = 1000;

struct LuaApi
{
    LuaApi()
    {
        g_dispatcher.init();
        // The field-cache benchmarks may have made the program's state first.
        if (!g_lua.getLuaState())
            g_lua.init();
        g_app.registerLuaFunctions();
        // The baseline makes its widgets from a Lua function too, so that
        // both sides record the same creating source.
        g_lua.registerGlobalFunction("makeSharedWidgets", [](LuaInterface* lua) {
            const auto count = static_cast<int>(lua->popInteger());
            for (int i = 0; i < count; ++i) {
                lua->pushObject(std::make_shared<UIWidget>());
                lua->pop();
            }
            return 0;
        });
        g_lua.runBuffer("w = UIWidget.create() w:setId('bench') e = UITextEdit.create() e:setId('bench') "
                        "plain = newproxy(true) getmetatable(plain).__index = {getId = UIWidget.getId} "
                        "function methodOnTextEdit(n) for i = 1, n do local id = e:getId() end end "
                        "function methodOnWidget(n) for i = 1, n do local id = w:getId() end end "
                        "function plainTableOnWidget(n) local plain = plain for i = 1, n do local id = plain.getId(w) end end "
                        "function directOnWidget(n) for i = 1, n do local id = UIWidget.getId(w) end end "
                        "function createWidgets(n) for i = 1, n do local x = UIWidget.create() end end "
                        "function makeShared(n) makeSharedWidgets(n) end",
                        "=bench");
    }
};

LuaApi& api()
{
    static LuaApi instance;
    return instance;
}

void callLua(const char* function, int count)
{
    lua_State* L = g_lua.getLuaState();
    lua_getglobal(L, function);
    lua_pushinteger(L, count);
    lua_call(L, 1, 0);
}

// Runs one of the Lua loops above, CallsPerIteration calls per iteration.
void runCalls(benchmark::State& state, const char* function)
{
    api();
    for (auto _ : state)
        callLua(function, CallsPerIteration);
    state.SetItemsProcessed(state.iterations() * CallsPerIteration);
}

void BM_TextEditGetIdMethod(benchmark::State& state) { runCalls(state, "methodOnTextEdit"); }
void BM_WidgetGetIdMethod(benchmark::State& state) { runCalls(state, "methodOnWidget"); }
void BM_WidgetGetIdPlainTable(benchmark::State& state) { runCalls(state, "plainTableOnWidget"); }
void BM_WidgetGetIdDirect(benchmark::State& state) { runCalls(state, "directOnWidget"); }
BENCHMARK(BM_TextEditGetIdMethod);
BENCHMARK(BM_WidgetGetIdMethod);
BENCHMARK(BM_WidgetGetIdPlainTable);
BENCHMARK(BM_WidgetGetIdDirect);

constexpr int WidgetsPerIteration = 100;

void BM_WidgetCreate(benchmark::State& state)
{
    api();
    for (auto _ : state)
        callLua("createWidgets", WidgetsPerIteration);
    g_lua.collectGarbageNow();
    state.SetItemsProcessed(state.iterations() * WidgetsPerIteration);
}
BENCHMARK(BM_WidgetCreate);

void BM_WidgetMakeShared(benchmark::State& state)
{
    api();
    for (auto _ : state)
        callLua("makeShared", WidgetsPerIteration);
    g_lua.collectGarbageNow();
    state.SetItemsProcessed(state.iterations() * WidgetsPerIteration);
}
BENCHMARK(BM_WidgetMakeShared);

} // namespace
