/*
 * Turns what a window backend reports into the framework's input events and passes window requests
 * the other way. Most requests, such as moves, titles and cursors, are queued on g_mainDispatcher
 * and reach the backend when it runs them, while init, terminate, poll, swapBuffers and the
 * clipboard and display-size getters call it directly. During poll the backend calls back into the
 * onNative handlers, which update the state and deliver the events. The cursor list and the choice
 * of the current cursor are guarded by m_cursorMutex, since ids are handed out on the caller's
 * thread and used in queued work.
 */
#include "framework/platform/x11_window.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/graphics/image.h"
#include "framework/stdext/encoding.h"
#include "framework/stdext/saturate.h"
#include "framework/platform/x11_backend.h"

namespace {

X11Window s_window;

struct KeyEntry
{
    unsigned long keysym;
    Fw::Key key;
};

// Several keysyms may share one key: Shift with Tab arrives as XK_ISO_Left_Tab and must still
// count as Tab. The modifiers are listed too, but translateKeysym filters them out again.
constexpr KeyEntry KeyTable[] = {
    {XK_Escape, Fw::KeyEscape}, {XK_Tab, Fw::KeyTab}, {XK_ISO_Left_Tab, Fw::KeyTab}, {XK_BackSpace, Fw::KeyBackspace},
    {XK_Return, Fw::KeyEnter}, {XK_KP_Enter, Fw::KeyEnter}, {XK_Insert, Fw::KeyInsert}, {XK_Delete, Fw::KeyDelete},
    {XK_Pause, Fw::KeyPause}, {XK_Print, Fw::KeyPrintScreen}, {XK_Home, Fw::KeyHome}, {XK_End, Fw::KeyEnd},
    {XK_Prior, Fw::KeyPageUp}, {XK_Next, Fw::KeyPageDown}, {XK_Up, Fw::KeyUp}, {XK_Down, Fw::KeyDown},
    {XK_Left, Fw::KeyLeft}, {XK_Right, Fw::KeyRight}, {XK_Num_Lock, Fw::KeyNumLock},
    {XK_Scroll_Lock, Fw::KeyScrollLock}, {XK_Caps_Lock, Fw::KeyCapsLock}, {XK_Control_L, Fw::KeyCtrl},
    {XK_Control_R, Fw::KeyCtrl}, {XK_Shift_L, Fw::KeyShift}, {XK_Shift_R, Fw::KeyShift}, {XK_Alt_L, Fw::KeyAlt},
    {XK_Alt_R, Fw::KeyAlt}, {XK_Meta_L, Fw::KeyAlt}, {XK_Meta_R, Fw::KeyAlt}, {XK_ISO_Level3_Shift, Fw::KeyAlt},
    {XK_Super_L, Fw::KeyMeta}, {XK_Super_R, Fw::KeyMeta}, {XK_Menu, Fw::KeyMenu}, {XK_space, Fw::KeySpace},
    {XK_apostrophe, Fw::KeyApostrophe}, {XK_comma, Fw::KeyComma}, {XK_minus, Fw::KeyMinus},
    {XK_period, Fw::KeyPeriod}, {XK_slash, Fw::KeySlash}, {XK_semicolon, Fw::KeySemicolon},
    {XK_equal, Fw::KeyEqual}, {XK_bracketleft, Fw::KeyLeftBracket}, {XK_backslash, Fw::KeyBackslash},
    {XK_bracketright, Fw::KeyRightBracket}, {XK_grave, Fw::KeyGrave},
};

// Keypad keys as Num lock off sends them, in numpad digit order 0-9.
constexpr unsigned long KeypadNavigation[] = {XK_KP_Insert, XK_KP_End,   XK_KP_Down, XK_KP_Next, XK_KP_Left,
                                              XK_KP_Begin,  XK_KP_Right, XK_KP_Home, XK_KP_Up,   XK_KP_Prior};

bool isModifierKey(Fw::Key key)
{
    return key == Fw::KeyCtrl || key == Fw::KeyShift || key == Fw::KeyAlt || key == Fw::KeyMeta;
}

} // namespace

PlatformWindow& g_window = s_window;

X11Window::X11Window() : m_backend(std::make_unique<X11Backend>())
{
    for (const auto& e : KeyTable)
        m_keyMap[e.keysym] = e.key;
    // The ranges rely on the keysyms and the Fw::Key values both running without gaps: XK_c gives
    // Fw::KeyA + 2. Capital letters map to the same keys, so Shift and Caps lock do not change
    // which key is reported.
    for (unsigned long k = XK_0; k <= XK_9; ++k)
        m_keyMap[k] = static_cast<Fw::Key>(Fw::Key0 + (k - XK_0));
    for (unsigned long k = XK_a; k <= XK_z; ++k)
        m_keyMap[k] = static_cast<Fw::Key>(Fw::KeyA + (k - XK_a));
    for (unsigned long k = XK_A; k <= XK_Z; ++k)
        m_keyMap[k] = static_cast<Fw::Key>(Fw::KeyA + (k - XK_A));
    // The function keys are filled in two runs, so only the order within each run is relied on: F8
    // gives Fw::KeyF6 + 2.
    for (unsigned long k = XK_F1; k <= XK_F5; ++k)
        m_keyMap[k] = static_cast<Fw::Key>(Fw::KeyF1 + (k - XK_F1));
    for (unsigned long k = XK_F6; k <= XK_F12; ++k)
        m_keyMap[k] = static_cast<Fw::Key>(Fw::KeyF6 + (k - XK_F6));
}

X11Window::~X11Window() = default;

// Only the pointers change places, and the caller receives the former backend. Connection, window
// and cursor handles are not carried over, so a swap belongs before init.
std::unique_ptr<WindowBackend> X11Window::setBackend(std::unique_ptr<WindowBackend> backend)
{
    std::swap(m_backend, backend);
    return backend;
}

Fw::Key X11Window::translateKeysym(unsigned long keysym, bool numLock) const
{
    // The position in KeypadNavigation is the digit itself. With Num lock off the 7 key sends
    // XK_KP_Home, found at index 7, and becomes Fw::KeyNumpad0 + 7.
    for (int digit = 0; digit < 10; ++digit) {
        if (keysym == KeypadNavigation[digit] || keysym == XK_KP_0 + static_cast<unsigned long>(digit))
            // With Num lock on the keypad types its digits as text only.
            return numLock ? Fw::KeyUnknown : static_cast<Fw::Key>(Fw::KeyNumpad0 + digit);
    }
    if (keysym == XK_KP_Delete || keysym == XK_KP_Decimal)
        return numLock ? Fw::KeyUnknown : Fw::KeyDelete;
    // A modifier pressed alone is reported as unknown, just like a keysym missing from the map;
    // its state travels in the modifiers argument of the handlers.
    const auto it = m_keyMap.find(keysym);
    if (it == m_keyMap.end() || isModifierKey(it->second))
        return Fw::KeyUnknown;
    return it->second;
}

void X11Window::init()
{
    m_backend->connect();
    // Needs the connection made above. An 800x600 window on a 1920x1080 display is placed at
    // 560,240; a window wider than the display gets a negative x.
    const Size display = getDisplaySize();
    setPositionField(Point(static_cast<int>((display.width() - getWidth()) * 0.5f),
                           static_cast<int>((display.height() - getHeight()) * 0.5f)));
    saveUnmaximizedGeometry();
    // Gives updateSize a size to work with if the window is mapped before the first configure
    // notice.
    m_nativeSize = getSize();
    m_backend->createWindow(getPosition(), getSize(), getMinimumSize());
    // Set last: until then terminate does nothing and setMinimumSize only stores its values.
    m_created = true;
}

// Cursor ids are indexes into this list, so clearing it ends the validity of the ids given out
// before. System cursors are not in the list and are not freed here.
void X11Window::releaseCursors()
{
    std::lock_guard lock(m_cursorMutex);
    for (auto& record : m_cursorList)
        for (auto handle : record.handles)
            m_backend->freeCursor(handle);
    m_cursorList.clear();
    m_cursorIndex = -1;
    m_currentCursor = 0;
}

void X11Window::terminate()
{
    if (!m_created)
        return;
    // The window lets go of its cursor before the handles are freed, and the handles are freed
    // while the backend still has its connection. destroy has to come last.
    m_backend->setCursor(0);
    releaseCursors();
    m_backend->destroy();
    m_created = false;
    m_hidden = true;
    m_visible = false;
    forgetInput();
}

void X11Window::move(const Point& pos)
{
    // getSize is read when the event runs, so a size change handled in the meantime is kept.
    g_mainDispatcher.addEvent([this, pos] { m_backend->moveResize(pos, getSize()); });
}

void X11Window::resize(const Size& size)
{
    // The check sits inside the event so that the minimum in force at that moment counts. A size
    // too small in either direction is ignored as a whole, not raised to the minimum.
    g_mainDispatcher.addEvent([this, size] {
        if (size.width() < m_minWidth.load() || size.height() < m_minHeight.load())
            return;
        m_backend->moveResize(getPosition(), size);
    });
}

void X11Window::show()
{
    g_mainDispatcher.addEvent([this] {
        m_hidden = false;
        // Passing the maximized state here is what makes a maximize requested while hidden take
        // effect.
        m_backend->show(isMaximized());
    });
}

void X11Window::hide()
{
    g_mainDispatcher.addEvent([this] {
        m_hidden = true;
        m_backend->hide();
    });
}

void X11Window::maximize()
{
    g_mainDispatcher.addEvent([this] {
        // A hidden window opens maximized at its next show.
        if (m_hidden)
            m_maximized = true;
        else
            m_backend->maximize();
    });
}

void X11Window::poll()
{
    StatsScope scope(2, "PollWindow");
    // The order matters: held keys are repeated before new events are read, and the geometry is
    // saved after the backend has reported its changes, so it reflects this round.
    repeatHeldKeys();
    m_backend->poll(*this);
    saveUnmaximizedGeometry();
    advanceCursorAnimation();
}

void X11Window::swapBuffers() { m_backend->swapBuffers(); }

void X11Window::showMouse()
{
    g_mainDispatcher.addEvent([this] { m_backend->setCursorVisible(true); });
}

void X11Window::hideMouse()
{
    g_mainDispatcher.addEvent([this] { m_backend->setCursorVisible(false); });
}

void X11Window::displayFatalError(const std::string& message)
{
    std::fprintf(stderr, "FATAL ERROR\n%s\n", message.c_str());
    std::fflush(stderr);
}

// Only checks and stores the frames; the native cursors are made by the first setMouseCursor, on
// the main dispatcher. The result is the index in m_cursorList, or -1 on failure. The image must
// not be null.
int X11Window::createColoredCursor(const ImagePtr& image, const Point& hotSpot)
{
    CursorRecord record;
    record.hotSpot = hotSpot;
    // A still image becomes a single frame. Its delay of 0 is not used, because
    // advanceCursorAnimation returns early for fewer than two handles.
    if (image->getFrames().empty()) {
        record.frames.push_back(image);
        record.frameDelays.push_back(0);
    } else {
        for (const auto& frame : image->getFrames()) {
            record.frames.push_back(frame.image);
            record.frameDelays.push_back(frame.delay);
        }
    }
    // One unusable frame rejects the whole cursor, so the stored records hold only frames with
    // four channels and a real size.
    for (const auto& frame : record.frames) {
        if (!frame || frame->getBpp() != 4 || frame->getWidth() <= 0 || frame->getHeight() <= 0) {
            g_logger.error("Failed to create colored cursor");
            return -1;
        }
    }
    std::lock_guard lock(m_cursorMutex);
    m_cursorList.push_back(std::move(record));
    return static_cast<int>(m_cursorList.size() - 1);
}

void X11Window::setMouseCursor(int cursorId)
{
    g_mainDispatcher.addEvent([this, cursorId] {
        std::lock_guard lock(m_cursorMutex);
        // Checked when the event runs, as releaseCursors may have emptied the list since the id
        // was given out.
        if (cursorId < 0 || cursorId >= static_cast<int>(m_cursorList.size()))
            return;
        CursorRecord& record = m_cursorList[cursorId];
        // The handles are created once and kept for later calls; an empty list means they do not
        // exist yet.
        if (record.handles.empty()) {
            for (const auto& frame : record.frames) {
                const WindowBackend::Cursor handle = m_backend->createCursor(*frame, record.hotSpot);
                // All or nothing: the frames already made are freed and the list is cleared, so
                // the animation sees no half-built cursor and a later call tries again. The
                // current cursor stays as it was.
                if (!handle) {
                    g_logger.error("Failed to create colored cursor");
                    for (auto h : record.handles)
                        m_backend->freeCursor(h);
                    record.handles.clear();
                    return;
                }
                record.handles.push_back(handle);
            }
        }
        m_cursorIndex = cursorId;
        m_cursorFrame = 0;
        m_currentCursor = record.handles[0];
        if (record.handles.size() > 1)
            m_cursorFrameStart = now();
        m_backend->setCursor(m_currentCursor);
        m_backend->setCursorVisible(true);
    });
}

void X11Window::advanceCursorAnimation()
{
    std::lock_guard lock(m_cursorMutex);
    if (m_cursorIndex < 0 || m_cursorIndex >= static_cast<int>(m_cursorList.size()))
        return;
    const CursorRecord& record = m_cursorList[m_cursorIndex];
    if (record.handles.size() < 2)
        return;
    const int64_t ticks = now();
    // Delays are in the unit of now(). A frame with a delay of 100 that started at 1000 stays
    // until 1100.
    if (ticks - m_cursorFrameStart < record.frameDelays[m_cursorFrame])
        return;
    // Restarts from the current time, not from when the frame was due. A poll that comes late
    // moves on by one frame instead of rushing through those it missed.
    m_cursorFrameStart = ticks;
    // Wraps around to the first frame: with three handles, frame 2 is followed by frame 0.
    m_cursorFrame = (m_cursorFrame + 1) % static_cast<int>(record.handles.size());
    m_currentCursor = record.handles[m_cursorFrame];
    m_backend->setCursor(m_currentCursor);
}

void X11Window::restoreMouseCursor()
{
    g_mainDispatcher.addEvent([this] {
        std::lock_guard lock(m_cursorMutex);
        // Stops the animation, which would otherwise put its next frame back at a later poll.
        m_cursorIndex = -1;
        // With no cursor of ours in place the backend is left alone, so a pointer hidden by
        // hideMouse is not brought back.
        if (m_currentCursor) {
            m_currentCursor = 0;
            m_backend->setCursor(0);
            m_backend->setCursorVisible(true);
        }
    });
}

void X11Window::setSystemCursor(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        const WindowBackend::Cursor cursor = m_backend->loadSystemCursor(name);
        // On failure the present cursor stays, including a running animation, since nothing has
        // been changed yet.
        if (!cursor)
            return;
        std::lock_guard lock(m_cursorMutex);
        m_cursorIndex = -1;
        m_currentCursor = cursor;
        m_backend->setCursor(cursor);
        m_backend->setCursorVisible(true);
    });
}

void X11Window::setTitle(const std::string& title)
{
    g_mainDispatcher.addEvent([this, title] { m_backend->setTitle(title); });
}

void X11Window::setMinimumSize(const Size& minimumSize)
{
    g_mainDispatcher.addEvent([this, minimumSize] {
        // Stored even before the window exists, because resize compares against these values.
        m_minWidth = minimumSize.width();
        m_minHeight = minimumSize.height();
        if (m_created)
            m_backend->setMinimumSize(minimumSize);
    });
}

void X11Window::setFullscreen(bool fullscreen)
{
    // m_fullscreen changes at once, before the event runs, so a repeated call with the same value
    // queues nothing and cannot overwrite the saved geometry with the fullscreen one.
    if (m_fullscreen == fullscreen)
        return;
    m_fullscreen = fullscreen;
    g_mainDispatcher.addEvent([this, fullscreen] {
        if (fullscreen) {
            m_savedPos = getPosition();
            m_savedSize = getSize();
            m_backend->setFullscreen(true);
        } else {
            // The fullscreen state is dropped first, so that the saved position and size apply to
            // an ordinary window.
            m_backend->setFullscreen(false);
            m_backend->moveResize(m_savedPos, m_savedSize);
        }
    });
}

void X11Window::setVerticalSync(bool enable)
{
    // Holds the requested setting; whether the backend accepted the interval is not recorded.
    m_vsync = enable;
    g_mainDispatcher.addEvent([this, enable] { m_backend->setSwapInterval(enable ? 1 : 0); });
}

void X11Window::setIcon(const std::string& iconFile)
{
    g_mainDispatcher.addEvent([this, iconFile] {
        const ImagePtr image = Image::load(iconFile);
        if (!image) {
            g_logger.traceError("unable to load icon file {}", iconFile);
            return;
        }
        if (image->getBpp() != 4) {
            g_logger.error("The app icon must have 4 channels");
            return;
        }
        m_backend->setIcon(*image);
    });
}

void X11Window::setClipboardText(const std::string& text)
{
    g_mainDispatcher.addEvent([this, text] { m_backend->setClipboardText(text); });
}

// Runs on the caller's thread and not through the dispatcher, so the backend has to allow this
// call from other threads.
std::string X11Window::getClipboardText() { return m_backend->getClipboardText(); }

// X11 has no title-bar colour of its own: the colour is kept as window state.
void X11Window::setTitleBarColor(const Color& color)
{
    g_mainDispatcher.addEvent([this, color] {
        if (!m_created) {
            g_logger.warning("Window not created yet, cannot set title bar color");
            return;
        }
        std::lock_guard lock(m_colorMutex);
        m_titleBarColor = color;
    });
}

Color X11Window::getTitleBarColor() const
{
    std::lock_guard lock(m_colorMutex);
    return m_titleBarColor;
}

Size X11Window::getDisplaySize() { return m_backend->getDisplaySize(); }

void X11Window::onNativeKey(unsigned long keysym, bool pressed, bool numLock, uint32_t modifiers)
{
    // The modifiers are updated before the key is handled. A Shift press arrives as an unknown key
    // with a changed mask, and notifyListeners is called for it as well, whereas the text and
    // pointer handlers do so only while a modifier is held.
    setModifiers(modifiers);
    const Fw::Key key = translateKeysym(keysym, numLock);
    if (pressed)
        handleKeyDown(key);
    else
        handleKeyUp(key);
    notifyListeners();
}

void X11Window::onNativeText(const std::string& utf8, uint32_t modifiers)
{
    setModifiers(modifiers);
    // An input method may commit several characters at once: one event each.
    // Control characters (Ctrl with a letter, Delete) are no text.
    if (stdext::isValidUtf8(utf8)) {
        // Each round covers one lead byte and the continuation bytes after it. For the bytes C3 A9
        // 61, end moves past A9 and the first event carries C3 A9, the second 61. The validity
        // check above ensures that each round starts on a lead byte.
        for (size_t at = 0; at < utf8.size();) {
            size_t end = at + 1;
            while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
                ++end;
            // Must be unsigned: as a signed char, C3 would be negative, fall below 0x20 and be
            // dropped as a control character.
            const unsigned char lead = static_cast<unsigned char>(utf8[at]);
            if (lead >= 0x20 && lead != 0x7f) {
                prepareEvent(Fw::KeyTextInputEvent);
                m_inputEvent.keyText.assign(utf8, at, end - at);
                deliver();
            }
            at = end;
        }
    }
    if (modifiers)
        notifyListeners();
}

void X11Window::onNativeMotion(int x, int y, uint32_t modifiers)
{
    setModifiers(modifiers);
    prepareEvent(Fw::MouseMoveInputEvent);
    // While a button is held the pointer may leave the window; report the nearest edge.
    x = std::clamp(x, 0, std::max(0, getWidth()));
    // In a window 600 high, -5 becomes 0 and 700 becomes 600. The inner max keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow.
    y = std::clamp(y, 0, std::max(0, getHeight()));
    const float density = getDisplayDensity();
    // Native pixels become logical ones and the fraction is cut off: at a density of 1.5, x = 100
    // gives 66.
    const Point pos(stdext::truncToInt(x / density), stdext::truncToInt(y / density));
    // Has to be computed before setMousePos, while the event still holds the previous position.
    m_inputEvent.mouseMoved = pos - m_inputEvent.mousePos;
    setMousePos(pos);
    deliver();
    if (modifiers)
        notifyListeners();
}

void X11Window::onNativeButton(int button, bool pressed, uint32_t modifiers)
{
    setModifiers(modifiers);
    switch (button) {
        case 1: pressed ? handleMousePress(Fw::MouseLeftButton) : handleMouseRelease(Fw::MouseLeftButton); break;
        case 2: pressed ? handleMousePress(Fw::MouseMiddleButton) : handleMouseRelease(Fw::MouseMiddleButton); break;
        case 3: pressed ? handleMousePress(Fw::MouseRightButton) : handleMouseRelease(Fw::MouseRightButton); break;
        case 8: pressed ? handleMousePress(Fw::MouseXButton1) : handleMouseRelease(Fw::MouseXButton1); break;
        case 9: pressed ? handleMousePress(Fw::MouseXButton2) : handleMouseRelease(Fw::MouseXButton2); break;
        // X reports each wheel step as a press and a release of button 4 or 5. Only the press
        // counts, or every step would scroll twice.
        case 4:
        case 5:
            if (!pressed)
                return;
            prepareEvent(Fw::MouseWheelInputEvent);
            m_inputEvent.mouseButton = Fw::MouseMiddleButton;
            m_inputEvent.wheelDirection = button == 4 ? Fw::MouseWheelUp : Fw::MouseWheelDown;
            deliver();
            break;
        // Other buttons, such as 6 and 7, deliver nothing and skip notifyListeners too.
        default: return;
    }
    if (modifiers)
        notifyListeners();
}

void X11Window::handleMousePress(Fw::MouseButton button)
{
    prepareEvent(Fw::MousePressInputEvent);
    // A button of value n owns bit n. The change is atomic because the release clears its bit on
    // another thread.
    m_mouseButtonStates.fetch_or(1u << button, std::memory_order_relaxed);
    m_inputEvent.mouseButton = button;
    deliver();
}

void X11Window::handleMouseRelease(Fw::MouseButton button)
{
    prepareEvent(Fw::MouseReleaseInputEvent);
    m_inputEvent.mouseButton = button;
    // Cleared on the logic thread before the release posted after it is handled there.
    g_dispatcher.addEvent([this, button] { m_mouseButtonStates.fetch_and(~(1u << button), std::memory_order_relaxed); });
    deliver();
}

void X11Window::updateSize(bool forced)
{
    // A size that arrives while the window is not visible stays in m_nativeSize and is applied by
    // the forced call when the window is mapped.
    if (!isVisible())
        return;
    // Keeps the size within 32x32 and 7680x4320: a native 20x5000 becomes 32x4320. m_nativeSize
    // itself keeps the unclamped value.
    const Size size(std::clamp(m_nativeSize.width(), 32, 7680), std::clamp(m_nativeSize.height(), 32, 4320));
    if (!forced && size == getSize())
        return;
    setSizeField(size);
    if (m_onResize)
        m_onResize(size);
}

void X11Window::onNativeConfigure(const Point& pos, const Size& size)
{
    setPositionField(pos);
    m_nativeSize = size;
    updateSize(false);
}

void X11Window::onNativeMapped(bool mapped)
{
    // Set before updateSize, which does nothing for a window that is not visible.
    m_visible = mapped;
    if (mapped)
        updateSize(true);
}

void X11Window::onNativeMaximized(bool maximized)
{
    if (m_maximized == maximized)
        return;
    m_maximized = maximized;
    // Forced, so that m_onResize runs for a visible window even when the size is the same as
    // before.
    updateSize(true);
}

void X11Window::onNativeFocus(bool focused)
{
    m_focused = focused;
    // Done on gaining as well as losing the focus: a key let go while another window has the focus
    // sends no release here and would otherwise stay held and repeat.
    releaseAllKeys();
}

void X11Window::onNativeClose()
{
    // The window is not closed here; that is left to the callback, and without one the request has
    // no effect.
    if (m_onClose)
        m_onClose();
}
