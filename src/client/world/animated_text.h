#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/world/position.h"
#include "framework/core/timer.h"
#include "framework/graphics/cached_text.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/color.h"
#include "framework/stdext/rect.h"

class AnimatedText;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;

// A short text that rises from a map square and fades: damage, healing,
// experience. Logic thread.
class AnimatedText : public LuaObject
{
public:
    AnimatedText();
    AnimatedText(const std::string& text, const Color& color);

    // Starts its clock and its removal from the map.
    void onAppear();
    // Adds a number of the same colour and font into this one while this
    // one is young; false for anything else.
    bool merge(const AnimatedTextPtr& other);

    struct Placement
    {
        Rect rect;
        Color color;
        bool visible = false;
    };
    // Where and in which colour the text stands now; not visible unless it
    // lies wholly inside visibleRect.
    Placement getPlacement(const Point& dest, const Rect& visibleRect) const;
    void drawText(const Point& dest, const Rect& visibleRect);

    const std::string& getText() const { return m_cachedText.getText(); }
    void setText(const std::string& text) { m_cachedText.setText(text); }
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }
    const Point& getOffset() const { return m_offset; }
    void setOffset(const Point& offset) { m_offset = offset; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }
    const BitmapFontPtr& getFont() const { return m_cachedText.getFont(); }
    void setFont(const BitmapFontPtr& font) { m_cachedText.setFont(font); }
    // The laid-out text's box; (-1, -1) while there is no font.
    const Size& getTextSize() const { return m_cachedText.getTextSize(); }
    Timer& getTimer() { return m_animationTimer; }

private:
    Color m_color = Color::white;
    Timer m_animationTimer;
    CachedText m_cachedText;
    Point m_offset;
    Position m_position;
};
