// One logic iteration's drawing decisions, resizes with display density and
// the housekeeping passes, on an application object of the test's own.
#include <thread>

#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/graphical_application.h"
#include "framework/core/worker_pool.h"
#include "log_since.h"
#include "recording_services.h"

namespace {

constexpr auto MAP = DrawPoolType::MAP;
constexpr auto LIGHT = DrawPoolType::LIGHT;
constexpr auto FOREGROUND_MAP = DrawPoolType::FOREGROUND_MAP;
constexpr auto FOREGROUND = DrawPoolType::FOREGROUND;
constexpr auto CREATURE_INFORMATION = DrawPoolType::CREATURE_INFORMATION;

// Gives every test its own application, wired in SetUp to a recording service object and a
// recording sink. The application receives the services by plain pointer, so they are declared
// before it: members are destroyed in reverse order, and the services outlive the application.
class Frame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_mainDispatcher.init();
        drawEvents = std::make_shared<RecordingDrawEvents>();
        app.setServices(&services);
        app.setDrawEvents(drawEvents);
    }

    RecordingServices services;
    std::shared_ptr<RecordingDrawEvents> drawEvents;
    GraphicalApplication app;
};

// One row of the decision table: the connection state plus the drawable and pending pools go in,
// and the remaining fields are what must come out.
struct FrameCase
{
    const char* name;
    bool online;
    std::vector<DrawPoolType> drawable;
    std::vector<DrawPoolType> pending;
    bool uiRecorded;
    // Checked only in rows where uiRecorded is true; false then means that uiRender must have run
    // on another thread.
    bool uiOnThisThread;
    // What the sink records, and on which thread ('L' this thread, 'T' a task).
    std::vector<std::pair<DrawPoolType, char>> drawn;
};

// The interface is seen in two ways. Offline it reaches the sink as a FOREGROUND draw, so
// uiRecorded stays false. Online it is recorded through uiRender, which is why FOREGROUND can be
// drawable and yet missing from the expected draws.
TEST_F(Frame, DecisionTable)
{
    const FrameCase cases[] = {
        // Offline the interface goes through the draw events, which let go of
        // the ended game's map there.
        {"offline: the interface only, here, through the draw events", false, {FOREGROUND, MAP}, {}, false, false, {{FOREGROUND, 'L'}}},
        {"offline, interface pending: nothing", false, {FOREGROUND, MAP}, {FOREGROUND}, false, false, {}},
        {"online: everything, the interface and extras on tasks", true, {FOREGROUND, MAP, LIGHT, FOREGROUND_MAP}, {}, true, false,
         {{MAP, 'L'}, {LIGHT, 'T'}, {FOREGROUND_MAP, 'T'}}},
        {"online, interface pending: nothing, map included", true, {FOREGROUND, MAP, LIGHT}, {FOREGROUND}, false, false, {}},
        {"online, interface not drawable: the map without it", true, {MAP, LIGHT, FOREGROUND_MAP}, {}, false, false,
         {{MAP, 'L'}, {LIGHT, 'T'}, {FOREGROUND_MAP, 'T'}}},
        {"online, a map pool pending: nothing", true, {FOREGROUND, MAP}, {CREATURE_INFORMATION}, false, false, {}},
        {"online, map not drawable: the interface waits too", true, {FOREGROUND}, {}, false, false, {}},
        {"online, no extras", true, {MAP}, {}, false, false, {{MAP, 'L'}}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New recorders for each row, so that flags and draws from one row can't count in the
        // next.
        RecordingServices s;
        auto sink = std::make_shared<RecordingDrawEvents>();
        app.setServices(&s);
        app.setDrawEvents(sink);
        s.online = c.online;
        for (auto type : c.drawable)
            sink->drawable[static_cast<size_t>(type)] = true;
        for (auto type : c.pending)
            s.pending[static_cast<size_t>(type)] = true;

        // The results are read right after this call without any waiting, so recordFrame has to
        // return only once its tasks are done.
        app.recordFrame();

        // Expected once for every online row, even those where a pending pool stops all drawing.
        EXPECT_EQ(sink->preLoads.load(), c.online ? 1 : 0);
        EXPECT_EQ(s.called("uiRender"), c.uiRecorded);
        if (c.uiRecorded) {
            EXPECT_EQ(s.uiRenderThread == std::this_thread::get_id(), c.uiOnThisThread);
        }
        // Tasks may finish in any order, so the draws are compared by count and then looked up by
        // pool, not by position.
        auto drawn = sink->drawn();
        ASSERT_EQ(drawn.size(), c.drawn.size());
        for (const auto& [type, where] : c.drawn) {
            const auto it = std::find_if(drawn.begin(), drawn.end(), [type = type](const auto& d) { return d.first == type; });
            ASSERT_NE(it, drawn.end());
            // Works both ways: an 'L' draw must carry this thread's id, and a 'T' draw must carry
            // a different one.
            EXPECT_EQ(it->second == std::this_thread::get_id(), where == 'L');
        }
    }
}

// Online, the interface goes through uiRender, which throws here. The exception must not leave
// recordFrame, and the single draw still recorded is the map's.
TEST_F(Frame, AFailedRecordingTaskIsLoggedAndTheFrameEnds)
{
    services.online = true;
    drawEvents->drawable[static_cast<size_t>(FOREGROUND)] = true;
    drawEvents->drawable[static_cast<size_t>(MAP)] = true;
    services.onUiRender = [] { throw std::runtime_error("no"); };
    EXPECT_NO_THROW(app.recordFrame());
    EXPECT_EQ(drawEvents->drawn().size(), 1u);
}

// Graphics get the window size unchanged, while the interface and the draw pool get it divided by
// the density. For 1001x480 at 1.5 that is 667.33 by 320, cut to 667x320. At 1e-30 the quotient is
// far beyond an int, so it has to be limited before the conversion.
TEST_F(Frame, ResizeScalesTheInterfaceByDisplayDensity)
{
    struct Case { float density; Size window; const char* graphics; const char* ui; };
    const Case cases[] = {
        {1.0f, {800, 600}, "800x600", "800x600"},
        {2.0f, {1280, 720}, "1280x720", "640x360"},
        {1.5f, {1001, 480}, "1001x480", "667x320"},
        // A density far below 1 holds the interface at the largest int.
        {1e-30f, {800, 600}, "800x600", "2147483647x2147483647"},
    };
    for (const Case& c : cases) {
        RecordingServices s;
        app.setServices(&s);
        s.density = c.density;
        app.resize(c.window);
        EXPECT_TRUE(s.called(std::string("graphicsResize ") + c.graphics)) << c.density;
        EXPECT_TRUE(s.called(std::string("uiResize ") + c.ui)) << c.density;
        // Posted from the main thread to its own dispatcher: applied at once.
        EXPECT_TRUE(s.called(std::string("drawPoolResize 4 ") + c.ui)) << c.density;
    }
}

// The interface size comes from the viewport: 1280x720 at 1.25 gives 1024x576. Scale 1 still
// resizes the interface but leaves the window density alone; that check has to come before the
// 1.25 call, because the recorder keeps earlier calls.
TEST_F(Frame, HudScale)
{
    services.viewport = Size(1280, 720);
    EXPECT_FALSE(app.isScaled());
    app.setHUDScale(1.0f);
    EXPECT_FALSE(services.called("windowSetDisplayDensity"));
    EXPECT_TRUE(services.called("uiResize 1280x720"));
    app.setHUDScale(1.25f);
    EXPECT_TRUE(services.called("windowSetDisplayDensity"));
    EXPECT_TRUE(services.called("uiResize 1024x576"));
    EXPECT_TRUE(app.isScaled());
}

// With the application's own setting off, the sink's loadingAsync decides the answer. Once the
// sink forces loading, asking for false still leaves it on, and the sink is told the value in
// force, not the one requested.
TEST_F(Frame, AsyncTextureLoadingFollowsTheSink)
{
    app.setLoadingAsyncTexture(false);
    EXPECT_FALSE(app.isMultiThreadedLoading());
    drawEvents->loadingAsync = true;
    EXPECT_TRUE(app.isMultiThreadedLoading());
    drawEvents->loadingAsync = false;
    drawEvents->forced = true;
    app.setLoadingAsyncTexture(false);
    EXPECT_TRUE(app.isLoadingAsyncTexture());
    EXPECT_EQ(drawEvents->changedTo, 1);
    app.doMapScreenshot("");
    EXPECT_EQ(drawEvents->mapScreenshot, "");
}

// Each call handles at most 500 entries of one category, with the end of the range exclusive.
// Eight calls leave seven records: three for the 1200 entries, one for the 3, none for the empty
// category, two for the 501, then the first slice again.
TEST_F(Frame, ThingTexturePassesWalkEachCategoryInSlices)
{
    services.thingTypeCounts = {1200, 3, 0, 501};
    for (int i = 0; i < 8; ++i)
        app.releaseUnusedThingTextures();
    // An empty category takes a call of its own, and the walk starts over.
    EXPECT_EQ(services.calls(), (std::vector<std::string>{
                                    "releaseUnusedThingTextures 0 0-500 60000",
                                    "releaseUnusedThingTextures 0 500-1000 60000",
                                    "releaseUnusedThingTextures 0 1000-1200 60000",
                                    "releaseUnusedThingTextures 1 0-3 60000",
                                    "releaseUnusedThingTextures 3 0-500 60000",
                                    "releaseUnusedThingTextures 3 500-501 60000",
                                    "releaseUnusedThingTextures 0 0-500 60000",
                                }));

    // A list that shrank under the position ends its category's walk.
    services.thingTypeCounts[0] = 100;
    // The position stands at 500 from the eighth call, past the new count of 100. This call
    // therefore records nothing and only moves on to category 1, which the next call walks as 0-3,
    // making eight records in total.
    app.releaseUnusedThingTextures();
    services.thingTypeCounts[1] = 3;
    app.releaseUnusedThingTextures();
    EXPECT_EQ(services.calls().size(), 8u);
    EXPECT_EQ(services.calls().back(), "releaseUnusedThingTextures 1 0-3 60000");
}

} // namespace

TEST_F(Frame, ScreenshotWithoutAWorkerPoolIsLogged)
{
    services.viewport = Size(4, 4);
    const size_t mark = logMark();
    // The pool is taken out of the global only for the screenshot and put back before the
    // assertions, so later tests find it again. The poll has to stay in between, so that work left
    // on the main dispatcher also runs without a pool.
    auto pool = std::move(g_asyncPool);
    app.doScreenshot("");
    g_mainDispatcher.poll();
    g_asyncPool = std::move(pool);
    const auto lines = logSince(mark);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Can't do screenshot 'screenshot.png': no worker pool to encode it"), lines.end());
}
