/*
 * Tests the Lua interface at the level of the state itself: libraries, stack access, names,
 * references, environments, snippets and garbage collection. The tests push and pop through g_lua
 * directly and use run and eval to see the same values from a script's side. Many end by checking
 * that the stack is empty, which catches a call that leaves a value behind or takes one too many.
 * Changes to the weak reference counter, the environment or the state itself matter to whatever
 * runs afterwards in the same state.
 */
#include <memory>
#include <string_view>

#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_object.h"
#include "lua_test_helpers.h"

namespace {

using StateTest = LuaTest;

TEST_F(StateTest, LibrariesAndReplacedGlobals)
{
    EXPECT_EQ(eval("type(jit) .. type(bit) .. type(debug) .. type(package) .. type(require('ffi'))"), "tabletabletabletabletable");
    // Plain Lua 5.1 starts with four loaders, so five means that one has been added.
    EXPECT_EQ(eval("#package.loaders"), "5");
    EXPECT_EQ(eval("type(dofiles)"), "function");
    EXPECT_EQ(eval("LuaObject.__name .. ' ' .. type(LuaObject.getClassName) .. ' ' .. type(LuaObject.getFieldsTable)"), "LuaObject function function");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(StateTest, StackReads)
{
    // Zero and negative counts must leave the stack as it is, even when it is empty.
    g_lua.pop(0);
    g_lua.pop(-3);
    EXPECT_EQ(g_lua.stackSize(), 0);
    // A slot above the top holds no value, which is not the same as holding nil.
    EXPECT_FALSE(g_lua.isNil(5));
    EXPECT_EQ(g_lua.typeName(5), "no value");

    // The view ends at the zero byte, while the string keeps all three bytes.
    g_lua.pushString(std::string_view("a\0b", 3));
    EXPECT_EQ(g_lua.toStringView(), "a");
    EXPECT_EQ(g_lua.toString(), std::string("a\0b", 3));
    g_lua.pop();

    g_lua.newTable();
    g_lua.pushBoolean(true);
    g_lua.pushNil();
    // Slots 1 to 3 hold a table, a boolean and nil. None of them is text or a number, so they read
    // as empty.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(g_lua.toString(i), "");
    g_lua.pop(3);

    // Reading a number as text changes the slot itself, which is why its type is "string"
    // afterwards.
    g_lua.pushNumber(3);
    EXPECT_EQ(g_lua.toString(), "3");
    EXPECT_TRUE(g_lua.typeName() == "string");
    g_lua.pop();

    // 4294967297 is 2^32 + 1, and the conversion to 32 bits keeps the 1.
    g_lua.pushNumber(4294967297.0);
    EXPECT_EQ(g_lua.popInteger(), 1);
    EXPECT_EQ(g_lua.stackSize(), 0);

    // None of these values is an engine object. The answer is null without an error, and the value
    // stays on the stack.
    for (const char* value : {"5", "'text'", "{}", "nil", "print"}) {
        SCOPED_TRACE(value);
        g_lua.evaluateExpression(value);
        EXPECT_EQ(g_lua.toObject(), nullptr);
        EXPECT_EQ(g_lua.stackSize(), 1);
        g_lua.pop();
    }

    // No function runs at level 50, yet something is pushed, so the caller has one value to pop
    // either way.
    g_lua.getStackFunction(50);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

TEST_F(StateTest, GlobalFields)
{
    run("events = { onThing = 1 } number = 5 flag = true");
    // One value is left on the stack in each case. A global that is missing or is not a table
    // counts as having no such field, and no error is raised.
    const struct
    {
        const char* global;
        const char* field;
        const char* value;
    } cases[] = {{"events", "onThing", "1"}, {"missing", "onThing", "nil"}, {"events", "onOther", "nil"}, {"number", "x", "nil"}, {"flag", "x", "nil"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.global);
        g_lua.getGlobalField(c.global, c.field);
        EXPECT_EQ(g_lua.stackSize(), 1);
        EXPECT_EQ(g_lua.isNil() ? "nil" : g_lua.toString(), std::string(c.value));
        g_lua.pop();
    }
    // Names need not be terminated views.
    const std::string_view longer = "eventsXYZ";
    // The view covers "events" and is followed by an X instead of a zero, so its length has to be
    // respected.
    g_lua.getGlobalField(longer.substr(0, 6), "onThing");
    EXPECT_EQ(g_lua.popInteger(), 1);
}

// A field or global name is the text up to its first zero byte, for the
// engine's names and for the keys of an object's own fields alike (a widget
// id a script gave with a zero byte in it names its parent's field so).
TEST_F(StateTest, NamesEndAtTheirFirstZeroByte)
{
    using namespace std::string_view_literals;
    g_lua.pushInteger(7);
    g_lua.setGlobal("named\0tail"sv);
    EXPECT_EQ(eval("named"), "7");
    // The script's own string keeps the zero byte, and nothing was stored under that full key.
    EXPECT_EQ(eval("rawget(_G, 'named\\0tail')"), "nil");
    // The tail differs from the one used for storing, but the part before the zero is the same.
    g_lua.getGlobal("named\0other"sv);
    EXPECT_EQ(g_lua.popInteger(), 7);

    run("events = { onThing = 4 }");
    g_lua.getGlobalField("events\0x"sv, "onThing\0y"sv);
    EXPECT_EQ(g_lua.popInteger(), 4);
    g_lua.getGlobal("events");
    g_lua.pushInteger(5);
    // Takes the 5 off the stack and leaves the events table, which the next line removes.
    g_lua.setField("onOther\0z"sv);
    g_lua.pop();
    EXPECT_EQ(eval("events.onOther"), "5");
    LuaInterface::createGlobalTable(g_lua.getLuaState(), "made\0rest"sv);
    EXPECT_EQ(eval("type(made)"), "table");

    const auto object = std::make_shared<LuaObject>();
    g_lua.pushInteger(3);
    // The field's value is taken from the top of the stack, so it has to be pushed first.
    object->luaSetField("child\0tail"sv);
    EXPECT_TRUE(object->hasLuaField("child"));
    EXPECT_TRUE(object->hasLuaField("child\0else"sv));
    g_lua.pushObject(object);
    g_lua.setGlobal("obj");
    EXPECT_EQ(eval("obj.child"), "3");
    // A key written in a script is not shortened, so the long form finds nothing.
    EXPECT_EQ(eval("obj['child\\0tail']"), "nil");
    object->clearLuaField("child\0more"sv);
    EXPECT_EQ(eval("obj.child"), "nil");
    run("obj = nil");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(StateTest, ClearTableEmptiesInPlace)
{
    run("t = { 1, 2, 3, a = 1, b = 2, [{}] = 3 }");
    // The number below the table shows that clearing touches nothing but the table. Since t is
    // emptied in place, other references to it would see it empty too.
    g_lua.pushInteger(42);
    g_lua.getGlobal("t");
    g_lua.clearTable(-1);
    EXPECT_EQ(g_lua.stackSize(), 2);
    g_lua.setGlobal("t");
    EXPECT_EQ(eval("next(t)"), "nil");
    g_lua.getGlobal("t");
    EXPECT_EQ(g_lua.toInteger(1), 42);
    g_lua.pop(2);
}

TEST_F(StateTest, WeakReferences)
{
    // The next id is the counter plus one, so starting from 0 gives 1.
    g_lua.setWeakRefIdCounter(0);
    g_lua.newTable();
    EXPECT_EQ(g_lua.weakRef(), 1);
    // Put just below the limit: the next id is 2147483646, and the one after it starts over at 0.
    g_lua.setWeakRefIdCounter(2147483645);
    g_lua.pushInteger(1);
    EXPECT_EQ(g_lua.weakRef(), 2147483646);
    g_lua.pushInteger(2);
    EXPECT_EQ(g_lua.weakRef(), 0);
    EXPECT_EQ(g_lua.stackSize(), 0);

    g_lua.getWeakRef(0);
    EXPECT_EQ(g_lua.popInteger(), 2);
    // The table behind id 1 has no other reference, so the collector takes it and the id yields
    // nil. Numbers are not collected, which makes them usable for the other ids.
    g_lua.collectGarbage();
    g_lua.getWeakRef(1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

TEST_F(StateTest, Sandboxes)
{
    const int sandbox = g_lua.newSandboxEnv();
    // From here getGlobal and setGlobal work on the sandbox. print can still be reached in it, but
    // x is stored in the sandbox alone.
    g_lua.setGlobalEnvironment(sandbox);
    g_lua.getGlobal("print");
    EXPECT_TRUE(g_lua.isCFunction());
    g_lua.pop();
    g_lua.pushInteger(1);
    g_lua.setGlobal("x");
    // The normal environment has to be back before eval, which is to look for x among the ordinary
    // globals.
    g_lua.setGlobalEnvironment(g_lua.getGlobalEnvironment());
    EXPECT_EQ(eval("x"), "nil");
    // The sandbox table stays on the stack for the checks that follow and is popped together with
    // the last nil.
    g_lua.getRef(sandbox);
    g_lua.getField("x");
    EXPECT_EQ(g_lua.popInteger(), 1);
    g_lua.clearTable(-1);
    g_lua.getField("x");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop(2);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(StateTest, SnippetsAndExpressions)
{
    // A bare statement becomes the body of a function. The argument "self" is accepted although
    // the body does not use it.
    g_lua.loadFunction("return 1");
    g_lua.pushString("self");
    EXPECT_EQ(g_lua.safeCall(1, 1), 1);
    EXPECT_EQ(g_lua.popInteger(), 1);

    // Text that is a function expression yields that function itself, so the argument 9 comes
    // back.
    g_lua.loadFunction("function(a) return a end");
    g_lua.pushInteger(9);
    g_lua.safeCall(1, 1);
    EXPECT_EQ(g_lua.popInteger(), 9);

    // Empty text gives nil and not an empty function.
    g_lua.loadFunction("");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();

    g_lua.evaluateExpression("1 + 2");
    EXPECT_EQ(g_lua.popInteger(), 3);
    g_lua.evaluateExpression("");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    // Loading snippets and expressions must leave no helper globals behind.
    EXPECT_EQ(eval("tostring(__func) .. tostring(__exp)"), "nilnil");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(StateTest, GarbageCollectionIsGuardedAndProtected)
{
    int nested = 0;
    // Being static, the pointer can be used in the lambda without a capture.
    static int* nestedCount = nullptr;
    nestedCount = &nested;
    g_lua.registerGlobalFunction("collectNow", [](LuaInterface* lua) {
        lua->collectGarbage();
        ++*nestedCount;
        return 0;
    });
    run("local p = newproxy(true) getmetatable(p).__gc = function() collectNow() end p = nil");
    // The finaliser asks for another collection while this one is still going on. The count of 1
    // shows that the nested request returned and that the finaliser ran once.
    g_lua.collectGarbage();
    EXPECT_EQ(nested, 1);

    // A script's finaliser that raises is logged, not fatal.
    run("local p = newproxy(true) getmetatable(p).__gc = function() error('finaliser failed') end p = nil");
    g_lua.collectGarbage();
    EXPECT_TRUE(logged("Lua garbage collection failed: "));
}

TEST_F(StateTest, ReferencesAfterTermination)
{
    // These are Lua's marks for a nil reference and for no reference, so there is nothing to
    // release.
    g_lua.unref(-1);
    g_lua.unref(-2);
    g_lua.newTable();
    const int ref = g_lua.ref();
    g_lua.terminate();
    EXPECT_FALSE(g_lua.hasState());
    // The state that issued this number is gone, so releasing it must have no effect. The lookups
    // below likewise answer without a state.
    g_lua.unref(ref);
    EXPECT_EQ(g_lua.getCurrentSourcePath(0), "");
    EXPECT_EQ(g_lua.traceback("no state", 1), "no state");
    // Leaves a live state behind for whatever runs next.
    g_lua.init();
}

} // namespace
