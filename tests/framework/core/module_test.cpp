/*
 * Runs the module manager against real descriptor files in a temporary directory: discovery reads
 * the descriptors, loading resolves dependencies and runs Lua scripts, and reloading or unloading
 * undoes that in dependency order. A test writes its files, calls discoverModules, then loads
 * modules and checks their state, the order of the manager's list and the lines logged since a
 * mark. The managers, the Lua state and the dispatchers are process-wide, so the fixture sets them
 * up and takes them down around each test. A second fixture adds a Lua function through which
 * scripts report the current module.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

#include "framework/core/application.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/worker_pool.h"
#include "framework/core/module_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "host_fakes.h"
#include "temp_dir_helpers.h"
#include "log_since.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Keeps the order of the manager's list, which the tests use to tell in what order modules were
// loaded and unloaded.
std::vector<std::string> names(const std::deque<ModulePtr>& modules)
{
    std::vector<std::string> out;
    for (const auto& m : modules)
        out.push_back(m->getName());
    return out;
}

// A work directory of modules, each in its own directory below the root.
class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resource manager must be up before the temporary directory can be added as a search
        // path, and Lua before modules are discovered, because every module takes a sandbox
        // reference in it.
        g_resources.init("zaret");
        ASSERT_TRUE(g_resources.addSearchPath(dir.path(), false));
        g_lua.init();
        // A desktop running Linux, a window that keeps its title, real file times.
        g_coreHooks.runningDevice = [] { return CoreHooks::Device{1, 2}; };
        g_coreHooks.deviceTypeFromName = fakeDeviceType;
        g_coreHooks.osFromName = fakeOs;
        g_coreHooks.fileModificationTime = fakeFileTime;
        g_coreHooks.setWindowTitle = [this](const std::string& text) { title = text; };
        // A test that shuts the dispatchers down leaves them for the next.
        if (g_mainDispatcher.isDisabled())
            g_mainDispatcher.init();
        if (g_dispatcher.isDisabled())
            g_dispatcher.init();
    }
    // Modules go first, while the Lua state that holds their sandboxes still exists. The hooks are
    // reset because the title hook captures this fixture.
    void TearDown() override
    {
        g_modules.unloadModules();
        g_modules.clear();
        g_lua.terminate();
        g_resources.terminate();
        g_coreHooks = CoreHooks{};
    }

    void module(const std::string& name, const std::string& keys, const std::string& directory = {})
    {
        const std::string folder = directory.empty() ? name : directory;
        dir.write(folder + "/" + name + ".ksmod", "Module\n  name: " + name + "\n" + keys);
    }
    ModulePtr get(const std::string& name) { return g_modules.getModule(name); }

    TempDir dir;
    // The last text given to the window title hook.
    std::string title;
};

} // namespace

TEST_F(ModuleTest, DescriptorValuesAndDefaults)
{
    // Mixes the accepted forms: escaped quotes, a URL with a colon in it, a negative number,
    // inline and indented lists, and a device entry that is only a colon.
    module("full",
           "  description: \"The \\\"full\\\" one\"\n"
           "  author: me\n"
           "  website: https://example.org/x\n"
           "  version: 1.0\n"
           "  enabled: false\n"
           "  autoload: true\n"
           "  reloadable: false\n"
           "  sandboxed: true\n"
           "  autoload-priority: -3\n"
           "  devices: [desktop:linux, mobile, :]\n"
           "  dependencies:\n"
           "    - a\n"
           "    b: ignored-tag\n"
           "  load-later: [c]\n");
    // The ~ is a null value, so the version falls back to its default, the empty string.
    module("plain", "  version: ~\n");
    g_modules.discoverModules();

    const ModulePtr full = get("full");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->getDescription(), "The \"full\" one");
    EXPECT_EQ(full->getAuthor(), "me");
    EXPECT_EQ(full->getWebsite(), "https://example.org/x");
    EXPECT_EQ(full->getVersion(), "1.0");
    EXPECT_FALSE(full->isEnabled());
    EXPECT_TRUE(full->isAutoLoad());
    EXPECT_FALSE(full->isReloadable());
    EXPECT_TRUE(full->isSandboxed());
    EXPECT_EQ(full->getAutoLoadPriority(), -3);
    // Three entries give two devices: the bare colon names nothing and is dropped. The numbers
    // come from the fake hooks, and a system of 0 means that none was named.
    ASSERT_EQ(full->getDevices().size(), 2u);
    EXPECT_EQ(full->getDevices()[0].type, 1);
    EXPECT_EQ(full->getDevices()[0].os, 2);
    EXPECT_EQ(full->getDevices()[1].type, 2);
    EXPECT_EQ(full->getDevices()[1].os, 0);
    // List items and tagged children both count, and only their values are used, so the tag "b"
    // does not show up.
    EXPECT_THAT(full->getDependencies(), ElementsAre("a", "ignored-tag"));
    EXPECT_THAT(full->getLoadLaterModules(), ElementsAre("c"));

    const ModulePtr plain = get("plain");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->isEnabled());
    EXPECT_FALSE(plain->isAutoLoad());
    EXPECT_TRUE(plain->isReloadable());
    EXPECT_FALSE(plain->isSandboxed());
    // The default priority equals the 9999 that other tests pass to autoLoadModules, so a module
    // that sets none still loads in that last wave.
    EXPECT_EQ(plain->getAutoLoadPriority(), 9999);
    EXPECT_EQ(plain->getVersion(), "");
    // Even a module that is not sandboxed has a sandbox reference of its own.
    EXPECT_NE(plain->getSandboxRef(), full->getSandboxRef());
}

TEST_F(ModuleTest, DiscoveryLooksOneDirectoryDownAndReportsBadFiles)
{
    module("one", "");
    module("same", "  version: first\n", "aaa");
    module("same", "  author: second\n", "bbb");
    // Only files exactly one directory below the root are discovered: this one lies too high, and
    // the next one too deep.
    dir.write("root.ksmod", "Module\n  name: root\n");
    dir.write("deep/er/deep.ksmod", "Module\n  name: deep\n");
    dir.write("noname/noname.ksmod", "Module\n  author: x\n");
    dir.write("badbool/badbool.ksmod", "Module\n  name: badbool\n  enabled: yes\n");
    dir.write("notes/readme.txt", "Module\n  name: notes\n");

    const size_t mark = logMark();
    g_modules.discoverModules();
    // New modules are added at the end in directory order. "aaa" creates "same", and "bbb" then
    // updates it in place, before "one" is reached.
    EXPECT_THAT(names(g_modules.getModules()), ElementsAre("same", "one"));
    // The second descriptor read replaces every text, absent ones by default.
    EXPECT_EQ(get("same")->getVersion(), "");
    EXPECT_EQ(get("same")->getAuthor(), "second");
    EXPECT_THAT(logSince(mark), ElementsAre(
        "Unable to discover module from file '/badbool/badbool.ksmod': KSML error in '/badbool/badbool.ksmod:3': failed to cast node value 'yes' to type 'bool'",
        "Unable to discover module from file '/noname/noname.ksmod': KSML error in '/noname/noname.ksmod:1': child node with tag 'name' not found"));

    // Naming the file directly skips the directory rule, so a descriptor two levels down can still
    // be discovered.
    EXPECT_TRUE(g_modules.discoverModule("/deep/er/deep.ksmod"));
    EXPECT_TRUE(get("deep"));
    EXPECT_FALSE(get("root"));
}

// A descriptor that fails after "autoload: true" was read gives no module at
// all: it is neither listed, nor returned, nor auto-loaded with its defaults.
TEST_F(ModuleTest, ANewModuleWhoseDescriptorFailsHalfWayIsNotAutoLoaded)
{
    // The bad key comes after autoload and scripts, so reading fails once those values are already
    // set.
    module("maybe", "  autoload: true\n  scripts: [main]\n  reloadable: maybe\n");
    module("abc", "  autoload: true\n  scripts: [main]\n  autoload-priority: abc\n");
    module("fine", "  autoload: true\n  scripts: [main]\n");
    // Each script sets a global of its own, so a script that ran by mistake would show up in the
    // Lua state.
    for (const char* name : {"maybe", "abc", "fine"})
        dir.write(std::string(name) + "/main.lua", std::string("loaded_") + name + " = true\n");

    const size_t mark = logMark();
    g_modules.discoverModules();
    g_modules.autoLoadModules(9999);
    EXPECT_THAT(names(g_modules.getModules()), ElementsAre("fine"));
    EXPECT_FALSE(get("maybe"));
    EXPECT_FALSE(get("abc"));
    EXPECT_THAT(logSince(mark), ElementsAre(HasSubstr("Unable to discover module from file '/abc/abc.ksmod'"),
                                            HasSubstr("Unable to discover module from file '/maybe/maybe.ksmod'")));
    g_lua.evaluateExpression("tostring(loaded_maybe) .. tostring(loaded_abc) .. tostring(loaded_fine)");
    EXPECT_EQ(g_lua.popString(), "nilniltrue");

    EXPECT_FALSE(g_modules.discoverModule("/maybe/maybe.ksmod"));
    EXPECT_THAT(names(g_modules.getModules()), ElementsAre("fine"));

    // A known module whose descriptor fails later is still the one reached.
    module("fine", "  autoload: true\n  autoload-priority: abc\n");
    EXPECT_EQ(g_modules.discoverModule("/fine/fine.ksmod"), get("fine"));
}

TEST_F(ModuleTest, DependenciesLoadFirstAndUnloadLast)
{
    module("a", "");
    module("b", "  dependencies: [a]\n");
    module("c", "  dependencies: [b]\n");
    module("solo", "");
    g_modules.discoverModules();

    // Loading "c" first loads "b", which in turn first loads "a".
    EXPECT_TRUE(get("c")->load());
    EXPECT_TRUE(get("a")->isLoaded());
    EXPECT_TRUE(get("b")->isLoaded());
    // A module moves to the front of the list once it is loaded. In the order a, b, c this gives
    // c, b, a, with the untouched "solo" behind them.
    EXPECT_THAT(names(g_modules.getModules()), ElementsAre("c", "b", "a", "solo"));
    // The second argument asks whether indirect dependencies count: "c" needs "a" only through
    // "b".
    EXPECT_TRUE(get("c")->hasDependency("a", true));
    EXPECT_FALSE(get("c")->hasDependency("a", false));

    // "a" can be neither unloaded nor reloaded on its own while the loaded "b" needs it.
    EXPECT_TRUE(get("a")->isDependent());
    EXPECT_FALSE(get("a")->canUnload());
    EXPECT_FALSE(get("a")->canReload());
    EXPECT_TRUE(get("c")->canUnload());

    g_modules.reloadModules();
    EXPECT_TRUE(get("a")->isLoaded() && get("b")->isLoaded() && get("c")->isLoaded());
    // The unloads and loads each move modules within the list, but together they bring back the
    // order from before the reload.
    EXPECT_THAT(names(g_modules.getModules()), ElementsAre("c", "b", "a", "solo"));

    g_modules.unloadModules();
    EXPECT_FALSE(get("a")->isLoaded() || get("b")->isLoaded() || get("c")->isLoaded());
    // An unloaded module goes to the end. Unloading c, b and a in turn changes c, b, a, solo into
    // solo, c, b, a.
    EXPECT_THAT(names(g_modules.getModules()), ElementsAre("solo", "c", "b", "a"));
}

// "base" is reloadable itself, but the loaded "fixed" needs it and cannot be reloaded, so both
// stay as they are. All three must be loaded afterwards.
TEST_F(ModuleTest, ReloadLeavesModulesThatANonReloadableOneNeeds)
{
    module("base", "");
    module("fixed", "  reloadable: false\n  dependencies: [base]\n");
    module("free", "");
    g_modules.discoverModules();
    EXPECT_TRUE(get("fixed")->load());
    EXPECT_TRUE(get("free")->load());
    g_modules.reloadModules();
    EXPECT_TRUE(get("base")->isLoaded());
    EXPECT_TRUE(get("fixed")->isLoaded());
    EXPECT_TRUE(get("free")->isLoaded());
    EXPECT_THAT(names(g_modules.getModules()), ElementsAre("free", "fixed", "base"));
}

TEST_F(ModuleTest, DependencyFailuresNameTheCause)
{
    module("self", "  dependencies: [self]\n");
    module("h", "  dependencies: [i]\n");
    module("i", "  dependencies: [h]\n");
    // "x" is outside the loop between "y" and "z", so the loop is reported for "y", and "x" only
    // says that "y" has failed to load.
    module("x", "  dependencies: [y]\n");
    module("y", "  dependencies: [z]\n");
    module("z", "  dependencies: [y]\n");
    module("lost", "  dependencies: [nope]\n");
    g_modules.discoverModules();

    struct Case
    {
        std::string module;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"self", {"Unable to load module 'self': cannot depend on itself"}},
        {"h", {"Unable to load module 'h': dependency 'i' is recursively depending on itself"}},
        {"x", {"Unable to load module 'y': dependency 'z' is recursively depending on itself", "Unable to load module 'x': dependency 'y' has failed to load"}},
        {"lost", {"Unable to load module 'lost': dependency 'nope' was not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        // A new mark for each case limits the comparison to the lines of this one load.
        const size_t mark = logMark();
        EXPECT_FALSE(get(c.module)->load());
        EXPECT_FALSE(get(c.module)->isLoaded());
        EXPECT_EQ(logSince(mark), c.lines);
        // A failed load must also reset the current module, or later code would run under the name
        // of a module that is not being loaded.
        EXPECT_EQ(g_modules.getCurrentModule(), nullptr);
    }
    // The loop is found before the dependency is loaded, so the other half of each loop stays
    // unloaded too.
    EXPECT_FALSE(get("i")->isLoaded());
    EXPECT_FALSE(get("z")->isLoaded());
}

// Discovery does not check that a script exists. The missing file shows up only when "g" is
// loaded, and "user" then fails with a line of its own.
TEST_F(ModuleTest, FailedScriptLeavesTheModuleUnloadedAndIsTriedAgain)
{
    module("g", "  scripts: [missing]\n");
    module("user", "  dependencies: [g]\n");
    g_modules.discoverModules();
    const size_t mark = logMark();
    EXPECT_FALSE(get("user")->load());
    const auto lines = logSince(mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("Unable to load module 'g': unable to open file '/g/missing.lua'"));
    EXPECT_EQ(lines[1], "Unable to load module 'user': dependency 'g' has failed to load");

    // Adding the file is enough: the failure is not remembered, so the next load of "user" tries
    // "g" again without a new discovery.
    dir.write("g/missing.lua", "-- now here\n");
    EXPECT_TRUE(get("user")->load());
    EXPECT_TRUE(get("g")->isLoaded());
}

TEST_F(ModuleTest, DeviceFilterAndDisabledModules)
{
    // The fixture reports device type 1 and system 2, a desktop running Linux. One matching entry
    // is enough, and an entry without a system matches any. The fakes turn the unknown names
    // "fridge" and "plan9" into 0, which also matches anything.
    const std::pair<std::string, bool> cases[] = {
        {"[mobile]", false},
        {"[desktop]", true},
        {"[desktop:windows]", false},
        {"[desktop:linux]", true},
        {"[mobile, desktop:linux]", true},
        {"[fridge]", true},
        {"[desktop:plan9]", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        module("dev" + std::to_string(i), "  devices: " + cases[i].first + "\n");
    module("off", "  enabled: false\n");
    g_modules.discoverModules();

    const size_t mark = logMark();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ModulePtr m = get("dev" + std::to_string(i));
        // load returns true even for a module that is skipped, so only isLoaded shows whether it
        // really runs. Disabled modules behave the same way, and neither kind logs a line.
        EXPECT_TRUE(m->load()) << cases[i].first;
        EXPECT_EQ(m->isLoaded(), cases[i].second) << cases[i].first;
    }
    EXPECT_TRUE(get("off")->load());
    EXPECT_FALSE(get("off")->isLoaded());
    EXPECT_TRUE(logSince(mark).empty());
}

TEST_F(ModuleTest, AutoLoadByPriorityInWaves)
{
    module("late", "  autoload: true\n");
    module("first", "  autoload: true\n  autoload-priority: 10\n");
    module("second", "  autoload: true\n  autoload-priority: 10\n");
    module("manual", "  autoload-priority: 1\n");
    g_modules.discoverModules();

    // Loads modules with autoload set and a priority of up to 100. "late" has the default 9999 and
    // waits for the next call, and "manual" is left out despite its low number because it does not
    // ask for autoload.
    g_modules.autoLoadModules(100);
    EXPECT_TRUE(get("first")->isLoaded());
    EXPECT_TRUE(get("second")->isLoaded());
    EXPECT_FALSE(get("late")->isLoaded());
    EXPECT_FALSE(get("manual")->isLoaded());
    // Loaded modules move to the front, so "second" standing before "first" shows that "first" was
    // loaded before it, although their priorities are equal.
    EXPECT_THAT(names(g_modules.getModules()), ElementsAre("second", "first", "late", "manual"));

    g_modules.autoLoadModules(9999);
    EXPECT_TRUE(get("late")->isLoaded());
    EXPECT_FALSE(get("manual")->isLoaded());

    // Discovering again keeps one module per name and reads every
    // descriptor once more, so list keys hold their entries twice.
    module("twice", "  dependencies: [first]\n");
    g_modules.discoverModules();
    g_modules.discoverModules();
    EXPECT_THAT(get("twice")->getDependencies(), ElementsAre("first", "first"));
    EXPECT_EQ(g_modules.getModules().size(), 5u);
}

// Load-later modules are not dependencies: the missing "ghost" is logged, but "main" still loads.
TEST_F(ModuleTest, LoadLaterModules)
{
    module("main", "  load-later: [extra, ghost]\n");
    module("extra", "");
    g_modules.discoverModules();
    const size_t mark = logMark();
    EXPECT_TRUE(get("main")->load());
    EXPECT_TRUE(get("extra")->isLoaded());
    EXPECT_THAT(logSince(mark), ElementsAre("Unable to find module 'ghost' required by 'main'"));
}

TEST_F(ModuleTest, ScriptEntriesResolveAgainstTheDescriptor)
{
    dir.write("s/code/one.lua", "");
    dir.write("s/code/sub/two.lua", "");
    // Neither this file nor the next is picked up by the wildcard, which takes only names ending
    // in a lower-case .lua.
    dir.write("s/code/notes.txt", "");
    dir.write("s/code/three.LUA", "");
    module("s",
           "  scripts:\n"
           "    - init.lua\n"
           "    - init\n"
           "    - code/one\n"
           "    - code/*\n"
           "    - /abs/x.lua\n"
           "    - ../shared/util.lua\n");
    g_modules.discoverModules();
    // The .lua ending is dropped, relative entries go below the descriptor's folder, and ".." is
    // kept as written. A script written out twice is listed twice, while the wildcard skips
    // code/one, which is already in the list, and goes down into subdirectories.
    EXPECT_THAT(get("s")->getScripts(), ElementsAre("/s/init", "/s/init", "/s/code/one", "/s/code/sub/two", "/abs/x", "/s/../shared/util"));
}

TEST_F(ModuleTest, LiveReloadSeesAChangedFileOnce)
{
    module("live", "  scripts: [main]\n");
    dir.write("live/main.lua", "-- main\n");
    module("fixed", "  reloadable: false\n");
    // The descriptor is in "elsewhere", but the watch looks for files under the module's own name.
    // It finds none and logs the one error expected below.
    module("ghost", "", "elsewhere");
    g_modules.discoverModules();
    ASSERT_TRUE(get("live")->load());

    const size_t mark = logMark();
    g_modules.enableAutoReload();
    EXPECT_EQ(title, g_app.getName() + " (LIVE RELOAD ENABLED)");
    title = "changed";
    // A second call does nothing: it neither sets the title again nor logs the "ghost" error a
    // second time.
    g_modules.enableAutoReload();
    EXPECT_EQ(title, "changed");
    EXPECT_THAT(logSince(mark), ElementsAre("ERROR: unable to find any file for module(ghost)"));

    const auto file = dir.file("live/main.lua");
    // Moves the file's time forward by 5 s, so the change shows even where file times are coarse,
    // and the test need not wait for the clock.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));

    // Counts the reload lines logged since the mark; each comparison adds 0 or 1.
    auto reloads = [&] {
        int count = 0;
        for (const auto& line : logSince(mark))
            count += line == "Reloading live";
        return count;
    };
    // Seen within about 1.5 s, and not again over the checks after it.
    const auto start = std::chrono::steady_clock::now();
    // Equal to start as long as no reload has been seen.
    auto seenAt = start;
    for (int i = 0; i < 300 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3000); ++i) {
        // Scheduled events fall due by the cached clock, so it has to be updated before each poll
        // or the watch would not run again.
        g_clock.update();
        g_dispatcher.poll();
        if (reloads() > 0 && seenAt == start)
            seenAt = std::chrono::steady_clock::now();
        // Keeps polling for another 1.2 s after the first reload, to catch a second one for the
        // same change.
        if (seenAt != start && std::chrono::steady_clock::now() - seenAt > std::chrono::milliseconds(1200))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(reloads(), 1);
    // Without any reload the difference is zero and this check passes, so it needs the count above
    // to mean anything.
    EXPECT_LT(seenAt - start, std::chrono::milliseconds(1500));
    EXPECT_TRUE(get("live")->isLoaded());

    // The watch ends with the modules it watched: a later set can be watched.
    g_modules.clear();
    EXPECT_FALSE(g_modules.isAutoReloadEnabled());

    // Stops the dispatcher and waits for the pool before the fixture is taken down, so that no
    // task is left running. The next SetUp finds the dispatcher disabled and starts it again.
    g_dispatcher.shutdown();
    g_asyncPool->waitIdle();
}

namespace {

// Goes through tostring, so that nil, booleans and numbers can all be compared as text. The result
// is popped, which leaves the Lua stack as it was.
std::string eval(const std::string& expression)
{
    g_lua.evaluateExpression("tostring(" + expression + ")");
    return g_lua.popString();
}

class ModuleLuaTest : public ModuleTest
{
protected:
    // The base fixture has to run first, because it creates the Lua state that the function is
    // registered in. Returning 1 tells Lua that one result was pushed.
    void SetUp() override
    {
        ModuleTest::SetUp();
        g_lua.registerGlobalFunction("currentModule", [](LuaInterface* lua) {
            const ModulePtr current = g_modules.getCurrentModule();
            lua->pushString(current ? current->getName() : "none");
            return 1;
        });
    }
};

} // namespace

TEST_F(ModuleLuaTest, SandboxedModuleKeepsItsGlobalsInItsTable)
{
    // @onLoad runs after the scripts and sees their globals, so 42 + 1 gives 43. @onUnload writes
    // through _G on purpose: a plain global would land in the sandbox, which is emptied on unload.
    module("sb",
           "  sandboxed: true\n"
           "  scripts: [main]\n"
           "  @onLoad: onload_ran = value + 1\n"
           "  @onUnload: |\n"
           "    _G.unload_log = (_G.unload_log or '') .. 'sb' .. tostring(value)\n");
    dir.write("sb/main.lua", "value = 42\nseen = currentModule()\n");
    g_modules.discoverModules();

    ASSERT_TRUE(get("sb")->load());
    EXPECT_EQ(eval("value"), "nil");
    EXPECT_EQ(eval("package.loaded.sb.value"), "42");
    EXPECT_EQ(eval("require('sb').onload_ran"), "43");
    EXPECT_EQ(eval("package.loaded.sb.seen"), "sb");
    // The sandbox still reaches the real globals, so scripts in it can call the standard
    // functions.
    EXPECT_EQ(eval("package.loaded.sb.print == print"), "true");

    // A second reference to the sandbox table, kept to see what unloading does to the table
    // itself.
    g_lua.runBuffer("held = package.loaded.sb", "test");
    get("sb")->unload();
    EXPECT_EQ(eval("package.loaded.sb"), "nil");
    // The 42 shows that @onUnload ran before the table was emptied.
    EXPECT_EQ(eval("unload_log"), "sb42");
    EXPECT_EQ(eval("next(held)"), "nil");

    // reload also loads a module that is not loaded at the moment. It fills the same table again,
    // so Lua code that kept a reference sees the new values.
    ASSERT_TRUE(get("sb")->reload());
    EXPECT_EQ(eval("package.loaded.sb == held"), "true");
    EXPECT_EQ(eval("held.value"), "42");
    // The whole cycle must leave nothing behind on the Lua stack.
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(ModuleLuaTest, PlainModuleWritesRealGlobals)
{
    module("plain", "  scripts: [main]\n  @onLoad: plain_onload = plain_global\n");
    dir.write("plain/main.lua", "plain_global = 7\n");
    g_modules.discoverModules();
    ASSERT_TRUE(get("plain")->load());
    EXPECT_EQ(eval("plain_global"), "7");
    EXPECT_EQ(eval("plain_onload"), "7");
    // Without a sandbox the scripts write real globals, but package.loaded still gets a table
    // under the module's name, so require can find it.
    EXPECT_EQ(eval("type(package.loaded.plain)"), "table");
}

// "inner" is loaded in the middle of loading "outer". The current module must change to "inner"
// for its script, return to "outer" for the script and @onLoad there, and be null at the end.
TEST_F(ModuleLuaTest, CurrentModuleFollowsNestedLoads)
{
    module("inner", "  scripts: [main]\n");
    module("outer", "  dependencies: [inner]\n  scripts: [main]\n  @onLoad: outer_onload = currentModule()\n");
    dir.write("inner/main.lua", "inner_seen = currentModule()\n");
    dir.write("outer/main.lua", "outer_seen = currentModule()\n");
    g_modules.discoverModules();
    ASSERT_TRUE(get("outer")->load());
    EXPECT_EQ(eval("inner_seen"), "inner");
    EXPECT_EQ(eval("outer_seen"), "outer");
    EXPECT_EQ(eval("outer_onload"), "outer");
    EXPECT_EQ(g_modules.getCurrentModule(), nullptr);
}

TEST_F(ModuleLuaTest, ScriptErrorLeavesEarlierEffectsAndRestoresTheGlobals)
{
    // Script "a" sets a value and then "b" raises an error, so the load stops halfway.
    module("bad", "  sandboxed: true\n  scripts: [a, b]\n");
    dir.write("bad/a.lua", "from_a = 1\n");
    dir.write("bad/b.lua", "error('boom')\n");
    module("badload", "  @onLoad: error('in onload')\n");
    g_modules.discoverModules();

    const size_t mark = logMark();
    EXPECT_FALSE(get("bad")->load());
    EXPECT_FALSE(get("bad")->isLoaded());
    EXPECT_EQ(eval("package.loaded.bad"), "nil");
    EXPECT_EQ(eval("from_a"), "nil");
    // The failed module is gone from package.loaded, but its sandbox is still reachable by
    // reference and keeps what script "a" wrote: nothing is rolled back.
    g_lua.getRef(get("bad")->getSandboxRef());
    g_lua.getField("from_a");
    EXPECT_EQ(g_lua.popInteger(), 1);
    // getField left the sandbox table under the value, so it needs a pop of its own.
    g_lua.pop();
    const auto lines = logSince(mark);
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 matches only at the start of the line, so this is a prefix check.
    EXPECT_EQ(lines.back().rfind("Unable to load module 'bad': ", 0), 0u) << lines.back();
    EXPECT_THAT(lines.back(), HasSubstr("boom"));

    const size_t second = logMark();
    EXPECT_FALSE(get("badload")->load());
    const auto onLoadLines = logSince(second);
    ASSERT_FALSE(onLoadLines.empty());
    EXPECT_THAT(onLoadLines.back(), HasSubstr("/badload/badload.ksmod:3:[@onLoad]"));
    EXPECT_THAT(onLoadLines.back(), HasSubstr("in onload"));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(ModuleTest, WildcardEntryWithANulByteListsNothing)
{
    dir.write("nul/code.lua", "");
    // The length is given because a string built from the bare literal would end at the NUL: 12
    // characters up to the bracket, then the NUL, the slash, the star and the closing bracket make
    // 16.
    module("nul", std::string("  scripts: [\0/*]", 16));
    // 7 characters for "Module" and its line end, 12 for the name line and 16 for the keys make
    // 35, so the NUL did reach the file.
    ASSERT_EQ(dir.read("nul/nul.ksmod").size(), 35u);
    // Cut at the NUL, the entry would name the module's own directory, and
    // every listing of it would list it again.
    g_modules.discoverModules();
    ASSERT_NE(get("nul"), nullptr);
    EXPECT_TRUE(get("nul")->getScripts().empty());
}

TEST_F(ModuleTest, DroppedModuleGivesItsSandboxBack)
{
    // A new module whose descriptor fails is dropped; its environment goes
    // back to the registry, where the next module takes the same reference.
    module("first", "");
    ASSERT_NE(g_modules.discoverModule("/first/first.ksmod"), nullptr);
    // Lua's registry hands a released number to the next reference taken, so seeing this number
    // again later shows that it was given back.
    const int ref = get("first")->getSandboxRef();
    g_modules.clear();
    module("broken", "  autoload-priority: high\n");
    EXPECT_EQ(g_modules.discoverModule("/broken/broken.ksmod"), nullptr);
    EXPECT_EQ(get("broken"), nullptr);
    module("good", "");
    ASSERT_NE(g_modules.discoverModule("/good/good.ksmod"), nullptr);
    // "broken" took the freed number and returned it when it was dropped; otherwise "good" would
    // get a different one.
    EXPECT_EQ(get("good")->getSandboxRef(), ref);

    // One that outlives its Lua state releases nothing in the next state.
    auto survivor = std::make_shared<Module>("survivor");
    g_modules.clear();
    g_lua.terminate();
    g_lua.init();
    // Tables in the new state up to the survivor's reference number.
    int kept = -1;
    // Takes references in the new state until one has the survivor's number. The limit of 256 ends
    // the loop if that number is never reached.
    for (int i = 0; i < 256 && kept < survivor->getSandboxRef(); ++i) {
        g_lua.newTable();
        kept = g_lua.ref();
    }
    ASSERT_EQ(kept, survivor->getSandboxRef());
    // Destroying the survivor now must not release its old number, which belongs to a table of the
    // new state.
    survivor.reset();
    // The table can still be reached under that number, so the late destruction left the new
    // state's registry alone.
    g_lua.getRef(kept);
    EXPECT_TRUE(g_lua.isTable());
    g_lua.pop();
}
