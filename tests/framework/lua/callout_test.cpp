#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/core/stats.h"
#include "framework/lua/lua_callouts.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/thread.h"
#include "lua_test_helpers.h"

class TCallWidget : public LuaObject
{
public:
    TCallWidget() = default;
    // Fires while no shared pointer owns the object yet.
    explicit TCallWidget(bool fireInConstructor)
    {
        if (fireInConstructor)
            constructionResult = luaCallLuaField("onCreate");
    }
    int constructionResult = 0;
};

// A value whose conversion fails after it pushed part of itself.
struct TBrokenValue
{};
int luavalue_push(const TBrokenValue&)
{
    g_lua.pushString("partial");
    throw stdext::exception("conversion failed");
}

namespace {

constexpr int32_t LuaCallStats = 4;

class CalloutTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_stats.clear(LuaCallStats);
        g_lua.registerClass("TCallWidget");
        g_lua.registerGlobalFunction("invalidateLuaFieldCache", [](LuaInterface*) {
            invalidateLuaFieldCache();
            return 0;
        });
        run("g_game = {} calls = 0 args = nil");
    }
    void TearDown() override
    {
        g_luaThreadId = -1;
        LuaTest::TearDown();
    }

    // Calls recorded under a sample name in the Lua-call table.
    int samples(const std::string& name)
    {
        // The table lists nothing while its total is 0 microseconds.
        auto pad = std::make_unique<StatsSample>();
        pad->time = 1;
        pad->name = "~pad";
        g_stats.add(LuaCallStats, std::move(pad));
        std::istringstream table(g_stats.get(LuaCallStats, 1000, false));
        for (std::string line; std::getline(table, line);)
            if (line.rfind(name + "|", 0) == 0)
                return std::stoi(line.substr(name.size() + 1));
        return 0;
    }

    static void onLuaThreadOnly() { g_luaThreadId = static_cast<int16_t>(stdext::getThreadId()); }
};

TEST_F(CalloutTest, GlobalFieldsReceiveTheirArgumentsInOrder)
{
    run("function g_game.onLogin(...) calls = calls + 1 args = select('#', ...) end");
    g_lua.callGlobalField("g_game", "onLogin");
    EXPECT_EQ(eval("calls .. ':' .. args"), "1:0");

    run("function g_game.onTextMessage(mode, text) args = mode .. '|' .. #text end");
    g_lua.callGlobalField("g_game", "onTextMessage", uint8_t(200), std::string_view("a\0b", 3));
    EXPECT_EQ(eval("args"), "200|3");

    run("function g_game.onUseWith(p, id, thing, n) args = p.x .. '|' .. tostring(id) .. '|' .. tostring(thing) .. '|' .. n end");
    g_lua.callGlobalField("g_game", "onUseWith", TPoint<int>(3, 4), uint32_t(4294967295u), LuaObjectPtr(), int32_t(-2147483647 - 1));
    EXPECT_EQ(eval("args"), "3|4294967295|nil|-2147483648") << "nil keeps the positions after it";

    run("function g_game.onChannelList(list) args = #list .. '|' .. list[2][1] .. list[2][2] end");
    g_lua.callGlobalField("g_game", "onChannelList", std::vector<std::tuple<uint16_t, std::string>>{{1, "a"}, {2, "b"}});
    EXPECT_EQ(eval("args"), "2|2b");
    g_lua.callGlobalField("g_game", "onChannelList", std::vector<std::tuple<uint16_t, std::string>>{{1, "a"}, {9, ""}});
    EXPECT_EQ(eval("args"), "2|9");
    EXPECT_EQ(g_lua.stackSize(), 0);

    EXPECT_EQ(samples("g_game:onLogin"), 1);
    EXPECT_EQ(samples("g_game:onChannelList"), 2);
}

TEST_F(CalloutTest, GlobalFieldOutcomesLeaveTheStackAsFound)
{
    g_lua.pushString("sentinel");

    g_lua.callGlobalField("g_missing", "onLogin");
    EXPECT_EQ(samples("g_missing:onLogin"), 1) << "an absent handler is still timed";

    run("function g_game.onThree() return 1, 2, 3 end");
    g_lua.callGlobalField("g_game", "onThree");

    run("g_game.onFalse = false");
    g_lua.callGlobalField("g_game", "onFalse");
    EXPECT_TRUE(logged("Protected lua call failed: "));

    run("g_game.onMany = { function() calls = calls + 1 end, function() calls = calls + 10 return true end, function() calls = calls + 100 end }");
    g_lua.callGlobalField("g_game", "onMany");
    EXPECT_EQ(eval("calls"), "11") << "handlers run in order until one returns true";

    // A global overwritten with a number, and a globals table whose
    // metatable raises on unknown names, hold no handler and do not abort.
    run("g_game = 5");
    g_lua.callGlobalField("g_game", "onLogin");
    run("setmetatable(_G, { __index = function(_, k) error('undefined global ' .. k) end })");
    g_lua.callGlobalField("g_strict", "onLogin");
    EXPECT_TRUE(logged("Protected lua call failed: ") );
    run("setmetatable(_G, nil)");

    run("function g_game2() end g_game = { onError = function() error('handler fails') end }");
    g_lua.callGlobalField("g_game", "onError", 1, 2);

    ASSERT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.popString(), "sentinel");
}

TEST_F(CalloutTest, AFailedArgumentConversionRestoresTheStack)
{
    run("function g_game.onBroken() calls = calls + 1 end");
    g_lua.pushString("sentinel");
    EXPECT_THROW(g_lua.callGlobalField("g_game", "onBroken", 1, TBrokenValue{}), stdext::exception);
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(eval("calls"), "0");
    EXPECT_EQ(samples("g_game:onBroken"), 1) << "the sample is recorded on the way out";

    const auto widget = std::make_shared<TCallWidget>();
    run("function TCallWidget.onBroken() calls = calls + 1 end");
    EXPECT_THROW(widget->luaCallLuaField("onBroken", TBrokenValue{}), stdext::exception);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
}

TEST_F(CalloutTest, CallOutsRefuseOtherThreads)
{
    run("function g_game.onLogin() calls = calls + 1 end");
    const auto widget = std::make_shared<TCallWidget>();
    run("function TCallWidget.onPing() calls = calls + 1 end");

    onLuaThreadOnly();
    int objectResult = -5;
    std::thread([&] {
        g_lua.callGlobalField("g_game", "onLogin");
        objectResult = widget->luaCallLuaField("onPing");
        widget->callLuaField("onPing");
    }).join();
    EXPECT_EQ(objectResult, 0);
    EXPECT_EQ(eval("calls"), "0");
    EXPECT_TRUE(logged("CallGlobalField(g_game, onLogin) is being called outside the context of the lua call."));
    EXPECT_TRUE(logged("LuaCallLuaField(onPing) is being called outside the context of the lua call."));
    EXPECT_EQ(samples("g_game:onLogin"), 0);
    EXPECT_TRUE(widget->luaFieldCache().empty()) << "a refused call leaves the cache alone";

    // With no Lua thread set, any thread may fire.
    g_luaThreadId = -1;
    std::thread([&] { g_lua.callGlobalField("g_game", "onLogin"); }).join();
    EXPECT_EQ(eval("calls"), "1");
}

TEST_F(CalloutTest, ResultFormReturnsTheHandlersReply)
{
    run("g_app = {}");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onClose")) << "absent";
    run("function g_app.onClose() end");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onClose")) << "no result";
    run("function g_app.onClose() return 'ignored', true end");
    EXPECT_TRUE(g_lua.callGlobalField<bool>("g_app", "onClose"));
    onLuaThreadOnly();
    bool refused = true;
    std::thread([&] { refused = g_lua.callGlobalField<bool>("g_app", "onClose"); }).join();
    EXPECT_FALSE(refused);
    g_luaThreadId = -1;

    const auto widget = std::make_shared<TCallWidget>();
    g_lua.pushObject(widget);
    g_lua.setGlobal("made");
    run("UIThing = { create = function() return made end }");
    EXPECT_EQ(g_lua.callGlobalField<std::shared_ptr<TCallWidget>>("UIThing", "create"), widget);
    run("UIThing.create = function() return 5 end");
    EXPECT_THROW(g_lua.callGlobalField<std::shared_ptr<TCallWidget>>("UIThing", "create"), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 0) << "a failed result cast leaves nothing behind";
}

// Call-outs keep their names per thread by where the texts live; a text
// changed in place is another name, for the handler and for the sample.
TEST_F(CalloutTest, NamesAtAReusedAddressAreTheirNewText)
{
    run("function g_game.onAlpha() args = 'alpha' end function g_game.onBravo() args = 'bravo' end");
    char field[] = "onAlpha";
    g_lua.callGlobalField("g_game", field);
    EXPECT_EQ(eval("args"), "alpha");
    std::memcpy(field, "onBravo", sizeof(field));
    g_lua.callGlobalField("g_game", field);
    EXPECT_EQ(eval("args"), "bravo");
    EXPECT_EQ(samples("g_game:onAlpha"), 1);
    EXPECT_EQ(samples("g_game:onBravo"), 1);

    // The global's lookup runs Lua that fires a call-out of the same
    // addresses but another text: the outer call still finds its own field.
    static char owner[] = "g_lazy";
    static char name[] = "onAdd";
    g_lua.registerGlobalFunction("fireInside", [](LuaInterface*) {
        std::memcpy(name, "onSub", sizeof(name));
        g_lua.callGlobalField(owner, name);
        std::memcpy(name, "onAdd", sizeof(name));
        return 0;
    });
    run("calls = 0 local lazy = { onAdd = function() calls = calls + 1 end, onSub = function() calls = calls - 10 end } "
        "local inside = false "
        "setmetatable(_G, { __index = function(_, k) if k == 'g_lazy' then "
        "if not inside then inside = true fireInside() inside = false end return lazy end end })");
    g_lua.callGlobalField(owner, name);
    run("setmetatable(_G, nil)");
    EXPECT_EQ(eval("calls"), "-9") << "the inner call-out runs onSub, the outer one onAdd";
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(CalloutTest, TwelveArgumentsFromInsideABoundFunction)
{
    run("function g_game.onParseCyclopediaStoreSummary(...) args = select('#', ...) .. '|' .. select(12, ...)[1][2] end");
    g_lua.registerGlobalFunction("fire", [](LuaInterface*) {
        using Entry = std::tuple<uint16_t, std::string, uint8_t>;
        g_lua.callGlobalField("g_game", "onParseCyclopediaStoreSummary", uint32_t(1), uint32_t(2),
                              std::vector<std::pair<std::string, uint8_t>>{{"a", 1}}, uint8_t(3), uint8_t(4), true, uint8_t(5), false,
                              uint8_t(6), std::vector<uint16_t>{7, 8}, std::vector<Entry>{Entry{9, "z", 10}}, std::vector<Entry>{Entry{11, "last", 12}});
        return 0;
    });
    // Deep in nested Lua calls, each C frame starts with little stack.
    run("local function deep(n) if n == 0 then fire() else deep(n - 1) end end deep(150)");
    EXPECT_EQ(eval("args"), "12|last");
}

TEST_F(CalloutTest, ObjectFieldsGetTheObjectFirstAndLeaveTheirResults)
{
    const auto widget = std::make_shared<TCallWidget>();
    g_lua.pushObject(widget);
    g_lua.setGlobal("w");

    EXPECT_EQ(widget->luaCallLuaField("onMousePress", TPoint<int>(1, 2), uint8_t(1)), -1) << "absent";
    EXPECT_EQ(samples("TCallWidget:onMousePress"), 1);

    run("function w.onMousePress(self, pos, button) args = tostring(rawequal(self, w)) .. pos.x .. button return true, 'x', 3 end");
    const int results = widget->luaCallLuaField("onMousePress", TPoint<int>(1, 2), uint8_t(1));
    ASSERT_EQ(results, 3);
    EXPECT_TRUE(g_lua.castValue<bool>(-3));
    g_lua.pop(results);
    EXPECT_EQ(eval("args"), "true11");

    run("function w.onNothing() end");
    EXPECT_EQ(widget->luaCallLuaField("onNothing"), 0);
    run("w.onTable = { function() end, function() return true end }");
    EXPECT_EQ(widget->luaCallLuaField("onTable"), 1);
    g_lua.pop();
    run("function w.onArgs(...) args = select('#', ...) .. tostring(select(2, ...)) .. select(3, ...) end");
    EXPECT_EQ(widget->luaCallLuaField("onArgs", std::shared_ptr<TCallWidget>(), 5), 0);
    EXPECT_EQ(eval("args"), "3nil5");

    // A getter in the class's field methods shadows the object's own field.
    run("function w.onShadow() args = 'own' end "
        "function TCallWidget_fieldmethods.get_onShadow() return function() args = 'getter' end end");
    EXPECT_EQ(widget->luaCallLuaField("onShadow"), 0);
    EXPECT_EQ(eval("args"), "getter");

    // An index handler that raises while the field is looked up is logged,
    // not raised through the engine.
    run("savedIndex = TCallWidget_mt.__index TCallWidget_mt.__index = function() error('index fails') end");
    EXPECT_EQ(widget->luaCallLuaField("onBoom"), 0);
    EXPECT_TRUE(logged("Protected lua call failed: "));
    run("TCallWidget_mt.__index = savedIndex");
    run("w.onFalse = false");
    EXPECT_EQ(widget->luaCallLuaField("onFalse"), 0);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// A lazy argument is made only when there is a handler to receive it, once
// a call, in its place among the others.
TEST_F(CalloutTest, LazyArgumentsAreMadeOnlyForAHandler)
{
    const auto widget = std::make_shared<TCallWidget>();
    g_lua.pushObject(widget);
    g_lua.setGlobal("w");
    int made = 0;
    const auto subtree = [&made] {
        ++made;
        return std::string("<p>...");
    };
    for (int round = 0; round < 2; ++round) {
        widget->callLuaField("onSerialised", 1, luaLazyArgument(subtree), std::string("after"));
        EXPECT_EQ(widget->luaCallLuaField("onSerialised", luaLazyArgument(subtree)), -1);
    }
    EXPECT_EQ(made, 0) << "no handler, nothing made";

    run("function w.onSerialised(self, ...) args = table.concat({...}, '|') end");
    widget->callLuaField("onSerialised", 1, luaLazyArgument(subtree), std::string("after"));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(eval("args"), "1|<p>...|after");
    run("function w.onSerialised(self, t) args = t.id end");
    EXPECT_EQ(widget->luaCallLuaField("onSerialised", luaLazyArgument([] { return std::map<std::string, std::string>{{"id", "a"}}; })), 0);
    EXPECT_EQ(eval("args"), "a");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// The forms that drop their results leave the stack as they found it,
// whatever the handler did; the object form that keeps them leaves exactly
// its results above the caller's values.
TEST_F(CalloutTest, EveryHandlerOutcomeLeavesTheCallersValues)
{
    struct Case
    {
        const char* handler;
        int kept;  // what luaCallLuaField leaves
    };
    const Case cases[] = {
        {"function() return 1, 2, 3 end", 3},
        {"function() end", 0},
        {"function() error('handler fails') end", 0},
        {"{ function() end, function() return true end }", 1},
        {"false", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        const auto w = std::make_shared<TCallWidget>();
        g_lua.pushObject(w);
        g_lua.setGlobal("w");
        run(std::string("w.onCase = ") + c.handler + " g_game.onCase = w.onCase");
        g_lua.pushString("below");
        g_lua.callGlobalField("g_game", "onCase", 1);
        EXPECT_EQ(g_lua.stackSize(), 1);
        w->callLuaField("onCase", 1);
        EXPECT_EQ(g_lua.stackSize(), 1);
        EXPECT_EQ(w->luaCallLuaField("onCase", 1), c.kept);
        EXPECT_EQ(g_lua.stackSize(), 1 + c.kept);
        g_lua.pop(c.kept);
        EXPECT_EQ(g_lua.popString(), "below");
    }
}

TEST_F(CalloutTest, AnObjectOutlivesAHandlerThatDropsIt)
{
    auto owner = std::make_shared<TCallWidget>();
    std::weak_ptr<TCallWidget> watch = owner;
    static std::shared_ptr<TCallWidget>* s_owner = nullptr;
    static std::weak_ptr<TCallWidget>* s_watch = nullptr;
    s_owner = &owner;
    s_watch = &watch;
    g_lua.registerGlobalFunction("drop", [](LuaInterface* lua) {
        s_owner->reset();
        lua->collectGarbage();
        lua->pushBoolean(!s_watch->expired());
        return 1;
    });
    run("function TCallWidget.onClick() alive = drop() end");
    TCallWidget* raw = owner.get();
    EXPECT_EQ(raw->luaCallLuaField("onClick"), 0);
    EXPECT_EQ(eval("alive"), "true");
    g_lua.collectGarbage();
    EXPECT_TRUE(watch.expired());
}

TEST_F(CalloutTest, ACallFromTheConstructorIsRefused)
{
    run("function TCallWidget.onCreate() calls = calls + 1 end");
    const auto widget = std::make_shared<TCallWidget>(true);
    EXPECT_EQ(widget->constructionResult, -1);
    EXPECT_TRUE(logged("(TCallWidget):luaCallLuaField: Calling lua during object construction is not allowed."));
    EXPECT_EQ(eval("calls"), "0");
}

// The field cache, as sequences of steps with the calls they make.
TEST_F(CalloutTest, FieldCacheSequences)
{
    run("function count() calls = calls + 1 end");
    const auto fresh = [] {
        auto w = std::make_shared<TCallWidget>();
        g_lua.pushObject(w);
        g_lua.setGlobal("w");
        return w;
    };

    {   // absent, then assigned through the object: the write marks it present
        const auto w = fresh();
        w->callLuaField("onX");
        EXPECT_TRUE(w->luaFieldCache().absent(luaFieldId("onX")));
        run("w.onX = count");
        w->callLuaField("onX");
        EXPECT_EQ(eval("calls"), "1");
    }
    {   // absent, then added to the class: stale until invalidated
        const auto w = fresh();
        w->callLuaField("onY", 1);
        run("TCallWidget.onY = count");
        w->callLuaField("onY", 1);
        EXPECT_EQ(eval("calls"), "1");
        const auto other = std::make_shared<TCallWidget>();
        other->callLuaField("onY", 1);
        EXPECT_EQ(eval("calls"), "2") << "an object that never fired the field calls it at once";
        run("invalidateLuaFieldCache('ignored', 1)");
        w->callLuaField("onY", 1);
        EXPECT_EQ(eval("calls"), "3");
    }
    {   // present, then nil: the field is still looked up
        const auto w = fresh();
        run("w.onZ = count");
        w->callLuaField("onZ");
        run("w.onZ = nil");
        const int before = samples("TCallWidget:onZ");
        w->callLuaField("onZ");
        EXPECT_TRUE(w->luaFieldCache().present(luaFieldId("onZ")));
        EXPECT_EQ(samples("TCallWidget:onZ"), before + 1);
    }
    {   // marks before the first call-out are discarded, the call is made
        run("calls = 0");
        const auto w = fresh();
        w->setLuaFieldCacheGeneration(g_luaFieldCacheGeneration - 1);
        run("w.onW = count");
        w->callLuaField("onW");
        EXPECT_EQ(eval("calls"), "1");
    }
    {   // a handler the engine stores marks the field too
        run("calls = 0");
        const auto w = fresh();
        w->callLuaField("onStyle");
        g_lua.getGlobal("count");
        w->luaSetField("onStyle");
        w->callLuaField("onStyle");
        EXPECT_EQ(eval("calls"), "1");
    }
    {   // a firing during construction records nothing
        run("calls = 0 TCallWidget.onCreate = count");
        const auto w = std::make_shared<TCallWidget>(true);
        EXPECT_FALSE(w->luaFieldCache().known(luaFieldId("onCreate")));
        w->callLuaField("onCreate");
        EXPECT_EQ(eval("calls"), "1");
    }
    {   // results never stay, and a known-absent field costs no sample
        const auto w = fresh();
        run("function w.onR() return 1, 2 end");
        w->callLuaField("onR");
        w->callLuaField("onAbsent");
        const int before = samples("TCallWidget:onAbsent");
        w->callLuaField("onAbsent");
        EXPECT_EQ(samples("TCallWidget:onAbsent"), before);
    }
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// Fields whose ids lie beyond the objects' bit sets follow the same rules:
// absent is skipped, a write marks, a shared table brings the source's
// knowledge, a new generation forgets it.
TEST_F(CalloutTest, FieldCacheBeyondTheBitSets)
{
    for (uint32_t i = 0; i < LuaFieldCache::InlineIds; ++i)
        luaFieldId("tFiller" + std::to_string(i));
    ASSERT_GE(luaFieldId("onFarA"), LuaFieldCache::InlineIds);
    ASSERT_GE(luaFieldId("onFarB"), LuaFieldCache::InlineIds);
    run("function count() calls = calls + 1 end");
    const auto w = std::make_shared<TCallWidget>();
    g_lua.pushObject(w);
    g_lua.setGlobal("w");

    w->callLuaField("onFarA");
    w->callLuaField("onFarB", 1);
    EXPECT_TRUE(w->luaFieldCache().absent(luaFieldId("onFarA")));
    const int before = samples("TCallWidget:onFarA");
    w->callLuaField("onFarA");
    EXPECT_EQ(samples("TCallWidget:onFarA"), before) << "known absent: no lookup";

    run("TCallWidget.onFarB = count");
    w->callLuaField("onFarB", 1);
    EXPECT_EQ(eval("calls"), "0") << "stale until invalidated";
    run("w.onFarA = count");
    w->callLuaField("onFarA");
    EXPECT_EQ(eval("calls"), "1") << "the write marked it present";

    const auto sharer = std::make_shared<TCallWidget>();
    sharer->shareLuaFieldsTable(*w);
    sharer->callLuaField("onFarB", 1);
    EXPECT_EQ(eval("calls"), "1") << "the sharer took the source's absent entry";
    sharer->callLuaField("onFarA");
    EXPECT_EQ(eval("calls"), "2") << "and its present one, with the table that holds the handler";

    run("invalidateLuaFieldCache()");
    w->callLuaField("onFarB", 1);
    sharer->callLuaField("onFarB", 1);
    EXPECT_EQ(eval("calls"), "4");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// Scripts choose field names, so the id table has an end; names past it
// are looked up at every call-out and never recorded. The table lives for
// the process, so this runs in a child of its own.
TEST_F(CalloutTest, NamesPastTheIdTableAreLookedUpEveryTime)
{
    EXPECT_EXIT(
        {
            for (uint32_t i = 0; luaFieldId("tFull" + std::to_string(i)) != UncachedLuaFieldId; ++i)
                if (i > MaxLuaFieldIds)
                    std::_Exit(2);
            if (luaFieldId("onPastTheEnd") != UncachedLuaFieldId || findLuaFieldId("onPastTheEnd") != NoLuaFieldId)
                std::_Exit(3);
            run("function count() calls = calls + 1 end");
            const auto w = std::make_shared<TCallWidget>();
            g_lua.pushObject(w);
            g_lua.setGlobal("w");
            w->callLuaField("onPastTheEnd");
            const int before = samples("TCallWidget:onPastTheEnd");
            w->callLuaField("onPastTheEnd");
            if (samples("TCallWidget:onPastTheEnd") == before)
                std::_Exit(4); // skipped as if known absent
            w->markLuaField("onPastTheEnd", false);
            if (!w->luaFieldCache().empty())
                std::_Exit(5);
            run("TCallWidget.onPastTheEnd = count");
            w->callLuaField("onPastTheEnd");
            std::_Exit(eval("calls") == "1" && g_lua.stackSize() == 0 ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

// Field names are known by their text: a name written where another was
// fired before is a field of its own.
TEST_F(CalloutTest, ANameAtAReusedAddressIsItsOwnField)
{
    run("function TCallWidget.onTick() calls = calls + 1 end");
    const auto w = std::make_shared<TCallWidget>();
    std::string name = "onTack";
    const char* where = name.data();
    w->callLuaField(std::string_view(name));
    name = "onTick";
    ASSERT_EQ(name.data(), where);
    w->callLuaField(std::string_view(name));
    EXPECT_EQ(eval("calls"), "1");
    EXPECT_TRUE(w->luaFieldCache().absent(luaFieldId("onTack")));
    EXPECT_TRUE(w->luaFieldCache().present(luaFieldId("onTick")));
}

// The protected lookup is one function kept per state: it gets the holder
// and the key it is asked for each time, through collections and a new state.
TEST_F(CalloutTest, ProtectedLookupsSurviveCollectionAndANewState)
{
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            g_lua.terminate();
            g_lua.init();
            g_lua.registerClass("TCallWidget");
            run("calls = 0");
        }
        run("asked = '' g_proxy = setmetatable({}, { __index = function(_, k) asked = asked .. k .. ';' "
            "if k == 'onBad' then error('lookup of ' .. k .. ' fails') end "
            "if k == 'onAdd' then return function(n) calls = calls + n end end end })");
        g_lua.callGlobalField("g_proxy", "onAdd", 2);
        g_lua.collectGarbage();
        g_lua.callGlobalField("g_proxy", "onNone", 100);
        g_lua.callGlobalField("g_proxy", "onAdd", 5);
        g_lua.callGlobalField("g_proxy", "onBad", 100);
        EXPECT_EQ(eval("calls .. '|' .. asked"), "7|onAdd;onNone;onAdd;onBad;") << "round " << round;
        EXPECT_TRUE(logged("Protected lua call failed: test:1: lookup of onBad fails")) << "round " << round;

        const auto widget = std::make_shared<TCallWidget>();
        run("function TCallWidget.onPing(self, n) calls = calls + n end");
        EXPECT_EQ(widget->luaCallLuaField("onPing", 1), 0);
        g_lua.collectGarbage();
        EXPECT_EQ(widget->luaCallLuaField("onPing", 10), 0);
        EXPECT_EQ(widget->luaCallLuaField("onNone"), -1);
        EXPECT_EQ(eval("calls"), "18") << "round " << round;
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
}

} // namespace

// An object without fields of its own has its fields looked up in its class
// chain without being pushed. Every chain gives what the general lookup of
// an object with a fields table gives, for a userdata Lua holds and for one
// it no longer holds; a field found absent makes no userdata.
TEST_F(CalloutTest, ClassChainLookupsMatchTheGeneralLookup)
{
    struct Case
    {
        const char* name;
        const char* setup;
        int results;       // what luaCallLuaField gives
        const char* args;  // what the handler left, "-" for no call
        bool logsError;
        bool tablesOnly;   // the chain is tables all the way
    };
    const Case cases[] = {
        {"class method", "function TCallWidget.onF(self, n) seen = self args = 'class' .. n .. type(self) end", 0, "class5userdata", false, true},
        {"absent", "", -1, "-", false, true},
        {"base table", "Base = { onF = function(self, n) args = 'base' .. n end } getmetatable(TCallWidget).__index = Base", 0, "base5", false, true},
        {"two levels", "Base = { onF = function(self, n) args = 'deep' .. n end } getmetatable(TCallWidget).__index = setmetatable({}, { __index = Base })", 0,
         "deep5", false, true},
        {"absent past a base", "getmetatable(TCallWidget).__index = setmetatable({}, { __index = {} })", -1, "-", false, true},
        {"index function",
         "getmetatable(TCallWidget).__index = function(t, k) if k == 'onF' then return function(self, n) args = 'hook' .. n end end end", 0, "hook5", false, false},
        {"index function finds nothing", "getmetatable(TCallWidget).__index = function() end", -1, "-", false, false},
        {"index raises", "getmetatable(TCallWidget).__index = function() error('hook fails') end", 0, "-", true, false},
        {"loop", "getmetatable(TCallWidget).__index = TCallWidget", 0, "-", true, false},
        {"string index", "getmetatable(TCallWidget).__index = 'text' string.onF = function(self, n) args = 'string' .. n end", 0, "string5", false, false},
        {"table of handlers", "TCallWidget.onF = { function(self, n) args = 'first' .. n end, function() end }", 1, "first5", false, true},
        {"getter", "TCallWidget_fieldmethods.get_onF = function() return function(self, n) args = 'getter' .. n end end", 0, "getter5", false, false},
    };
    enum Holder
    {
        HeldWithoutFields,   // the class chain lookup
        UnheldWithoutFields, // the same, and a push once found
        WithFields,          // the general lookup
        HolderCount
    };
    for (const Case& c : cases) {
        for (int holder = 0; holder < HolderCount; ++holder) {
            SCOPED_TRACE(std::string(c.name) + " / holder " + std::to_string(holder));
            g_lua.terminate();
            g_lua.init();
            g_lua.registerClass("TCallWidget");
            const auto w = std::make_shared<TCallWidget>();
            if (holder != UnheldWithoutFields) {
                g_lua.pushObject(w);
                g_lua.setGlobal("w");
            }
            if (holder == WithFields)
                run("w.own = true");
            run(std::string("args = '-' ") + c.setup);
            const size_t logMark = logLines().size();
            const int objects = g_lua.getLiveObjectCount();

            const int results = w->luaCallLuaField("onF", 5);
            EXPECT_EQ(results, c.results);
            g_lua.pop(std::max(results, 0));
            EXPECT_EQ(eval("args"), c.args);
            EXPECT_EQ(logLines().size() > logMark, c.logsError);
            EXPECT_EQ(g_lua.stackSize(), 0);
            if (holder == UnheldWithoutFields && c.results < 0 && c.tablesOnly) {
                EXPECT_EQ(g_lua.getLiveObjectCount(), objects) << "nothing was pushed";
            }
            if (holder != UnheldWithoutFields && c.args == std::string_view("class5userdata")) {
                EXPECT_EQ(eval("rawequal(seen, w)"), "true") << "the handler got the userdata Lua holds";
            }
        }
    }

    // A userdata that wore the class metatable for its fields keeps it once
    // they are gone, and an index handler a script put there still decides
    // for it; an object that never had fields reads its class.
    g_lua.terminate();
    g_lua.init();
    g_lua.registerClass("TCallWidget");
    const auto hadFields = std::make_shared<TCallWidget>();
    const auto never = std::make_shared<TCallWidget>();
    for (const auto& [name, object] : {std::pair{"w", hadFields}, std::pair{"v", never}}) {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }
    run("w.own = true");
    hadFields->releaseLuaFieldsTable();
    run("args = '-' TCallWidget_mt.__index = function(ud, k) if k == 'onF' then return function() args = 'mt' end end end");
    EXPECT_EQ(hadFields->luaCallLuaField("onF"), 0);
    EXPECT_EQ(eval("args"), "mt");
    EXPECT_EQ(never->luaCallLuaField("onF"), -1);
    EXPECT_EQ(eval("w.onF ~= nil and v.onF == nil"), "true");
}
