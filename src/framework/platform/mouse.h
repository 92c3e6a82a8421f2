#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "framework/stdext/point.h"

// Named cursors and a stack of cursors shown for a while (a drag, a
// hovered link). Used from the logic thread only.
class Mouse
{
public:
    void terminate();

    // Cursor sets: every cursor of a KSML "Cursors" file, then "default" shown.
    void loadCursors(const std::string& file);
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);

    int getCursorId(const std::string& name) const;
    bool pushCursor(const std::string& name);
    void popCursor(const std::string& name);
    bool isCursorChanged() const { return !m_cursorStack.empty(); }
    bool isPressed(uint8_t button) const;

    void setUseNativeCursor(bool use) { m_useNativeCursor = use; }
    bool isUsingNativeCursor() const { return m_useNativeCursor; }

protected:
    std::unordered_map<std::string, int> m_cursors;
    std::deque<int> m_cursorStack;
    bool m_useNativeCursor = false;
};

extern Mouse g_mouse;
