/*
 * Runs a short text over a map square from its appearance to its removal. onAppear starts the
 * clock and schedules the removal; from then on getPlacement derives position and alpha from the
 * elapsed time alone, so drawing stores no animation state. While the text is young, merge can add
 * another number into it without restarting that clock.
 */
#include "client/world/animated_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/world/draw_support.h"
#include "client/world/static_text.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/graphics/font_manager.h"

namespace {

// Digits with at most a leading '-'; the empty text is 0. Server texts can
// hold anything, so a number out of 64 bits is no number.
bool readInteger(const std::string& text, int64_t& value)
{
    value = 0;
    if (text.empty())
        return true;
    // A lone minus counts as 0 like the empty text; from_chars would refuse it.
    if (text == "-")
        return true;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // Parsing must also reach the end of the text: "12a" stops after the 2 and is refused.
    return ec == std::errc() && end == last;
}

} // namespace

AnimatedText::AnimatedText()
{
    // The configured font once the fonts are loaded, the default before.
    const BitmapFontPtr& configured = g_gameConfig.getAnimatedTextFont();
    m_cachedText.setFont(configured ? configured : g_fonts.getDefaultFont());
    m_cachedText.setAlign(TextAlign::Left);
}

AnimatedText::AnimatedText(const std::string& text, const Color& color) : AnimatedText()
{
    m_color = color;
    m_cachedText.setText(text);
}

void AnimatedText::onAppear()
{
    m_animationTimer.restart();
    uint16_t duration = g_gameConfig.getAnimatedTextDuration();
    if (isTextTimeHalved())
        duration >>= 1;
    // The event holds a shared pointer, so the text lives at least until its removal runs. The
    // object must already be owned by one, which rules out a call from the constructor.
    const auto self = static_self_cast<AnimatedText>();
    g_textDispatcher.scheduleEvent([self] { g_map.removeAnimatedText(self); }, duration);
}

bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if (!other || other->m_color != m_color || other->getFont() != getFont())
        return false;
    // Merging is open for the first 40 percent of the configured duration: 400 ms of 1000.
    if (static_cast<double>(m_animationTimer.ticksElapsed()) > g_gameConfig.getAnimatedTextDuration() / 2.5)
        return false;
    int64_t mine = 0;
    int64_t theirs = 0;
    if (!readInteger(getText(), mine) || !readInteger(other->getText(), theirs))
        return false;
    int64_t sum = 0;
    // A sum beyond 64 bits refuses the merge and leaves this text as it was.
    if (__builtin_add_overflow(mine, theirs, &sum))
        return false;
    m_cachedText.setText(std::to_string(sum));
    return true;
}

AnimatedText::Placement AnimatedText::getPlacement(const Point& dest, const Rect& visibleRect) const
{
    const float scale = g_app.getAnimatedTextScale();
    const int64_t durationMs = g_gameConfig.getAnimatedTextDuration();
    const float duration = static_cast<float>(durationMs);
    const float t = static_cast<float>(m_animationTimer.ticksElapsed());
    // Without a font the size is (-1, -1), which counts as an empty box here.
    const int w = std::max(0, getTextSize().width());
    const int h = std::max(0, getTextSize().height());

    Placement placement;
    // The duration is a divisor below, so zero returns the default, invisible placement.
    if (durationMs <= 0)
        return placement;

    // Centres the text 24 / scale to the right of dest: at scale 1, a width of 30 and a dest.x of
    // 100 give 24 - 15 + 100 = 109.
    int x = static_cast<int>(24.0f / scale - static_cast<float>(w) * 0.5f + static_cast<float>(dest.x));
    if (g_game.getFeature(Ksc::GameAnimatedTextDrift)) {
        // The square in 64 bits: long durations overflow 32.
        const auto squared = static_cast<float>(durationMs * durationMs);
        // The drift goes left and speeds up with time; at scale 1 it reaches 8 + 4 = 12 pixels at
        // the end of the duration.
        x = static_cast<int>(static_cast<float>(x) - (8.0f * scale * t * t / squared + 4.0f * scale * t / duration));
    }
    x += m_offset.x;
    // At scale 1 the text starts 8 pixels below dest.y and ends 40 above it, rising evenly.
    int y = static_cast<int>(-48.0f * scale * t / duration + 8.0f / scale + static_cast<float>(dest.y)) + m_offset.y;

    Rect rect(x, y, w, h);
    // The test uses the coordinates before the division by the scale below, so visibleRect has to
    // be in that same space.
    if (!visibleRect.contains(rect))
        return placement;
    if (scale != 1.0f) {
        // This amounts to x / scale: at scale 2, 200 - 0.5 * 200 = 100.
        x = static_cast<int>(static_cast<float>(x) - (1.0f - 1.0f / scale) * static_cast<float>(x));
        y = static_cast<int>(static_cast<float>(y) - (1.0f - 1.0f / scale) * static_cast<float>(y));
        rect.moveTo(x, y);
    }

    Color color = m_color;
    // The last sixth of the duration fades: with 1200 ms it starts at 1000, and at 1100 the alpha
    // is about 0.5. The clamp holds it at 0 if the text is drawn after its time.
    const float fadeStart = duration / 1.2f;
    if (t > fadeStart)
        color.setAlpha(std::clamp(1.0f - (t - fadeStart) / (duration - fadeStart), 0.0f, 1.0f));
    placement.rect = rect;
    placement.color = color;
    placement.visible = true;
    return placement;
}

void AnimatedText::drawText(const Point& dest, const Rect& visibleRect)
{
    const Placement placement = getPlacement(dest, visibleRect);
    if (placement.visible)
        drawsupport::drawText(m_cachedText, placement.rect, placement.color);
}
