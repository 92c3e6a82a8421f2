#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/event_dispatcher.h"
#include "framework/lua/lua_callback_scope.h"
#include "framework/lua/lua_function_callback.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/stdext/thread.h"
#include "lua_test_helpers.h"

namespace {

const std::string_view Expired =
    "Lua function callback failed: LUA ERROR: attempt to call an expired lua function from C++,did you forget to hold a reference for that function?";

class FunctionCallbackTest : public LuaTest
{
protected:
    // The callback of the Lua expression's value.
    std::function<void()> callbackOf(const std::string& expression)
    {
        g_lua.evaluateExpression(expression);
        return g_lua.popValue<std::function<void()>>();
    }

    int linesStartingWith(std::string_view prefix) const
    {
        int count = 0;
        for (const auto& line : logLines())
            count += std::string_view(line).starts_with(prefix);
        return count;
    }
};

TEST_F(FunctionCallbackTest, OutcomesOfACallLeaveTheStackAsFound)
{
    run("calls = 0 function counted() calls = calls + 1 return 1, 2, 3 end function raises() error('boom') end");
    const auto counted = callbackOf("counted");
    const auto raises = callbackOf("raises");
    const auto expired = callbackOf("function() calls = 100 end");
    g_lua.collectGarbage();

    g_lua.pushString("below");
    g_lua.pushInteger(5);
    counted();
    EXPECT_EQ(g_lua.stackSize(), 2) << "results dropped";
    EXPECT_EQ(eval("calls"), "1");

    int failed = linesStartingWith("Lua function callback failed: ");
    expired();
    EXPECT_EQ(g_lua.stackSize(), 2);
    EXPECT_EQ(eval("calls"), "1") << "nothing is called";
    EXPECT_EQ(linesStartingWith(Expired), 1);
    EXPECT_EQ(linesStartingWith("Lua function callback failed: "), failed + 1) << "one line";

    failed = linesStartingWith("Lua function callback failed: ");
    const int exceptions = linesStartingWith("Lua exception: ");
    EXPECT_NO_THROW(raises());
    EXPECT_EQ(g_lua.stackSize(), 2);
    EXPECT_EQ(linesStartingWith("Lua exception: "), exceptions + 1);
    EXPECT_EQ(linesStartingWith("Lua function callback failed: "), failed + 1);
    EXPECT_EQ(g_lua.toInteger(-1), 5);
    g_lua.pop(2);

    // Copies call the same function.
    const auto copy = counted;
    copy();
    EXPECT_EQ(eval("calls"), "2");
}

TEST_F(FunctionCallbackTest, OneFunctionConvertedTwiceCallsThroughBothCopies)
{
    run("calls = 0 f = function() calls = calls + 1 end");
    const auto first = callbackOf("f");
    const auto second = callbackOf("f");
    first();
    second();
    EXPECT_EQ(eval("calls"), "2");
    run("f = nil");
    g_lua.collectGarbage();
    first();
    second();
    EXPECT_EQ(eval("calls"), "2");
    EXPECT_EQ(linesStartingWith(Expired), 2);
}

// A function handed over again and again (a timer re-scheduled from its own
// callback) keeps one slot of the callback table; another function gets its
// own, and a collected one leaves its slot.
TEST_F(FunctionCallbackTest, OneFunctionKeepsOneSlotHoweverOftenItIsConverted)
{
    run("calls = 0 f = function() calls = calls + 1 end g = function() calls = calls + 10 end");
    const int before = LuaFunctionCallback::slotCount();
    std::vector<std::function<void()>> callbacks;
    for (int i = 0; i < 1000; ++i)
        callbacks.push_back(callbackOf("f"));
    EXPECT_EQ(LuaFunctionCallback::slotCount(), before + 1);
    callbacks.push_back(callbackOf("g"));
    EXPECT_EQ(LuaFunctionCallback::slotCount(), before + 2);
    for (const auto& callback : callbacks)
        callback();
    EXPECT_EQ(eval("calls"), "1010");
    EXPECT_EQ(g_lua.stackSize(), 0);

    run("f = nil");
    g_lua.collectGarbage();
    run("f = function() calls = -1 end");
    const auto fresh = callbackOf("f");
    callbacks.front()();
    EXPECT_EQ(eval("calls"), "1010") << "the old slot stays expired";
    fresh();
    EXPECT_EQ(eval("calls"), "-1");

    // Handed over a million times, still one slot, and the Lua heap as it
    // was: a slot or index entry per handover would be megabytes.
    lua_State* L = g_lua.getLuaState();
    g_lua.collectGarbage();
    const int heapKb = lua_gc(L, LUA_GCCOUNT, 0);
    const int slots = LuaFunctionCallback::slotCount();
    for (int i = 0; i < 1000000; ++i) {
        g_lua.getGlobal("g");
        g_lua.popValue<std::function<void()>>();
    }
    EXPECT_EQ(LuaFunctionCallback::slotCount(), slots);
    g_lua.collectGarbage();
    EXPECT_LE(lua_gc(L, LUA_GCCOUNT, 0), heapKb + 4);
}

// Slots of collected functions go to new ones: the table stays within
// twice what is in use, and each holder still calls its own function or
// finds it expired.
TEST_F(FunctionCallbackTest, SlotsOfCollectedFunctionsAreGivenOutAgain)
{
    run("log = {} function mark(name) return function() log[#log + 1] = name end end kept = mark('kept')");
    const auto kept = callbackOf("kept");
    constexpr int Rounds = 20;
    constexpr int PerRound = 200;
    // One holder per round gone by (each logs its expiry once per round).
    std::vector<std::function<void()>> old;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<std::function<void()>> current;
        for (int i = 0; i < PerRound; ++i) {
            run(fmt::format("live{} = mark('r{}')", i, round));
            current.push_back(callbackOf(fmt::format("live{}", i)));
        }
        // The round before is unreachable now.
        g_lua.collectGarbage();
        run("log = {}");
        for (const auto& callback : old)
            callback();
        EXPECT_EQ(eval("#log"), "0") << "round " << round << ": no old holder reaches a newer function";
        for (const auto& callback : current)
            callback();
        EXPECT_EQ(eval("#log"), std::to_string(PerRound));
        EXPECT_EQ(eval("log[1] .. ' ' .. log[#log]"), fmt::format("r{0} r{0}", round));
        old.push_back(current[round * 7 % PerRound]);
    }
    EXPECT_LE(LuaFunctionCallback::slotCount(), 4 * PerRound) << "collected slots are reused";
    run("log = {}");
    kept();
    EXPECT_EQ(eval("table.concat(log, ' ')"), "kept");
}

// Once the weak-reference id counter wraps, its ids come round again; a
// callback, which holds a slot of its own table, still finds its own
// function, or reports it expired, never a newer one.
TEST_F(FunctionCallbackTest, IdsAfterTheCounterWrapsNeverReachAnotherFunction)
{
    run("log = {} function mark(name) return function() log[#log + 1] = name end end");
    LuaInterface::setWeakRefIdCounter(0);
    run("kept = mark('kept')");
    const auto kept = callbackOf("kept");
    const auto dropped = callbackOf("mark('dropped')");
    g_lua.collectGarbage();

    LuaInterface::setWeakRefIdCounter(2147483645);
    std::vector<std::function<void()>> late;
    for (int i = 1; i <= 4; ++i) {
        run(fmt::format("late{0} = mark('late{0}')", i));
        late.push_back(callbackOf(fmt::format("late{}", i)));
    }
    EXPECT_GE(LuaInterface::weakRefIdCounter(), 2) << "the counter wrapped";

    kept();
    dropped();
    for (const auto& callback : late)
        callback();
    EXPECT_EQ(eval("table.concat(log, ' ')"), "kept late1 late2 late3 late4");
    EXPECT_EQ(linesStartingWith(Expired), 1) << "the dropped function stays expired";

    // A late function collected in turn is expired for its callback alone.
    run("late3 = nil");
    g_lua.collectGarbage();
    run("newest = mark('newest')");
    const auto newest = callbackOf("newest");
    run("log = {}");
    late[2]();
    newest();
    kept();
    EXPECT_EQ(eval("table.concat(log, ' ')"), "newest kept");
    EXPECT_EQ(linesStartingWith(Expired), 2);
}

// The callbacks of one dispatch share a kept traceback handler: every
// outcome is the one outside a dispatch, and the stack is the caller's
// again when the dispatch ends.
TEST_F(FunctionCallbackTest, OutcomesInADispatchAreTheSame)
{
    run("calls = 0 function counted() calls = calls + 1 return 1 end function raises() error('boom') end");
    const auto counted = callbackOf("counted");
    const auto raises = callbackOf("raises");
    const auto expired = callbackOf("function() calls = 100 end");
    g_lua.collectGarbage();

    g_lua.pushString("below");
    {
        const LuaCallbackScope dispatch;
        const int top = g_lua.stackSize();
        for (const auto* callback : {&counted, &raises, &expired, &counted}) {
            (*callback)();
            EXPECT_EQ(g_lua.stackSize(), top);
        }
    }
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.popString(), "below");
    EXPECT_EQ(eval("calls"), "2");
    EXPECT_EQ(linesStartingWith(Expired), 1);
    bool traced = false;
    for (const auto& line : logLines())
        traced |= line.starts_with("Lua exception: test:1: boom") && line.find("stack traceback:") != std::string::npos;
    EXPECT_TRUE(traced) << "the kept handler adds the traceback";

    // Arguments ride above the kept values, also into a failing call.
    run("function logged(level, text, time) seen = level .. ' ' .. text .. ' ' .. time end "
        "function failingLog(level) error('log ' .. level) end");
    using LogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;
    g_lua.evaluateExpression("logged");
    const auto log = g_lua.popValue<LogCallback>();
    g_lua.evaluateExpression("failingLog");
    const auto failingLog = g_lua.popValue<LogCallback>();
    const int exceptions = linesStartingWith("Lua exception: test:1: log 4");
    {
        const LuaCallbackScope dispatch;
        const int top = g_lua.stackSize();
        failingLog(Fw::LogError, "ignored", 0);
        EXPECT_EQ(g_lua.stackSize(), top);
        log(Fw::LogWarning, "text", 1234567890123);
        EXPECT_EQ(g_lua.stackSize(), top);
    }
    EXPECT_EQ(g_lua.stackSize(), 0);
    EXPECT_EQ(eval("seen"), fmt::format("{} text 1234567890123", static_cast<int>(Fw::LogWarning)));
    EXPECT_EQ(linesStartingWith("Lua exception: test:1: log 4"), exceptions + 1) << "the error's text names the level";

    // Values left above the kept ones, more than the room the scope made:
    // every outcome leaves them as they were.
    run("calls = 0 seen = nil");
    {
        const LuaCallbackScope dispatch;
        const int kept = g_lua.stackSize();
        constexpr int Above = 40;
        for (int i = 0; i < Above; ++i)
            g_lua.pushInteger(i);
        for (const auto* callback : {&counted, &raises, &expired, &counted})
            (*callback)();
        failingLog(Fw::LogError, "ignored", 0);
        log(Fw::LogInfo, "above", 7);
        ASSERT_EQ(g_lua.stackSize(), kept + Above);
        for (int i = 0; i < Above; ++i)
            EXPECT_EQ(g_lua.toInteger(kept + 1 + i), i);
        g_lua.pop(Above);
    }
    EXPECT_EQ(g_lua.stackSize(), 0);
    EXPECT_EQ(eval("calls"), "2");
    EXPECT_EQ(eval("seen"), fmt::format("{} above 7", static_cast<int>(Fw::LogInfo)));
    EXPECT_EQ(linesStartingWith(Expired), 2);
}

// Whatever runs between two callbacks of a dispatch may leave the stack
// otherwise than it found it; the callbacks still run and the end of the
// dispatch removes only what it kept.
TEST_F(FunctionCallbackTest, WhatRunsBetweenCallbacksCannotMisleadADispatch)
{
    run("calls = 0 function counted() calls = calls + 1 end");
    g_lua.registerGlobalFunction("callBack", [](LuaInterface*) {
        g_lua.getGlobal("counted");
        g_lua.popValue<std::function<void()>>()();
        return 0;
    });
    const auto counted = callbackOf("counted");
    struct Case
    {
        const char* name;
        std::function<void()> between;
        int calls;
        int left;  // values the case leaves once the dispatch has ended
    };
    const Case cases[] = {
        {"a value left above", [] { g_lua.pushString("above"); }, 2, 1},
        {"the frame emptied, then other values in its place",
         [] {
             lua_settop(g_lua.getLuaState(), 0);
             g_lua.pushCFunction([](lua_State*) { return 0; });
             g_lua.newTable();
         },
         2, 2},
        {"a nested dispatch",
         [&] {
             const LuaCallbackScope inner;
             counted();
         },
         3, 0},
        {"a call from a bound function", [&] { run("callBack()"); }, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("calls = 0");
        {
            const LuaCallbackScope dispatch;
            counted();
            c.between();
            counted();
        }
        EXPECT_EQ(g_lua.stackSize(), c.left);
        EXPECT_EQ(eval("calls"), std::to_string(c.calls));
        lua_settop(g_lua.getLuaState(), 0);
    }
}

TEST_F(FunctionCallbackTest, APollIsOneDispatch)
{
    g_dispatcher.init();
    run("calls = 0 function counted() calls = calls + 1 end function raises() error('boom') end");
    for (const char* name : {"counted", "raises", "counted"})
        g_dispatcher.addEvent(callbackOf(name));
    const auto counted = callbackOf("counted");
    g_dispatcher.scheduleEvent(counted, 0);
    g_dispatcher.deferEvent(counted);
    g_dispatcher.poll();
    g_dispatcher.shutdown();
    EXPECT_EQ(eval("calls"), "4");
    EXPECT_EQ(linesStartingWith("Lua function callback failed: "), 1);
    EXPECT_EQ(g_lua.stackSize(), 0);

    // A thread that is not the state's keeps nothing on its stack.
    std::thread([] {
        const LuaCallbackScope elsewhere;
        EXPECT_EQ(g_lua.stackSize(), 0);
    }).join();
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId() + 1);
    {
        const LuaCallbackScope offTheLuaThread;
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
    g_luaThreadId = -1;
}

} // namespace
