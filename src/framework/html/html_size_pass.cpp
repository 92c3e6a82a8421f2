// The size pass of HTML widgets and the content measure. It never places
// anything; the flow placement does that from the sizes set here.

#include <algorithm>
#include <array>
#include <cstdlib>

#include "framework/html/html_layout.h"
#include "framework/html/html_node.h"
#include "framework/stdext/saturate.h"
#include "framework/ui/ui_widget.h"

using namespace htmllayout;

namespace {

// Displays that take a line of their own when the content of a non-flex widget is measured. A
// display not listed here shares the running line with its neighbours.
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

// Lengths that depend on the content or on the containing block. A pixel length is not among them,
// so the measure leaves it alone even while it is pending.
bool isContentRelativeUnit(CssUnit unit) { return unit == CssUnit::Auto || unit == CssUnit::FitContent || unit == CssUnit::Percent; }
bool isColumn(FlexDirection direction) { return !isRowDirection(direction); }

} // namespace

// One size pass of an HTML widget: a text takes its parent's width or its
// own; otherwise relative and content sizes are resolved against the
// containing block, an absolute box gets its offsets, and the content is
// laid out (flex, table) or measured. Absolute offsets end as margins.
class HtmlSizePass
{
public:
    explicit HtmlSizePass(UIWidget& widget) : m_widget(widget) {}

    void run(const UIWidgetPtr& self, const UIWidgetPtr& parent);
    void applyAbsoluteOffsets();
    static Size measuredSizeOf(UIWidget& child);

private:
    // One axis of an absolute box: its length, its two offsets and what
    // they are taken against.
    struct Axis
    {
        bool horizontal;
        // A reference to the widget's own length, so stamping it here marks the widget itself.
        CssLength& length;
        bool givenStart;
        bool givenEnd;
        // The two offsets refer to the fields of the pass. What sizeAxis and clampAxis work out is
        // therefore what writeOffsetMargins reads later.
        int32_t& start;
        int32_t& end;
        // Copied when the axis is built, so takeOffsets has to run before that.
        int32_t reference;
        int32_t margins;
        int32_t padStart;
    };

    bool sizeAsText(const UIWidgetPtr& parent);
    void resolveRelativeSizes(const UIWidgetPtr& parent);
    void fitWidthToContent();
    void fitHeightInColumn();
    int32_t flexContentHeight(int32_t paddings) const;
    void layoutContent(const UIWidgetPtr& self);

    void takeOffsets(const UIWidget& block);
    void measureContentOnce();
    int32_t sizeOf(const Axis& axis) const;
    void setSize(const Axis& axis, int32_t size);
    void sizeAxis(Axis& axis);
    void clampAxis(Axis& axis);
    void writeOffsetMargins();

    UIWidget& m_widget;
    // This flag and the next are set in run, after the text case. A pass made just for the
    // absolute offsets leaves both false and does not read them.
    bool m_absolute = false;
    bool m_hasText = false;

    bool m_givenLeft = false;
    bool m_givenRight = false;
    bool m_givenTop = false;
    bool m_givenBottom = false;
    // Holds the styled offset at first. sizeAxis and clampAxis then overwrite the side that has to
    // follow from the size.
    int32_t m_left = 0;
    int32_t m_right = 0;
    int32_t m_top = 0;
    int32_t m_bottom = 0;
    int32_t m_referenceWidth = 0;
    int32_t m_referenceHeight = 0;
    int32_t m_blockPadLeft = 0;
    int32_t m_blockPadTop = 0;
    // Both axes share one measure of the content; see measureContentOnce.
    bool m_measured = false;
    int32_t m_contentWidth = 0;
    int32_t m_contentHeight = 0;
};

// Order matters: relative sizes come before the absolute offsets, because those read the widget's
// size, and the content is laid out last, inside the final box.
void HtmlSizePass::run(const UIWidgetPtr& self, const UIWidgetPtr& parent)
{
    if (sizeAsText(parent))
        return;
    UIWidget& widget = m_widget;
    m_absolute = widget.m_position == PositionAbsolute;
    m_hasText = !widget.m_text.empty();
    resolveRelativeSizes(parent);

    if (m_absolute) {
        if (!widget.getContainingBlock())
            return;
        // Goes through the widget, which makes a second pass object. The offset fields of this one
        // stay unused.
        widget.applyAbsoluteOffsets();
        if (widget.isDestroyed())
            return;
    }
    // With neither children nor text there is nothing to measure, so both lengths count as settled
    // and the layout step is skipped.
    if (widget.m_children.empty() && !m_hasText) {
        widget.m_cssWidth.pending = false;
        widget.m_cssHeight.pending = false;
        return;
    }
    layoutContent(self);
}

// Text: as wide as the parent, or as the text when the parent follows its
// content; the height follows the wrapped text.
bool HtmlSizePass::sizeAsText(const UIWidgetPtr& parent)
{
    UIWidget& widget = m_widget;
    // Elements whose style sets inherit-text to "true" are sized like text nodes. Anything else
    // returns false and takes the full pass.
    if (!widget.m_htmlNode || (widget.m_htmlNode->type != HtmlNodeType::Text && widget.m_htmlNode->getStyle("inherit-text") != "true"))
        return false;
    widget.setProp(PropTextVerticalAutoResize, true);
    int target = 0;
    // A parent that follows its content gets its width from this text, so taking the parent's
    // width here would be circular. With a natural width of 80 in a parent 200 wide, the target is
    // 80 under fit-content and 200 otherwise.
    if (parent->m_cssWidth.unit == CssUnit::FitContent) {
        widget.setProp(PropTextHorizontalAutoResize, true);
        target = widget.m_naturalTextSize.width();
    } else {
        widget.setProp(PropTextHorizontalAutoResize, false);
        target = parent->getWidth();
    }
    // The old height is passed on unchanged; the vertical auto resize switched on above leaves the
    // height to the text update.
    if (target != widget.getWidth())
        widget.resize(target, widget.getHeight());
    widget.updateText();
    return true;
}

// Pending auto and percent sizes: a flex item is sized by its content, the
// rest against the containing block's content box.
void HtmlSizePass::resolveRelativeSizes(const UIWidgetPtr& parent)
{
    UIWidget& widget = m_widget;
    const CssLength& width = widget.m_cssWidth;
    const CssLength& height = widget.m_cssHeight;
    // An absolute child of a flex container is not a flex item, so it takes the ordinary branches
    // below.
    const bool flexItem = isFlexDisplay(parent->m_display) && !m_absolute;
    const bool running = parent->m_flexLayoutActive != 0;
    const bool column = flexItem && running && isColumn(parent->m_flexDirection);
    bool resolveWidth = false;
    // While the parent's flex layout runs, an automatic width is worked out again even when it is
    // not pending, as long as no usable width exists yet. Outside that, a width must be both
    // pending and stale.
    if (flexItem && running && isSizeAuto(width.unit))
        resolveWidth = width.pending || width.computed < 0 || widget.getWidth() <= 0;
    else
        resolveWidth = width.pending && (width.unit == CssUnit::Auto || width.unit == CssUnit::Percent) && isStale(width);
    bool resolveHeight = false;
    // An automatic height is resolved here just for items of a running flex column. Elsewhere it
    // is left to the content layout, and this method handles percent heights.
    if (column && isSizeAuto(height.unit))
        resolveHeight = height.pending || height.computed < 0 || widget.getHeight() <= 0;
    else
        resolveHeight = height.pending && height.unit == CssUnit::Percent && isStale(height);
    if (!resolveWidth && !resolveHeight)
        return;

    const UIWidgetPtr block = widget.getContainingBlock();
    // A value of -1 means that the axis has no known space; it is also what a negative result is
    // turned into.
    int32_t availableWidth = -1;
    int32_t availableHeight = -1;
    if (block) {
        // The containing block's display decides here, not the parent's, and the two can be
        // different widgets.
        if (resolveWidth && isFlexDisplay(block->m_display) && isSizeAuto(width.unit)) {
            fitWidthToContent();
        } else if (resolveWidth) {
            // An absolute box resolves against the full width, a box in the flow against the width
            // inside the paddings. For a block 300 wide with paddings of 10 on both sides that is
            // 300 and 280.
            availableWidth = block->getWidth();
            if (!m_absolute)
                availableWidth -= block->m_paddingLeft + block->m_paddingRight;
            if (availableWidth < 0)
                availableWidth = -1;
        }
        if (resolveHeight && isFlexDisplay(block->m_display) && isColumn(block->m_flexDirection) && isSizeAuto(height.unit)) {
            fitHeightInColumn();
        } else if (resolveHeight) {
            availableHeight = block->getHeight();
            if (!m_absolute)
                availableHeight -= block->m_paddingTop + block->m_paddingBottom;
            if (availableHeight < 0)
                availableHeight = -1;
        }
    }
    // An absolute box is passed on even when both values are -1; a box in the flow needs at least
    // one known axis.
    if (m_absolute || availableWidth >= 0 || availableHeight >= 0)
        widget.applyRelativeSizes(availableWidth, availableHeight);
}

// Sized by content. The measure itself must not resize the width: a change
// of one pixel or less is ignored.
void HtmlSizePass::fitWidthToContent()
{
    UIWidget& widget = m_widget;
    const CssUnit unit = widget.m_cssWidth.unit;
    // The unit is switched for the measure because sizeAsText looks at it: text children then take
    // their natural width instead of this widget's present one. Clearing pending keeps
    // measureHtmlContent from resizing the width itself.
    widget.m_cssWidth.unit = CssUnit::FitContent;
    widget.m_cssWidth.pending = false;
    widget.m_cssWidth.stamp = 0;
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    widget.measureHtmlContent(contentWidth, contentHeight);
    const int32_t paddings = widget.m_paddingLeft + widget.m_paddingRight;
    // The measure counts the children's margins but not this widget's paddings, so they are added
    // here.
    int32_t width = contentWidth + paddings;
    // A measure that yields nothing falls back to the widget's own text, and to zero without text.
    if (width <= 0)
        width = m_hasText ? std::max(0, widget.m_naturalTextSize.width() + paddings) : 0;
    // A widget 120 wide stays as it is for a result of 121 and is resized for 122. This keeps
    // rounding from moving the layout back and forth.
    if (std::abs(width - widget.getWidth()) > 1)
        widget.resize(width, widget.getHeight());
    // The styled unit has to come back, or the next pass would take the length for fit-content.
    // The stamp records the width the widget really has, which may differ by that one pixel.
    widget.m_cssWidth.unit = unit;
    stampLength(widget.m_cssWidth, widget.getWidth());
}

// An auto height in a flex column: the content's height, laid out or
// measured as the widget's own display says.
void HtmlSizePass::fitHeightInColumn()
{
    UIWidget& widget = m_widget;
    const CssUnit unit = widget.m_cssHeight.unit;
    // As with the width, clearing pending keeps the measure from setting the height before the
    // tolerance below is applied.
    widget.m_cssHeight.unit = CssUnit::FitContent;
    widget.m_cssHeight.pending = false;
    widget.m_cssHeight.stamp = 0;
    int32_t height = 0;
    const int32_t paddings = widget.m_paddingTop + widget.m_paddingBottom;
    const bool flex = isFlexDisplay(widget.m_display);
    // Without wrapping, in a column, or with no width yet, the children's present heights are
    // enough. A wrapping row with a width goes to layoutFlex instead, since its height depends on
    // how many lines that width makes.
    if (flex && (widget.m_flexWrap == FlexWrap::NoWrap || isColumn(widget.m_flexDirection) || widget.getWidth() <= 0)) {
        height = flexContentHeight(paddings);
    } else if (flex) {
        widget.layoutFlex();
        // Read after the layout, which leaves its result in the widget's height.
        height = widget.getHeight();
    } else {
        int32_t contentWidth = 0;
        int32_t contentHeight = 0;
        widget.measureHtmlContent(contentWidth, contentHeight);
        height = contentHeight + paddings;
        if (height <= 0)
            height = m_hasText ? std::max(0, widget.m_naturalTextSize.height() + paddings) : 0;
    }
    if (std::abs(height - widget.getHeight()) > 1)
        widget.resize(widget.getWidth(), height);
    widget.m_cssHeight.unit = unit;
    stampLength(widget.m_cssHeight, widget.getHeight());
}

// The children's heights as they stand: stacked with their margins and the
// row gap in a column, the tallest in a row.
int32_t HtmlSizePass::flexContentHeight(int32_t paddings) const
{
    const UIWidget& widget = m_widget;
    const bool stacked = isColumn(widget.m_flexDirection);
    // The sum is wide because heights, margins and gaps come from styles and could overflow an
    // int32 together.
    int64_t sum = 0;
    int64_t count = 0;
    for (const UIWidgetPtr& child : widget.m_children) {
        if (!isFlowChild(*child))
            continue;
        const int64_t childHeight = std::max(child->getHeight(), 0);
        if (stacked)
            sum += childHeight + child->m_marginTop + child->m_marginBottom;
        else
            sum = std::max(sum, childHeight);
        ++count;
    }
    // Gaps lie between children, so there is one fewer than children counted. Three children of
    // height 20 without margins and with a gap of 5 give 60 + 10 = 70, before paddings.
    if (stacked && count > 1)
        sum += int64_t{std::max(widget.m_rowGap, 0)} * (count - 1);
    int32_t height = stdext::clampToInt(sum + paddings);
    // With no height from the children, the present height is kept if it is at least 1; otherwise
    // the own text decides.
    if (height <= 0)
        height = widget.getHeight() >= 1 ? widget.getHeight() : m_hasText ? std::max(0, widget.m_naturalTextSize.height() + paddings) : 0;
    return height;
}

void HtmlSizePass::layoutContent(const UIWidgetPtr& self)
{
    UIWidget& widget = m_widget;
    const bool fitWidth = widget.m_cssWidth.pending && widget.m_cssWidth.unit == CssUnit::FitContent && isStale(widget.m_cssWidth);
    const bool fitHeight = widget.m_cssHeight.pending && widget.m_cssHeight.unit == CssUnit::FitContent && isStale(widget.m_cssHeight);
    if ((fitWidth || fitHeight) && !isFlexDisplay(widget.m_display)) {
        // The two results are not used. The call is made for its last step, where
        // measureHtmlContent resizes the widget and stamps its pending lengths.
        int32_t contentWidth = 0;
        int32_t contentHeight = 0;
        widget.measureHtmlContent(contentWidth, contentHeight);
    }
    if (isFlexDisplay(widget.m_display)) {
        // The flex layout settles both axes, so both pending flags are cleared and the table and
        // text steps below are skipped.
        widget.layoutFlex();
        widget.m_cssWidth.pending = false;
        widget.m_cssHeight.pending = false;
        return;
    }
    if (widget.m_display == DisplayTable) {
        layoutTableGrid(self);
        // Columns share out the inner width, so they are skipped when the paddings leave none.
        if (widget.getWidth() - widget.m_paddingLeft - widget.m_paddingRight > 0)
            computeAndApplyTableColumns(self);
    } else if (widget.m_display >= DisplayTableRowGroup && widget.m_display <= DisplayTableCaption) {
        // A part of a table cannot be laid out alone, because its cells share the grid of the
        // table. The nearest table above it is laid out instead. The range test for this branch
        // relies on the order of the DisplayType values.
        for (UIWidgetPtr ancestor = widget.m_parent; ancestor; ancestor = ancestor->m_parent) {
            if (ancestor->m_display == DisplayTable) {
                layoutTableGrid(ancestor);
                break;
            }
        }
    }
    if (widget.m_htmlNode && m_hasText)
        widget.updateText();
}

void UIWidget::updateHtmlSize()
{
    reportHtmlPass(*this, PropHtmlSizePending);
    if (!isHtmlLayoutEnabled() || !m_parent)
        return;
    // The pass holds a plain reference to the widget, so these two pointers keep the widget and
    // its parent alive while resizes and layouts run.
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    const UIWidgetPtr parent = m_parent;
    HtmlSizePass(*this).run(self, parent);
}

// The offsets and what they are taken against: the block's size when an
// offset of the axis is given, else that size with its padding. An offset
// not given starts at the padding.
void HtmlSizePass::takeOffsets(const UIWidget& block)
{
    const UIWidget& widget = m_widget;
    const int32_t blockWidth = std::max(block.getWidth(), 0);
    const int32_t blockHeight = std::max(block.getHeight(), 0);
    m_blockPadLeft = block.m_paddingLeft;
    m_blockPadTop = block.m_paddingTop;
    m_givenLeft = isGiven(widget.m_cssLeft);
    m_givenRight = isGiven(widget.m_cssRight);
    m_givenTop = isGiven(widget.m_cssTop);
    m_givenBottom = isGiven(widget.m_cssBottom);
    // For a block 200 wide with paddings of 10 on both sides, the reference is 200 when left or
    // right is given and 220 when neither is.
    m_referenceWidth = m_givenLeft || m_givenRight ? blockWidth : std::max(0, blockWidth + block.m_paddingLeft + block.m_paddingRight);
    m_referenceHeight = m_givenTop || m_givenBottom ? blockHeight : std::max(0, blockHeight + block.m_paddingTop + block.m_paddingBottom);
    const auto offsetOf = [](const CssLength& offset, int32_t reference, int32_t padding) -> int32_t {
        if (!isGiven(offset))
            return padding;
        if (offset.unit == CssUnit::Px)
            return offset.value;
        // An offset of 25 percent against a reference of 200 gives 50. A given offset in a unit
        // other than pixels or percent counts as 0.
        if (offset.unit == CssUnit::Percent)
            return roundHalfAway(offset.value / 100.0 * reference);
        return 0;
    };
    // The references must be set by now, since percent offsets are taken from them.
    m_left = offsetOf(widget.m_cssLeft, m_referenceWidth, block.m_paddingLeft);
    m_right = offsetOf(widget.m_cssRight, m_referenceWidth, block.m_paddingRight);
    m_top = offsetOf(widget.m_cssTop, m_referenceHeight, block.m_paddingTop);
    m_bottom = offsetOf(widget.m_cssBottom, m_referenceHeight, block.m_paddingBottom);
}

// Only the content is wanted: the measure must not size this widget.
void HtmlSizePass::measureContentOnce()
{
    // measureHtmlContent adds to the height it is handed, so a second call with the same field
    // would turn a height of 40 into 80.
    if (m_measured)
        return;
    m_measured = true;
    UIWidget& widget = m_widget;
    const bool widthPending = widget.m_cssWidth.pending;
    const bool heightPending = widget.m_cssHeight.pending;
    // With both flags off, the last step of the measure resizes neither axis. They are put back
    // afterwards because the lengths are still unresolved at this point.
    widget.m_cssWidth.pending = widget.m_cssHeight.pending = false;
    widget.measureHtmlContent(m_contentWidth, m_contentHeight);
    widget.m_cssWidth.pending = widthPending;
    widget.m_cssHeight.pending = heightPending;
}

int32_t HtmlSizePass::sizeOf(const Axis& axis) const { return axis.horizontal ? m_widget.getWidth() : m_widget.getHeight(); }

void HtmlSizePass::setSize(const Axis& axis, int32_t size)
{
    if (axis.horizontal)
        m_widget.resize(size, m_widget.getHeight());
    else
        m_widget.resize(m_widget.getWidth(), size);
}

// The size and the offset that is not given.
void HtmlSizePass::sizeAxis(Axis& axis)
{
    // These are aliases: assigning to them changes the offset fields of the pass.
    int32_t& a = axis.start;
    int32_t& b = axis.end;
    int32_t size = sizeOf(axis);
    // A negative size means the widget has none yet, so the last computed length stands in for it.
    if (size < 0 && axis.length.computed >= 0)
        size = axis.length.computed;
    const bool autoSize = isSizeAuto(axis.length.unit);
    if (axis.givenStart && axis.givenEnd) {
        if (autoSize) {
            // Two given offsets stretch an automatic size between them. A reference of 300 with
            // offsets 10 and 20 and no margins gives 270, and offsets that overlap give 0.
            const int32_t newSize = std::max(0, axis.reference - a - b - axis.margins);
            setSize(axis, newSize);
            stampLength(axis.length, newSize);
        } else {
            // With a fixed size and both offsets given, the start wins and the end is replaced. A
            // reference of 300, a start of 10 and a size of 100 without margins make the end 190.
            b = axis.reference - a - std::max(0, size) - axis.margins;
        }
    } else if ((!axis.givenStart && !axis.givenEnd) || autoSize) {
        if (autoSize) {
            measureContentOnce();
            const int32_t newSize = std::max(0, axis.horizontal ? m_contentWidth : m_contentHeight);
            setSize(axis, newSize);
            stampLength(axis.length, newSize);
        }
        // Read back from the widget after the resize, so the offsets follow the size it really
        // has.
        const int32_t own = std::max(0, sizeOf(axis));
        if (!axis.givenStart && !axis.givenEnd) {
            a = axis.padStart;
            b = axis.reference - a - own - axis.margins;
        } else if (axis.givenStart) {
            b = axis.reference - a - own - axis.margins;
        } else {
            // A box held by its end is placed backwards: a reference of 300, an end of 20 and a
            // size of 80 without margins give a start of 200.
            a = axis.reference - b - own - axis.margins;
        }
    } else if (axis.givenStart) {
        b = axis.reference - a - std::max(0, size) - axis.margins;
    } else {
        a = axis.reference - b - std::max(0, size) - axis.margins;
    }
}

// The minimum and maximum sizes win; the offset not given follows.
void HtmlSizePass::clampAxis(Axis& axis)
{
    const int32_t minimum = axis.horizontal ? m_widget.getMinWidth() : m_widget.getMinHeight();
    const int32_t maximum = axis.horizontal ? m_widget.getMaxWidth() : m_widget.getMaxHeight();
    // A limit of zero or less counts as not set.
    const bool hasMin = minimum > 0;
    const bool hasMax = maximum > 0;
    const int32_t now = sizeOf(axis);
    int32_t clamped = now;
    // An empty box grows to its minimum. When the limits contradict each other the maximum wins,
    // here and in the other branch, where it is applied last: a minimum of 100 with a maximum of
    // 80 gives 80.
    if (now < 1 && hasMin) {
        clamped = hasMax && maximum < minimum ? maximum : minimum;
    } else {
        if (hasMin)
            clamped = std::max(clamped, minimum);
        if (hasMax)
            clamped = std::min(clamped, maximum);
    }
    if (clamped == now)
        return;
    setSize(axis, clamped);
    stampLength(axis.length, sizeOf(axis));
    // Restores the sum of offsets, size and margins to the reference. With a reference of 300 and
    // a given start of 10, growing from 80 to 100 moves the end from 210 to 190.
    if (!axis.givenStart)
        axis.start = axis.reference - axis.end - sizeOf(axis) - axis.margins;
    else
        axis.end = axis.reference - axis.start - sizeOf(axis) - axis.margins;
}

void HtmlSizePass::writeOffsetMargins()
{
    UIWidget& widget = m_widget;
    // Cleared first, so an axis without a given offset ends with zero margins and values from an
    // earlier pass do not remain.
    widget.setMarginLeft(0);
    widget.setMarginRight(0);
    widget.setMarginTop(0);
    widget.setMarginBottom(0);
    // The sides the style gave are written; an offset that was merely derived for the opposite
    // side is not. Negative offsets are held at zero.
    if (m_givenLeft && m_givenRight) {
        widget.setMarginLeft(std::max(0, m_left));
        widget.setMarginRight(std::max(0, m_right));
    } else if (m_givenLeft) {
        widget.setMarginLeft(std::max(0, m_left));
    } else if (m_givenRight) {
        widget.setMarginRight(std::max(0, m_right));
    }
    if (m_givenTop && m_givenBottom) {
        widget.setMarginTop(std::max(0, m_top));
        widget.setMarginBottom(std::max(0, m_bottom));
    } else if (m_givenTop) {
        widget.setMarginTop(std::max(0, m_top));
    } else if (m_givenBottom) {
        widget.setMarginBottom(std::max(0, m_bottom));
    }
    // Tells later passes that the margins now hold offsets. It must be set after the styled
    // margins were saved, or they would be lost.
    widget.m_offsetsInMargins = true;
}

void HtmlSizePass::applyAbsoluteOffsets()
{
    UIWidget& widget = m_widget;
    const UIWidgetPtr block = widget.getContainingBlock();
    if (!block)
        return;
    // The offsets are taken from the block's size, so the block is sized first. While its own flex
    // layout is running this is skipped, as it would enter that layout again.
    if (!block->m_flexLayoutActive)
        block->updateHtmlSize();
    takeOffsets(*block);

    // The margins the style gave; after the first pass the margins carry
    // the offsets, so later passes keep using the style's.
    if (!widget.m_offsetsInMargins)
        widget.m_styleMargins = {widget.m_marginTop, widget.m_marginRight, widget.m_marginBottom, widget.m_marginLeft};
    const std::array<int32_t, 4> margins = widget.m_styleMargins; // top, right, bottom, left
    // The margins come from the saved styled ones, because the widget's present margins may
    // already contain offsets.
    Axis horizontal{true, widget.m_cssWidth, m_givenLeft, m_givenRight, m_left, m_right, m_referenceWidth, margins[3] + margins[1], m_blockPadLeft};
    sizeAxis(horizontal);
    clampAxis(horizontal);
    // Resizing may leave the widget destroyed, so this is checked before the second axis and again
    // before the margins are written.
    if (widget.isDestroyed())
        return;
    Axis vertical{false, widget.m_cssHeight, m_givenTop, m_givenBottom, m_top, m_bottom, m_referenceHeight, margins[0] + margins[2], m_blockPadTop};
    sizeAxis(vertical);
    clampAxis(vertical);
    if (widget.isDestroyed())
        return;
    writeOffsetMargins();
}

void UIWidget::applyAbsoluteOffsets() { HtmlSizePass(*this).applyAbsoluteOffsets(); }

// A child's size as its parent measures it: its own when known, else
// worked out from its content (measured, and laid out when it is a flex
// container).
Size HtmlSizePass::measuredSizeOf(UIWidget& child)
{
    const CssLength& cw = child.m_cssWidth;
    const CssLength& ch = child.m_cssHeight;
    // Unknown means that the widget has no size and no earlier pass computed one. A computed
    // length replaces a missing size below.
    const bool widthUnknown = child.getWidth() <= 0 && cw.computed < 0;
    const bool heightUnknown = child.getHeight() <= 0 && ch.computed < 0;
    int32_t width = child.getWidth() <= 0 && cw.computed >= 0 ? cw.computed : child.getWidth();
    int32_t height = child.getHeight() <= 0 && ch.computed >= 0 ? ch.computed : child.getHeight();
    const bool widthPending = cw.pending && ((cw.unit == CssUnit::Auto && isStale(cw)) ||
                                             ((cw.unit == CssUnit::FitContent || cw.unit == CssUnit::Percent) && (isStale(cw) || widthUnknown)));
    const bool heightPending = ch.pending && isContentRelativeUnit(ch.unit) && isStale(ch);
    // Displays in this range are measured from their content even when their size is known. The
    // test relies on the order of the DisplayType values.
    const bool fromContent = (child.m_display >= DisplayInline && child.m_display <= DisplayTableCaption) || widthUnknown || heightUnknown ||
                             widthPending || heightPending;
    if (fromContent) {
        // Nothing to measure: an unknown width becomes 0, and a height that is still missing takes
        // the computed length or 0.
        if (child.m_children.empty() && child.m_text.empty()) {
            if (widthUnknown)
                width = cw.computed >= 0 ? cw.computed : 0;
            if (height <= 0)
                height = ch.computed >= 0 ? ch.computed : 0;
        } else {
            int32_t contentW = 0;
            int32_t contentH = 0;
            if (child.m_children.empty()) {
                contentW = child.m_naturalTextSize.width();
                contentH = child.m_naturalTextSize.height();
            } else {
                // The whole length is saved, since the measure may stamp it as well as see the
                // changed unit. Fit-content makes the child's texts report their natural width.
                const CssLength saved = child.m_cssWidth;
                child.m_cssWidth.unit = CssUnit::FitContent;
                int32_t innerW = 0;
                int32_t innerH = 0;
                child.measureHtmlContent(innerW, innerH);
                child.m_cssWidth = saved;
                // A child whose flex layout is already running must not be laid out again from
                // inside it.
                if (isFlexDisplay(child.m_display) && !child.m_flexLayoutActive)
                    child.layoutFlex();
                // The sizes are read after the layout, so a container that it made larger than the
                // measure counts in full.
                contentH = std::max(innerH, child.getHeight());
                contentW = std::max(innerW, child.getWidth());
            }
            // Without a width of its own, the child takes the computed length before the content:
            // computed 50 and content 80 give 50. With a width of 60, wider content wins and gives
            // 80. The height follows the same rule.
            if (child.getWidth() <= 0)
                width = child.m_cssWidth.computed >= 0 ? child.m_cssWidth.computed : contentW;
            else
                width = contentW > 0 && contentW > child.getWidth() ? contentW : child.getWidth();
            if (child.getHeight() <= 0)
                height = child.m_cssHeight.computed >= 0 ? child.m_cssHeight.computed : contentH;
            else
                height = contentH > 0 && contentH > child.getHeight() ? contentH : child.getHeight();
        }
    }
    return {width, height};
}

// Both parameters are read as well as written: the width is raised to the content's if that is
// larger, and the content's height is added. Callers that want the plain content size pass zeros.
// Wrapping is not considered, so inline children and flex rows are measured as single lines.
void UIWidget::measureHtmlContent(int32_t& maxWidth, int32_t& totalHeight)
{
    const bool flex = isFlexDisplay(m_display);
    const bool columnFlex = flex && isColumn(m_flexDirection);
    // Sums of sizes, margins and gaps that styles choose: wide, and held at
    // the ends of int32 when they are handed on.
    const int64_t gap = !flex ? 0 : columnFlex ? std::max(m_rowGap, 0) : std::max(m_columnGap, 0);
    int64_t contentWidth = 0;
    int64_t total = 0;
    int64_t lineWidth = 0;
    int64_t lineHeight = 0;
    // Folds the running line into the totals and starts a new one. Inline children of 40 by 10 and
    // 60 by 20, followed by a block of 50 by 30, make a line of 100 by 20 and a content of 100 by
    // 50.
    const auto closeLine = [&] {
        if (lineWidth > 0 || lineHeight > 0) {
            total += lineHeight;
            contentWidth = std::max(contentWidth, lineWidth);
        }
        lineWidth = 0;
        lineHeight = 0;
    };

    bool first = true;
    // A copy, because sizing a child may change the list while it is being walked.
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        // A widget kept out of the HTML layout (a scroll bar) takes no room.
        if (child->m_cssFloat != 0 || child->m_position == PositionAbsolute || !child->isHtmlLayoutEnabled())
            continue;
        // Texts are sized now because their width depends on this widget's unit, which a caller
        // may have switched just for this measure.
        if (child->m_htmlNode && child->m_htmlNode->type == HtmlNodeType::Text)
            child->updateHtmlSize();

        const Size size = HtmlSizePass::measuredSizeOf(*child);
        const int32_t width = size.width();
        const int32_t height = size.height();
        // Negative margins can shrink a child to nothing but not below: a width of 20 with margins
        // summing to -30 counts as 0.
        const int64_t outerW = std::max<int64_t>(0, int64_t{width} + child->m_marginLeft + child->m_marginRight);
        const int64_t outerH = std::max<int64_t>(0, int64_t{height} + child->m_marginTop + child->m_marginBottom);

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
            // The gap goes before each counted child except the first, so skipped children leave
            // no gap behind.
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
    // The last line has no block after it to close it. In a flex column the line is empty and this
    // adds nothing.
    closeLine();

    maxWidth = stdext::clampToInt(std::max<int64_t>(maxWidth, contentWidth));
    totalHeight = stdext::clampToInt(totalHeight + total);

    // Besides reporting, the measure settles this widget's own pending lengths. Callers that must
    // not have it resized clear the pending flags first. The content's own width is used, not the
    // caller's running maximum: content of 100 with paddings of 10 on both sides gives 120.
    if (m_cssWidth.pending && isContentRelativeUnit(m_cssWidth.unit) && isStale(m_cssWidth)) {
        const int32_t width = stdext::clampToInt(std::max<int64_t>(0, contentWidth + m_paddingLeft + m_paddingRight));
        resize(width, getHeight());
        stampLength(m_cssWidth, width);
    }
    // Decided apart from the width, so one axis can be settled while the other keeps a fixed size.
    if (m_cssHeight.pending && isContentRelativeUnit(m_cssHeight.unit) && isStale(m_cssHeight)) {
        const int32_t height = stdext::clampToInt(std::max<int64_t>(0, total + m_paddingTop + m_paddingBottom));
        resize(getWidth(), height);
        stampLength(m_cssHeight, height);
    }
}
