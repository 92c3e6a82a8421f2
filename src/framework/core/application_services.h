#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/stdext/color.h"
#include "framework/stdext/size.h"

enum class DrawPoolType : uint8_t;
struct InputEvent;

// The services of the other subsystems that the application object starts,
// drives and stops, one call each. The program's own set forwards to their
// singletons (src/app, outside the framework, so the core links none of
// them); a test hands in a recording set to check the order and the
// decisions without a display.
class ApplicationServices
{
public:
    using ResizeCallback = std::function<void(const Size&)>;
    using InputCallback = std::function<void(const InputEvent&)>;
    using CloseCallback = std::function<void()>;

    virtual ~ApplicationServices() = default;

    // Framework services of the base application.
    virtual void configInit() = 0;
    virtual void configTerminate() = 0;
    virtual void luaInit() = 0;
    virtual void luaTerminate() = 0;
    virtual void luaCollectGarbage() = 0;
    // Makes the framework's singletons and classes visible to scripts
    // (Application::registerLuaFunctions, which the Lua API layer defines).
    virtual void luaRegisterFunctions() = 0;
    virtual void proxyInit() = 0;
    virtual void proxyTerminate() = 0;
    virtual void connectionPoll() = 0;
    virtual void connectionTerminate() = 0;
    virtual void resourcesTerminate() = 0;
    // Unloads every module, then forgets them.
    virtual void unloadModules() = 0;
    virtual std::string programPath() = 0;
    [[nodiscard]] virtual bool spawnProcess(const std::string& program, const std::vector<std::string>& args) = 0;
    virtual void setMobileDevice() = 0;

    // The window, main thread unless noted.
    virtual void windowInit() = 0;
    virtual void windowTerminate() = 0;
    virtual void windowShow() = 0;
    virtual void windowHide() = 0;
    virtual void windowPoll() = 0;
    virtual void windowSwapBuffers() = 0;
    virtual void windowSetTitleBarColor(const Color& color) = 0;
    virtual void windowSetCallbacks(ResizeCallback onResize, InputCallback onInput, CloseCallback onClose) = 0;
    // Any thread.
    virtual bool windowIsVisible() = 0;
    virtual bool windowHasVerticalSync() = 0;
    virtual Size windowSize() = 0;
    virtual float windowDisplayDensity() = 0;
    // Stores the density and tells the window.
    virtual void windowSetDisplayDensity(float density) = 0;

    // User interface, logic thread (main during start-up).
    virtual void uiInit() = 0;
    virtual void uiTerminate() = 0;
    virtual void uiResize(const Size& size) = 0;
    virtual void uiInputEvent(const InputEvent& event) = 0;
    virtual void uiRender(DrawPoolType pool) = 0;
    virtual void htmlClear() = 0;

    // Graphics.
    virtual void graphicsInit() = 0;
    virtual void graphicsTerminate() = 0;
    virtual void graphicsResize(const Size& size) = 0;
    virtual Size graphicsViewport() = 0;
    // Reads the bound framebuffer as RGBA rows, bottom row first (main thread).
    virtual void readPixels(const Size& size, uint8_t* rgba) = 0;
    // Writes such rows as an opaque PNG file, top row first; any thread.
    // Throws stdext::exception when the file cannot be written.
    virtual void writeScreenshot(const Size& size, const uint8_t* rgba, const std::string& fileName) = 0;
    virtual void drawPoolInit(uint8_t spriteSize) = 0;
    virtual void drawPoolTerminate() = 0;
    virtual void drawPoolDraw() = 0;
    virtual void drawPoolResize(DrawPoolType pool, const Size& size) = 0;
    // Enabled and holding a frame the main thread has not drawn yet.
    virtual bool drawPoolHasPendingFrame(DrawPoolType pool) = 0;
    virtual void texturesPoll() = 0;
    virtual void releaseUnusedTextures() = 0;
    virtual void particlesPoll() = 0;
    virtual void particlesTerminate() = 0;
    virtual void mouseTerminate() = 0;

    // Sound.
    virtual void soundInit() = 0;
    virtual void soundPoll() = 0;
    virtual void soundTerminate() = 0;

    // Game side.
    virtual bool gameIsOnline() = 0;
    // The thing types of one category (0 to 3), logic thread.
    virtual size_t thingTypeCount(uint8_t category) = 0;
    // Drops the textures of the types [begin, end) of the category that hold
    // a built texture nobody asked for in more than unusedTime ms; the
    // entries stay. Positions past the list's end are ignored.
    virtual void releaseUnusedThingTextures(uint8_t category, size_t begin, size_t end, int64_t unusedTime) = 0;
};
