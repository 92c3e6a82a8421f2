#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/application.h"
#include "framework/core/application_draw_events.h"
#include "framework/core/frame_counter.h"
#include "framework/core/timer.h"
#include "framework/stdext/size.h"

struct InputEvent;

// The start-up context of the graphical application.
class GraphicalApplicationContext : public ApplicationContext
{
public:
    GraphicalApplicationContext(uint8_t spriteSize, ApplicationDrawEventsPtr drawEvents)
        : m_spriteSize(spriteSize), m_drawEvents(std::move(drawEvents)) {}

    uint8_t getSpriteSize() const { return m_spriteSize; }
    const ApplicationDrawEventsPtr& getDrawEvents() const { return m_drawEvents; }

private:
    uint8_t m_spriteSize;
    ApplicationDrawEventsPtr m_drawEvents;
};

// The client's application: the window, user interface, graphics and sound
// start-up, the main thread's loop (poll, draw, swap, pace) and the logic
// thread's loop (poll, housekeeping, frame recording), the window callbacks
// and the drawing settings that scripts change at run time.
//
// run() keeps the main thread; the logic loop runs as one task on g_asyncPool
// and its thread is the Lua thread and the logger's owning thread while it
// runs. The drawing settings are written by the Lua thread and read by pool
// threads the logic thread waits for, so they are atomic.
class GraphicalApplication : public Application
{
public:
    static constexpr uint16_t BusyLogicFps = 500;
    static constexpr int32_t ThingTexturePassInterval = 2000; // ms
    static constexpr int32_t TextureCachePassInterval = 1'800'000;
    static constexpr int32_t GarbageCollectionInterval = 900'000;
    static constexpr size_t ThingTypesPerPass = 500;
    // Item, creature, effect and missile; the pass visits them in turn.
    static constexpr uint8_t ThingCategoryCount = 4;
    static constexpr int64_t UnusedThingTextureTime = 60'000;

    void init(std::vector<std::string>& args, ApplicationContext* context) override;
    void deinit() override;
    void terminate() override;
    void run() override;
    void poll() override;
    void close() override;

    // Main thread.
    void mainPoll();
    // The logic task's body; returns once a stop was asked for.
    void logicLoop();

    // Main thread before the loops run (graphics and interface).
    void resize(const Size& size);
    // The interface's part: the logic thread once the loops run.
    void resizeInterface(const Size& size);
    void inputEvent(const InputEvent& event);

    // One pass over at most ThingTypesPerPass thing types of one category.
    void releaseUnusedThingTextures();
    // Records the next frame into the draw pools: one iteration's drawing
    // part of the logic loop (logic thread).
    void recordFrame();

    bool isOnInputEvent() const { return m_onInputEvent.load(); }
    bool isOptimized() const { return m_optimize.load(); }
    void optimize(bool optimize) { m_optimize = optimize; }
    bool isForcedEffectOptimization() const { return m_forceEffectOptimization.load(); }
    void forceEffectOptimization(bool force) { m_forceEffectOptimization = force; }
    bool isDrawingEffectsOnTop() const { return m_drawEffectOnTop.load(); }
    void setDrawEffectOnTop(bool onTop) { m_drawEffectOnTop = onTop; }
    bool isDrawingTexts() const { return m_drawTexts.load(); }
    void setDrawTexts(bool drawTexts) { m_drawTexts = drawTexts; }
    float getCreatureInformationScale() const { return m_creatureInformationScale.load(); }
    void setCreatureInformationScale(float scale) { m_creatureInformationScale = scale; }
    float getAnimatedTextScale() const { return m_animatedTextScale.load(); }
    void setAnimatedTextScale(float scale) { m_animatedTextScale = scale; }
    float getStaticTextScale() const { return m_staticTextScale.load(); }
    void setStaticTextScale(float scale) { m_staticTextScale = scale; }

    uint16_t getFps() const { return m_graphicFrameCounter.getFps(); }
    uint16_t getGraphicsFps() const { return m_graphicFrameCounter.getFps(); }
    uint16_t getProcessingFps() const { return m_processingFrameCounter.getFps(); }
    uint16_t getMaxFps() const { return m_graphicFrameCounter.getMaxFps(); }
    void setMaxFps(uint16_t maxFps) { m_graphicFrameCounter.setMaxFps(maxFps); }
    uint16_t getTargetFps() const { return m_graphicFrameCounter.getTargetFps(); }
    void setTargetFps(uint16_t targetFps) { m_graphicFrameCounter.setTargetFps(targetFps); }
    void resetTargetFps() { m_graphicFrameCounter.resetTargetFps(); }
    FrameCounter& graphicFrameCounter() { return m_graphicFrameCounter; }
    FrameCounter& processingFrameCounter() { return m_processingFrameCounter; }

    void setLoadingAsyncTexture(bool loadingAsync);
    bool isLoadingAsyncTexture() const { return m_loadingAsyncTexture.load(); }
    bool isMultiThreadedLoading() const;
    static bool isEncrypted() { return false; }

    bool isScaled() const;
    void setHUDScale(float scale);
    void doScreenshot(std::string fileName);
    void doMapScreenshot(std::string fileName);

    const ApplicationDrawEventsPtr& getDrawEvents() const { return m_drawEvents; }
    // init takes the sink from its context; a test may hand in its own.
    void setDrawEvents(ApplicationDrawEventsPtr drawEvents) { m_drawEvents = std::move(drawEvents); }

private:

    std::atomic<bool> m_onInputEvent{false};
    std::atomic<bool> m_optimize{true};
    std::atomic<bool> m_forceEffectOptimization{true};
    std::atomic<bool> m_drawEffectOnTop{false};
    std::atomic<bool> m_drawTexts{true};
    std::atomic<bool> m_loadingAsyncTexture{false};
    std::atomic<float> m_creatureInformationScale{1.0f};
    std::atomic<float> m_animatedTextScale{1.0f};
    std::atomic<float> m_staticTextScale{1.0f};
    FrameCounter m_processingFrameCounter;
    FrameCounter m_graphicFrameCounter;
    ApplicationDrawEventsPtr m_drawEvents;

    // Housekeeping, counted from static start-up.
    Timer m_thingTextureTimer;
    Timer m_textureCacheTimer;
    Timer m_garbageCollectionTimer;
    uint8_t m_thingTextureCategory = 4;
    size_t m_thingTexturePosition = 0;
};

extern GraphicalApplication g_app;
