#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

class Image;

// What the native window system reports, already stripped of its own types.
// Modifiers are the engine's keyboard-modifier bits.
class WindowEventSink
{
public:
    virtual ~WindowEventSink() = default;
    virtual void onNativeKey(unsigned long keysym, bool pressed, bool numLock, uint32_t modifiers) = 0;
    virtual void onNativeText(const std::string& utf8, uint32_t modifiers) = 0;
    virtual void onNativeMotion(int x, int y, uint32_t modifiers) = 0;
    // X button numbers: 1 left, 2 middle, 3 right, 4 and 5 the wheel, 8 and 9 the extra buttons.
    virtual void onNativeButton(int button, bool pressed, uint32_t modifiers) = 0;
    virtual void onNativeConfigure(const Point& pos, const Size& size) = 0;
    virtual void onNativeMapped(bool mapped) = 0;
    virtual void onNativeMaximized(bool maximized) = 0;
    virtual void onNativeFocus(bool focused) = 0;
    virtual void onNativeClose() = 0;
};

// The native calls the window makes, all on the main thread except
// getClipboardText and getDisplaySize. X11 in the program, a recording fake
// in tests (a window manager is needed for maximize and fullscreen, which a
// virtual X server does not have).
class WindowBackend
{
public:
    using Cursor = uintptr_t; // 0 is the default cursor

    virtual ~WindowBackend() = default;
    virtual void connect() = 0;
    virtual void createWindow(const Point& pos, const Size& size, const Size& minimumSize) = 0;
    virtual void destroy() = 0;
    virtual void poll(WindowEventSink& sink) = 0;
    virtual void show(bool maximized) = 0;
    virtual void hide() = 0;
    virtual void maximize() = 0;
    virtual void moveResize(const Point& pos, const Size& size) = 0;
    virtual void setMinimumSize(const Size& size) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual bool setSwapInterval(int interval) = 0;
    virtual void swapBuffers() = 0;
    virtual void setTitle(const std::string& utf8) = 0;
    virtual void setIcon(const Image& rgba) = 0;
    virtual Cursor createCursor(const Image& rgba, const Point& hotSpot) = 0;
    virtual Cursor loadSystemCursor(std::string_view name) = 0;
    virtual void freeCursor(Cursor cursor) = 0;
    virtual void setCursor(Cursor cursor) = 0;
    virtual void setCursorVisible(bool visible) = 0;
    virtual void setClipboardText(const std::string& utf8) = 0;
    virtual std::string getClipboardText() = 0;
    virtual Size getDisplaySize() = 0;
};
