/*
 * Draws one item scaled into a widget and writes its count, duration and charges over it. The
 * setters settle which item is held, whether the widget owns it and which id it should show; the
 * drawing then asks itemToDraw for an object matching that id and the widget's colour. An owned
 * item is adjusted in place, while a cached copy stands in for a shared one that differs. Changes
 * of the item or its count are reported through onItemChange.
 */
#include "client/widgets/ui_item.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/game/game_config.h"
#include "client/widgets/thing_widget_draw.h"
#include "framework/graphics/bitmap_font.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_callouts.h"

namespace {

// Just below 1/255, about 0.0039, so a background is skipped only when its alpha is practically
// zero.
constexpr float MinItemAlpha = 0.003f;
const Color CountColor(191, 191, 191, 255);

} // namespace

UIItem::UIItem() { setProp(PropDraggable, true); }

UIItem::~UIItem() = default;

// Zero drops the item; another id reuses or creates an owned one. The display count is reset too,
// so an override set for the previous item does not carry over.
void UIItem::setItemId(int id)
{
    m_itemId = id;
    m_displayCount = 0;
    if (id != 0) {
        // A shared item is the game world's: the widget takes one of its own
        // instead of re-identifying it.
        if (m_item && m_ownsItem)
            m_item->setId(static_cast<uint32_t>(id));
        else
            m_item = Item::create(static_cast<uint16_t>(id));
        m_ownsItem = true;
    } else {
        m_item.reset();
        m_ownsItem = false;
    }
    m_drawCopy.reset();
    // The shader name outlives the item, so it has to be applied again to one just created.
    if (m_item)
        m_item->setShader(m_shaderName);
    callLuaField("onItemChange");
}

// The id is noted now, and it stays the drawn one even if the shared item later takes another.
void UIItem::setItem(const ItemPtr& item)
{
    m_item = item;
    m_ownsItem = false;
    m_drawCopy.reset();
    m_displayCount = 0;
    m_itemId = item ? static_cast<int>(item->getId()) : 0;
    callLuaField("onItemChange");
}

// Without an item the count is not kept for later, yet onItemChange still runs.
void UIItem::setItemCount(int count)
{
    if (m_item)
        m_item->setCountOrSubType(static_cast<uint16_t>(count));
    callLuaField("onItemChange");
}

void UIItem::setShowDuration(bool value)
{
    m_showDuration = value;
    requestRepaint();
}

void UIItem::setShowCharges(bool value)
{
    m_showCharges = value;
    requestRepaint();
}

void UIItem::setFlipDirection(uint8_t direction)
{
    m_flipDirection = direction;
    requestRepaint();
}

void UIItem::setShader(std::string_view name)
{
    m_shaderName = std::string(name);
    if (m_item)
        m_item->setShader(m_shaderName);
}

bool UIItem::hasShader() const { return m_item && m_item->getShader() != nullptr; }

// The caller must have checked that m_item is set, as it is dereferenced at once.
Item& UIItem::itemToDraw()
{
    Item& item = *m_item;
    const bool otherId = static_cast<int>(item.getId()) != m_itemId;
    const bool otherColor = item.getColor() != getColor();
    if (!otherId && !otherColor)
        return item;
    if (m_ownsItem) {
        if (otherId)
            item.setId(static_cast<uint32_t>(m_itemId));
        if (otherColor)
            item.setColor(getColor());
        return item;
    }
    // A fresh copy whenever the shared item itself changed.
    if (!m_drawCopy || m_drawCopySource.lock() != m_item || m_drawCopySourceId != item.getId() || m_drawCopySourceCount != item.getCountOrSubType()) {
        m_drawCopy = item.clone();
        // Weak, so that the cache alone never keeps the source item alive.
        m_drawCopySource = m_item;
        // The source's id, not the copy's: the copy may be re-identified below, and comparing with
        // that id would clone again on each draw.
        m_drawCopySourceId = item.getId();
        m_drawCopySourceCount = item.getCountOrSubType();
    }
    if (static_cast<int>(m_drawCopy->getId()) != m_itemId)
        m_drawCopy->setId(static_cast<uint32_t>(m_itemId));
    m_drawCopy->setColor(getColor());
    return *m_drawCopy;
}

// The item and its texts go over the background and image but under the border, icon and widget
// text. Hiding the item leaves those other layers drawn.
void UIItem::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    const Rect& rect = getRect();
    if (getBackgroundColor().aF() > MinItemAlpha)
        drawBackground(rect);
    drawImage(rect);

    if (m_itemVisible && m_item) {
        Item& item = itemToDraw();
        const int exact = item.getExactSize(0, item.getPatternX(), item.getPatternY(), item.getPatternZ(), item.calculateAnimationPhase());
        thingwidget::drawScaled(item, exact, getPaddingRect(), m_flipDirection);
        drawTexts();
    }

    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

std::string UIItem::countText() const
{
    if (!m_item || !m_showCount)
        return {};
    // A positive display count wins over the stack's own, and an item that does not stack counts
    // as 0. So a display count of 1 shows "1", while a real stack of 1 shows nothing.
    const int count = m_displayCount > 0 ? m_displayCount : m_item->isStackable() ? m_item->getCountOrSubType() : 0;
    if (m_displayCount <= 0 && count <= 1)
        return {};
    return formatCount(count);
}

std::string UIItem::durationText() const
{
    if (!m_item || !m_showDuration)
        return {};
    const uint32_t seconds = m_item->getDurationTime();
    return seconds != 0 ? formatDuration(seconds) : std::string();
}

std::string UIItem::chargesText() const
{
    if (!m_item || !m_showCharges || m_item->getCharges() == 0)
        return {};
    return fmt::format("{}", m_item->getCharges());
}

void UIItem::drawTexts()
{
    const BitmapFontPtr& countFont = g_gameConfig.getItemCountFont();
    // The configured count font comes first, then the widget's own; with neither, no text is
    // drawn.
    const BitmapFontPtr& font = countFont ? countFont : getFontObject();
    if (!font)
        return;
    const Rect& rect = getRect();
    if (const std::string text = countText(); !text.empty())
        font->drawText(text, rect, CountColor, TextAlign::Bottom | TextAlign::Right);
    if (const std::string text = durationText(); !text.empty())
        font->drawText(text, rect, Color::white, TextAlign::Bottom | TextAlign::Left);
    if (const std::string text = chargesText(); !text.empty())
        font->drawText(text, rect.translated(2, 2), Color::white, TextAlign::TopLeft);
}

std::string UIItem::formatCount(int count)
{
    if (count < 1000)
        return fmt::format("{}", count);
    // The remainder is padded to three digits: 1005 gives "1,005", where an unpadded one would
    // give "1,5".
    if (count <= 9999)
        return fmt::format("{},{:03d}", count / 1000, count % 1000);
    // Cut, not rounded: 12999 gives "12K".
    return fmt::format("{}K", count / 1000);
}

std::string UIItem::formatDuration(uint32_t seconds)
{
    if (seconds < 60)
        return fmt::format("{}s", seconds);
    if (seconds < 3600)
        return fmt::format("{}m{:02}", seconds / 60, seconds % 60);
    // 3725 seconds give 1 hour and a rest of 125, which holds 2 minutes, so "1h02m"; the last 5
    // seconds are dropped.
    return fmt::format("{}h{:02}m", seconds / 3600, (seconds % 3600) / 60);
}

void UIItem::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    // Tags are applied in the order they stand, and item-count needs an item to write to, so
    // item-id has to come before it when the widget is still empty.
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        if (tag == "item-id")
            setItemId(node->value<int>());
        else if (tag == "item-count")
            setItemCount(node->value<int>());
        else if (tag == "item-visible")
            m_itemVisible = node->value<bool>();
        else if (tag == "virtual")
            m_virtual = node->value<bool>();
        else if (tag == "show-id")
            m_showId = node->value<bool>();
        else if (tag == "always-show-count")
            m_showCount = node->value<bool>();
        else if (tag == "flip-direction")
            setFlipDirection(static_cast<uint8_t>(node->value<int>()));
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
