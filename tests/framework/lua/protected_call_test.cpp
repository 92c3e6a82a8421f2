/*
 * Exercises calls from C++ into Lua and back, and checks what they leave on the stack, what they
 * log and what text their errors carry. Scripts record their runs in the global list calls, which
 * the tests read back as one string. The signal cases go through one helper that plants a
 * sentinel, fires the global callee and reports what lies above the sentinel. Other tests register
 * C++ functions and throw inside them, to check unwinding, callback depth and stack height. Stack
 * slots are often addressed by absolute number, so those checks need an empty stack to start from.
 */
#include <stdexcept>

#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface.h"
#include "lua_test_helpers.h"

namespace {

class ProtectedCallTest : public LuaTest
{
protected:
    // The base set-up has to come first, as the statement after it already runs Lua code. The
    // function called appends its argument to calls, so the list keeps the order in which handlers
    // ran.
    void SetUp() override
    {
        LuaTest::SetUp();
        run("calls = {} function called(s) calls[#calls + 1] = s end");
    }

    // An empty list gives an empty string, which is what the cases that run no handler expect.
    std::string calls() { return eval("table.concat(calls, ',')"); }

    // Fires the global "callee" with the arguments 10 and 20 above a sentinel
    // and describes what the call left above the sentinel.
    std::string fire(int numRets, int& rets)
    {
        // The stack must be empty on entry: the sentinel is taken to be slot 1, and the results
        // are read from slot 2 upwards.
        g_lua.pushString("sentinel");
        g_lua.getGlobal("callee");
        g_lua.pushInteger(10);
        g_lua.pushInteger(20);
        rets = g_lua.signalCall(2, numRets);
        std::string left;
        // The call consumes callee and both arguments, so the returned count plus the sentinel
        // must make up the whole stack.
        EXPECT_EQ(g_lua.stackSize(), rets + 1);
        // A pass pushes tostring and a copy of the slot, turns them into one text and pops it, so
        // the stack is back at its old height when the condition is tested again. The results 30
        // and 'x' give "30 x".
        for (int i = 2; i <= g_lua.stackSize(); ++i) {
            g_lua.getGlobal("tostring");
            g_lua.pushValue(i);
            g_lua.call(1, 1);
            left += (i > 2 ? " " : "") + g_lua.popString();
        }
        EXPECT_EQ(g_lua.toString(1), "sentinel");
        g_lua.pop(g_lua.stackSize());
        return left;
    }
};

TEST_F(ProtectedCallTest, SignalCallBehaviour)
{
    // A numRets of -1 asks for whatever the callee yields, and a null logPrefix means that nothing
    // may be logged. The recorded calls show the arguments as well: "2:1020" is '2:' followed by
    // 10 and 20.
    struct Case
    {
        const char* name;
        const char* callee;
        int numRets;
        int rets;
        // A fixed count is filled up with nil: a handler list asked for two values leaves "true
        // nil", and a failing one leaves "nil nil".
        const char* left;
        const char* calls;
        const char* logPrefix;
    } cases[] = {
        {"function, all results", "function(a, b) called('f') return a + b, 'x' end", -1, 2, "30 x", "f", nullptr},
        {"function, wrong count", "function(a, b) called('f') return a, b end", 1, 1, "nil", "f",
         "Protected lua call failed: LUA ERROR: function call didn't return the expected number of results"},
        {"nil, all results", "nil", -1, 0, "", "", nullptr},
        {"nil, one result", "nil", 1, 1, "nil", "", nullptr},
        {"handlers stop at true",
         "{ function() called('1') end, function(a, b) called('2:' .. a .. b) return true end, function() called('3') end }", -1, 1, "true",
         "1,2:1020", nullptr},
        {"handlers all false", "{ function() called('1') return false end, function() called('2') return nil end, function() called('3') end }",
         -1, 1, "false", "1,2,3", nullptr},
        {"handler with two results", "{ function() called('1') return 1, 2 end, function() called('2') end }", -1, 0, "", "1",
         "Protected lua call failed: LUA ERROR: function call didn't return the expected number of results"},
        {"number among handlers", "{ function() called('1') end, 5, function() called('3') end }", -1, 0, "", "1",
         "Protected lua call failed: LUA ERROR: attempt to call a non function"},
        {"string callee", "'text'", -1, 0, "", "", "Protected lua call failed: LUA ERROR: attempt to call a non function value"},
        {"failing handler", "{ function() called('1') error('handler failed') end, function() called('2') end }", 2, 2, "nil nil", "1",
         "Protected lua call failed: LUA ERROR:\n"},
        {"handlers, no results", "{ function() called('1') return true end }", 0, 0, "", "1", nullptr},
        {"handlers, two results", "{ function() called('1') return true end }", 2, 2, "true nil", "1", nullptr},
        // A handler that connects more handlers and disconnects itself while
        // the table is walked.
        {"handlers change the table",
         "{ function() called('1') for i = 1, 40 do callee['k' .. i] = function() end end callee[1] = nil end, function() called('2') end }",
         -1, 1, "false", "1,2", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's text is pasted in as a Lua expression. Emptying calls in the same chunk keeps
        // the handlers of earlier cases out of the comparison.
        run(std::string("calls = {} callee = ") + c.callee);
        // The log keeps growing from case to case, so what counts is the growth and not the size.
        const size_t linesBefore = logLines().size();
        // No case expects -100, so a count that was not written would show up.
        int rets = -100;
        EXPECT_EQ(fire(c.numRets, rets), c.left);
        EXPECT_EQ(rets, c.rets);
        EXPECT_EQ(calls(), c.calls);
        const auto lines = logLines();
        if (c.logPrefix) {
            // This has to be an ASSERT: it proves that there is a last line before back() is used.
            ASSERT_GT(lines.size(), linesBefore);
            EXPECT_TRUE(lines.back().starts_with(c.logPrefix)) << lines.back();
        } else {
            EXPECT_EQ(lines.size(), linesBefore);
        }
    }
}

TEST_F(ProtectedCallTest, SafeCallAdjustsResultsAndThrowsTracedErrors)
{
    run("function three() return 1, 2, 3 end function none() end");
    g_lua.getGlobal("three");
    // three returns 1, 2, 3 but two results are asked for, so the 3 is dropped.
    EXPECT_EQ(g_lua.safeCall(0, 2), 2);
    EXPECT_EQ(g_lua.stackSize(), 2);
    EXPECT_EQ(g_lua.toInteger(1), 1);
    EXPECT_EQ(g_lua.toInteger(2), 2);
    g_lua.pop(2);

    // The opposite direction: the function returns nothing, and both requested results are filled
    // with nil.
    g_lua.getGlobal("none");
    EXPECT_EQ(g_lua.safeCall(0, 2), 2);
    EXPECT_TRUE(g_lua.isNil(1) && g_lua.isNil(2));
    g_lua.pop(2);

    // What was below the function survives the failure.
    run("function fails(x) error({}) end");
    g_lua.pushString("below");
    g_lua.getGlobal("fails");
    g_lua.pushInteger(1);
    try {
        // On success this call would fall through to the failure line, so a missing exception
        // cannot pass unnoticed.
        g_lua.safeCall(1, 0);
        ADD_FAILURE() << "no exception";
    } catch (const LuaException& e) {
        // The table given to error adds no text, so the line break after the heading is followed
        // directly by the one in front of the traceback.
        EXPECT_TRUE(std::string_view(e.what()).starts_with("LUA ERROR:\n\nstack traceback:")) << e.what();
    }
    // The function and its argument are gone after the failure, which leaves one slot.
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.toString(1), "below");
    // A table as error value reaches the handler as empty text.
    EXPECT_TRUE(logLines().back().starts_with("Lua exception: \nstack traceback:")) << logLines().back();
}

TEST_F(ProtectedCallTest, BrokenTracebackStillGivesTracedErrors)
{
    for (const char* breakIt : {"debug.traceback = nil", "debug = nil", "debug.traceback = function() error('again') end",
                                "debug.traceback = function() return {} end"}) {
        SCOPED_TRACE(breakIt);
        // Every round needs a fresh state, since the damage is done to globals. After "debug =
        // nil", for example, the next snippet would itself fail on indexing debug.
        g_lua.terminate();
        g_lua.init();
        run(breakIt);
        // The loaded chunk is left on the stack, where safeCall picks it up. The "=" makes Lua
        // show the chunk name as it stands.
        g_lua.loadBuffer("error('original')", "=broken");
        EXPECT_THROW(g_lua.safeCall(), LuaException);
        const std::string line = logLines().back();
        EXPECT_NE(line.find("original"), std::string::npos) << line;
        EXPECT_NE(line.find("stack traceback:"), std::string::npos) << line;
        // The traceback can also be asked for directly, without an error, and must still have its
        // heading.
        EXPECT_NE(g_lua.traceback("engine", 0).find("engine\nstack traceback:"), std::string::npos);
    }
}

// Shows whether C++ locals are destroyed when a bound function is left by an error. The counter is
// shared by all instances and is not reset, so tests compare it with an earlier reading.
struct CountsDestruction
{
    ~CountsDestruction() { ++destroyed; }
    static inline int destroyed = 0;
};

TEST_F(ProtectedCallTest, EngineExceptionsBecomeLuaErrors)
{
    // The local is built before the first possible throw, so each way out has to unwind past it.
    // The kind "lua" matches none of the conditions and falls through to the Lua error at the end.
    g_lua.registerGlobalFunction("thrower", [](LuaInterface* lua) -> int {
        CountsDestruction local;
        const std::string kind = lua->toString(1);
        if (kind == "engine")
            throw stdext::exception("engine failure");
        if (kind == "std")
            throw std::runtime_error("std failure");
        if (kind == "cast")
            throw LuaBadValueCastException("table", "int");
        // An int is no std::exception, so only a catch-all handler can turn it into a Lua error.
        if (kind == "other")
            throw 42;
        if (kind == "throwError")
            lua->throwError("raised from the engine");
        // A Lua error raised inside the engine function crosses its frame.
        lua->getGlobal("error");
        lua->pushString("lua failure");
        lua->call(1, 0);
        return 0;
    });
    // The last two kinds are raised as Lua errors, and their message starts with the bare text,
    // without a heading or a script position in front.
    struct Case
    {
        const char* kind;
        const char* prefix;
    } cases[] = {
        {"engine", "C++ call failed: engine failure\nstack traceback:"},
        {"std", "C++ std::exception: std failure\nstack traceback:"},
        {"cast", "C++ call failed: LUA ERROR: attempt to cast a 'table' lua value to 'int'\nstack traceback:"},
        {"other", "Unknown C++ exception\nstack traceback:"},
        {"throwError", "raised from the engine"},
        {"lua", "lua failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const int destroyedBefore = CountsDestruction::destroyed;
        // ok and message are globals because the eval calls below run in chunks of their own.
        run(std::string("ok, message = pcall(thrower, '") + c.kind + "')");
        EXPECT_EQ(eval("ok"), "false");
        EXPECT_TRUE(eval("message").starts_with(c.prefix)) << eval("message");
        // Exactly one more destruction: the local was neither skipped nor destroyed twice.
        EXPECT_EQ(CountsDestruction::destroyed, destroyedBefore + 1);
        EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
        EXPECT_EQ(g_lua.stackSize(), 0);
        // The caller's state is still usable.
        EXPECT_EQ(eval("1 + 1"), "2");
    }
    // No bound function is running here, so the error reaches the test as a C++ exception.
    EXPECT_THROW(g_lua.throwError("outside"), stdext::exception);
}

TEST_F(ProtectedCallTest, NestedBoundCallsRestoreDepthAndState)
{
    g_lua.registerGlobalFunction("depth", [](LuaInterface* lua) {
        lua->pushInteger(lua->getCppCallbackDepth());
        return 1;
    });
    // Copies its first argument to the top and calls it without arguments. Used with depth there
    // are two bound functions in progress, hence 2 where the direct call gives 1.
    g_lua.registerGlobalFunction("viaEngine", [](LuaInterface* lua) {
        lua->pushValue(1);
        lua->call(0, 1);
        return 1;
    });
    EXPECT_EQ(eval("depth()"), "1");
    EXPECT_EQ(eval("viaEngine(depth)"), "2");
    // A coroutine calling the engine is the current state meanwhile.
    EXPECT_EQ(eval("select(2, coroutine.resume(coroutine.create(function() return viaEngine(depth) end)))"), "2");
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
}

TEST_F(ProtectedCallTest, FunctionUserdataAreCountedAndCollected)
{
    // The count is compared with an earlier reading, not with zero. Popping merely drops the
    // reference; the count falls back once the collector has freed the userdata.
    const int before = g_lua.getLiveFunctionCount();
    g_lua.pushCppFunction([](LuaInterface*) { return 0; });
    EXPECT_EQ(g_lua.getLiveFunctionCount(), before + 1);
    g_lua.pop();
    g_lua.collectGarbage();
    EXPECT_EQ(g_lua.getLiveFunctionCount(), before);
}

TEST_F(ProtectedCallTest, ExceptionTexts)
{
    // With a negative expected count the part in parentheses is left out, as the second check
    // shows. Only the beginning is compared, because the traceback follows.
    EXPECT_TRUE(std::string_view(LuaBadNumberOfArgumentsException(2, 1).what())
                    .starts_with("LUA ERROR: attempt to call a function with wrong number of arguments (expected 2, but got 1)\nstack traceback:"));
    EXPECT_TRUE(std::string_view(LuaBadNumberOfArgumentsException(-1, 1).what())
                    .starts_with("LUA ERROR: attempt to call a function with wrong number of arguments\nstack traceback:"));
    EXPECT_STREQ(LuaException("plain").what(), "LUA ERROR:\nplain");
    // Building an exception leaves the stack alone.
    g_lua.pushInteger(1);
    LuaException("kept", 0);
    EXPECT_EQ(g_lua.stackSize(), 1);
}

TEST_F(ProtectedCallTest, SourcePositions)
{
    // Level 1 is the caller of where. The two line breaks in front of the script put the call on
    // its third line, and the "@" of the chunk name is not part of the result.
    g_lua.registerGlobalFunction("where", [](LuaInterface* lua) {
        lua->pushString(lua->getSource(1));
        return 1;
    });
    run("\n\nposition = where()", "@/init.lua");
    EXPECT_EQ(eval("position"), "/init.lua:3");
    EXPECT_EQ(g_lua.getSource(100), ":0");
}

} // namespace
