// Each test runs the application through its whole life once, and ends it
// if the test stopped half-way.
#include <csignal>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/core/worker_pool.h"
#include "framework/lua/lua_interface.h"
#include "recording_services.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class Lifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_app.setServices(&services);
        drawEvents = std::make_shared<RecordingDrawEvents>();
        drawEvents->drawable[static_cast<size_t>(DrawPoolType::FOREGROUND)] = true;
    }

    // A test that ends before the application's end gets it here, so that
    // the next test starts a life of its own.
    void TearDown() override
    {
        if (m_inited && !g_app.isTerminated())
            g_app.terminate();
        // The application's end deletes the worker pool, which the process
        // made before main; the tests after this one get one again.
        if (!g_asyncPool)
            g_asyncPool = std::make_unique<WorkerPool>(getAsyncPoolThreadCount());
    }

    void init(std::vector<std::string> args = {"/opt/zaret/zaret"})
    {
        arguments = std::move(args);
        g_app.init(arguments, new GraphicalApplicationContext(32, drawEvents));
        m_inited = true;
    }
    void runScript(const std::string& code) { g_lua.runBuffer(code, "@test.lua"); }
    static bool loggedContaining(const std::string& text)
    {
        for (const auto& line : g_logger.history())
            if (line.message.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Runs the loops on a helper thread's watch: a hang fails the test instead
    // of stalling it.
    void runWithin(std::chrono::seconds limit)
    {
        std::promise<void> finished;
        std::thread watchdog([&, f = finished.get_future()]() mutable {
            if (f.wait_for(limit) == std::future_status::timeout) {
                ADD_FAILURE() << "the loops did not stop";
                std::_Exit(3);
            }
        });
        g_app.run();
        finished.set_value();
        watchdog.join();
    }

    RecordingServices services;
    std::shared_ptr<RecordingDrawEvents> drawEvents;
    std::vector<std::string> arguments;
    bool m_inited = false;
};

TEST_F(Lifecycle, StartsAndStopsTheServicesInOrder)
{
    init();
    runScript("function g_app.onRun() record('onRun') end\n"
              "function g_app.onTerminate() record('onTerminate') end\n"
              "function g_app.onExit() record('onExit') end");
    services.onWindowPoll = [](int n) {
        if (n == 5)
            g_dispatcher.addEvent([] { g_app.exit(); });
    };
    runWithin(std::chrono::seconds(20));
    EXPECT_FALSE(g_app.isRunning());
    EXPECT_FALSE(g_app.isStopping());
    EXPECT_EQ(g_luaThreadId.load(), -1);
    EXPECT_EQ(g_logger.getOwningThread(), -1);
    g_app.deinit();
    g_app.terminate();

    // Offline the interface is recorded every logic iteration, on the logic
    // thread, through the draw events.
    const auto drawn = drawEvents->drawn();
    ASSERT_FALSE(drawn.empty());
    for (const auto& [type, thread] : drawn) {
        EXPECT_EQ(type, DrawPoolType::FOREGROUND);
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    auto calls = services.lifecycleCalls();
    EXPECT_THAT(calls,
                ElementsAre("configInit", "luaInit", "luaRegisterFunctions", "proxyInit", "windowInit", "windowHide", "windowSetTitleBarColor ff000000",
                            "windowSetCallbacks", "uiInit", "graphicsInit", "drawPoolInit 32", "graphicsResize 600x480",
                            "uiResize 600x480", "drawPoolResize 4 600x480", "soundInit",
                            // run
                            "windowShow", "onRun", "onExit",
                            // deinit
                            "windowHide", "onTerminate", "unloadModules", "luaCollectGarbage",
                            // terminate
                            "particlesTerminate", "htmlClear", "uiTerminate", "soundTerminate", "connectionTerminate",
                            "configTerminate", "resourcesTerminate", "luaTerminate", "proxyTerminate", "mouseTerminate",
                            "drawPoolTerminate", "graphicsTerminate", "windowTerminate"));
    EXPECT_TRUE(g_app.isTerminated());
    EXPECT_EQ(g_asyncPool, nullptr);
    EXPECT_TRUE(g_dispatcher.isDisabled());
}

TEST_F(Lifecycle, StartupOptionsAndMobileDevice)
{
    init({"/opt/zaret/zaret", "-x", "--y", "--no-mobile-ui"});
    EXPECT_EQ(g_app.getStartupOptions(), " -x --y --no-mobile-ui");
    EXPECT_TRUE(loggedContaining("Startup options:  -x --y --no-mobile-ui"));
    EXPECT_TRUE(services.called("setMobileDevice"));
    EXPECT_EQ(g_app.getArguments().size(), 4u);
}

TEST_F(Lifecycle, RefusedCloseAndSignals)
{
    init();
    runScript("closes = 0\n"
              "function g_app.onClose() closes = closes + 1; record('onClose'); return true end");
    std::raise(SIGINT);
    g_app.poll();
    EXPECT_FALSE(g_app.isStopping());
    // A second SIGINT or SIGTERM would now end the process at once (issue 82
    // row 13): tests/program/signal_program_test.cpp sends it to a real client.

    // The window's close button is no signal: it still reaches onClose.
    services.onClose();
    g_app.poll();
    EXPECT_FALSE(g_app.isStopping());
    const auto calls = services.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "onClose"), 2);

    // Without a handler a close proceeds to exit.
    runScript("g_app.onClose = nil");
    services.onClose();
    g_app.poll();
    EXPECT_TRUE(g_app.isStopping());
}

TEST_F(Lifecycle, ExitTwiceStopsOnceAndRestartKeepsTheArguments)
{
    init({"/opt/zaret/zaret", "--user-dir=/tmp/a b", "-x"});
    runScript("function g_app.onExit() record('onExit') end\n"
              "function g_app.onRestart() record('onRestart') end");
    runScript("g_app.exit(); g_app.exit()");
    EXPECT_TRUE(g_app.isStopping());
    g_app.restart();
    const auto calls = services.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "onExit"), 3);
    EXPECT_TRUE(services.called("onRestart"));
    EXPECT_TRUE(services.called("spawnProcess /opt/zaret/zaret [--user-dir=/tmp/a b] [-x]"));
}

TEST_F(Lifecycle, AThrowingEventIsLoggedAndTheLoopGoesOn)
{
    init();
    services.visible = false;
    services.onWindowPoll = [](int n) {
        if (n == 3)
            g_dispatcher.addEventEx("Boom", [] { throw std::runtime_error("kaput"); });
        if (n == 30)
            g_dispatcher.addEvent([] { g_app.exit(); });
    };
    runWithin(std::chrono::seconds(20));
    EXPECT_TRUE(loggedContaining("Event 'Boom' failed: kaput"));
    EXPECT_GE(services.windowPolls.load(), 30);
}

TEST_F(Lifecycle, ALogicLoopThatDiesEndsInAnOrderlyStop)
{
    init();
    // Offline, the interface is recorded through the draw events.
    drawEvents->onDraw = [this](DrawPoolType) {
        if (services.windowPolls.load() > 3)
            throw std::runtime_error("recording broke");
    };
    runWithin(std::chrono::seconds(20));
    EXPECT_TRUE(loggedContaining("The logic loop ended early: recording broke"));
    EXPECT_FALSE(g_app.isRunning());
    EXPECT_EQ(g_luaThreadId.load(), -1);
    g_app.deinit();
    g_app.terminate();
    EXPECT_TRUE(g_app.isTerminated());
}

TEST_F(Lifecycle, WindowEventsWaitForTheLogicThreadOnceTheLoopsRun)
{
    init();
    // Before the loops: at once, on this thread.
    services.onResize(Size(800, 600));
    EXPECT_TRUE(services.called("uiResize 800x600"));

    std::atomic<bool> seenOnLogicThread{false};
    services.onWindowPoll = [&](int n) {
        if (n == 3)
            services.onResize(Size(1000, 500));
        if (n == 4)
            g_dispatcher.addEvent([&] {
                seenOnLogicThread = services.called("uiResize 1000x500") && g_luaThreadId.load() >= 0;
                g_app.exit();
            });
    };
    runWithin(std::chrono::seconds(20));
    EXPECT_TRUE(seenOnLogicThread);
    // The logic thread posts the pool resize to the main thread, which may
    // have left its loop before polling again.
    g_mainDispatcher.poll();
    EXPECT_TRUE(services.called("drawPoolResize 4 1000x500"));
}

TEST_F(Lifecycle, FpsReachesScriptsOnTheLogicThread)
{
    init();
    runScript("function g_app.onFps(fps) record('onFps ' .. tostring(fps > 0)); g_app.exit() end");
    runWithin(std::chrono::seconds(20));
    EXPECT_TRUE(services.called("onFps true"));
    EXPECT_GE(services.swaps.load(), 1);
}

} // namespace
