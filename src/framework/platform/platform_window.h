#pragma once

#include <string>

#include "framework/stdext/point.h"

// The one native window with its OpenGL context.
//
// Least version: the cursor and title operations that the core calls; the
// platform layer replaces it in place.
class PlatformWindow
{
public:
    virtual ~PlatformWindow() = default;

    // A negative id when the image cannot be used (the window logs why).
    virtual int internalLoadMouseCursor(const std::string& file, const Point& hotSpot) = 0;
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void setTitle(const std::string& title) = 0;
};

extern PlatformWindow& g_window;
