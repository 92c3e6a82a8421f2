// The flex layout of HTML widgets: items, lines, main-axis sizes and
// spacing, then the cross axis, the rectangles, the container's own size
// and the nested content. Sizes are doubles until they are written.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "framework/core/logger.h"
#include "framework/html/html_layout.h"
#include "framework/html/html_node.h"
#include "framework/ui/ui_widget.h"

using namespace htmllayout;

namespace {

using FlexMeasureRegistry::kMaxFlexDepth;

// The widgets of one nesting depth whose descendants must forget their sizes. They are collected
// first and released together, so that overlapping subtrees are not walked twice.
struct MeasureSlot
{
    // Owning pointers: they keep the entries alive until the release, which in turn keeps the raw
    // pointers in set valid.
    std::vector<UIWidgetPtr> list;
    absl::flat_hash_set<const UIWidget*> set;
    // The parent all entries share, or null once they differ: a sibling of
    // them all cannot hold any of them in its subtree.
    const UIWidget* commonParent = nullptr;
    bool mixedParents = false;
};

// The number of layoutFlex calls in progress on this thread. The innermost one uses slot
// t_flexDepth - 1.
thread_local int t_flexDepth = 0;
// One slot per depth, so a nested layout can release its own batch without touching the one its
// outer layout is still filling.
thread_local std::array<MeasureSlot, kMaxFlexDepth> t_measureSlots;

// Starts at the parent, so a widget does not count as being in its own subtree.
bool isInSubtree(const UIWidget& widget, const UIWidget& root)
{
    for (UIWidgetPtr ancestor = widget.getParent(); ancestor; ancestor = ancestor->getParent())
        if (ancestor.get() == &root)
            return true;
    return false;
}

// Lengths whose pixel value depends on content or on the parent's size, and which therefore go
// stale when a box around them is resized.
bool isContentRelative(CssUnit unit) { return unit == CssUnit::Auto || unit == CssUnit::FitContent || unit == CssUnit::Percent; }

enum class CrossAlign : uint8_t { Stretch, Start, End, Center, Baseline };

// The item's own align-self wins unless it is Auto, in which case the container's align-items
// decides. Values not listed fall back to Stretch.
CrossAlign alignmentOf(AlignSelf alignSelf, AlignItems alignItems)
{
    switch (alignSelf) {
    case AlignSelf::Auto:
        switch (alignItems) {
        case AlignItems::FlexStart: return CrossAlign::Start;
        case AlignItems::FlexEnd: return CrossAlign::End;
        case AlignItems::Center: return CrossAlign::Center;
        case AlignItems::Baseline: return CrossAlign::Baseline;
        default: return CrossAlign::Stretch;
        }
    case AlignSelf::FlexStart: return CrossAlign::Start;
    case AlignSelf::FlexEnd: return CrossAlign::End;
    case AlignSelf::Center: return CrossAlign::Center;
    case AlignSelf::Baseline: return CrossAlign::Baseline;
    default: return CrossAlign::Stretch;
    }
}

struct FlexItem
{
    UIWidgetPtr widget;
    int index = 0;
    int order = 0;
    double flexGrow = 0;
    double flexShrink = 1;
    FlexBasisUnit basisUnit = FlexBasisUnit::Auto;
    double basisValue = 0;
    AlignSelf alignSelf = AlignSelf::Auto;
    // Stays as measured, because shrinking is weighted by it; targetSize is the working value that
    // growing and shrinking change.
    double baseSize = 0;
    double targetSize = 0;
    double minMain = 0;
    // DBL_MAX stands for no maximum, which lets the clamps run without a special case.
    double maxMain = DBL_MAX;
    // The measured cross size with borders. usedCrossSize is the clamped or stretched value that
    // is finally written.
    double crossSize = 0;
    double minCross = 0;
    double maxCross = DBL_MAX;
    double mainStartMargin = 0;
    double mainEndMargin = 0;
    double crossStartMargin = 0;
    double crossEndMargin = 0;
    bool mainStartAuto = false;
    bool mainEndAuto = false;
    // The size taken from the item's length or content, whatever its flex basis says. resolveLine
    // falls back on it when the container is sized by its content.
    double contentMainSize = 0;
    double mainPosition = 0;
    double crossPosition = 0;
    double usedCrossSize = 0;
    // Only such items are stretched and, in a row, measured again at their final width.
    bool crossIsAuto = false;
    bool rectChanged = false;
    // Set once an item has reached its minimum or maximum; later rounds of sharing leave it out.
    bool frozen = false;
};

struct FlexLine
{
    // Indexes into m_items, which is why the items must be sorted before the lines are made and
    // not reordered afterwards.
    std::vector<size_t> items;
    double usedMain = 0;
    double crossSize = 0;
};

// Where a run of boxes starts and how far apart they are: what justify-content
// and align-content work out of the free space.
struct Spread
{
    // Can be negative: with end or centre placement an overflowing run starts before the box.
    double offset = 0;
    double spacing = 0;
};

// The maximum is applied last and so beats a larger minimum: 50 with limits 80 and 60 becomes 80,
// then 60. A maximum of zero or less means none.
int32_t clampSize(int32_t size, int32_t minimum, int32_t maximum)
{
    if (minimum >= 0)
        size = std::max(size, minimum);
    if (maximum > 0)
        size = std::min(size, maximum);
    return size;
}

} // namespace

// Adds a widget to the batch of the innermost layout; outside a flex layout it does nothing. The
// batch keeps the rule that no entry lies below another, since releasing a widget already reaches
// its whole subtree.
void FlexMeasureRegistry::registerMeasured(const UIWidgetPtr& widget)
{
    if (!widget || widget->isDestroyed() || t_flexDepth < 1 || t_flexDepth > kMaxFlexDepth)
        return;
    MeasureSlot& slot = t_measureSlots[static_cast<size_t>(t_flexDepth - 1)];
    if (slot.set.contains(widget.get()))
        return;
    // A registered ancestor covers this widget, so adding it would only repeat work.
    for (UIWidgetPtr ancestor = widget->getParent(); ancestor; ancestor = ancestor->getParent())
        if (slot.set.contains(ancestor.get()))
            return;
    const UIWidget* parent = widget->getParent().get();
    // Entries below the new widget are dropped, because its release will reach them. While all
    // entries are its siblings none can lie below it, and the scan is skipped; that is the usual
    // case when a container registers its own children.
    if (!slot.list.empty() && (slot.mixedParents || slot.commonParent != parent)) {
        std::erase_if(slot.list, [&](const UIWidgetPtr& entry) {
            if (entry->isDestroyed() || isInSubtree(*entry, *widget)) {
                slot.set.erase(entry.get());
                return true;
            }
            return false;
        });
        slot.mixedParents = true;
    }
    // Reached with an empty list either on first use or after the scan removed everything; in both
    // cases the batch has a single parent again.
    if (slot.list.empty()) {
        slot.commonParent = parent;
        slot.mixedParents = false;
    }
    slot.list.push_back(widget);
    slot.set.insert(widget.get());
}

void FlexMeasureRegistry::releaseMeasured()
{
    if (t_flexDepth < 1 || t_flexDepth > kMaxFlexDepth)
        return;
    MeasureSlot& slot = t_measureSlots[static_cast<size_t>(t_flexDepth - 1)];
    // Moved to a local list so that the slot is already empty while the widgets are being worked
    // on, and they stay alive until the function returns.
    std::vector<UIWidgetPtr> list = std::move(slot.list);
    slot.list.clear();
    for (const UIWidgetPtr& entry : list) {
        if (slot.set.erase(entry.get()) > 0 && !entry->isDestroyed())
            entry->invalidateDescendantSizes();
    }
    slot.set.clear();
    slot.commonParent = nullptr;
    slot.mixedParents = false;
}

int FlexMeasureRegistry::currentDepth() { return t_flexDepth; }

// Marks the content-dependent sizes of everything below this widget for measuring again, but not
// the widget's own. Destroyed and undisplayed children are skipped together with their subtrees.
void UIWidget::invalidateDescendantSizes()
{
    for (const UIWidgetPtr& child : m_children) {
        if (child->isDestroyed() || child->m_display == DisplayNone)
            continue;
        if (isContentRelative(child->m_cssWidth.unit)) {
            child->m_cssWidth.pending = true;
            child->m_cssWidth.stamp = 0;
        }
        if (isContentRelative(child->m_cssHeight.unit)) {
            child->m_cssHeight.pending = true;
            child->m_cssHeight.stamp = 0;
        }
        // Goes on below children of fixed size as well, since their descendants may still hold
        // relative lengths.
        if (!child->m_children.empty())
            child->invalidateDescendantSizes();
    }
}

// One run of the flex layout over a container's children: the container's
// inner sizes, the items, the lines, the main axis, the cross axis, the
// rectangles, the container's own size, then the nested content.
class HtmlFlexPass
{
public:
    explicit HtmlFlexPass(UIWidget& box) : m_box(box) {}

    void run();

private:
    // The container.
    void resolveContainer();
    double widthFromAncestors() const;
    // The items and the lines.
    bool collectItems();
    FlexItem measureItem(const UIWidgetPtr& child);
    void measureAtStretchedWidth(const UIWidgetPtr& item, int32_t crossBorders);
    void measureMainSize(FlexItem& item, UIWidget& child, int32_t mainBorders);
    void measureCrossSize(FlexItem& item, UIWidget& child, int32_t crossBorders);
    void clampItem(FlexItem& item, const UIWidget& child) const;
    void takeMargins(FlexItem& item, const UIWidget& child) const;
    void breakLines();
    // The main axis.
    void resolveMainAxis();
    double usedOf(const FlexLine& line) const;
    void resolveLine(FlexLine& line, double& largestUsed);
    void growLine(const FlexLine& line, double free);
    void shrinkLine(const FlexLine& line, double overflow);
    void placeLineItems(const FlexLine& line, double lineMain);
    Spread justifyLine(const FlexLine& line, double remaining) const;
    // The cross axis.
    void resolveCrossAxis();
    void lineCrossSizes();
    double totalCross() const;
    bool remeasureAutoHeights();
    void alignLines();
    Spread alignContent(double remaining) const;
    void alignLineItems(const FlexLine& line, double position);
    // The results.
    bool writeRects();
    void resizeContainer();
    void layoutNested();

    UIWidget& m_box;
    bool m_row = true;
    bool m_reversed = false;
    // True when this box is itself laid out as an item of a flex parent, which may then have fixed
    // its size already. Absolutely positioned boxes do not count.
    bool m_parentIsFlex = false;
    int32_t m_mainPadStart = 0;
    int32_t m_mainPadEnd = 0;
    int32_t m_crossPadStart = 0;
    int32_t m_crossPadEnd = 0;
    // Before the padding is taken off; may be negative.
    int32_t m_innerCrossInt = 0;
    // The room for items along the main axis. For a container sized by its content this is a
    // starting value that resolveMainAxis replaces with the longest line.
    double m_innerMain = 0;
    double m_innerCross = 0;
    // The four limits apply to the outer box, padding included. m_minInnerMain and m_maxInnerMain
    // are the same main-axis limits with the padding taken off.
    int32_t m_minMainSize = 0;
    int32_t m_maxMainSize = 0;
    int32_t m_minCrossSize = 0;
    int32_t m_maxCrossSize = 0;
    double m_minInnerMain = 0;
    double m_maxInnerMain = DBL_MAX;
    double m_mainGap = 0;
    double m_crossGap = 0;
    // Set when the size on this axis follows from the items. resizeContainer writes back only the
    // axes marked this way.
    bool m_mainFromContent = false;
    bool m_crossFromContent = false;
    // The lines' cross sizes and gaps once aligned.
    double m_distributedCross = 0;
    std::vector<FlexItem> m_items;
    std::vector<FlexLine> m_lines;
};

// The order is binding. Main sizes come before the second height measurement, because a row item's
// height can depend on its final width; heights come before alignment; and rectangles come before
// nested content, which is laid out inside them. Measuring and writing can destroy the container,
// hence the early returns.
void HtmlFlexPass::run()
{
    resolveContainer();
    if (!collectItems())
        return;
    breakLines();
    resolveMainAxis();
    resolveCrossAxis();
    // Rows only: in a column the height is the main size and is already settled.
    if (m_row && !remeasureAutoHeights())
        return;
    alignLines();
    if (!writeRects())
        return;
    resizeContainer();
    layoutNested();
}

void HtmlFlexPass::resolveContainer()
{
    UIWidget& box = m_box;
    const bool row = isRowDirection(box.m_flexDirection);
    m_row = row;
    m_reversed = isReversedDirection(box.m_flexDirection);
    m_parentIsFlex = box.m_parent && box.m_position != PositionAbsolute && isFlexDisplay(box.m_parent->m_display);
    const bool sameAxisParent = m_parentIsFlex && isRowDirection(box.m_parent->m_flexDirection) == row;
    // The right and bottom edges are the last pixels inside the box, hence the + 1: left 10 and
    // right 109 make a width of 100.
    const int32_t outerWidth = box.m_rect.right() - box.m_rect.left() + 1;
    const int32_t outerHeight = box.m_rect.bottom() - box.m_rect.top() + 1;
    const int32_t mainOuter = row ? outerWidth : outerHeight;
    const int32_t crossOuter = row ? outerHeight : outerWidth;
    m_mainPadStart = row ? box.m_paddingLeft : box.m_paddingTop;
    m_mainPadEnd = row ? box.m_paddingRight : box.m_paddingBottom;
    m_crossPadStart = row ? box.m_paddingTop : box.m_paddingLeft;
    m_crossPadEnd = row ? box.m_paddingBottom : box.m_paddingRight;
    // Padding larger than the box leaves no room rather than a negative amount. The cross axis
    // keeps its raw value in m_innerCrossInt as well, since later steps test it for being
    // positive.
    const int32_t innerMainInt = std::max(0, mainOuter - m_mainPadStart - m_mainPadEnd);
    m_innerCrossInt = crossOuter - m_crossPadStart - m_crossPadEnd;
    m_innerMain = innerMainInt;
    m_innerCross = std::max(0, m_innerCrossInt);
    m_minMainSize = row ? box.getMinWidth() : box.getMinHeight();
    m_maxMainSize = row ? box.getMaxWidth() : box.getMaxHeight();
    m_minCrossSize = row ? box.getMinHeight() : box.getMinWidth();
    m_maxCrossSize = row ? box.getMaxHeight() : box.getMaxWidth();
    m_minInnerMain = m_minMainSize > 0 ? std::max(0, m_minMainSize - m_mainPadStart - m_mainPadEnd) : 0.0;
    m_maxInnerMain = m_maxMainSize > 0 ? std::max(0, m_maxMainSize - m_mainPadStart - m_mainPadEnd) : DBL_MAX;
    // A row follows its content when it is fit-content wide or an inline flex box of automatic
    // width; a column does so whenever its height is automatic.
    m_mainFromContent = row ? (box.m_cssWidth.unit == CssUnit::FitContent || (box.m_cssWidth.unit == CssUnit::Auto && box.m_display == DisplayInlineFlex))
                            : isSizeAuto(box.m_cssHeight.unit);
    // A flex parent running along the same axis has already given this box its main size. Taking
    // it from the content again would undo the parent's growing or shrinking.
    if (mainOuter > 0 && sameAxisParent)
        m_mainFromContent = false;

    if (row) {
        // A row with no width of its own takes what its ancestors leave.
        const std::string widthStyle = box.m_htmlNode ? box.m_htmlNode->getStyle("width") : std::string();
        // Asks the style text, not the stored unit. A box without an HTML node has no style and
        // counts as automatic.
        const bool widthIsAuto = !box.m_htmlNode || widthStyle.empty() || widthStyle == "auto";
        bool fromAncestors = false;
        if (box.m_display == DisplayFlex && !m_parentIsFlex && widthIsAuto) {
            // Such a row fills the available width even if no usable ancestor width turns up, so
            // it must not be shrunk to its content later.
            m_mainFromContent = false;
            const double candidate = widthFromAncestors();
            if (candidate > 0) {
                m_innerMain = candidate;
                fromAncestors = true;
            }
        }
        // A wrapping row needs a width to break against: with none, breakLines would put
        // everything on one line.
        if (!fromAncestors && box.m_flexWrap != FlexWrap::NoWrap && innerMainInt < 1) {
            const double candidate = widthFromAncestors();
            if (candidate > 0)
                m_innerMain = candidate;
        }
    }
    // column-gap separates the items of a row and row-gap its lines; in a column the two change
    // places.
    m_mainGap = row ? box.m_columnGap : box.m_rowGap;
    m_crossGap = row ? box.m_rowGap : box.m_columnGap;
}

// The narrowest content width among the ancestors up to the first one
// sized in pixels or percent, less this container's margins and padding.
double HtmlFlexPass::widthFromAncestors() const
{
    const UIWidget& box = m_box;
    int32_t best = 0;
    for (UIWidgetPtr ancestor = box.m_parent; ancestor; ancestor = ancestor->m_parent) {
        const int32_t content = ancestor->m_rect.right() - ancestor->m_rect.left() + 1 - ancestor->m_paddingLeft - ancestor->m_paddingRight;
        // Ancestors that have no width yet say nothing about the room available and are passed
        // over.
        if (content <= 0)
            continue;
        if (best == 0 || content < best)
            best = content;
        if (ancestor->m_cssWidth.unit == CssUnit::Px || ancestor->m_cssWidth.unit == CssUnit::Percent)
            break;
    }
    // Negative margins do not widen the result. With a narrowest ancestor of 600, margins of 10 on
    // both sides and padding of 5 on both sides, this gives 580 and then 570.
    const int32_t available = std::max(0, best - std::max(0, box.m_marginRight) - std::max(0, box.m_marginLeft));
    // May fall below zero when the padding is larger than the room; resolveContainer uses the
    // result only if it is positive.
    return static_cast<double>(available) - box.m_paddingLeft - box.m_paddingRight;
}

// False when measuring destroyed the container.
bool HtmlFlexPass::collectItems()
{
    m_items.reserve(m_box.m_children.size());
    // A copy, so that measuring a child may change the container's child list without upsetting
    // the loop.
    const UIWidgetList children = m_box.m_children;
    for (const UIWidgetPtr& child : children) {
        // A widget kept out of the HTML layout (a scroll bar) is no item.
        if (!child || !isFlowChild(*child))
            continue;
        child->updateHtmlSize();
        m_items.push_back(measureItem(child));
        if (m_box.isDestroyed())
            return false;
    }
    // Stable, so items of equal order keep their document order.
    std::stable_sort(m_items.begin(), m_items.end(), [](const FlexItem& a, const FlexItem& b) { return a.order < b.order; });
    return true;
}

// Reads the flex settings of one child and measures it on both axes. The child's lengths may be
// altered for a measurement but get their unit back, because the style they stand for has not
// changed.
FlexItem HtmlFlexPass::measureItem(const UIWidgetPtr& child)
{
    FlexItem item;
    item.widget = child;
    item.index = static_cast<int>(m_items.size());
    item.order = child->m_flexOrder;
    // Negative factors are treated as zero; otherwise they could cancel others out in the totals
    // that growing and shrinking divide by.
    item.flexGrow = std::max(0.0f, child->m_flexGrow);
    item.flexShrink = std::max(0.0f, child->m_flexShrink);
    item.basisUnit = static_cast<FlexBasisUnit>(child->m_flexBasis.unit);
    item.basisValue = child->m_flexBasis.value;
    item.alignSelf = child->m_alignSelf;
    const int32_t horizontalBorders = child->m_borderWidthLeft + child->m_borderWidthRight;
    const int32_t verticalBorders = child->m_borderWidthTop + child->m_borderWidthBottom;
    const int32_t mainBorders = m_row ? horizontalBorders : verticalBorders;
    const int32_t crossBorders = m_row ? verticalBorders : horizontalBorders;
    const bool wraps = m_box.m_flexWrap != FlexWrap::NoWrap;

    // In a single column of known width a stretched item's height depends on the width it will
    // get, so it is laid out at that width before its height is read.
    if (!m_row && !wraps && m_innerCross > 0 && isSizeAuto(child->m_cssWidth.unit) &&
        alignmentOf(child->m_alignSelf, m_box.m_alignItems) == CrossAlign::Stretch)
        measureAtStretchedWidth(child, crossBorders);
    // In a wrapping column the width of the lines is not known yet, so the item is measured at the
    // width its content asks for. The unit is switched for that one update and then put back.
    if (!m_row && wraps && isSizeAuto(child->m_cssWidth.unit)) {
        const CssUnit unit = child->m_cssWidth.unit;
        child->m_cssWidth.pending = true;
        child->m_cssWidth.stamp = 0;
        child->m_cssWidth.unit = CssUnit::FitContent;
        child->updateHtmlSize();
        child->m_cssWidth.unit = unit;
    }
    measureMainSize(item, *child, mainBorders);
    measureCrossSize(item, *child, crossBorders);
    clampItem(item, *child);
    takeMargins(item, *child);
    return item;
}

// A column item is measured at the width it will be stretched to.
void HtmlFlexPass::measureAtStretchedWidth(const UIWidgetPtr& item, int32_t crossBorders)
{
    UIWidget& child = *item;
    // From an inner width of 300, margins of 10 on both sides leave 280, and borders of 1 on both
    // sides then leave 278 for the widget itself.
    const int32_t marginBox = std::max(0, static_cast<int32_t>(std::trunc(m_innerCross - child.m_marginLeft - child.m_marginRight)));
    const int32_t width = std::max(0, marginBox - crossBorders);
    // The whole length is saved, because the pixel value set below is only a device for measuring;
    // the item's width stays automatic.
    const CssLength saved = child.m_cssWidth;
    child.resize(width, child.getHeight());
    child.m_cssWidth.unit = CssUnit::Px;
    child.m_cssWidth.value = width;
    child.m_cssWidth.computed = width;
    child.m_cssWidth.pending = false;
    if (isSizeAuto(child.m_cssHeight.unit)) {
        child.m_cssHeight.pending = true;
        child.m_cssHeight.stamp = 0;
    }
    // Registered and released at once: the descendants must drop sizes taken at the old width
    // before the update below measures the height.
    FlexMeasureRegistry::registerMeasured(item);
    FlexMeasureRegistry::releaseMeasured();
    child.updateHtmlSize();
    child.m_cssWidth = saved;
}

// The content size along the main axis and the flex base size.
void HtmlFlexPass::measureMainSize(FlexItem& item, UIWidget& child, int32_t mainBorders)
{
    CssLength& mainLength = m_row ? child.m_cssWidth : child.m_cssHeight;
    // Widget sizes leave out the borders while item sizes include them, so they are added here and
    // taken off again in writeRects.
    const auto measured = [&] { return static_cast<double>((m_row ? child.getWidth() : child.getHeight()) + mainBorders); };
    const bool basisFromContent = item.basisUnit == FlexBasisUnit::Auto || item.basisUnit == FlexBasisUnit::Content;
    // With neither a basis nor a length to go by, the item is measured as fit-content. Marking the
    // length pending with a zero stamp asks for a new measurement.
    if (basisFromContent && isSizeAuto(mainLength.unit)) {
        const CssUnit unit = mainLength.unit;
        mainLength.pending = true;
        mainLength.stamp = 0;
        mainLength.unit = CssUnit::FitContent;
        child.updateHtmlSize();
        mainLength.unit = unit;
        item.contentMainSize = measured();
    } else {
        // Below zero means that the length gives no size and the measured one is used. A
        // percentage of an unknown main size counts as 0; 25 percent of 400 gives 100.
        double value = -1;
        if (mainLength.unit == CssUnit::Px)
            value = mainLength.value;
        else if (mainLength.unit == CssUnit::Percent)
            value = m_innerMain > 0 ? mainLength.value * m_innerMain / 100.0 : 0.0;
        item.contentMainSize = value >= 0 ? value : measured();
    }
    // An explicit basis replaces only the base size. contentMainSize keeps its value, since a
    // container sized by its content still needs it.
    if (item.basisUnit == FlexBasisUnit::Px)
        item.baseSize = item.basisValue;
    else if (item.basisUnit == FlexBasisUnit::Percent)
        item.baseSize = m_innerMain > 0 ? item.basisValue * m_innerMain / 100.0 : 0.0;
    else
        item.baseSize = item.contentMainSize;
}

void HtmlFlexPass::measureCrossSize(FlexItem& item, UIWidget& child, int32_t crossBorders)
{
    const CssLength& crossLength = m_row ? child.m_cssHeight : child.m_cssWidth;
    // Negative marks a length that gives no size by itself; the measured box plus borders is then
    // used.
    double cross = -1;
    if (crossLength.unit == CssUnit::Px)
        cross = crossLength.value;
    else if (crossLength.unit == CssUnit::Percent)
        cross = m_innerCrossInt > 0 ? crossLength.value * m_innerCross / 100.0 : 0.0;
    item.crossSize = cross >= 0 ? cross : static_cast<double>((m_row ? child.getHeight() : child.getWidth()) + crossBorders);
    if (!child.m_htmlNode) {
        item.crossIsAuto = isSizeAuto(crossLength.unit);
    } else {
        const std::string style = child.m_htmlNode->getStyle(m_row ? "height" : "width");
        // Either source is enough: an item whose style says nothing or "auto" counts as automatic
        // even if its unit currently holds something else.
        item.crossIsAuto = style.empty() || style == "auto" || isSizeAuto(crossLength.unit);
    }
}

void HtmlFlexPass::clampItem(FlexItem& item, const UIWidget& child) const
{
    const int32_t childMinMain = m_row ? child.getMinWidth() : child.getMinHeight();
    const int32_t childMaxMain = m_row ? child.getMaxWidth() : child.getMaxHeight();
    const int32_t childMinCross = m_row ? child.getMinHeight() : child.getMinWidth();
    const int32_t childMaxCross = m_row ? child.getMaxHeight() : child.getMaxWidth();
    item.minMain = std::max(0, childMinMain);
    item.maxMain = childMaxMain > 0 ? childMaxMain : DBL_MAX;
    item.minCross = std::max(0, childMinCross);
    item.maxCross = childMaxCross > 0 ? childMaxCross : DBL_MAX;
    // The maximum is applied last and wins over a larger minimum. baseSize is left unclamped
    // because shrinkLine weighs by it.
    item.targetSize = std::min(std::max(item.baseSize, item.minMain), item.maxMain);
    item.usedCrossSize = std::min(std::max(item.crossSize, item.minCross), item.maxCross);
}

void HtmlFlexPass::takeMargins(FlexItem& item, const UIWidget& child) const
{
    if (m_row) {
        item.mainStartMargin = child.m_marginLeft;
        item.mainStartAuto = child.m_marginAutoLeft != 0;
        item.mainEndMargin = child.m_marginRight;
        item.mainEndAuto = child.m_marginAutoRight != 0;
        item.crossStartMargin = child.m_marginTop;
        item.crossEndMargin = child.m_marginBottom;
    } else {
        item.mainStartMargin = child.m_marginTop;
        item.mainStartAuto = child.m_marginAutoTop != 0;
        item.mainEndMargin = child.m_marginBottom;
        item.mainEndAuto = child.m_marginAutoBottom != 0;
        item.crossStartMargin = child.m_marginLeft;
        item.crossEndMargin = child.m_marginRight;
    }
    // In a reversed direction items are placed from the far edge, so the start margin is the right
    // or bottom one. The auto flags must move along with the values.
    if (m_reversed) {
        std::swap(item.mainStartMargin, item.mainEndMargin);
        std::swap(item.mainStartAuto, item.mainEndAuto);
    }
}

void HtmlFlexPass::breakLines()
{
    // Without items there are no lines; the later steps accept an empty list.
    if (m_items.empty())
        return;
    m_lines.emplace_back();
    if (m_box.m_flexWrap == FlexWrap::NoWrap) {
        for (size_t i = 0; i < m_items.size(); ++i)
            m_lines.back().items.push_back(i);
        return;
    }
    double sum = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const double outer = m_items[i].mainStartMargin + m_items[i].targetSize + m_items[i].mainEndMargin;
        // A break needs an item on the line already, so one that is too large for the container
        // still gets a line of its own and the loop cannot produce empty lines.
        if (!m_lines.back().items.empty() && m_innerMain > 0) {
            // With room for 100 and a gap of 10, a 45 followed by a 45.4 adds up to 100.4 and
            // still fits thanks to the slack; followed by a 46 it makes 101 and breaks. A new line
            // starts again from 0, without the gap.
            sum += m_mainGap;
            // Half a pixel of slack: sizes rounded to whole pixels still fit.
            if (sum + outer - 0.5 > m_innerMain) {
                m_lines.emplace_back();
                sum = 0;
            }
        }
        m_lines.back().items.push_back(i);
        sum += outer;
    }
}

void HtmlFlexPass::resolveMainAxis()
{
    double largestUsed = 0;
    for (FlexLine& line : m_lines)
        resolveLine(line, largestUsed);
    // The longest line sets the inner size. Limits are not applied here; resizeContainer clamps
    // the outer size.
    if (m_mainFromContent)
        m_innerMain = largestUsed;
}

double HtmlFlexPass::usedOf(const FlexLine& line) const
{
    double used = 0;
    for (const size_t i : line.items)
        used += m_items[i].mainStartMargin + m_items[i].targetSize + m_items[i].mainEndMargin;
    // Gaps lie between items, one fewer than there are items. The test keeps the unsigned
    // subtraction from wrapping on an empty line.
    if (!line.items.empty())
        used += m_mainGap * static_cast<double>(line.items.size() - 1);
    return used;
}

// Sizes the items of one line along the main axis and places them.
void HtmlFlexPass::resolveLine(FlexLine& line, double& largestUsed)
{
    double used = usedOf(line);
    int autoCount = 0;
    for (const size_t i : line.items)
        autoCount += (m_items[i].mainStartAuto ? 1 : 0) + (m_items[i].mainEndAuto ? 1 : 0);
    double lineMain = m_innerMain;
    double free = 0;
    if (m_mainFromContent) {
        // A container sized by its content must make room for that content, so an item with a
        // smaller basis, 0 for instance, is raised to its content size within its own limits.
        for (const size_t i : line.items) {
            FlexItem& item = m_items[i];
            if (item.contentMainSize > item.targetSize)
                item.targetSize = std::min(std::max(item.contentMainSize, item.minMain), item.maxMain);
        }
        used = usedOf(line);
        // The container's limits are what create free space or overflow here: items using 150
        // under an inner minimum of 200 leave 50 to hand out.
        lineMain = std::min(std::max(used, m_minInnerMain), m_maxInnerMain);
        free = lineMain - used;
    } else {
        free = m_innerMain - used;
    }

    // Auto margins take the free space before any item grows.
    if (autoCount == 0 && free > 0.1)
        growLine(line, free);
    else if (free < -0.1)
        shrinkLine(line, -free);
    // Equal parts for all auto margins on the line: 90 free over three of them gives 30 each.
    // Nothing is then left for justify-content. When the items overflow, the margins stay as they
    // were.
    if (autoCount >= 1 && free > 0) {
        const double each = free / autoCount;
        for (const size_t i : line.items) {
            if (m_items[i].mainStartAuto)
                m_items[i].mainStartMargin = each;
            if (m_items[i].mainEndAuto)
                m_items[i].mainEndMargin = each;
        }
    }

    // Taken again, because growing, shrinking or the margins have changed the sum.
    used = usedOf(line);
    line.usedMain = used;
    largestUsed = std::max(largestUsed, used);
    placeLineItems(line, lineMain);
}

// An item stopped by its maximum is frozen and the rest is shared again
// among the others.
void HtmlFlexPass::growLine(const FlexLine& line, double free)
{
    // A round is repeated only after it froze at least one item, so the loop ends after at most as
    // many rounds as there are items.
    while (true) {
        double totalGrow = 0;
        for (const size_t i : line.items)
            if (!m_items[i].frozen)
                totalGrow += m_items[i].flexGrow;
        // Nobody left to grow: the remaining space stays free for justify-content.
        if (totalGrow <= 0)
            return;
        // With 100 free and factors 1 and 3 the shares are 25 and 75. If the second item can take
        // only 40, it is frozen there, 35 is left over, and the next round gives that to the
        // first.
        const double share = free / totalGrow;
        bool froze = false;
        for (const size_t i : line.items) {
            FlexItem& item = m_items[i];
            if (item.frozen)
                continue;
            double add = item.flexGrow * share;
            if (item.targetSize + add > item.maxMain) {
                item.frozen = true;
                froze = true;
                add = item.maxMain - item.targetSize;
            }
            free -= add;
            item.targetSize += add;
            // A tenth of a pixel is treated as nothing, so rounding errors in the doubles do not
            // start another round.
            if (free <= 0.1)
                break;
        }
        if (!froze || free <= 0.1)
            return;
    }
}

// Items shrink in proportion to their base size; one stopped by its
// minimum is frozen and the rest is taken again from the others.
void HtmlFlexPass::shrinkLine(const FlexLine& line, double overflow)
{
    while (true) {
        double total = 0;
        // Weighted by base size so that large items give up more. Items of 300 and 100 with equal
        // factors and 100 too much have a ratio of 0.25 and lose 75 and 25.
        for (const size_t i : line.items)
            if (!m_items[i].frozen)
                total += m_items[i].flexShrink * m_items[i].baseSize;
        // When nothing can shrink any further, the line is left overflowing.
        if (total <= 0)
            return;
        const double ratio = overflow / total;
        bool froze = false;
        for (const size_t i : line.items) {
            FlexItem& item = m_items[i];
            if (item.frozen)
                continue;
            double take = item.flexShrink * item.baseSize * ratio;
            if (item.targetSize - take < item.minMain) {
                item.frozen = true;
                froze = true;
                // Gives up only what lies above the minimum; the part it could not take stays in
                // overflow for the next round.
                take = item.targetSize - item.minMain;
            }
            overflow -= take;
            item.targetSize -= take;
            if (overflow <= 0.1)
                break;
        }
        if (!froze || overflow <= 0.1)
            return;
    }
}

Spread HtmlFlexPass::justifyLine(const FlexLine& line, double remaining) const
{
    // End and centre placement use the signed value, so an overflowing line sticks out at the
    // start or on both sides. The space-sharing modes use this one and never pull items together.
    const double positive = std::max(0.0, remaining);
    const auto count = static_cast<double>(line.items.size());
    Spread spread{0, m_mainGap};
    switch (m_box.m_justifyContent) {
    case JustifyContent::FlexEnd: spread.offset = remaining; break;
    case JustifyContent::Center: spread.offset = remaining * 0.5; break;
    case JustifyContent::SpaceBetween:
        // A single item has nothing to be spaced from, and the division below would be by zero.
        if (line.items.size() >= 2)
            spread.spacing = positive / (count - 1) + m_mainGap;
        break;
    case JustifyContent::SpaceAround:
        // Half a share stands at each end: 90 over three items without a gap gives a spacing of 30
        // and an offset of 15. Under SpaceEvenly the same line has four equal spaces of 22.5.
        if (!line.items.empty()) {
            spread.spacing = positive / count + m_mainGap;
            spread.offset = spread.spacing * 0.5;
        }
        break;
    case JustifyContent::SpaceEvenly:
        spread.spacing = positive / (count + 1) + m_mainGap;
        spread.offset = spread.spacing;
        break;
    default: break;
    }
    return spread;
}

// Sets mainPosition, which is the left or top edge of the item in both directions, measured from
// the content edge.
void HtmlFlexPass::placeLineItems(const FlexLine& line, double lineMain)
{
    const Spread spread = justifyLine(line, lineMain - line.usedMain);
    bool first = true;
    if (!m_reversed) {
        double cursor = spread.offset;
        for (const size_t i : line.items) {
            FlexItem& item = m_items[i];
            if (!first)
                cursor += spread.spacing;
            first = false;
            cursor += item.mainStartMargin;
            item.mainPosition = cursor;
            cursor += item.targetSize + item.mainEndMargin;
        }
        return;
    }
    // Walks back from the far end: on a line of 100, items of 30 and 20 land at 70 and 50. The
    // margins were swapped in takeMargins, so the start margin is the one met first here too.
    double cursor = lineMain - spread.offset;
    for (const size_t i : line.items) {
        FlexItem& item = m_items[i];
        if (!first)
            cursor -= spread.spacing;
        first = false;
        cursor -= item.mainStartMargin + item.targetSize;
        item.mainPosition = cursor;
        cursor -= item.mainEndMargin;
    }
}

void HtmlFlexPass::lineCrossSizes()
{
    for (FlexLine& line : m_lines) {
        // Reset because the method runs a second time after row heights have been measured again.
        // Starting at 0 also keeps negative margins from giving a line a negative size.
        line.crossSize = 0;
        for (const size_t i : line.items)
            line.crossSize = std::max(line.crossSize, m_items[i].crossStartMargin + m_items[i].usedCrossSize + m_items[i].crossEndMargin);
    }
}

double HtmlFlexPass::totalCross() const
{
    double total = 0;
    for (const FlexLine& line : m_lines)
        total += line.crossSize;
    if (!m_lines.empty())
        total += m_crossGap * static_cast<double>(m_lines.size() - 1);
    return total;
}

void HtmlFlexPass::resolveCrossAxis()
{
    const UIWidget& box = m_box;
    if (m_row) {
        // An automatic height follows the content, unless a flex parent has already given this box
        // a height, which is then kept.
        m_crossFromContent = isSizeAuto(box.m_cssHeight.unit) && !(m_parentIsFlex && box.getHeight() > 0);
    } else {
        const bool fixedByParent = m_parentIsFlex && box.getWidth() > 0;
        m_crossFromContent = (box.m_cssWidth.unit == CssUnit::FitContent && !fixedByParent) ||
                             (box.m_cssWidth.unit == CssUnit::Auto && box.m_display == DisplayInlineFlex && !fixedByParent);
    }
    lineCrossSizes();
    // Kept apart from m_innerCross, which is clamped to the limits below; resizeContainer works
    // from the lines' own total.
    m_distributedCross = totalCross();
    if (m_crossFromContent) {
        const double minInnerCross = m_minCrossSize > 0 ? std::max(0, m_minCrossSize - m_crossPadStart - m_crossPadEnd) : 0.0;
        const double maxInnerCross = m_maxCrossSize > 0 ? std::max(0, m_maxCrossSize - m_crossPadStart - m_crossPadEnd) : DBL_MAX;
        m_innerCross = std::max(0.0, std::min(std::max(m_distributedCross, minInnerCross), maxInnerCross));
    } else if (m_lines.size() == 1) {
        // A lone line fills the container, so that stretching and centring use the full cross size
        // rather than that of the largest item.
        m_lines[0].crossSize = m_innerCrossInt > 0 ? m_innerCross : 0.0;
    }
}

// Row items whose height follows their new width are measured again;
// false when that destroyed the container.
bool HtmlFlexPass::remeasureAutoHeights()
{
    std::vector<size_t> remeasured;
    // All items are resized first, then their descendants' sizes are released in one batch, and
    // only then is anything measured, so no measurement sees sizes left over from the old widths.
    std::vector<bool> changed(m_items.size(), false);
    for (size_t i = 0; i < m_items.size(); ++i) {
        FlexItem& item = m_items[i];
        if (!item.crossIsAuto)
            continue;
        remeasured.push_back(i);
        UIWidget& child = *item.widget;
        const int32_t width = std::max(0, roundHalfAway(item.targetSize) - child.m_borderWidthLeft - child.m_borderWidthRight);
        if (width != child.getWidth()) {
            child.resize(width, child.getHeight());
            changed[i] = true;
            FlexMeasureRegistry::registerMeasured(item.widget);
        }
    }
    FlexMeasureRegistry::releaseMeasured();
    for (const size_t i : remeasured) {
        FlexItem& item = m_items[i];
        UIWidget& child = *item.widget;
        // An item that kept its width also keeps its height, unless it has none yet.
        if (changed[i] || child.getHeight() < 1) {
            if (isFlexDisplay(child.m_display)) {
                const bool pending = child.m_cssWidth.pending;
                // The width was just set by this layout. With the mark cleared the nested pass
                // does not find it waiting to be measured, and afterwards the mark is put back.
                child.m_cssWidth.pending = false;
                child.layoutFlex();
                child.m_cssWidth.pending = pending;
            } else {
                child.updateText();
                const UIWidgetList grandChildren = child.m_children;
                for (const UIWidgetPtr& grandChild : grandChildren)
                    grandChild->updateHtmlSize();
            }
        }
        // The height now belongs to the new width, so the clamped size must be worked out again
        // from it.
        item.crossSize = child.getHeight() + child.m_borderWidthTop + child.m_borderWidthBottom;
        item.usedCrossSize = std::min(std::max(item.crossSize, item.minCross), item.maxCross);
    }
    // Checked once after the loop: the items hold their widgets by owning pointers, so finishing
    // the loop is possible even if the container went away.
    if (m_box.isDestroyed())
        return false;
    // The lines still carry sizes from the old heights.
    if (!remeasured.empty())
        lineCrossSizes();
    return true;
}

// The counterpart of justifyLine, with whole lines in place of items. The divisions by the line
// count rely on alignLines returning early when there are no lines.
Spread HtmlFlexPass::alignContent(double remaining) const
{
    const double positive = std::max(0.0, remaining);
    const auto count = static_cast<double>(m_lines.size());
    Spread spread{0, m_crossGap};
    switch (m_box.m_alignContent) {
    case AlignContent::FlexEnd: spread.offset = remaining; break;
    case AlignContent::Center: spread.offset = remaining * 0.5; break;
    case AlignContent::SpaceBetween:
        if (m_lines.size() > 1)
            spread.spacing = positive / (count - 1) + m_crossGap;
        break;
    case AlignContent::SpaceAround:
        spread.spacing = positive / count + m_crossGap;
        spread.offset = spread.spacing * 0.5;
        break;
    case AlignContent::SpaceEvenly:
        spread.spacing = positive / (count + 1) + m_crossGap;
        spread.offset = spread.spacing;
        break;
    default: break;
    }
    return spread;
}

// Places the lines along the cross axis (align-content), then the items in
// each line (align-items, align-self).
void HtmlFlexPass::alignLines()
{
    double remaining = 0;
    // Set here again, because remeasureAutoHeights may have reset the line to the size of its
    // items. A lone line that fills the container leaves nothing to distribute, so remaining stays
    // 0.
    if (m_lines.size() == 1 && !m_crossFromContent) {
        m_lines[0].crossSize = m_innerCrossInt > 0 ? m_innerCross : 0.0;
    } else {
        // Refreshed for the same reason; resizeContainer later reads this total.
        m_distributedCross = totalCross();
        remaining = m_innerCross - m_distributedCross;
    }
    if (m_lines.empty())
        return;
    // Each line gets an equal part: 60 left over three lines adds 20 to each. The lines then fill
    // the box, and alignContent adds no offset for this mode.
    if (m_box.m_alignContent == AlignContent::Stretch && remaining > 0)
        for (FlexLine& line : m_lines)
            line.crossSize += remaining / static_cast<double>(m_lines.size());
    const Spread spread = alignContent(remaining);
    const bool wrapReverse = m_box.m_flexWrap == FlexWrap::WrapReverse;
    std::vector<size_t> order(m_lines.size());
    // wrap-reverse stacks the lines from last to first. Only their placement changes; the items
    // within a line keep their main positions.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = wrapReverse ? order.size() - 1 - i : i;
    double cursor = spread.offset;
    std::vector<double> linePosition(m_lines.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0)
            cursor += spread.spacing;
        linePosition[order[k]] = cursor;
        cursor += m_lines[order[k]].crossSize;
    }
    for (size_t l = 0; l < m_lines.size(); ++l)
        alignLineItems(m_lines[l], linePosition[l]);
}

void HtmlFlexPass::alignLineItems(const FlexLine& line, double position)
{
    const double lineCross = line.crossSize;
    for (const size_t i : line.items) {
        FlexItem& item = m_items[i];
        const double startMargin = item.crossStartMargin;
        const double endMargin = item.crossEndMargin;
        // Margins wider than the line leave no room rather than a negative size.
        const double available = std::max(0.0, lineCross - startMargin - endMargin);
        CrossAlign alignment = alignmentOf(item.alignSelf, m_box.m_alignItems);
        if (alignment == CrossAlign::Stretch && item.crossIsAuto) {
            // The item takes the line's full room. Its maximum is applied last, so it can end up
            // smaller than the line, and then it stays at the start.
            item.usedCrossSize = std::min(std::max(item.minCross, available), item.maxCross);
            item.crossPosition = position + startMargin;
            continue;
        }
        // An item with a cross size of its own is not stretched.
        if (alignment == CrossAlign::Stretch)
            alignment = CrossAlign::Start;
        // An item that is not stretched is also held to the room in its line, even if that is
        // below its minimum.
        item.usedCrossSize = std::min(std::min(std::max(item.usedCrossSize, item.minCross), item.maxCross), available);
        switch (alignment) {
        case CrossAlign::End: item.crossPosition = position + lineCross - endMargin - item.usedCrossSize; break;
        // Centres within what the margins leave: a size of 40 in a line of 100 with a start margin
        // of 10 gets 10 + (100 - 40 - 10) / 2 = 35.
        case CrossAlign::Center: item.crossPosition = position + startMargin + (lineCross - item.usedCrossSize - startMargin - endMargin) * 0.5; break;
        default: item.crossPosition = position + startMargin; break;
        }
    }
}

// False when a child's new rectangle destroyed the container.
bool HtmlFlexPass::writeRects()
{
    const UIWidget& box = m_box;
    const int32_t contentLeft = box.m_rect.left() + box.m_paddingLeft;
    const int32_t contentTop = box.m_rect.top() + box.m_paddingTop;
    for (FlexItem& item : m_items) {
        UIWidget& child = *item.widget;
        // Up to here sizes and positions are doubles; rounding once, at the end, keeps errors from
        // adding up along a line.
        const int32_t mainPx = roundHalfAway(item.targetSize);
        const int32_t crossPx = roundHalfAway(item.usedCrossSize);
        const int32_t widthPx = m_row ? mainPx : crossPx;
        const int32_t heightPx = m_row ? crossPx : mainPx;
        const int32_t mainOffset = roundHalfAway(item.mainPosition);
        const int32_t crossOffset = roundHalfAway(item.crossPosition);
        // Item sizes include the borders and widget sizes do not, so they come off here.
        const int32_t width = std::max(0, widthPx - child.m_borderWidthLeft - child.m_borderWidthRight);
        const int32_t height = std::max(0, heightPx - child.m_borderWidthTop - child.m_borderWidthBottom);
        // Gaps and margins come from styles: the sums are held at the
        // geometry's ends, where a corner plus any size still fits.
        const int32_t x = UIWidget::boundGeometry(int64_t{contentLeft} + (m_row ? mainOffset : crossOffset));
        const int32_t y = UIWidget::boundGeometry(int64_t{contentTop} + (m_row ? crossOffset : mainOffset));
        // Remembered for layoutNested, which lays out the content of changed children only.
        item.rectChanged = child.setRect(Rect(x, y, width, height));
    }
    return !m_box.isDestroyed();
}

// A container sized by its content takes the size of its lines, and its
// parent is asked to measure again.
void HtmlFlexPass::resizeContainer()
{
    UIWidget& box = m_box;
    bool resized = false;
    if (m_mainFromContent) {
        // The padding is added back before clamping because the limits apply to the outer box.
        const int32_t newMain = clampSize(std::max(0, roundHalfAway(m_mainPadStart + m_innerMain + m_mainPadEnd)), m_minMainSize, m_maxMainSize);
        if (newMain != (m_row ? box.getWidth() : box.getHeight())) {
            if (m_row)
                box.resize(newMain, box.getHeight());
            else
                box.resize(box.getWidth(), newMain);
            resized = true;
        }
    }
    if (m_crossFromContent) {
        // Uses the total of the lines, not the already clamped m_innerCross; clampSize applies the
        // limits to the outer size.
        const int32_t newCross = clampSize(std::max(0, roundHalfAway(m_crossPadStart + m_distributedCross + m_crossPadEnd)), m_minCrossSize, m_maxCrossSize);
        if (newCross != (m_row ? box.getHeight() : box.getWidth())) {
            if (m_row)
                box.resize(box.getWidth(), newCross);
            else
                box.resize(newCross, box.getHeight());
            resized = true;
        }
    }
    // An absolutely positioned box does not influence its parent's size, so a change ends here.
    if (!resized || box.m_position == PositionAbsolute || !box.m_parent)
        return;
    const UIWidgetPtr parent = box.m_parent;
    // A parent of fixed size is not affected by this box, so only automatic lengths are marked.
    if (isSizeAuto(parent->m_cssWidth.unit)) {
        parent->m_cssWidth.pending = true;
        parent->m_cssWidth.stamp = 0;
    }
    if (isSizeAuto(parent->m_cssHeight.unit)) {
        parent->m_cssHeight.pending = true;
        parent->m_cssHeight.stamp = 0;
    }
    parent->scheduleHtmlUpdate(PropHtmlSizePending);
}

// Children that moved or changed size lay out their own content; a nested
// flex container is laid out at the pixel size it was given.
void HtmlFlexPass::layoutNested()
{
    std::vector<size_t> nested;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].rectChanged && !m_items[i].widget->m_children.empty()) {
            nested.push_back(i);
            // Collected for all changed children before the first is laid out, so one release
            // clears the stale sizes below them.
            FlexMeasureRegistry::registerMeasured(m_items[i].widget);
        }
    }
    FlexMeasureRegistry::releaseMeasured();
    for (const size_t i : nested) {
        UIWidget& child = *m_items[i].widget;
        // Laying out an earlier child may have destroyed this one; the item keeps the object
        // alive, but it must not be laid out any more.
        if (child.isDestroyed())
            continue;
        if (isFlexDisplay(child.m_display)) {
            const CssLength savedWidth = child.m_cssWidth;
            const CssLength savedHeight = child.m_cssHeight;
            const int32_t width = std::max(0, child.getWidth());
            const int32_t height = std::max(0, child.getHeight());
            // With both lengths in pixels the nested pass does not size itself by its content,
            // which would overrule the size just assigned. The styled lengths are put back
            // afterwards.
            child.m_cssWidth = CssLength{CssUnit::Px, width, width, savedWidth.stamp, false};
            child.m_cssHeight = CssLength{CssUnit::Px, height, height, savedHeight.stamp, false};
            child.layoutFlex();
            child.m_cssWidth = savedWidth;
            child.m_cssHeight = savedHeight;
        } else {
            const UIWidgetList grandChildren = child.m_children;
            for (const UIWidgetPtr& grandChild : grandChildren)
                grandChild->updateHtmlSize();
        }
    }
    // Absolutely positioned children come last, when the container has its final size. The list is
    // read again because the nested layouts may have changed it.
    const UIWidgetList after = m_box.m_children;
    for (const UIWidgetPtr& child : after)
        if (child->m_position == PositionAbsolute)
            child->updateHtmlSize();
}

void UIWidget::layoutFlex()
{
    // Measuring children can lead back to this widget; a second pass inside the first would work
    // on half-finished sizes.
    if (m_flexLayoutActive)
        return;
    // The limit equals the number of measuring slots, so the depth is a valid slot index for every
    // layout that runs.
    if (t_flexDepth >= kMaxFlexDepth) {
        g_logger.warning("LayoutFlex: maximum nesting depth ({}) exceeded, skipping layout", kMaxFlexDepth);
        return;
    }
    // Declared before the guard and therefore released after it, so the widget still exists when
    // Leave writes to it, even if the layout destroyed it.
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    m_flexLayoutActive = 1;
    ++t_flexDepth;
    struct Leave
    {
        UIWidget& widget;
        ~Leave()
        {
            // Must run before the depth is lowered, because the depth selects the slot to be
            // emptied. It also clears entries left behind by a pass that returned early.
            FlexMeasureRegistry::releaseMeasured();
            widget.m_flexLayoutActive = 0;
            --t_flexDepth;
        }
    } leave{*this};
    HtmlFlexPass(*this).run();
}
