/*
 * Resolves cursor names to window cursor ids and keeps a stack of the ids pushed for temporary
 * display. Pushing shows a cursor at once; popping shows whatever is then on top, or the default
 * when the stack is empty.
 */
#include "framework/platform/mouse.h"

#include <algorithm>

#include "framework/platform/platform_window.h"

Mouse g_mouse;

void Mouse::terminate() { m_cursors.clear(); }

int Mouse::getCursorId(const std::string& name) const
{
    const auto it = m_cursors.find(name);
    return it == m_cursors.end() ? -1 : it->second;
}

bool Mouse::pushCursor(const std::string& name)
{
    const int id = getCursorId(name);
    if (id < 0)
        return false;
    g_window.setMouseCursor(id);
    m_cursorStack.push_back(id);
    return true;
}

void Mouse::popCursor(const std::string& name)
{
    if (m_cursorStack.empty())
        return;
    const int id = getCursorId(name);
    if (name.empty() || id < 0) {
        // An empty or unregistered name removes the newest entry, whatever it is.
        m_cursorStack.pop_back();
    } else {
        const auto it = std::find(m_cursorStack.rbegin(), m_cursorStack.rend(), id);
        if (it == m_cursorStack.rend())
            return;
        // Converts the reverse iterator to the same element going forward. With ids 5, 7, 5, 9,
        // popping 5 erases the third entry, the newest match.
        m_cursorStack.erase(std::next(it).base());
    }
    if (!m_cursorStack.empty())
        g_window.setMouseCursor(m_cursorStack.back());
    else if (const int defaultId = getCursorId("default"); defaultId >= 0)
        g_window.setMouseCursor(defaultId);
    else
        g_window.restoreMouseCursor();
}

bool Mouse::isPressed(uint8_t button) const { return g_window.isMouseButtonPressed(button); }
