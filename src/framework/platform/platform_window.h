/*
 * Declares the interface between the engine and a native window, plus the state they share. A
 * concrete window implements the pure virtual operations and, as system events arrive, updates the
 * protected fields through the setters and key handlers. Callers reach it through g_window and
 * read the fields with the inline getters. Events travel through one reused record to a single
 * main callback, while notifyListeners serves a separate list of listeners.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/platform/input_event.h"
#include "framework/stdext/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;

// The one native window with its OpenGL context, as the engine and the
// scripts see it. It belongs to the main thread: operations that change the
// native window post their work to g_mainDispatcher (run at once on the main
// thread), queries read atomic fields and may run anywhere.
class PlatformWindow
{
public:
    // The two atomics may be touched from any thread, as isKeyPressed and setKeyDelay do; the
    // plain tick fields belong to the key handling on the main thread.
    struct KeyState
    {
        int64_t firstPressTicks = 0;
        // Time of the latest press or repeat, from which the next repeat is measured; -1 before a
        // press is stamped.
        int64_t lastPressTicks = -1;
        std::atomic<bool> pressed{false};
        // Milliseconds between repeats, at most 255 because of the type.
        std::atomic<uint8_t> repeatDelay{30};
    };

    using OnCloseCallback = std::function<void()>;
    using OnResizeCallback = std::function<void(const Size&)>;
    using OnInputEventCallback = std::function<void(const InputEvent&)>;

    PlatformWindow();
    virtual ~PlatformWindow() = default;

    virtual void init() = 0;
    virtual void terminate() = 0;
    virtual void move(const Point& pos) = 0;
    virtual void resize(const Size& size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void maximize() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    virtual void showMouse() = 0;
    virtual void hideMouse() = 0;
    // The virtuals with an empty body are optional: a platform without the feature inherits a call
    // that does nothing.
    virtual void displayFatalError(const std::string&) {}
    // Returns the new cursor's id, or -1 when the image cannot be loaded or does not have 4
    // channels.
    virtual int internalLoadMouseCursor(const std::string& file, const Point& hotSpot);
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void restoreMouseCursor() = 0;
    virtual void setSystemCursor(const std::string&) {}
    virtual void setTitle(const std::string& title) = 0;
    virtual void setMinimumSize(const Size& minimumSize) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setIcon(const std::string& iconFile) = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    virtual void setTitleBarColor(const Color&) {}
    virtual Size getDisplaySize() = 0;
    virtual std::string getClipboardText() = 0;
    virtual std::string getPlatformType() = 0;
    virtual int createColoredCursor(const ImagePtr& image, const Point& hotSpot) = 0;
    virtual void onDisplayDensityChange(float) {}

    // These overloads convert their components and end in the virtual Color version. A derived
    // class that overrides that one hides them for calls through its own type, but calls through
    // PlatformWindow still find them.
    void setTitleBarColor(int r, int g, int b);
    void setTitleBarColor(float r, float g, float b);
    void setTitleBarColor(uint8_t r, uint8_t g, uint8_t b);

    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }
    // Two separate loads: on another thread a resize between them can pair a new width with an old
    // height. The position getters work the same way.
    Size getSize() const { return Size(m_width.load(std::memory_order_relaxed), m_height.load(std::memory_order_relaxed)); }
    int getWidth() const { return m_width.load(std::memory_order_relaxed); }
    int getHeight() const { return m_height.load(std::memory_order_relaxed); }
    Point getPosition() const { return Point(m_x.load(std::memory_order_relaxed), m_y.load(std::memory_order_relaxed)); }
    int getX() const { return m_x.load(std::memory_order_relaxed); }
    int getY() const { return m_y.load(std::memory_order_relaxed); }
    Size getMinimumSize() const { return Size(m_minWidth.load(), m_minHeight.load()); }
    Size getUnmaximizedSize() const { return Size(m_unmaximizedWidth.load(), m_unmaximizedHeight.load()); }
    Point getUnmaximizedPos() const { return Point(m_unmaximizedX.load(), m_unmaximizedY.load()); }
    Point getMousePosition() const { return Point(m_mouseX.load(std::memory_order_relaxed), m_mouseY.load(std::memory_order_relaxed)); }
    uint32_t getKeyboardModifiers() const { return m_modifiers.load(std::memory_order_relaxed); }
    float getDisplayDensity() const { return m_displayDensity.load(std::memory_order_relaxed); }
    void setDisplayDensity(float density) { m_displayDensity.store(density, std::memory_order_relaxed); }
    // The bound protects the table: a uint8_t can reach 255, but the last slot is 150. Codes
    // beyond it read as not pressed.
    bool isKeyPressed(uint8_t key) const { return key <= Fw::LastKeyCode && m_keyStates[key].pressed.load(std::memory_order_relaxed); }
    bool isMouseButtonPressed(uint8_t button) const;
    void setKeyDelay(uint8_t key, uint8_t delay);
    bool isVisible() const { return m_visible.load(std::memory_order_relaxed); }
    bool isFullscreen() const { return m_fullscreen.load(std::memory_order_relaxed); }
    bool isMaximized() const { return m_maximized.load(std::memory_order_relaxed); }
    bool hasFocus() const { return m_focused.load(std::memory_order_relaxed); }
    bool hasVerticalSync() const { return m_vsync.load(std::memory_order_relaxed); }

    // These three setters replace the earlier callback. The callbacks are plain std::function
    // objects without a lock, so they should not be changed while the main thread may be calling
    // them.
    void setOnClose(OnCloseCallback onClose) { m_onClose = std::move(onClose); }
    void setOnResize(OnResizeCallback onResize) { m_onResize = std::move(onResize); }
    void setOnInputEvent(OnInputEventCallback onInputEvent) { m_onInputEvent = std::move(onInputEvent); }
    // Adds to the list, and the class offers no removal, so whatever a listener captures must stay
    // valid as long as events can arrive.
    void addInputListener(OnInputEventCallback listener) { m_inputListeners.push_back(std::move(listener)); }

    // The millisecond clock that stamps key presses and paces repeats and
    // cursor frames; the cached g_clock unless a test sets its own.
    void setClockSource(std::function<int64_t()> clock) { m_clock = std::move(clock); }

    // Key handling shared by every native window (main thread).
    void handleKeyDown(Fw::Key key);
    void handleKeyUp(Fw::Key key);
    void releaseAllKeys();
    void repeatHeldKeys();

protected:
    // The clock must hold a callable: calling an empty std::function throws.
    int64_t now() const { return m_clock(); }
    // Comes first for each event, as it clears the fields left from the previous one; the caller
    // then fills in its own and delivers.
    void prepareEvent(Fw::InputEventType type) { m_inputEvent.reset(type); }
    // Calls the main callback, or does nothing when none is set. Listeners are not called from
    // here.
    void deliver();
    void notifyListeners();
    void setModifiers(uint32_t modifiers);
    void setMousePos(const Point& pos);
    void setSizeField(const Size& size);
    void setPositionField(const Point& pos);
    void saveUnmaximizedGeometry();
    // A window that goes away holds no keys or buttons, and sends no
    // releases for them either: nothing is left to receive them.
    void forgetInput();

    std::unordered_map<unsigned long, Fw::Key> m_keyMap;
    // Indexed directly by key code, hence LastKeyCode + 1 = 151 slots, including unused codes.
    std::array<KeyState, Fw::LastKeyCode + 1> m_keyStates;
    // Time of the last repeat pass that was not skipped; 0 lets the next pass run at once.
    int64_t m_lastRepeatPass = 0;
    // Main thread only. Its mouse position and modifiers persist between events, so a key event
    // also tells where the pointer is.
    InputEvent m_inputEvent;
    // Bit n is set while button n is down: left (1) and right (2) together give 2 + 4 = 6. Bit 0
    // belongs to MouseNoButton.
    std::atomic<uint32_t> m_mouseButtonStates{0};
    std::atomic<int> m_width{600}, m_height{480};
    std::atomic<int> m_minWidth{600}, m_minHeight{480};
    std::atomic<int> m_x{0}, m_y{0};
    // Stays at -1 until saveUnmaximizedGeometry first runs in the normal state, so a negative size
    // means none was saved.
    std::atomic<int> m_unmaximizedWidth{-1}, m_unmaximizedHeight{-1};
    std::atomic<int> m_unmaximizedX{0}, m_unmaximizedY{0};
    // Copies of the event record's values for readers on other threads, as is m_modifiers below;
    // setMousePos and setModifiers write both places.
    std::atomic<int> m_mouseX{0}, m_mouseY{0};
    std::atomic<uint32_t> m_modifiers{0};
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_focused{false};
    std::atomic<bool> m_fullscreen{false};
    std::atomic<bool> m_maximized{false};
    std::atomic<bool> m_vsync{false};
    std::atomic<float> m_displayDensity{1.0f};
    OnCloseCallback m_onClose;
    OnResizeCallback m_onResize;
    OnInputEventCallback m_onInputEvent;
    std::vector<OnInputEventCallback> m_inputListeners;
    std::function<int64_t()> m_clock;
};

// A reference to the abstract type, so users depend on this interface and not on the concrete
// window behind it.
extern PlatformWindow& g_window;
