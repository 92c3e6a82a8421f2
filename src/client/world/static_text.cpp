/*
 * Gathers what one speaker says in one mode into a centred, wrapped text and lets its lines expire
 * in the order they came. addMessage queues a line with its expiry, compose rebuilds the cached
 * text from the queue, and one pending event at a time leads to update, which pops the front line
 * and schedules the next. Once the queue runs empty, the text asks the map to remove it. Drawing
 * only places and paints the cached text.
 */
#include "client/world/static_text.h"

#include <algorithm>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/world/draw_support.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/graphics/font_manager.h"

bool isTextTimeHalved()
{
    const uint16_t fps = g_app.getFps();
    // With the mode on and a limit of 60, 57 frames per second halve the times and 58 do not; a
    // rate above the limit does not either.
    return g_app.isOptimized() && static_cast<uint8_t>(g_app.getMaxFps()) >= fps && fps <= 57;
}

StaticText::StaticText()
{
    // The configured font once the fonts are loaded, the default before.
    const BitmapFontPtr& configured = g_gameConfig.getStaticTextFont();
    m_cachedText.setFont(configured ? configured : g_fonts.getDefaultFont());
    m_cachedText.setAlign(TextAlign::Center);
}

void StaticText::setFont(const std::string& fontName) { m_cachedText.setFont(g_fonts.getFont(fontName)); }

bool StaticText::addMessage(const std::string& name, Ksc::MessageMode mode, const std::string& text)
{
    if (m_messages.empty()) {
        m_name = name;
        m_mode = mode;
    } else if (m_name != name || m_mode != mode) {
        return false;
    }

    if (m_messages.size() >= MaxLines) {
        m_messages.pop_front();
        // The pending event was timed for the line just dropped. Left running, it would pop the
        // new front line too early; cleared, it makes the code below schedule afresh.
        if (m_updateEvent) {
            m_updateEvent->cancel();
            m_updateEvent = nullptr;
        }
    }

    // At 50 ms a character and a minimum of 3000, 20 characters give 1000, raised to 3000.
    // Doubling and halving come after the minimum, so a halved text may last only 1500.
    int64_t duration = std::max<int64_t>(static_cast<int64_t>(g_gameConfig.getStaticDurationPerCharacter()) * static_cast<int64_t>(text.size()),
                                          g_gameConfig.getMinStaticTextDuration());
    if (mode == Ksc::MessageYell || mode == 35 || mode == 43)
        duration *= 2;
    if (isTextTimeHalved())
        duration >>= 1;
    m_messages.emplace_back(text, g_clock.millis() + duration);

    compose();
    if (!m_updateEvent)
        scheduleUpdate();
    return true;
}

void StaticText::compose()
{
    std::string text;
    // Some server modes have no name in the enumeration: switch on the number.
    switch (static_cast<int>(m_mode)) {
        case Ksc::MessageSay:
            text = m_name + " says:\n";
            m_color = Color(0xEF, 0xEF, 0x00);
            break;
        case Ksc::MessageWhisper:
            text = m_name + " whispers:\n";
            m_color = Color(0xEF, 0xEF, 0x00);
            break;
        case Ksc::MessageYell:
            text = m_name + " yells:\n";
            m_color = Color(0xEF, 0xEF, 0x00);
            break;
        case 9:
        case 22:
        case 23:
        case 43:
        case 44:
            m_color = Color(0xFE, 0x65, 0x00);
            break;
        case 10:
        case 51:
            text = m_name + " says:\n";
            m_color = Color(0x5F, 0xF7, 0xF7);
            break;
        default:
            g_logger.warning("Unknown speak type: {}", static_cast<int>(m_mode));
            break;
    }

    for (size_t i = 0; i < m_messages.size(); ++i) {
        if (i > 0)
            text += "\n";
        text += m_messages[i].first;
    }
    m_cachedText.setText(text);
    m_cachedText.wrapText(WrapWidth);
}

void StaticText::scheduleUpdate()
{
    if (m_messages.empty())
        return;
    // A line that ran out behind a longer-lived one gets a delay of 0 and goes with the next
    // event.
    const int32_t delay = std::max<int32_t>(0, static_cast<int32_t>(m_messages.front().second) - static_cast<int32_t>(g_clock.millis()));
    const auto self = static_self_cast<StaticText>();
    m_updateEvent = g_dispatcher.scheduleEvent(
        [self] {
            // Cleared before update runs: addMessage takes a set field for a pending event and
            // would schedule nothing for a new line.
            self->m_updateEvent = nullptr;
            self->update();
        },
        delay);
}

void StaticText::update()
{
    if (!m_messages.empty())
        m_messages.pop_front();
    if (!m_messages.empty()) {
        compose();
        scheduleUpdate();
        return;
    }
    const auto self = static_self_cast<StaticText>();
    g_textDispatcher.addEvent([self] { g_map.removeStaticText(self); });
}

Rect StaticText::getTextRect(const Point& dest, const Rect& parentRect) const
{
    const float scale = g_app.getStaticTextScale();
    // No font measures nothing: nothing to place.
    const int w = std::max(0, getTextSize().width());
    const int h = std::max(0, getTextSize().height());
    // Centred on a point right of dest, the bottom edge a little below it. At scale 2, dest (100,
    // 200) and a 60 by 20 text give left 100 + 10 - 30 = 80 and top 200 + 2 - 20 = 182.
    Rect rect(dest.x + static_cast<int>(20.0f / scale) - w / 2, dest.y + static_cast<int>(5.0f / scale) - h, w, h);
    if (scale == 1.0f && (w != 0 || h != 0) && !(parentRect.width() == 0 && parentRect.height() == 0)) {
        // Right and bottom are fitted before left and top, so a text larger than the parent keeps
        // its beginning in view.
        if (rect.right() > parentRect.right())
            rect.moveRight(parentRect.right());
        if (rect.bottom() > parentRect.bottom())
            rect.moveBottom(parentRect.bottom());
        if (rect.left() < parentRect.left())
            rect.moveLeft(parentRect.left());
        if (rect.top() < parentRect.top())
            rect.moveTop(parentRect.top());
    }
    return rect;
}

void StaticText::drawText(const Point& dest, const Rect& parentRect)
{
    m_lastDrawRect = getTextRect(dest, parentRect);
    drawsupport::drawText(m_cachedText, m_lastDrawRect, m_color);
}
