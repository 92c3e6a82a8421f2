#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "client/world/message_mode.h"
#include "client/world/position.h"
#include "framework/core/scheduled_event.h"
#include "framework/graphics/cached_text.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/color.h"
#include "framework/stdext/rect.h"

// The application's optimised mode, in which map texts last half as long.
bool isTextTimeHalved();

class StaticText;
using StaticTextPtr = std::shared_ptr<StaticText>;

// The speech bubble over a map square: a header for the speaker and mode
// and the last lines said, each expiring on its own. Logic thread.
class StaticText : public LuaObject
{
public:
    StaticText();

    // False, and nothing changes, when another speaker or mode holds the
    // text already.
    bool addMessage(const std::string& name, Ksc::MessageMode mode, const std::string& text);

    // The laid-out text, without touching the lines.
    void setText(const std::string& text) { m_cachedText.setText(text); }
    const std::string& getText() const { return m_cachedText.getText(); }
    // The font of that name, or the font manager's default.
    void setFont(const std::string& fontName);
    void setFontObject(const BitmapFontPtr& font) { m_cachedText.setFont(font); }
    const BitmapFontPtr& getFontObject() const { return m_cachedText.getFont(); }
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }
    // The laid-out text's box; (-1, -1) while there is no font.
    const Size& getTextSize() const { return m_cachedText.getTextSize(); }

    const std::string& getName() const { return m_name; }
    Ksc::MessageMode getMessageMode() const { return m_mode; }
    size_t getMessageCount() const { return m_messages.size(); }
    // The oldest line as it was said; "" without lines.
    std::string getFirstMessageText() const { return m_messages.empty() ? std::string() : m_messages.front().first; }
    // When the oldest line expires; 0 without lines.
    int64_t getFirstExpiry() const { return m_messages.empty() ? 0 : m_messages.front().second; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }

    // Where the text is drawn for a point over its square, kept inside
    // parentRect at a text scale of 1.
    Rect getTextRect(const Point& dest, const Rect& parentRect) const;
    void drawText(const Point& dest, const Rect& parentRect);
    // Where the last drawText put the text.
    const Rect& getLastDrawRect() const { return m_lastDrawRect; }

    // How many lines a text holds at most.
    static constexpr size_t MaxLines = 11;
    // Composed texts wrap at this width.
    static constexpr int WrapWidth = 275;

private:
    void compose();
    void scheduleUpdate();
    void update();

    std::deque<std::pair<std::string, int64_t>> m_messages;
    std::string m_name;
    Ksc::MessageMode m_mode = Ksc::MessageNone;
    Color m_color = Color::white;
    CachedText m_cachedText;
    Rect m_lastDrawRect;
    ScheduledEventPtr m_updateEvent;
    Position m_position;
};
