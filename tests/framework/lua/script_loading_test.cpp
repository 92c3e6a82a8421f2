/*
 * Checks how script names are turned into files, in which order scripts run and how loading
 * failures are reported. The fixture writes a small tree of scripts, most of which call mark, and
 * mark appends to the global trace. A test then runs something and compares the joined trace,
 * which shows both what ran and in what order. A test that goes through several cases empties
 * trace in between, as the list lives as long as the Lua state.
 */
#include <thread>

#include "framework/lua/lua_interface.h"
#include "framework/stdext/thread.h"
#include "lua_test_helpers.h"

namespace {

class ScriptLoadingTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        // The source field holds the chunk name, so the trace shows under which full path a script
        // was loaded.
        tree.write("/init.lua", "mark('init ' .. debug.getinfo(1, 'S').source)");
        // Covers a name relative to the script's own directory, an absolute name and a require.
        // The dot in 'a.b' stays part of the file name: it leads to a.b.lua, not to a directory a.
        tree.write("/mods/ui/main.lua", "mark('main')\ndofile('tools')\ndofile('/x/y.lua')\nrequire('a.b')\n");
        tree.write("/mods/ui/tools.lua", "mark('tools ' .. debug.getinfo(1, 'S').source)");
        tree.write("/mods/ui/a.b.lua", "mark('a.b')");
        tree.write("/mods/ui/ret.lua", "return 7, 8");
        tree.write("/mods/ui/args.lua", "local r = { dofile('ret', 'extra') }\nmark(#r .. ' ' .. r[1] .. ' ' .. r[2])");
        tree.write("/x/y.lua", "mark('y')");
        // Asked for as "x.txt", this still needs the extension added, although the name already
        // contains a dot.
        tree.write("/x.txt.lua", "mark('x.txt')");
        tree.write("/plain.lua", "mark('plain')");
        // b_ui is written before a_ui, so a walk in order of creation would not pass for one in
        // order of name.
        tree.write("/d/b_ui.lua", "mark('b_ui')");
        tree.write("/d/a_ui.lua", "mark('a_ui')");
        // Matches the filter 'ui' but has no .lua extension, so it must not turn up in a trace.
        tree.write("/d/ui", "mark('ui without extension')");
        tree.write("/d/z.lua", "mark('z')");
        tree.write("/d/sub/c_ui.lua", "mark('c_ui')");
        tree.write("/bad/syntax.lua", "this is not lua");
        tree.write("/bad/runtime.lua", "error('runtime failure')");
        tree.write("/dirs/a.lua", "mark('dirs a')");
        // Sits between a.lua and z.lua by name, so the trace tells whether the walk went on after
        // the error.
        tree.write("/dirs/m.lua", "error('stops the walk')");
        tree.write("/dirs/z.lua", "mark('dirs z')");
        run("trace = {} function mark(s) trace[#trace + 1] = s end");
    }

    std::string trace() { return eval("table.concat(trace, ', ')"); }

    ScriptTree tree;
};

TEST_F(ScriptLoadingTest, ScriptsResolveNamesAgainstTheirOwnDirectory)
{
    EXPECT_TRUE(g_lua.safeRunScript("/mods/ui/main.lua"));
    EXPECT_EQ(trace(), "main, tools @/mods/ui/tools.lua, y, a.b");
}

TEST_F(ScriptLoadingTest, RelativeNamesWithNoScriptRunningResolveAgainstTheRoot)
{
    // With no script running there is no directory to start from, so "init.lua" becomes
    // "/init.lua".
    EXPECT_TRUE(g_lua.safeRunScript("init.lua"));
    g_lua.runScript("x.txt");
    g_lua.runScript("plain.lua");
    EXPECT_EQ(trace(), "init @/init.lua, x.txt, plain");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(ScriptLoadingTest, DofilesRunsMatchingScriptsInNameOrder)
{
    // The second argument includes subdirectories, which brings in c_ui, and the third keeps the
    // names that match it, which drops z.
    struct Case
    {
        const char* call;
        const char* trace;
    } cases[] = {
        {"dofiles('/d', true, 'ui')", "a_ui, b_ui, c_ui"},
        {"dofiles('/d')", "a_ui, b_ui, z"},
        {"dofiles('/d', true)", "a_ui, b_ui, c_ui, z"},
        // Arguments are read by position; extra ones change nothing.
        {"dofiles('/d', true, 'ui', 'extra')", "a_ui, b_ui, c_ui"},
        {"dofiles('/d', false, 'z')", "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        run("trace = {}");
        run(c.call);
        EXPECT_EQ(trace(), c.trace);
    }
}

TEST_F(ScriptLoadingTest, DofileReturnsOnlyTheChunkResults)
{
    // The called script returns 7 and 8 while dofile is given two arguments. A count of 2 shows
    // that the arguments are not mixed into the results.
    g_lua.runScript("/mods/ui/args.lua");
    EXPECT_EQ(trace(), "2 7 8");
}

TEST_F(ScriptLoadingTest, LoadFailuresBecomeLuaErrors)
{
    // select(2, pcall(...)) picks the error message out of the pair that pcall returns on failure.
    struct Case
    {
        const char* expression;
        const char* contains;
    } cases[] = {
        {"select(2, pcall(loadfile, '/missing'))", "unable to open file '/missing.lua'"},
        {"select(2, pcall(dofile, '/missing.lua'))", "unable to open file '/missing.lua'"},
        {"select(2, pcall(dofile))", "unable to open file '/.lua'"},
        {"select(2, pcall(loadfile, '/bad/syntax'))", "LUA ERROR: "},
        {"select(2, pcall(dofiles, '/bad'))", "runtime failure"},
        {"select(2, pcall(require, 'nowhere'))", "\n\tunable to open file '/nowhere.lua'"},
        {"select(2, pcall(dofiles, '/dirs'))", "stops the walk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // The check after the loop reads the trace of the last case, so the '/dirs' row has to
        // stay last.
        run("trace = {}");
        EXPECT_NE(eval(c.expression).find(c.contains), std::string::npos) << eval(c.expression);
    }
    // The walk stopped at the failing script.
    EXPECT_EQ(trace(), "dirs a");
    // loadfile compiles the script and hands back a function without running it.
    EXPECT_EQ(eval("type(loadfile('/plain'))"), "function");
}

TEST_F(ScriptLoadingTest, SafeRunScriptReportsFailures)
{
    EXPECT_FALSE(g_lua.safeRunScript("/bad/syntax.lua"));
    EXPECT_TRUE(logged("Failed to load script '/bad/syntax.lua': LUA ERROR: "));

    // An error at run time leaves two kinds of line: the traced Lua exception and the one that
    // names the script.
    EXPECT_FALSE(g_lua.safeRunScript("/bad/runtime.lua"));
    EXPECT_TRUE(logged("Lua exception: "));
    EXPECT_TRUE(logged("Failed to load script '/bad/runtime.lua': LUA ERROR:\n"));

    // The first path is the name as given, the second the resolved one with its extension.
    EXPECT_FALSE(g_lua.safeRunScript("/missing"));
    EXPECT_TRUE(logged("Failed to load script '/missing': unable to open file '/missing.lua'"));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(ScriptLoadingTest, FunctionSourcePathCases)
{
    // Only chunk names that start with "@" stand for files, so the last two give an empty text. A
    // name without a slash comes back whole, and a colon ends the path.
    struct Case
    {
        const char* chunkName;
        const char* directory;
    } cases[] = {
        {"@/a/b/c.lua", "/a/b"},
        {"@c.lua", "c.lua"},
        {"@/a:b/c.lua", "/a"},
        {"=stdin", ""},
        {"plain text", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunkName);
        // loadBuffer leaves the compiled function on the stack and functionSourcePath takes it off
        // again.
        g_lua.loadBuffer("return 1", c.chunkName);
        EXPECT_EQ(g_lua.functionSourcePath(), c.directory);
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
}

TEST_F(ScriptLoadingTest, CurrentSourcePathSkipsEngineFunctions)
{
    // The bound function itself is the innermost call and has no script, so the lookup has to go
    // on to the script that called it.
    g_lua.registerGlobalFunction("sourcePath", [](LuaInterface* lua) {
        lua->pushString(lua->getCurrentSourcePath(0));
        return 1;
    });
    run("result = sourcePath()", "@/q/r/s.lua");
    EXPECT_EQ(eval("result"), "/q/r");
    EXPECT_EQ(g_lua.getCurrentSourcePath(0), "");
}

TEST_F(ScriptLoadingTest, CurrentSourcePathRefusesOtherThreads)
{
    // From here on this thread counts as the Lua thread, so the call from the second thread is
    // refused.
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
    // Differs from the expected empty text, so a lambda that did not run would be noticed.
    std::string fromOtherThread = "not called";
    // The join has to come before the result is read, since the other thread writes it through a
    // reference.
    std::thread([&] { fromOtherThread = g_lua.getCurrentSourcePath(0); }).join();
    g_luaThreadId = -1;
    EXPECT_EQ(fromOtherThread, "");
    EXPECT_TRUE(logged("GetCurrentSourcePath is being called outside the context of the lua call."));
}

} // namespace
