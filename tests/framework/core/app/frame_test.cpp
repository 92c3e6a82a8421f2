// One logic iteration's drawing decisions, resizes with display density and
// the housekeeping passes, on an application object of the test's own.
#include <thread>

#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/graphical_application.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/texture_manager.h"
#include "log_since.h"
#include "recording_services.h"

namespace {

constexpr auto MAP = DrawPoolType::MAP;
constexpr auto LIGHT = DrawPoolType::LIGHT;
constexpr auto FOREGROUND_MAP = DrawPoolType::FOREGROUND_MAP;
constexpr auto FOREGROUND = DrawPoolType::FOREGROUND;
constexpr auto CREATURE_INFORMATION = DrawPoolType::CREATURE_INFORMATION;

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

struct FrameCase
{
    const char* name;
    bool online;
    std::vector<DrawPoolType> drawable;
    std::vector<DrawPoolType> pending;
    bool uiRecorded;
    bool uiOnThisThread;
    // What the sink records, and on which thread ('L' this thread, 'T' a task).
    std::vector<std::pair<DrawPoolType, char>> drawn;
};

TEST_F(Frame, DecisionTable)
{
    const FrameCase cases[] = {
        {"offline: the interface only, here", false, {FOREGROUND, MAP}, {}, true, true, {}},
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
        RecordingServices s;
        auto sink = std::make_shared<RecordingDrawEvents>();
        app.setServices(&s);
        app.setDrawEvents(sink);
        s.online = c.online;
        for (auto type : c.drawable)
            sink->drawable[static_cast<size_t>(type)] = true;
        for (auto type : c.pending)
            s.pending[static_cast<size_t>(type)] = true;

        app.recordFrame();

        EXPECT_EQ(sink->preLoads.load(), c.online ? 1 : 0);
        EXPECT_EQ(s.called("uiRender"), c.uiRecorded);
        if (c.uiRecorded)
            EXPECT_EQ(s.uiRenderThread == std::this_thread::get_id(), c.uiOnThisThread);
        auto drawn = sink->drawn();
        ASSERT_EQ(drawn.size(), c.drawn.size());
        for (const auto& [type, where] : c.drawn) {
            const auto it = std::find_if(drawn.begin(), drawn.end(), [type = type](const auto& d) { return d.first == type; });
            ASSERT_NE(it, drawn.end());
            EXPECT_EQ(it->second == std::this_thread::get_id(), where == 'L');
        }
    }
}

TEST_F(Frame, AFailedRecordingTaskIsLoggedAndTheFrameEnds)
{
    services.online = true;
    drawEvents->drawable[static_cast<size_t>(FOREGROUND)] = true;
    drawEvents->drawable[static_cast<size_t>(MAP)] = true;
    services.onUiRender = [] { throw std::runtime_error("no"); };
    EXPECT_NO_THROW(app.recordFrame());
    EXPECT_EQ(drawEvents->drawn().size(), 1u);
}

TEST_F(Frame, ResizeScalesTheInterfaceByDisplayDensity)
{
    struct Case { float density; Size window; const char* graphics; const char* ui; };
    const Case cases[] = {
        {1.0f, {800, 600}, "800x600", "800x600"},
        {2.0f, {1280, 720}, "1280x720", "640x360"},
        {1.5f, {1001, 480}, "1001x480", "667x320"},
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

TEST_F(Frame, ThingTexturePassesWalkEachCategoryInSlices)
{
    auto makeTypes = [](size_t count, bool stale) {
        ThingTypeList list;
        for (size_t i = 0; i < count; ++i) {
            auto type = std::make_shared<ThingType>();
            type->getTextureData().push_back({std::make_shared<Texture>(Size(32, 32))});
            type->getTextureTimer().restart(stale ? 61'000 : 0);
            list.push_back(type);
        }
        return list;
    };
    services.things[0] = makeTypes(1200, true);
    services.things[1] = makeTypes(3, true);
    services.things[1][1]->getTextureTimer().restart(0); // just used
    auto released = [](const ThingTypeList& list) {
        return std::count_if(list.begin(), list.end(), [](const ThingTypePtr& t) { return !t->getTextureData()[0].source; });
    };

    app.releaseUnusedThingTextures();
    EXPECT_EQ(released(services.things[0]), 500);
    app.releaseUnusedThingTextures();
    EXPECT_EQ(released(services.things[0]), 1000);
    app.releaseUnusedThingTextures();
    EXPECT_EQ(released(services.things[0]), 1200);
    EXPECT_EQ(released(services.things[1]), 0);
    app.releaseUnusedThingTextures();
    EXPECT_EQ(released(services.things[1]), 2);
    // The entries stay, emptied.
    EXPECT_EQ(services.things[0][0]->getTextureData().size(), 1u);
}

TEST_F(Frame, TextureSweepKeepsWhatIsHeldOrRecent)
{
    auto old = [](auto texture) {
        texture->getLastTimeUsed().restart(1'600'000);
        return texture;
    };
    const TexturePtr held = old(std::make_shared<Texture>(Size(1, 1)));
    g_textures.addCached("held", held);
    g_textures.addCached("old", old(std::make_shared<Texture>(Size(1, 1))));
    g_textures.addCached("recent", std::make_shared<Texture>(Size(1, 1)));
    g_textures.addAnimated(old(std::make_shared<AnimatedTexture>(Size(1, 1))));
    const AnimatedTexturePtr heldAnimation = old(std::make_shared<AnimatedTexture>(Size(1, 1)));
    g_textures.addAnimated(heldAnimation);

    // The main thread's poll walks the animated list meanwhile.
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        for (int i = 0; i < 100000 && !stop; ++i)
            g_textures.poll();
    });
    g_textures.releaseUnusedTextures();
    stop = true;
    poller.join();

    EXPECT_NE(g_textures.getCached("held"), nullptr);
    EXPECT_EQ(g_textures.getCached("old"), nullptr);
    EXPECT_NE(g_textures.getCached("recent"), nullptr);
    ASSERT_EQ(g_textures.getAnimated().size(), 1u);
    EXPECT_EQ(g_textures.getAnimated()[0], heldAnimation);
    g_textures.terminate();
}

} // namespace

TEST_F(Frame, ScreenshotWithoutAWorkerPoolIsLogged)
{
    services.viewport = Size(4, 4);
    const size_t mark = g_logger.history().size();
    auto pool = std::move(g_asyncPool);
    app.doScreenshot("");
    g_mainDispatcher.poll();
    g_asyncPool = std::move(pool);
    const auto lines = logSince(mark);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Can't do screenshot 'screenshot.png': no worker pool to encode it"), lines.end());
}
