/*
 * Defines the vocabulary of input: key codes, mouse buttons, wheel directions, event types and
 * modifier bits, together with the record that carries one event. The native window resets the
 * record for a given type, fills in the fields that type uses and passes it by reference to its
 * receivers. The numeric values matter beyond this header, because key codes index the window's
 * key table and button numbers select bits in its button mask.
 */
#pragma once

#include <cstdint>
#include <string>

#include "framework/stdext/point.h"

namespace Fw {

// The engine's own key codes; scripts compare against these numbers.
enum Key : uint8_t
{
    KeyUnknown = 0,
    KeyEscape = 1,
    KeyTab = 2,
    KeyBackspace = 3,
    KeyEnter = 5,
    KeyInsert = 6,
    KeyDelete = 7,
    KeyPause = 8,
    KeyPrintScreen = 9,
    KeyHome = 10,
    KeyEnd = 11,
    KeyPageUp = 12,
    KeyPageDown = 13,
    KeyUp = 14,
    KeyDown = 15,
    KeyLeft = 16,
    KeyRight = 17,
    KeyNumLock = 18,
    KeyScrollLock = 19,
    KeyCapsLock = 20,
    KeyCtrl = 21,
    KeyShift = 22,
    KeyAlt = 23,
    KeyMeta = 25,
    KeyMenu = 26,
    KeySpace = 32,
    KeyApostrophe = 39,
    KeyComma = 44,
    KeyMinus = 45,
    KeyPeriod = 46,
    KeySlash = 47,
    Key0 = 48,
    Key9 = 57,
    KeySemicolon = 59,
    KeyEqual = 61,
    KeyA = 65,
    KeyZ = 90,
    KeyLeftBracket = 91,
    KeyBackslash = 92,
    KeyRightBracket = 93,
    KeyGrave = 96,
    KeyF1 = 128,
    KeyF5 = 132,
    KeyF6 = 134,
    KeyF12 = 140,
    KeyNumpad0 = 141,
    KeyNumpad9 = 150,
    LastKeyCode = 150
};

// The value doubles as a bit position in the window's button mask: the left button is 1, so it
// sets 1 << 1 = 2.
enum MouseButton : uint8_t
{
    MouseNoButton = 0,
    MouseLeftButton,
    MouseRightButton,
    MouseMiddleButton,
    MouseXButton1,
    MouseXButton2
};

enum MouseWheelDirection : uint8_t
{
    MouseNoWheel = 0,
    MouseWheelUp,
    MouseWheelDown
};

enum InputEventType : uint8_t
{
    NoInputEvent = 0,
    KeyTextInputEvent,
    KeyDownInputEvent,
    KeyPressInputEvent,
    KeyUpInputEvent,
    MousePressInputEvent,
    MouseReleaseInputEvent,
    MouseMoveInputEvent,
    MouseWheelInputEvent
};

enum KeyboardModifier : uint32_t
{
    KeyboardNoModifier = 0,
    // Two bits are set, so a test for Ctrl should compare the masked value with 17. Ctrl with
    // Shift is 17 | 4 = 21.
    KeyboardCtrlModifier = 17, // bits 0 and 4 together
    KeyboardAltModifier = 2,
    KeyboardShiftModifier = 4,
    KeyboardMetaModifier = 8
};

} // namespace Fw

// The one record the window reuses for every input event; receivers copy it
// when they keep it.
struct InputEvent
{
    // Leaves mousePos and keyboardModifiers alone on purpose of use: they describe lasting state
    // and carry over from one event to the next.
    void reset(Fw::InputEventType eventType)
    {
        type = eventType;
        wheelDirection = Fw::MouseNoWheel;
        mouseButton = Fw::MouseNoButton;
        keyCode = Fw::KeyUnknown;
        keyText.clear();
        mouseMoved = Point(0, 0);
        autoRepeatTicks = 0;
    }

    Fw::InputEventType type = Fw::NoInputEvent;
    Fw::MouseWheelDirection wheelDirection = Fw::MouseNoWheel;
    Fw::MouseButton mouseButton = Fw::MouseNoButton;
    Fw::Key keyCode = Fw::KeyUnknown;
    std::string keyText; // one UTF-8 character
    uint32_t keyboardModifiers = 0;
    Point mousePos;
    Point mouseMoved;
    // Milliseconds since the first press for a repeated key press, 0 for the first one.
    int32_t autoRepeatTicks = 0;
};
