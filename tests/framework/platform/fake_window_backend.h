#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/platform/window_backend.h"
#include "framework/platform/x11_backend.h"
#include "framework/platform/x11_window.h"

// Records the native calls of a window and plays back scripted native events.
class FakeWindowBackend : public WindowBackend
{
public:
    struct State
    {
        bool connected = false, created = false, mapped = false, maximized = false, fullscreen = false;
        Point pos;
        Size size;
        Size minimumSize;
        int swapInterval = -1;
        std::string title;
        Cursor cursor = 0;
        bool cursorVisible = true;
        int cursorsCreated = 0;
        std::vector<Point> cursorHotSpots;
        std::string clipboard;
        std::vector<std::string> calls;
    };

    explicit FakeWindowBackend(State& state) : s(state) {}

    // Runs at the window's next poll, with the window as the event sink.
    std::vector<std::function<void(WindowEventSink&)>> pending;

    void connect() override { s.connected = true; s.calls.push_back("connect"); }
    void createWindow(const Point& pos, const Size& size, const Size& minimumSize) override
    {
        s.created = true, s.pos = pos, s.size = size, s.minimumSize = minimumSize;
        s.calls.push_back("create");
    }
    void destroy() override { s.created = false; s.calls.push_back("destroy"); }
    void poll(WindowEventSink& sink) override
    {
        auto events = std::move(pending);
        pending.clear();
        for (auto& e : events)
            e(sink);
    }
    void show(bool maximized) override { s.mapped = true, s.maximized |= maximized; s.calls.push_back(maximized ? "show maximized" : "show"); }
    void hide() override { s.mapped = false; s.calls.push_back("hide"); }
    void maximize() override { s.maximized = true; s.calls.push_back("maximize"); }
    void moveResize(const Point& pos, const Size& size) override { s.pos = pos, s.size = size; s.calls.push_back("moveResize"); }
    void setMinimumSize(const Size& size) override { s.minimumSize = size; }
    void setFullscreen(bool on) override { s.fullscreen = on; s.calls.push_back(on ? "fullscreen on" : "fullscreen off"); }
    bool setSwapInterval(int interval) override { s.swapInterval = interval; return true; }
    void swapBuffers() override {}
    void setTitle(const std::string& t) override { s.title = t; }
    void setIcon(const Image&) override { s.calls.push_back("icon"); }
    Cursor createCursor(const Image&, const Point& hotSpot) override
    {
        s.cursorHotSpots.push_back(hotSpot);
        return static_cast<Cursor>(1000 + ++s.cursorsCreated);
    }
    Cursor loadSystemCursor(std::string_view name) override { return 500 + X11Backend::systemCursorShape(name); }
    void freeCursor(Cursor) override {}
    void setCursor(Cursor c) override { s.cursor = c; }
    void setCursorVisible(bool v) override { s.cursorVisible = v; }
    void setClipboardText(const std::string& t) override { s.clipboard = t; }
    std::string getClipboardText() override { return s.clipboard; }
    Size getDisplaySize() override { return Size(1280, 1024); }

private:
    State& s;
};

// Gives a window (the process's g_window, most often) a fake backend over the
// given state for one test, and hands the one it had back when it ends: the
// drawing tests after it draw through the real one, and the fake's state dies
// with the test.
class FakeBackendScope
{
public:
    FakeBackendScope(X11Window& window, FakeWindowBackend::State& state)
        : m_window(window), m_previous(window.setBackend(std::make_unique<FakeWindowBackend>(state)))
    {}
    ~FakeBackendScope() { m_window.setBackend(std::move(m_previous)); }
    FakeBackendScope(const FakeBackendScope&) = delete;
    FakeBackendScope& operator=(const FakeBackendScope&) = delete;

private:
    X11Window& m_window;
    std::unique_ptr<WindowBackend> m_previous;
};
