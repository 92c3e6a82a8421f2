/*
 * Lets tests run the application without a real window, graphics or sound. Calls from the
 * application append to a log, bump an atomic counter or do nothing, while its questions are
 * answered from public fields that the test sets. The loops call in from more than one thread, so
 * the log sits behind a mutex and the flags and counters are atomic. The hooks and the other
 * fields are plain, so set them before the loops start.
 */
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/application_draw_events.h"
#include "framework/core/application_services.h"
#include "framework/graphics/draw_pool.h"

// Records every service call of the application into one log, and answers
// the application's questions from fields the test sets. The Lua state is
// the real one, so scripts can answer call-outs.
class RecordingServices : public ApplicationServices
{
public:
    // May be called from several threads; the log's order is the order in which the calls obtained
    // the lock.
    void record(std::string call);
    // Returns a snapshot, so calls made later do not appear in it.
    std::vector<std::string> calls() const;
    // The calls without the ones every loop pass makes.
    std::vector<std::string> lifecycleCalls() const;
    // Compares the whole line, arguments included: after "uiResize 800x600", called("uiResize") is
    // false.
    bool called(const std::string& call) const;

    void configInit() override { record("configInit"); }
    void configTerminate() override { record("configTerminate"); }
    void luaInit() override;
    void luaTerminate() override;
    void luaCollectGarbage() override { record("luaCollectGarbage"); }
    void luaRegisterFunctions() override;
    void proxyInit() override { record("proxyInit"); }
    void proxyTerminate() override { record("proxyTerminate"); }
    void connectionPoll() override { record("connectionPoll"); }
    void connectionTerminate() override { record("connectionTerminate"); }
    void resourcesTerminate() override { record("resourcesTerminate"); }
    void unloadModules() override { record("unloadModules"); }
    std::string programPath() override { return "/opt/zaret/zaret"; }
    bool spawnProcess(const std::string& program, const std::vector<std::string>& args) override;
    void setMobileDevice() override { record("setMobileDevice"); }

    void windowInit() override { record("windowInit"); }
    void windowTerminate() override { record("windowTerminate"); }
    // Show and hide also move the visible flag, so a value the test sets before windowShow is
    // overwritten by it.
    void windowShow() override { record("windowShow"), visible = true; }
    void windowHide() override { record("windowHide"), visible = false; }
    void windowPoll() override;
    // Counted, not logged: a line for each swap would end up in lifecycleCalls and break
    // comparisons of the exact call order.
    void windowSwapBuffers() override { ++swaps; }
    void windowSetTitleBarColor(const Color& color) override;
    void windowSetCallbacks(ResizeCallback r, InputCallback i, CloseCallback c) override;
    bool windowIsVisible() override { return visible; }
    bool windowHasVerticalSync() override { return vsync; }
    Size windowSize() override { return size; }
    float windowDisplayDensity() override { return density; }
    // The log line leaves out the value; read density to check it.
    void windowSetDisplayDensity(float d) override { density = d, record("windowSetDisplayDensity"); }

    void uiInit() override { record("uiInit"); }
    void uiTerminate() override { record("uiTerminate"); }
    void uiResize(const Size& s) override;
    void uiInputEvent(const InputEvent&) override { record("uiInputEvent"); }
    void uiRender(DrawPoolType pool) override;
    void htmlClear() override { record("htmlClear"); }

    void graphicsInit() override { record("graphicsInit"); }
    void graphicsTerminate() override { record("graphicsTerminate"); }
    void graphicsResize(const Size& s) override;
    Size graphicsViewport() override { return viewport; }
    // Leaves the caller's buffer as it was, so a test can check a screenshot's file name but not
    // its pixels.
    void readPixels(const Size&, uint8_t*) override {}
    void writeScreenshot(const Size&, const uint8_t*, const std::string& fileName) override { record("writeScreenshot " + fileName); }
    void drawPoolInit(uint8_t spriteSize) override { record("drawPoolInit " + std::to_string(spriteSize)); }
    void drawPoolTerminate() override { record("drawPoolTerminate"); }
    void drawPoolDraw() override { ++draws; }
    void drawPoolResize(DrawPoolType pool, const Size& s) override;
    // The index is unchecked, so the pool's numeric value must be below 5, the size of the table.
    bool drawPoolHasPendingFrame(DrawPoolType pool) override { return pending[static_cast<size_t>(pool)]; }
    void texturesPoll() override {}
    void releaseUnusedTextures() override { record("releaseUnusedTextures"); }
    void particlesPoll() override {}
    void particlesTerminate() override { record("particlesTerminate"); }
    void mouseTerminate() override { record("mouseTerminate"); }

    void soundInit() override { record("soundInit"); }
    void soundPoll() override {}
    void soundTerminate() override { record("soundTerminate"); }

    bool gameIsOnline() override { return online; }
    // Unlike the pending table this lookup is checked: a category of 4 or more throws
    // std::out_of_range.
    size_t thingTypeCount(uint8_t category) override { return thingTypeCounts.at(category); }
    void releaseUnusedThingTextures(uint8_t category, size_t begin, size_t end, int64_t unusedTime) override;

    std::atomic<bool> visible{false}, vsync{false}, online{false};
    std::array<std::atomic<bool>, 5> pending{};
    Size size{600, 480};
    // Holds the last size passed to graphicsResize, and a default Size before that.
    Size viewport;
    float density = 1.0f;
    // Atomic because one thread counts while another may read, as when a draw hook on the logic
    // thread looks at windowPolls.
    std::atomic<int> windowPolls{0}, swaps{0}, draws{0};
    // Runs at every window poll, with its number (main thread).
    std::function<void(int)> onWindowPoll;
    // Thrown by uiRender when set.
    std::function<void()> onUiRender;
    std::array<size_t, 4> thingTypeCounts{};
    // These three are filled by windowSetCallbacks during the application's init; after that a
    // test calls them to play a resize, an input or a close.
    ResizeCallback onResize;
    InputCallback onInput;
    CloseCallback onClose;
    // Written by uiRender without the lock, so read it once the loops have stopped.
    std::thread::id uiRenderThread;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A drawing sink that answers canDraw from a table and records what it drew
// and on which thread.
class RecordingDrawEvents : public ApplicationDrawEvents
{
public:
    void preLoad() override { preLoads++; }
    void draw(DrawPoolType type) override;
    bool canDraw(DrawPoolType type) const override { return drawable[static_cast<size_t>(type)]; }
    bool isLoadingAsyncTexture() override { return loadingAsync; }
    bool isAsyncTextureForced() override { return forced; }
    void onLoadingAsyncTextureChanged(bool value) override { changedTo = value; }
    void doMapScreenshot(std::string fileName) override { mapScreenshot = std::move(fileName); }

    std::vector<std::pair<DrawPoolType, std::thread::id>> drawn() const;

    // Runs in draw, after the call is noted.
    std::function<void(DrawPoolType)> onDraw;
    // All pools start as not drawable; a test has to switch on each one it wants drawn.
    std::array<bool, 5> drawable{};
    std::atomic<int> preLoads{0};
    bool loadingAsync = false, forced = false;
    // An int so that -1 can mean the change was never reported; afterwards it is 0 or 1.
    int changedTo = -1;
    // The placeholder tells "never asked" apart from a request with an empty file name.
    std::string mapScreenshot = "(none)";

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<DrawPoolType, std::thread::id>> m_drawn;
};

// Registers record(text), which scripts use to write into the services' log.
void registerRecordFunction(RecordingServices& services);
