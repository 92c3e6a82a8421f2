#pragma once

#include <string>
#include <unordered_map>

#include "framework/stdext/point.h"

// Named cursors (g_mouse). Used from the logic thread only.
//
// Least version with the cursor table; the platform layer fills in the
// cursor stack in place.
class Mouse
{
public:
    void loadCursors(const std::string& file);
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    int getCursorId(const std::string& name) const
    {
        const auto it = m_cursors.find(name);
        return it == m_cursors.end() ? -1 : it->second;
    }

    void setUseNativeCursor(bool use) { m_useNativeCursor = use; }
    bool isUsingNativeCursor() const { return m_useNativeCursor; }

protected:
    std::unordered_map<std::string, int> m_cursors;
    bool m_useNativeCursor = false;
};

extern Mouse g_mouse;
