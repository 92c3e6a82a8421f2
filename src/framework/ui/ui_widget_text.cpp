#include <string_view>

#include "framework/ui/ui_text_metrics.h"
#include "framework/ui/ui_widget.h"

// The widget text and its text events. Wrapping, measuring and auto-resize
// come with the text layout work, which completes this file.

namespace {

constexpr std::string_view TextEventOpen = "[text-event]";
constexpr std::string_view TextEventClose = "[/text-event]";
constexpr uint8_t TextListeners = EVENT_TEXT_CLICK | EVENT_TEXT_HOVER;

} // namespace

void UIWidget::setText(std::string_view text, bool dontFireLuaCall)
{
    if (text == m_text)
        return;
    const std::string oldText = std::move(m_text);
    m_text = text;
    updateText();
    if (!dontFireLuaCall)
        onTextChange(m_text, oldText);
    requestRepaint();
}

void UIWidget::updateText()
{
    if (!hasEventListener(TextListeners)) {
        m_drawText = m_text;
        return;
    }
    scanTextEvents();
    // Regions of the old text would answer for the new one.
    refreshTextEventGlyphs();
}

void UIWidget::scanTextEvents()
{
    m_textSegments.clear();
    m_drawText.clear();
    m_drawText.reserve(m_text.size());
    std::string_view rest = m_text;
    while (!rest.empty()) {
        const size_t open = rest.find(TextEventOpen);
        if (open == std::string_view::npos)
            break;
        const size_t close = rest.find(TextEventClose, open + TextEventOpen.size());
        if (close == std::string_view::npos)
            break;
        m_drawText.append(rest.substr(0, open));
        std::string_view span = rest.substr(open + TextEventOpen.size(), close - open - TextEventOpen.size());
        TextSegment segment;
        if (!span.empty() && span.front() == '\x01') {
            segment.noUnderline = true;
            span.remove_prefix(1);
        }
        segment.text = span;
        segment.first = static_cast<int32_t>(m_drawText.size());
        segment.last = segment.first + static_cast<int32_t>(span.size()) - 1;
        m_drawText.append(span);
        if (!span.empty())
            m_textSegments.push_back(std::move(segment));
        rest.remove_prefix(close + TextEventClose.size());
    }
    m_drawText.append(rest);
}

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    if (align == m_textAlign)
        return;
    m_textAlign = align;
    updateText();
}

void UIWidget::parseTextStyle(const KSMLNodePtr&) {}

void UIWidget::setEventListener(uint8_t event)
{
    if (hasEventListener(event))
        return;
    const bool hadTextListener = hasEventListener(TextListeners);
    m_events |= event;
    if ((event == EVENT_TEXT_CLICK || event == EVENT_TEXT_HOVER)) {
        // Markers in a text set before the first listener are found now.
        if (!hadTextListener)
            scanTextEvents();
        if (m_textRegions.empty() && m_rect.isValid())
            updateTextGlyphPositions();
    }
}

void UIWidget::removeEventListener(uint8_t event)
{
    if (!hasEventListener(event))
        return;
    m_events &= static_cast<uint8_t>(~event);
    // The regions serve both listeners: they go only with the last one.
    if ((event == EVENT_TEXT_CLICK || event == EVENT_TEXT_HOVER) && !hasEventListener(TextListeners)) {
        std::vector<TextRegion>().swap(m_textRegions);
        std::vector<Rect>().swap(m_textCoordsBuffer);
    }
}

std::string UIWidget::getTextByPos(const Point& pos) const
{
    for (const TextRegion& region : m_textRegions) {
        if (region.rect.contains(pos))
            return region.text;
    }
    return {};
}

void UIWidget::refreshTextEventGlyphs()
{
    if (m_rect.isValid())
        updateTextGlyphPositions();
}

void UIWidget::updateTextGlyphPositions()
{
    std::vector<Point> positions;
    Size textSize;
    if (m_textMetrics)
        m_textMetrics->calculateGlyphsPositions(m_drawText, m_textAlign, positions, textSize);
    positions.resize(m_drawText.size());
    m_glyphRects.assign(m_drawText.size(), Rect());

    const bool verticalAutoResize = hasProp(PropTextVerticalAutoResize);
    const bool horizontalAutoResize = hasProp(PropTextHorizontalAutoResize);
    if (!m_rect.isValid() || verticalAutoResize || horizontalAutoResize) {
        const Size box(textSize.width() + m_paddingLeft + m_paddingRight, textSize.height() + m_paddingTop + m_paddingBottom);
        Size size = m_rect.size();
        if (m_rect.width() <= 0 || (horizontalAutoResize && !hasProp(PropTextWrap)))
            size.setWidth(box.width());
        if (m_rect.height() <= 0 || verticalAutoResize)
            size.setHeight(box.height());
        setRect(Rect(m_rect.topLeft(), size));
    }

    const Rect paddingRect = getPaddingRect();
    const int freeWidth = paddingRect.width() - textSize.width();
    const int freeHeight = paddingRect.height() - textSize.height();
    for (size_t i = 0; m_textMetrics && i < m_drawText.size(); ++i) {
        const auto byte = static_cast<uint8_t>(m_drawText[i]);
        if (byte < 32)
            continue;
        Rect glyph(positions[i], m_textMetrics->getGlyphSize(byte));
        if (m_textAlign & Fw::AlignBottom)
            glyph.translate(0, freeHeight);
        else if (m_textAlign & Fw::AlignVerticalCenter)
            glyph.translate(0, freeHeight / 2);
        if (m_textAlign & Fw::AlignRight)
            glyph.translate(freeWidth, 0);
        else if (m_textAlign & Fw::AlignHorizontalCenter)
            glyph.translate(freeWidth / 2, 0);
        glyph.translate(paddingRect.topLeft());
        if (glyph.top() > paddingRect.bottom() || glyph.bottom() < paddingRect.top() || glyph.left() > paddingRect.right() || glyph.right() < paddingRect.left())
            continue;
        if (glyph.right() > paddingRect.right())
            glyph.setRight(paddingRect.right());
        if (glyph.bottom() > paddingRect.bottom())
            glyph.setBottom(paddingRect.bottom());
        m_glyphRects[i] = glyph;
    }
    buildTextGlyphs();
}

void UIWidget::buildTextGlyphs()
{
    m_textRegions.clear();
    m_textCoordsBuffer.clear();
    const auto glyphCount = static_cast<int32_t>(m_glyphRects.size());
    for (const TextSegment& segment : m_textSegments) {
        Rect line;
        const auto finishLine = [&] {
            if (line.isValid()) {
                m_textRegions.push_back({line, segment.text});
                if (!segment.noUnderline)
                    m_textCoordsBuffer.push_back(line);
            }
            line = Rect();
        };
        for (int32_t i = std::max(segment.first, 0); i <= segment.last && i < glyphCount; ++i) {
            if (m_drawText[static_cast<size_t>(i)] == '\n') {
                finishLine();
                continue;
            }
            const Rect& glyph = m_glyphRects[static_cast<size_t>(i)];
            if (!glyph.isValid())
                continue;
            if (!line.isValid())
                line = glyph;
            else
                line.setWidth(line.width() + glyph.width());
        }
        finishLine();
    }
}
