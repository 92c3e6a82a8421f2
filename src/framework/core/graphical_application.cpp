#include "framework/core/graphical_application.h"

#include <chrono>
#include <cmath>
#include <future>

#include "framework/core/application_services.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/draw_pool.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/input_event.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/saturate.h"
#include "framework/stdext/thread.h"
#include "framework/stdext/time.h"

GraphicalApplication g_app;

namespace {

constexpr int32_t StatsPolling = 1;
constexpr int32_t StatsDrawing = 2;
constexpr int64_t HiddenWindowSleep = 10; // ms

// The order in which a pending frame holds the map back.
constexpr DrawPoolType PendingFrameOrder[] = {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP,
                                              DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND};

// Joins every recording task of a frame, also when the frame ends early.
// A failed task is logged; it does not stop the loop.
class RecordingTasks
{
public:
    ~RecordingTasks() { join(); }

    void add(std::future<void> task) { m_tasks.push_back(std::move(task)); }
    void join()
    {
        for (auto& task : m_tasks) {
            try {
                task.get();
            } catch (const std::exception& e) {
                g_logger.error("A recording task failed: {}", e.what());
            } catch (...) {
                g_logger.error("A recording task failed with an unknown exception");
            }
        }
        m_tasks.clear();
    }

private:
    std::vector<std::future<void>> m_tasks;
};

} // namespace

void GraphicalApplication::init(std::vector<std::string>& args, ApplicationContext* context)
{
    Application::init(args, context);

    uint8_t spriteSize = 0;
    if (const auto* graphicalContext = dynamic_cast<const GraphicalApplicationContext*>(m_context.get())) {
        m_drawEvents = graphicalContext->getDrawEvents();
        spriteSize = graphicalContext->getSpriteSize();
    }

    ApplicationServices& s = services();
    s.windowInit();
    s.windowHide();
    s.windowSetTitleBarColor(Color(0.0f, 0.0f, 0.0f, 1.0f));

    s.windowSetCallbacks(
        [this](const Size& size) {
            if (!m_running) {
                resize(size);
                return;
            }
            // The main thread draws with the viewport, so it takes the new
            // size here; the interface follows on the logic thread.
            services().graphicsResize(size);
            g_dispatcher.addEvent([this, size] { resizeInterface(size); });
        },
        [this](const InputEvent& event) {
            if (!m_running)
                inputEvent(event);
            else
                g_dispatcher.addEvent([this, event] { inputEvent(event); });
        },
        [this] { g_dispatcher.addEvent([this] { close(); }); });

    s.uiInit();
    s.graphicsInit();
    s.drawPoolInit(spriteSize);
    resize(s.windowSize());
    s.soundInit();

    m_processingFrameCounter.resetLastFrame();
    m_graphicFrameCounter.resetLastFrame();
}

void GraphicalApplication::deinit()
{
    services().windowHide();
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    ApplicationServices& s = services();
    s.particlesTerminate();
    s.htmlClear();
    s.uiTerminate();
    // Sound files hold open handles of the virtual file system: they must be
    // closed while it is still up, not after it freed them.
    s.soundTerminate();

    Application::terminate();
    m_terminated = false;

    s.mouseTerminate();
    s.drawPoolTerminate();
    s.graphicsTerminate();
    s.windowTerminate();
    m_terminated = true;
}

void GraphicalApplication::close()
{
    m_onInputEvent = true;
    Application::close();
    m_onInputEvent = false;
}

void GraphicalApplication::mainPoll()
{
    ApplicationServices& s = services();
    StatsScope scope(StatsPolling, "MainPoll");
    {
        StatsScope step(StatsPolling, "ClockUpdate");
        g_clock.update();
    }
    {
        StatsScope step(StatsPolling, "DispatcherPoll");
        g_mainDispatcher.poll();
    }
    {
        StatsScope step(StatsPolling, "WindowPoll");
        s.windowPoll();
    }
    {
        StatsScope step(StatsPolling, "TexturePoll");
        s.texturesPoll();
    }
}

void GraphicalApplication::run()
{
    ApplicationServices& s = services();
    mainPoll();
    poll();
    s.windowShow();
    mainPoll();
    poll();
    callLuaField("onRun");

    // Until the logic thread says it owns Lua, this thread still counts as
    // the owner: its first poll would use the state beside the logic
    // thread's. It waits for the word (or for a task that never started).
    std::atomic<bool> owning{false};
    std::future<void> logic = g_asyncPool->submitTask([this, &owning] {
        const auto threadId = static_cast<int16_t>(stdext::getThreadId());
        g_logger.setOwningThread(threadId);
        g_luaThreadId.store(threadId);
        owning.store(true);
        logicLoop();
    });
    while (!owning.load() && logic.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    m_running = true;

    bool endedEarly = false;
    while (!m_stopping) {
        mainPoll();

        // Nothing else polls g_dispatcher once the logic task is gone, not even
        // the window's close: stop in order instead of drawing on forever.
        if (logic.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            endedEarly = !m_stopping;
            m_stopping = true;
            break;
        }

        if (!s.windowIsVisible()) {
            stdext::millisleep(HiddenWindowSleep);
            continue;
        }
        {
            StatsScope step(StatsDrawing, "DrawPool");
            s.drawPoolDraw();
        }
        {
            StatsScope step(StatsDrawing, "SwapBuffers");
            s.windowSwapBuffers();
        }
        if (!m_graphicFrameCounter.update())
            continue;

        const bool paced = s.windowHasVerticalSync() || m_graphicFrameCounter.getMaxFps() != 0 ||
                           m_graphicFrameCounter.getTargetFps() != 0;
        m_processingFrameCounter.setTargetFps(paced ? BusyLogicFps : 0);
        const int fps = m_graphicFrameCounter.getFps();
        g_dispatcher.addEvent([fps] { callLuaField("onFps", fps); });
    }

    std::string failure;
    try {
        logic.get();
        if (endedEarly)
            failure = "no stop was asked for";
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "an unknown exception";
    }

    m_running = false;
    g_logger.setOwningThread(-1);
    m_stopping = false;
    g_luaThreadId.store(-1);

    // Logged once no owning thread is recorded: the line is written here and
    // now, not handed to a logic thread that is gone.
    if (!failure.empty())
        g_logger.error("The logic loop ended early: {}", failure);
}

void GraphicalApplication::logicLoop()
{
    while (!m_stopping) {
        poll();
        if (!services().windowIsVisible()) {
            stdext::millisleep(HiddenWindowSleep);
            continue;
        }
        recordFrame();
        m_processingFrameCounter.update();
    }
}

void GraphicalApplication::recordFrame()
{
    ApplicationServices& s = services();
    const bool online = s.gameIsOnline();
    if (online) {
        StatsScope zone(StatsDrawing, "DrawPreload");
        m_drawEvents->preLoad();
    }

    const bool uiDrawable = !s.drawPoolHasPendingFrame(DrawPoolType::FOREGROUND) && m_drawEvents->canDraw(DrawPoolType::FOREGROUND);
    if (uiDrawable && !online) {
        StatsScope zone(StatsDrawing, "DrawForegroundUI");
        // Through the draw events: offline they also let go of what the
        // game drew with (the map widget, its view and light).
        m_drawEvents->draw(DrawPoolType::FOREGROUND);
        return;
    }

    if (!m_drawEvents->canDraw(DrawPoolType::MAP))
        return;
    for (const DrawPoolType type : PendingFrameOrder)
        if (s.drawPoolHasPendingFrame(type))
            return;

    RecordingTasks tasks;
    if (uiDrawable) {
        tasks.add(g_asyncPool->submitTask([&s] {
            StatsScope zone(StatsDrawing, "DrawForegroundUI");
            s.uiRender(DrawPoolType::FOREGROUND);
        }));
    }
    const ApplicationDrawEventsPtr drawEvents = m_drawEvents;
    if (drawEvents->canDraw(DrawPoolType::LIGHT)) {
        tasks.add(g_asyncPool->submitTask([drawEvents] {
            StatsScope zone(StatsDrawing, "DrawLight");
            drawEvents->draw(DrawPoolType::LIGHT);
        }));
    }
    if (drawEvents->canDraw(DrawPoolType::FOREGROUND_MAP)) {
        tasks.add(g_asyncPool->submitTask([drawEvents] {
            StatsScope zone(StatsDrawing, "DrawForegroundMap");
            drawEvents->draw(DrawPoolType::FOREGROUND_MAP);
        }));
    }
    {
        StatsScope zone(StatsDrawing, "DrawMap");
        drawEvents->draw(DrawPoolType::MAP);
    }
    tasks.join();
}

void GraphicalApplication::poll()
{
    ApplicationServices& s = services();
    if (m_thingTextureTimer.ticksElapsed() >= ThingTexturePassInterval) {
        m_thingTextureTimer.restart();
        releaseUnusedThingTextures();
    }
    if (m_textureCacheTimer.ticksElapsed() >= TextureCachePassInterval) {
        m_textureCacheTimer.restart();
        s.releaseUnusedTextures();
    }
    if (m_garbageCollectionTimer.ticksElapsed() >= GarbageCollectionInterval) {
        m_garbageCollectionTimer.restart();
        s.luaCollectGarbage();
    }

    Application::poll();
    s.soundPoll();
    s.particlesPoll();
    // While the window shows, the map's text pass polls it.
    if (!s.windowIsVisible())
        g_textDispatcher.poll();
}

void GraphicalApplication::releaseUnusedThingTextures()
{
    if (m_thingTextureCategory >= ThingCategoryCount)
        m_thingTextureCategory = 0;

    ApplicationServices& s = services();
    const size_t count = s.thingTypeCount(m_thingTextureCategory);
    const size_t end = std::min(count, m_thingTexturePosition + ThingTypesPerPass);
    if (m_thingTexturePosition < end) {
        s.releaseUnusedThingTextures(m_thingTextureCategory, m_thingTexturePosition, end, UnusedThingTextureTime);
        m_thingTexturePosition = end;
    }
    if (end == count) {
        ++m_thingTextureCategory;
        m_thingTexturePosition = 0;
    }
}

void GraphicalApplication::inputEvent(const InputEvent& event)
{
    m_onInputEvent = true;
    services().uiInputEvent(event);
    m_onInputEvent = false;
}

void GraphicalApplication::resize(const Size& size)
{
    services().graphicsResize(size);
    resizeInterface(size);
}

void GraphicalApplication::resizeInterface(const Size& size)
{
    ApplicationServices& s = services();
    const float density = s.windowDisplayDensity();

    // The interface works in density-independent units, graphics in pixels.
    // Held within int: a density far below 1 would overflow the conversion.
    const Size scaled(stdext::truncToInt(static_cast<float>(size.width()) / density),
                      stdext::truncToInt(static_cast<float>(size.height()) / density));
    m_onInputEvent = true;
    s.uiResize(scaled);
    m_onInputEvent = false;

    g_mainDispatcher.addEvent([&s, scaled] { s.drawPoolResize(DrawPoolType::FOREGROUND, scaled); });
}

void GraphicalApplication::setLoadingAsyncTexture(bool loadingAsync)
{
    if (m_drawEvents && m_drawEvents->isAsyncTextureForced())
        loadingAsync = true;
    m_loadingAsyncTexture = loadingAsync;
    if (m_drawEvents)
        m_drawEvents->onLoadingAsyncTextureChanged(loadingAsync);
}

bool GraphicalApplication::isMultiThreadedLoading() const
{
    if (m_loadingAsyncTexture)
        return true;
    return m_drawEvents && m_drawEvents->isLoadingAsyncTexture();
}

// Not a number counts as scaled.
bool GraphicalApplication::isScaled() const { return !(services().windowDisplayDensity() == 1.0f); }

void GraphicalApplication::setHUDScale(float scale)
{
    // The interface size is the window's divided by the scale: 0, a negative
    // or a value that is no number would size it to nothing that exists.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        throw stdext::exception("bad argument #1 (a positive scale expected, got {})", scale);
    ApplicationServices& s = services();
    if (!(scale == s.windowDisplayDensity()))
        s.windowSetDisplayDensity(scale);
    resize(s.graphicsViewport());
}

void GraphicalApplication::doScreenshot(std::string fileName)
{
    if (fileName.empty())
        fileName = "screenshot.png";
    ApplicationServices& s = services();
    g_mainDispatcher.addEvent([&s, fileName] {
        const Size size = s.graphicsViewport();
        if (size.width() <= 0 || size.height() <= 0) {
            g_logger.error("Can't do screenshot: the viewport is empty");
            return;
        }
        if (!g_asyncPool) {
            g_logger.error("Can't do screenshot '{}': no worker pool to encode it", fileName);
            return;
        }
        auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()) * 4, 0);
        s.readPixels(size, pixels->data());
        // Encoding and writing happen off both loops.
        g_asyncPool->detachTask([&s, size, pixels, fileName] {
            try {
                s.writeScreenshot(size, pixels->data(), fileName);
            } catch (const std::exception& e) {
                g_logger.error("Can't do screenshot: {}", e.what());
            }
        });
    });
}

void GraphicalApplication::doMapScreenshot(std::string fileName)
{
    if (m_drawEvents)
        m_drawEvents->doMapScreenshot(std::move(fileName));
}
