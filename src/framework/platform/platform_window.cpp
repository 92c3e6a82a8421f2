/*
 * Holds the input and state logic that native windows share. A native window reports key changes
 * to handleKeyDown and handleKeyUp, which update the key table, fill the single event record and
 * deliver it to the input callback; repeatHeldKeys, called regularly, produces the repeats.
 * Modifiers and mouse position are written twice, into the event record and into atomics that
 * other threads may read.
 */
#include "framework/platform/platform_window.h"

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/image.h"

// The repeat stamp is set in the body because now() calls m_clock, which is declared last and so
// is not yet built when the earlier members are initialised.
PlatformWindow::PlatformWindow() : m_clock([] { return g_clock.millis(); }) { m_lastRepeatPass = now(); }

int PlatformWindow::internalLoadMouseCursor(const std::string& file, const Point& hotSpot)
{
    const ImagePtr image = Image::load(file);
    if (!image) {
        g_logger.traceError("unable to load cursor image file {}", file);
        // Negative means failure; Mouse::addCursor then leaves the name unregistered.
        return -1;
    }
    if (image->getBpp() != 4) {
        g_logger.error("The cursor image must have 4 channels");
        return -1;
    }
    return createColoredCursor(image, hotSpot);
}

void PlatformWindow::setTitleBarColor(int r, int g, int b)
{
    setTitleBarColor(Color(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)));
}
void PlatformWindow::setTitleBarColor(float r, float g, float b) { setTitleBarColor(Color(r, g, b, 1.0f)); }
void PlatformWindow::setTitleBarColor(uint8_t r, uint8_t g, uint8_t b) { setTitleBarColor(Color(r, g, b, uint8_t(255))); }

bool PlatformWindow::isMouseButtonPressed(uint8_t button) const
{
    // One load serves both tests, so they see the same moment. MouseNoButton asks whether any
    // button is down.
    const uint32_t states = m_mouseButtonStates.load(std::memory_order_relaxed);
    if (button == Fw::MouseNoButton)
        return states != 0;
    // The range test guards the shift, which is undefined for 32 and above.
    return button < 32 && (states & (1u << button)) != 0;
}

void PlatformWindow::setKeyDelay(uint8_t key, uint8_t delay)
{
    if (key <= Fw::LastKeyCode)
        m_keyStates[key].repeatDelay.store(delay, std::memory_order_relaxed);
}

void PlatformWindow::deliver()
{
    if (m_onInputEvent)
        m_onInputEvent(m_inputEvent);
}

void PlatformWindow::notifyListeners()
{
    for (const auto& listener : m_inputListeners)
        listener(m_inputEvent);
}

void PlatformWindow::setModifiers(uint32_t modifiers)
{
    m_inputEvent.keyboardModifiers = modifiers;
    m_modifiers.store(modifiers, std::memory_order_relaxed);
}

void PlatformWindow::setMousePos(const Point& pos)
{
    m_inputEvent.mousePos = pos;
    m_mouseX.store(pos.x, std::memory_order_relaxed);
    m_mouseY.store(pos.y, std::memory_order_relaxed);
}

void PlatformWindow::setSizeField(const Size& size)
{
    m_width.store(size.width(), std::memory_order_relaxed);
    m_height.store(size.height(), std::memory_order_relaxed);
}

void PlatformWindow::setPositionField(const Point& pos)
{
    m_x.store(pos.x, std::memory_order_relaxed);
    m_y.store(pos.y, std::memory_order_relaxed);
}

void PlatformWindow::saveUnmaximizedGeometry()
{
    // Keeps the last normal geometry: saving while maximized or fullscreen would overwrite it with
    // the enlarged size.
    if (isMaximized() || isFullscreen())
        return;
    m_unmaximizedX.store(getX());
    m_unmaximizedY.store(getY());
    m_unmaximizedWidth.store(getWidth());
    m_unmaximizedHeight.store(getHeight());
}

void PlatformWindow::handleKeyDown(Fw::Key key)
{
    if (key == Fw::KeyUnknown || key > Fw::LastKeyCode)
        return;
    KeyState& state = m_keyStates[key];
    // Held keys repeat through repeatHeldKeys, not through the system's repeats.
    if (state.pressed.load(std::memory_order_relaxed))
        return;
    state.pressed.store(true, std::memory_order_relaxed);
    state.lastPressTicks = -1;
    if (!m_onInputEvent)
        return;
    prepareEvent(Fw::KeyDownInputEvent);
    m_inputEvent.keyCode = key;
    deliver();
    prepareEvent(Fw::KeyPressInputEvent);
    // prepareEvent clears the key code, so it is set again for the second event.
    m_inputEvent.keyCode = key;
    // Stamped before delivery; the first repeat is measured from here.
    state.lastPressTicks = state.firstPressTicks = now();
    deliver();
}

void PlatformWindow::handleKeyUp(Fw::Key key)
{
    if (key == Fw::KeyUnknown || key > Fw::LastKeyCode)
        return;
    // Toggling Num lock changes what the keypad sends, so its keys' own key-up never comes.
    if (key == Fw::KeyNumLock) {
        for (int k = Fw::KeyNumpad0; k <= Fw::KeyNumpad9; ++k) {
            if (!m_keyStates[k].pressed.load(std::memory_order_relaxed))
                continue;
            m_keyStates[k].pressed.store(false, std::memory_order_relaxed);
            prepareEvent(Fw::KeyUpInputEvent);
            m_inputEvent.keyCode = static_cast<Fw::Key>(k);
            deliver();
        }
    }
    KeyState& state = m_keyStates[key];
    // A release without a recorded press, such as one for a key already released by
    // releaseAllKeys, sends nothing.
    if (!state.pressed.load(std::memory_order_relaxed))
        return;
    state.pressed.store(false, std::memory_order_relaxed);
    prepareEvent(Fw::KeyUpInputEvent);
    m_inputEvent.keyCode = key;
    deliver();
}

void PlatformWindow::releaseAllKeys()
{
    for (int k = 0; k <= Fw::LastKeyCode; ++k)
        if (m_keyStates[k].pressed.load(std::memory_order_relaxed))
            handleKeyUp(static_cast<Fw::Key>(k));
    setModifiers(0);
    m_mouseButtonStates.store(0, std::memory_order_relaxed);
}

void PlatformWindow::forgetInput()
{
    for (KeyState& state : m_keyStates) {
        state.pressed.store(false, std::memory_order_relaxed);
        state.firstPressTicks = 0;
        state.lastPressTicks = -1;
    }
    m_lastRepeatPass = 0;
    m_modifiers.store(0, std::memory_order_relaxed);
    m_mouseButtonStates.store(0, std::memory_order_relaxed);
}

void PlatformWindow::repeatHeldKeys()
{
    const int64_t ticks = now();
    // A pass stamped later than now means the clock was set back: the stamp
    // would hold every repeat until the clock caught up with it.
    if (ticks >= m_lastRepeatPass && ticks - m_lastRepeatPass < 2)
        return;
    m_lastRepeatPass = ticks;
    for (int k = 0; k <= Fw::LastKeyCode; ++k) {
        KeyState& state = m_keyStates[k];
        // With a delay of 30, a key pressed at 1000 is skipped at 1029 and repeats at 1030 with
        // autoRepeatTicks 30.
        if (!state.pressed.load(std::memory_order_relaxed) ||
            ticks - state.lastPressTicks < state.repeatDelay.load(std::memory_order_relaxed))
            continue;
        if (m_onInputEvent) {
            prepareEvent(Fw::KeyPressInputEvent);
            m_inputEvent.keyCode = static_cast<Fw::Key>(k);
            m_inputEvent.autoRepeatTicks = static_cast<int32_t>(ticks - state.firstPressTicks);
            deliver();
        }
        // Counts from this pass, not from when the repeat was due, so a late pass gives one repeat
        // instead of a burst.
        state.lastPressTicks = ticks;
    }
}
