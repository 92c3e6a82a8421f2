// The size pass of HTML widgets and the content measure. It never places
// anything; the flow placement does that from the sizes set here.

#include <algorithm>
#include <cstdlib>

#include "framework/html/html_layout.h"
#include "framework/html/html_node.h"
#include "framework/ui/ui_widget.h"

using namespace htmllayout;

namespace {

bool isBlockWide(DisplayType display)
{
    switch (display) {
    case DisplayBlock:
    case DisplayFlex:
    case DisplayGrid:
    case DisplayTable:
    case DisplayTableRowGroup:
    case DisplayTableHeaderGroup:
    case DisplayTableFooterGroup:
    case DisplayTableRow:
    case DisplayTableCaption:
    case DisplayListItem: return true;
    default: return false;
    }
}

bool isContentRelativeUnit(CssUnit unit) { return unit == CssUnit::Auto || unit == CssUnit::FitContent || unit == CssUnit::Percent; }
bool isColumn(uint8_t direction) { return direction == 2 || direction == 3; }

} // namespace

void UIWidget::updateHtmlSize()
{
    reportHtmlPass(*this, PropHtmlSizePending);
    if (!isHtmlLayoutEnabled() || !m_parent)
        return;
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    const UIWidgetPtr parent = m_parent;

    // Text: as wide as the parent, or as the text when the parent follows
    // its content; the height follows the wrapped text.
    if (m_htmlNode && (m_htmlNode->type == HtmlNodeType::Text || m_htmlNode->getStyle("inherit-text") == "true")) {
        setProp(PropTextVerticalAutoResize, true);
        int target = 0;
        if (parent->m_cssWidth.unit == CssUnit::FitContent) {
            setProp(PropTextHorizontalAutoResize, true);
            target = m_naturalTextSize.width();
        } else {
            setProp(PropTextHorizontalAutoResize, false);
            target = parent->getWidth();
        }
        if (target != getWidth())
            resize(target, getHeight());
        updateText();
        return;
    }

    const bool absolute = m_position == PositionAbsolute;
    const bool flexItem = isFlexDisplay(parent->m_display) && !absolute;
    const bool running = parent->m_flexLayoutActive != 0;
    const bool column = flexItem && running && isColumn(parent->m_flexDirection);
    const bool hasText = !m_text.empty();

    bool resolveWidth = false;
    if (flexItem && running && isSizeAuto(m_cssWidth.unit))
        resolveWidth = m_cssWidth.pending || m_cssWidth.computed < 0 || getWidth() <= 0;
    else
        resolveWidth = m_cssWidth.pending && (m_cssWidth.unit == CssUnit::Auto || m_cssWidth.unit == CssUnit::Percent) && isStale(m_cssWidth);
    bool resolveHeight = false;
    if (column && isSizeAuto(m_cssHeight.unit))
        resolveHeight = m_cssHeight.pending || m_cssHeight.computed < 0 || getHeight() <= 0;
    else
        resolveHeight = m_cssHeight.pending && m_cssHeight.unit == CssUnit::Percent && isStale(m_cssHeight);

    if (resolveWidth || resolveHeight) {
        const UIWidgetPtr block = getContainingBlock();
        int32_t availableWidth = -1;
        int32_t availableHeight = -1;
        if (block) {
            if (resolveWidth && isFlexDisplay(block->m_display) && isSizeAuto(m_cssWidth.unit)) {
                // Sized by content. The measure itself must not resize the
                // width: a change of one pixel or less is ignored.
                const CssUnit unit = m_cssWidth.unit;
                m_cssWidth.unit = CssUnit::FitContent;
                m_cssWidth.pending = false;
                m_cssWidth.stamp = 0;
                int32_t contentWidth = 0;
                int32_t contentHeight = 0;
                measureHtmlContent(contentWidth, contentHeight);
                int32_t width = contentWidth + m_paddingLeft + m_paddingRight;
                if (width <= 0)
                    width = hasText ? std::max(0, m_naturalTextSize.width() + m_paddingLeft + m_paddingRight) : 0;
                if (std::abs(width - getWidth()) > 1)
                    resize(width, getHeight());
                m_cssWidth.unit = unit;
                stampLength(m_cssWidth, getWidth());
            } else if (resolveWidth) {
                availableWidth = block->getWidth();
                if (!absolute)
                    availableWidth -= block->m_paddingLeft + block->m_paddingRight;
                if (availableWidth < 0)
                    availableWidth = -1;
            }

            if (resolveHeight && isFlexDisplay(block->m_display) && isColumn(block->m_flexDirection) && isSizeAuto(m_cssHeight.unit)) {
                const CssUnit unit = m_cssHeight.unit;
                m_cssHeight.unit = CssUnit::FitContent;
                m_cssHeight.pending = false;
                m_cssHeight.stamp = 0;
                int32_t height = 0;
                const int32_t paddings = m_paddingTop + m_paddingBottom;
                if (isFlexDisplay(m_display) && (m_flexWrap == 0 || isColumn(m_flexDirection) || getWidth() <= 0)) {
                    int32_t count = 0;
                    for (const UIWidgetPtr& child : m_children) {
                        if (child->m_display == DisplayNone || child->m_position == PositionAbsolute)
                            continue;
                        const int32_t childHeight = std::max(child->getHeight(), 0);
                        if (isColumn(m_flexDirection))
                            height += childHeight + child->m_marginTop + child->m_marginBottom;
                        else
                            height = std::max(height, childHeight);
                        ++count;
                    }
                    if (isColumn(m_flexDirection) && count > 1)
                        height += std::max(m_rowGap, 0) * (count - 1);
                    height += paddings;
                    if (height <= 0)
                        height = getHeight() >= 1 ? getHeight() : hasText ? std::max(0, m_naturalTextSize.height() + paddings) : 0;
                } else if (isFlexDisplay(m_display)) {
                    layoutFlex();
                    height = getHeight();
                } else {
                    int32_t contentWidth = 0;
                    int32_t contentHeight = 0;
                    measureHtmlContent(contentWidth, contentHeight);
                    height = contentHeight + paddings;
                    if (height <= 0)
                        height = hasText ? std::max(0, m_naturalTextSize.height() + paddings) : 0;
                }
                if (std::abs(height - getHeight()) > 1)
                    resize(getWidth(), height);
                m_cssHeight.unit = unit;
                stampLength(m_cssHeight, getHeight());
            } else if (resolveHeight) {
                availableHeight = block->getHeight();
                if (!absolute)
                    availableHeight -= block->m_paddingTop + block->m_paddingBottom;
                if (availableHeight < 0)
                    availableHeight = -1;
            }
        }
        if (absolute || availableWidth >= 0 || availableHeight >= 0)
            applyRelativeSizes(availableWidth, availableHeight);
    }

    if (absolute) {
        if (!getContainingBlock())
            return;
        applyAbsoluteOffsets();
        if (isDestroyed())
            return;
    }

    if (m_children.empty() && !hasText) {
        m_cssWidth.pending = false;
        m_cssHeight.pending = false;
        return;
    }
    const bool fitWidth = m_cssWidth.pending && m_cssWidth.unit == CssUnit::FitContent && isStale(m_cssWidth);
    const bool fitHeight = m_cssHeight.pending && m_cssHeight.unit == CssUnit::FitContent && isStale(m_cssHeight);
    if ((fitWidth || fitHeight) && !isFlexDisplay(m_display)) {
        int32_t contentWidth = 0;
        int32_t contentHeight = 0;
        measureHtmlContent(contentWidth, contentHeight);
    }
    if (isFlexDisplay(m_display)) {
        layoutFlex();
        m_cssWidth.pending = false;
        m_cssHeight.pending = false;
        return;
    }
    if (m_display == DisplayTable) {
        layoutTableGrid(self);
        if (getWidth() - m_paddingLeft - m_paddingRight > 0)
            computeAndApplyTableColumns(self);
    } else if (m_display >= DisplayTableRowGroup && m_display <= DisplayTableCaption) {
        for (UIWidgetPtr ancestor = m_parent; ancestor; ancestor = ancestor->m_parent) {
            if (ancestor->m_display == DisplayTable) {
                layoutTableGrid(ancestor);
                break;
            }
        }
    }
    if (m_htmlNode && hasText)
        updateText();
}

void UIWidget::applyAbsoluteOffsets()
{
    const UIWidgetPtr block = getContainingBlock();
    if (!block)
        return;
    if (!block->m_flexLayoutActive)
        block->updateHtmlSize();

    const int32_t cbW = std::max(block->getWidth(), 0);
    const int32_t cbH = std::max(block->getHeight(), 0);
    const int32_t padT = block->m_paddingTop;
    const int32_t padR = block->m_paddingRight;
    const int32_t padB = block->m_paddingBottom;
    const int32_t padL = block->m_paddingLeft;
    const bool givenL = isGiven(m_cssLeft);
    const bool givenR = isGiven(m_cssRight);
    const bool givenT = isGiven(m_cssTop);
    const bool givenB = isGiven(m_cssBottom);
    const int32_t refH = givenL || givenR ? cbW : std::max(0, cbW + padL + padR);
    const int32_t refV = givenT || givenB ? cbH : std::max(0, cbH + padT + padB);
    const auto offsetOf = [](const CssLength& offset, int32_t reference, int32_t padding) -> int32_t {
        if (!isGiven(offset))
            return padding;
        if (offset.unit == CssUnit::Px)
            return offset.value;
        if (offset.unit == CssUnit::Percent)
            return roundHalfAway(offset.value / 100.0 * reference);
        return 0;
    };
    int32_t left = offsetOf(m_cssLeft, refH, padL);
    int32_t right = offsetOf(m_cssRight, refH, padR);
    int32_t top = offsetOf(m_cssTop, refV, padT);
    int32_t bottom = offsetOf(m_cssBottom, refV, padB);

    // The margins the style gave; after the first pass the margins carry
    // the offsets, so later passes keep using the style's.
    if (!m_offsetsInMargins)
        m_styleMargins = {m_marginTop, m_marginRight, m_marginBottom, m_marginLeft};
    const int32_t mT = m_styleMargins[0];
    const int32_t mR = m_styleMargins[1];
    const int32_t mB = m_styleMargins[2];
    const int32_t mL = m_styleMargins[3];

    bool measured = false;
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    const auto measure = [&] {
        if (measured)
            return;
        measured = true;
        // Only the content is wanted: the measure must not size this widget.
        const bool widthPending = m_cssWidth.pending;
        const bool heightPending = m_cssHeight.pending;
        m_cssWidth.pending = m_cssHeight.pending = false;
        measureHtmlContent(contentWidth, contentHeight);
        m_cssWidth.pending = widthPending;
        m_cssHeight.pending = heightPending;
    };

    // One axis: the size and the offset that is not given.
    const auto axis = [&](bool horizontal) {
        CssLength& length = horizontal ? m_cssWidth : m_cssHeight;
        const bool givenA = horizontal ? givenL : givenT;
        const bool givenB2 = horizontal ? givenR : givenB;
        int32_t& a = horizontal ? left : top;
        int32_t& b = horizontal ? right : bottom;
        const int32_t reference = horizontal ? refH : refV;
        const int32_t margins = horizontal ? mL + mR : mT + mB;
        const auto current = [&] { return horizontal ? getWidth() : getHeight(); };
        const auto setSize = [&](int32_t size) {
            if (horizontal)
                resize(size, getHeight());
            else
                resize(getWidth(), size);
        };
        int32_t size = current();
        if (size < 0 && length.computed >= 0)
            size = length.computed;
        const bool autoSize = isSizeAuto(length.unit);
        if (givenA && givenB2) {
            if (autoSize) {
                const int32_t newSize = std::max(0, reference - a - b - margins);
                setSize(newSize);
                stampLength(length, newSize);
            } else {
                b = reference - a - std::max(0, size) - margins;
            }
        } else if ((!givenA && !givenB2) || autoSize) {
            if (autoSize) {
                measure();
                const int32_t newSize = std::max(0, horizontal ? contentWidth : contentHeight);
                setSize(newSize);
                stampLength(length, newSize);
            }
            const int32_t own = std::max(0, current());
            if (!givenA && !givenB2) {
                a = horizontal ? padL : padT;
                b = reference - a - own - margins;
            } else if (givenA) {
                b = reference - a - own - margins;
            } else {
                a = reference - b - own - margins;
            }
        } else if (givenA) {
            b = reference - a - std::max(0, size) - margins;
        } else {
            a = reference - b - std::max(0, size) - margins;
        }

        const int32_t minimum = horizontal ? getMinWidth() : getMinHeight();
        const int32_t maximum = horizontal ? getMaxWidth() : getMaxHeight();
        const bool hasMin = minimum > 0;
        const bool hasMax = maximum > 0;
        const int32_t now = current();
        int32_t clamped = now;
        if (now < 1 && hasMin)
            clamped = hasMax && maximum < minimum ? maximum : minimum;
        else {
            if (hasMin)
                clamped = std::max(clamped, minimum);
            if (hasMax)
                clamped = std::min(clamped, maximum);
        }
        if (clamped != now) {
            setSize(clamped);
            stampLength(length, current());
            if (!givenA)
                a = reference - b - current() - margins;
            else
                b = reference - a - current() - margins;
        }
    };
    axis(true);
    if (isDestroyed())
        return;
    axis(false);
    if (isDestroyed())
        return;

    setMarginLeft(0);
    setMarginRight(0);
    setMarginTop(0);
    setMarginBottom(0);
    if (givenL && givenR) {
        setMarginLeft(std::max(0, left));
        setMarginRight(std::max(0, right));
    } else if (givenL) {
        setMarginLeft(std::max(0, left));
    } else if (givenR) {
        setMarginRight(std::max(0, right));
    }
    if (givenT && givenB) {
        setMarginTop(std::max(0, top));
        setMarginBottom(std::max(0, bottom));
    } else if (givenT) {
        setMarginTop(std::max(0, top));
    } else if (givenB) {
        setMarginBottom(std::max(0, bottom));
    }
    m_offsetsInMargins = true;
}

void UIWidget::measureHtmlContent(int32_t& maxWidth, int32_t& totalHeight)
{
    const bool flex = isFlexDisplay(m_display);
    const bool columnFlex = flex && isColumn(m_flexDirection);
    const int32_t gap = !flex ? 0 : columnFlex ? std::max(m_rowGap, 0) : std::max(m_columnGap, 0);
    int32_t contentWidth = 0;
    int32_t total = 0;
    int32_t lineWidth = 0;
    int32_t lineHeight = 0;
    const auto closeLine = [&] {
        if (lineWidth > 0 || lineHeight > 0) {
            total += lineHeight;
            contentWidth = std::max(contentWidth, lineWidth);
        }
        lineWidth = 0;
        lineHeight = 0;
    };

    bool first = true;
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (child->m_cssFloat != 0 || child->m_position == PositionAbsolute)
            continue;
        if (child->m_htmlNode && child->m_htmlNode->type == HtmlNodeType::Text)
            child->updateHtmlSize();

        const CssLength& cw = child->m_cssWidth;
        const CssLength& ch = child->m_cssHeight;
        const bool widthUnknown = child->getWidth() <= 0 && cw.computed < 0;
        const bool heightUnknown = child->getHeight() <= 0 && ch.computed < 0;
        int32_t width = child->getWidth() <= 0 && cw.computed >= 0 ? cw.computed : child->getWidth();
        int32_t height = child->getHeight() <= 0 && ch.computed >= 0 ? ch.computed : child->getHeight();
        const bool widthPending = cw.pending && ((cw.unit == CssUnit::Auto && isStale(cw)) ||
                                                 ((cw.unit == CssUnit::FitContent || cw.unit == CssUnit::Percent) && (isStale(cw) || widthUnknown)));
        const bool heightPending = ch.pending && isContentRelativeUnit(ch.unit) && isStale(ch);
        const bool fromContent = (child->m_display >= DisplayInline && child->m_display <= DisplayTableCaption) || widthUnknown || heightUnknown ||
                                 widthPending || heightPending;
        if (fromContent) {
            if (child->m_children.empty() && child->m_text.empty()) {
                if (widthUnknown)
                    width = cw.computed >= 0 ? cw.computed : 0;
                if (height <= 0)
                    height = ch.computed >= 0 ? ch.computed : 0;
            } else {
                int32_t contentW = 0;
                int32_t contentH = 0;
                if (child->m_children.empty()) {
                    contentW = child->m_naturalTextSize.width();
                    contentH = child->m_naturalTextSize.height();
                } else {
                    const CssLength saved = child->m_cssWidth;
                    child->m_cssWidth.unit = CssUnit::FitContent;
                    int32_t innerW = 0;
                    int32_t innerH = 0;
                    child->measureHtmlContent(innerW, innerH);
                    child->m_cssWidth = saved;
                    if (isFlexDisplay(child->m_display) && !child->m_flexLayoutActive)
                        child->layoutFlex();
                    contentH = std::max(innerH, child->getHeight());
                    contentW = std::max(innerW, child->getWidth());
                }
                if (child->getWidth() <= 0)
                    width = child->m_cssWidth.computed >= 0 ? child->m_cssWidth.computed : contentW;
                else
                    width = contentW > 0 && contentW > child->getWidth() ? contentW : child->getWidth();
                if (child->getHeight() <= 0)
                    height = child->m_cssHeight.computed >= 0 ? child->m_cssHeight.computed : contentH;
                else
                    height = contentH > 0 && contentH > child->getHeight() ? contentH : child->getHeight();
            }
        }
        const int32_t outerW = std::max(0, width + child->m_marginLeft + child->m_marginRight);
        const int32_t outerH = std::max(0, height + child->m_marginTop + child->m_marginBottom);

        if (!flex) {
            if (isBlockWide(child->m_display)) {
                closeLine();
                total += outerH;
                contentWidth = std::max(contentWidth, outerW);
            } else {
                lineHeight = std::max(lineHeight, outerH);
                lineWidth += outerW;
            }
        } else if (columnFlex) {
            if (!first)
                total += gap;
            total += outerH;
            contentWidth = std::max(contentWidth, outerW);
        } else {
            if (!first)
                lineWidth += gap;
            lineHeight = std::max(lineHeight, outerH);
            lineWidth += outerW;
        }
        first = false;
    }
    closeLine();

    maxWidth = std::max(maxWidth, contentWidth);
    totalHeight += total;

    if (m_cssWidth.pending && isContentRelativeUnit(m_cssWidth.unit) && isStale(m_cssWidth)) {
        const int32_t width = std::max(0, contentWidth + m_paddingLeft + m_paddingRight);
        resize(width, getHeight());
        stampLength(m_cssWidth, width);
    }
    if (m_cssHeight.pending && isContentRelativeUnit(m_cssHeight.unit) && isStale(m_cssHeight)) {
        const int32_t height = std::max(0, total + m_paddingTop + m_paddingBottom);
        resize(getWidth(), height);
        stampLength(m_cssHeight, height);
    }
}
