#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/core/application_draw_events.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"
#include "lua_api_test_helpers.h"

namespace {

class CoreServiceTablesTest : public LuaApiTest
{};

TEST_F(CoreServiceTablesTest, EntriesAnswerAsScriptsExpect)
{
    // The rows below set the limit to 300 on the shared g_app, so the old value is kept and put
    // back after the loop.
    const uint16_t maxFps = g_app.getMaxFps();
    // Each expression must be a single value, so a row that needs setters first wraps them in a
    // function called on the spot. The crc32 row for 'k2' expects seven digits, f07f113: the
    // checksum is not padded to eight with a leading zero.
    const struct
    {
        const char* expression;
        const char* value;
    } rows[] = {
        {"g_platform.getDeviceShortName(0)", "desktop"},
        {"g_platform.getDeviceShortName(3)", ""},
        {"g_platform.getOsShortName(2)", "linux"},
        {"g_platform.isDesktop() and not g_platform.isMobile()", "true"},
        {"(function() g_app.setMaxFps(300) return g_app.getMaxFps() end)()", "300"},
        {"(function() g_app.setTargetFps(60) g_app.resetTargetFps() return g_app.getTargetFps() end)()", "0"},
        {"g_app.getFps() == g_app.getGraphicsFps()", "true"},
        {"g_app.getOs()", "linux"},
        {"g_crypt.sha256('abc')", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"g_crypt.crc32('abc', false) .. ' ' .. g_crypt.crc32('abc', true)", "352441c2 352441C2"},
        {"g_crypt.crc32('k2', false)", "f07f113"},
        {"g_crypt.genUUID():match('^%x%x%x%x%x%x%x%x%-%x%x%x%x%-4%x%x%x%-[89ab]%x%x%x%-%x%x%x%x%x%x%x%x%x%x%x%x$') ~= nil", "true"},
        {"g_crypt.setMachineUUID('')", "false"},
        {"g_stats.types()", "7"},
        {"(function() g_stats.clear(7) g_stats.clear(-1) g_stats.clearSlow(99) return 'ok' end)()", "ok"},
        {"type(g_clock.realMillis()) .. type(g_clock.seconds())", "numbernumber"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(eval(row.expression), row.value) << row.expression;
    g_app.setMaxFps(maxFps);

    EXPECT_EQ(eval("g_configs.loadSettings('')"), "nil");
    EXPECT_EQ(loggedCount("Must provide a configuration file to load."), 1);

    // The info line is the control: without it, a count of 0 for the debug line could also mean
    // that nothing was logged at all.
    run("g_logger.debug('a dropped debug line') g_logger.info('an info line')");
    EXPECT_EQ(loggedCount("a dropped debug line"), 0);
    EXPECT_EQ(loggedCount("an info line"), 1);
}

// The client's drawing hooks, as far as g_app reaches them.
class FakeDrawEvents : public ApplicationDrawEvents
{
public:
    // The answer of isAsyncTextureForced(), switched by the test between calls.
    bool forced = false;
    // Starts at -1 because a reported bool is stored as 0 or 1, so "not told yet" stays distinct
    // from "told false".
    int told = -1;
    std::string mapScreenshot = "none";

    void preLoad() override {}
    void draw(DrawPoolType) override {}
    bool canDraw(DrawPoolType) const override { return false; }
    bool isLoadingAsyncTexture() override { return false; }
    bool isAsyncTextureForced() override { return forced; }
    void onLoadingAsyncTextureChanged(bool loadingAsync) override { told = loadingAsync; }
    void doMapScreenshot(std::string fileName) override { mapScreenshot = fileName; }
};

TEST_F(CoreServiceTablesTest, DrawingOptionsReachTheClientHooks)
{
    // The screenshot request is made here without hooks as well; the option after it is still
    // readable and has kept the argument.
    run("g_app.setLoadingAsyncTexture(true) g_app.doMapScreenshot('map.png')");
    EXPECT_TRUE(g_app.isLoadingAsyncTexture()) << "no hooks: the argument is kept";
    run("g_app.setLoadingAsyncTexture(false)");
    EXPECT_FALSE(g_app.isLoadingAsyncTexture());

    const auto hooks = std::make_shared<FakeDrawEvents>();
    hooks->forced = true;
    g_app.setDrawEvents(hooks);
    // The script asks for false, but the forced answer wins: the option reads true and the hooks
    // are told 1, the value in effect rather than the argument.
    run("g_app.setLoadingAsyncTexture(false) g_app.doMapScreenshot('map.png')");
    EXPECT_TRUE(g_app.isLoadingAsyncTexture()) << "forced by the hooks";
    EXPECT_EQ(hooks->told, 1);
    EXPECT_EQ(hooks->mapScreenshot, "map.png");
    hooks->forced = false;
    run("g_app.setLoadingAsyncTexture(false)");
    EXPECT_FALSE(g_app.isLoadingAsyncTexture());
    EXPECT_EQ(hooks->told, 0);
    // Detaches the fake, since g_app lives on and later tests expect to start without hooks.
    g_app.setDrawEvents(nullptr);
}

TEST_F(CoreServiceTablesTest, DispatcherEventsRunOnceCancelAndCycle)
{
    // One handler per kind of event, each with its own counter. The canceled one is canceled in
    // the same script, before any poll could run it.
    run(R"(
        runs = { event = 0, canceled = 0, scheduled = 0, cycle = 0 }
        -- The dispatcher holds the functions weakly: the script keeps them.
        handlers = {
            event = function() runs.event = runs.event + 1 end,
            canceled = function() runs.canceled = runs.canceled + 1 end,
            scheduled = function() runs.scheduled = runs.scheduled + 1 end,
            cycle = function() runs.cycle = runs.cycle + 1 end,
        }
        event = g_dispatcher.addEvent(handlers.event)
        canceled = g_dispatcher.addEventEx('named', handlers.canceled)
        canceled:cancel()
        scheduled = g_dispatcher.scheduleEvent(handlers.scheduled, 25)
        cycle = g_dispatcher.cycleEvent(handlers.cycle, 10)
    )");
    EXPECT_EQ(eval("event:getClassName() .. ' ' .. scheduled:getClassName()"), "Event ScheduledEvent");
    // A scheduled event has one cycle. A maximum of 0 means no limit, as the cycle event shows
    // below by running at least twice.
    EXPECT_EQ(eval("scheduled:delay() .. ' ' .. scheduled:maxCycles() .. ' ' .. cycle:maxCycles()"), "25 1 0");
    EXPECT_EQ(eval("canceled:isCanceled() and not event:isExecuted()"), "true");
    // A ScheduledEvent answers the entries of its Lua base.
    EXPECT_EQ(eval("rawget(ScheduledEvent, 'cancel') == nil and scheduled.cancel == Event.cancel"), "true");

    // Waits for counts rather than a fixed time. With a delay of 25 against a period of 10, the
    // order in which the two conditions come true does not matter.
    ASSERT_TRUE(pumpUntil([&] { return eval("runs.scheduled == 1 and runs.cycle >= 2") == "true"; }));
    EXPECT_EQ(eval("runs.event .. ' ' .. runs.canceled .. ' ' .. tostring(event:isExecuted())"), "1 0 true");
    run("cycle:cancel()");
    // Although the event has no cycle limit, canceling it is enough for nextCycle() to answer
    // false.
    EXPECT_EQ(eval("cycle:nextCycle()"), "false");
    EXPECT_EQ(eval("cycle:isCanceled()"), "true");
}

TEST_F(CoreServiceTablesTest, ACollectedCallbackReportsItsExpiryOnce)
{
    // The dispatcher holds the function weakly: once the script lets go and
    // it is collected, the run only reports it.
    run("g_dispatcher.addEvent(function() ran = true end) collectgarbage() collectgarbage()");
    ASSERT_TRUE(pumpUntil([&] { return loggedCount("attempt to call an expired lua function from C++") > 0; }));
    // Further polls give a second report the chance to appear; without them the count of 1 would
    // not show that the event is gone after its first run.
    for (int i = 0; i < 5; ++i)
        g_dispatcher.poll();
    EXPECT_EQ(loggedCount("attempt to call an expired lua function from C++,did you forget to hold a reference for that function?"), 1);
    EXPECT_EQ(eval("ran"), "nil");
}

using CoreServiceTablesDeathTest = CoreServiceTablesTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which is why the
// fixture has this second name.
TEST_F(CoreServiceTablesDeathTest, FatalLinesEndTheProgram)
{
    // In this style the child process starts the test program anew and runs just this test,
    // instead of carrying on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, and the text is matched against its stderr, so the message
    // must be written there before the process ends. The parent survives and goes on to the next
    // check.
    EXPECT_DEATH(run("g_logger.fatal('a fatal line from a script')"), "a fatal line from a script");
    EXPECT_DEATH(run("g_modules.ensureModuleLoaded('nope')"), "Unable to load 'nope' module");
}

} // namespace
