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

struct MeasureSlot
{
    std::vector<UIWidgetPtr> list;
    absl::flat_hash_set<const UIWidget*> set;
    // The parent all entries share, or null once they differ: a sibling of
    // them all cannot hold any of them in its subtree.
    const UIWidget* commonParent = nullptr;
    bool mixedParents = false;
};

thread_local int t_flexDepth = 0;
thread_local std::array<MeasureSlot, kMaxFlexDepth> t_measureSlots;

bool isInSubtree(const UIWidget& widget, const UIWidget& root)
{
    for (UIWidgetPtr ancestor = widget.getParent(); ancestor; ancestor = ancestor->getParent())
        if (ancestor.get() == &root)
            return true;
    return false;
}

bool isContentRelative(CssUnit unit) { return unit == CssUnit::Auto || unit == CssUnit::FitContent || unit == CssUnit::Percent; }

enum class CrossAlign : uint8_t { Stretch, Start, End, Center, Baseline };

CrossAlign alignmentOf(uint8_t alignSelf, uint8_t alignItems)
{
    switch (alignSelf) {
    case 0:
        switch (alignItems) {
        case 1: return CrossAlign::Start;
        case 2: return CrossAlign::End;
        case 3: return CrossAlign::Center;
        case 4: return CrossAlign::Baseline;
        default: return CrossAlign::Stretch;
        }
    case 2: return CrossAlign::Start;
    case 3: return CrossAlign::End;
    case 4: return CrossAlign::Center;
    case 5: return CrossAlign::Baseline;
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
    uint8_t basisUnit = 0;
    double basisValue = 0;
    uint8_t alignSelf = 0;
    double baseSize = 0;
    double targetSize = 0;
    double minMain = 0;
    double maxMain = DBL_MAX;
    double crossSize = 0;
    double minCross = 0;
    double maxCross = DBL_MAX;
    double mainStartMargin = 0;
    double mainEndMargin = 0;
    double crossStartMargin = 0;
    double crossEndMargin = 0;
    bool mainStartAuto = false;
    bool mainEndAuto = false;
    double contentMainSize = 0;
    double mainPosition = 0;
    double crossPosition = 0;
    double usedCrossSize = 0;
    bool crossIsAuto = false;
    bool rectChanged = false;
    bool frozen = false;
};

struct FlexLine
{
    std::vector<size_t> items;
    double usedMain = 0;
    double crossSize = 0;
};

} // namespace

void FlexMeasureRegistry::registerMeasured(const UIWidgetPtr& widget)
{
    if (!widget || widget->isDestroyed() || t_flexDepth < 1 || t_flexDepth > kMaxFlexDepth)
        return;
    MeasureSlot& slot = t_measureSlots[static_cast<size_t>(t_flexDepth - 1)];
    if (slot.set.contains(widget.get()))
        return;
    for (UIWidgetPtr ancestor = widget->getParent(); ancestor; ancestor = ancestor->getParent())
        if (slot.set.contains(ancestor.get()))
            return;
    const UIWidget* parent = widget->getParent().get();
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
        if (!child->m_children.empty())
            child->invalidateDescendantSizes();
    }
}

void UIWidget::layoutFlex()
{
    if (m_flexLayoutActive)
        return;
    if (t_flexDepth >= kMaxFlexDepth) {
        g_logger.warning("LayoutFlex: maximum nesting depth ({}) exceeded, skipping layout", kMaxFlexDepth);
        return;
    }
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    m_flexLayoutActive = 1;
    ++t_flexDepth;
    struct Leave
    {
        UIWidget& widget;
        ~Leave()
        {
            FlexMeasureRegistry::releaseMeasured();
            widget.m_flexLayoutActive = 0;
            --t_flexDepth;
        }
    } leave{*this};

    // --- container context ------------------------------------------------
    const bool row = m_flexDirection < 2;
    const bool reversed = m_flexDirection == 1 || m_flexDirection == 3;
    const bool parentIsFlex = m_parent && m_position != PositionAbsolute && isFlexDisplay(m_parent->m_display);
    const bool sameAxisParent = parentIsFlex && ((m_parent->m_flexDirection < 2) == row);
    const int32_t outerWidth = m_rect.right() - m_rect.left() + 1;
    const int32_t outerHeight = m_rect.bottom() - m_rect.top() + 1;
    const int32_t mainOuter = row ? outerWidth : outerHeight;
    const int32_t crossOuter = row ? outerHeight : outerWidth;
    const int32_t mainPadStart = row ? m_paddingLeft : m_paddingTop;
    const int32_t mainPadEnd = row ? m_paddingRight : m_paddingBottom;
    const int32_t crossPadStart = row ? m_paddingTop : m_paddingLeft;
    const int32_t crossPadEnd = row ? m_paddingBottom : m_paddingRight;
    const int32_t innerMainInt = std::max(0, mainOuter - mainPadStart - mainPadEnd);
    const int32_t innerCrossInt = crossOuter - crossPadStart - crossPadEnd;
    double innerMain = innerMainInt;
    double innerCross = std::max(0, innerCrossInt);
    const int32_t minMainSize = row ? getMinWidth() : getMinHeight();
    const int32_t maxMainSize = row ? getMaxWidth() : getMaxHeight();
    const int32_t minCrossSize = row ? getMinHeight() : getMinWidth();
    const int32_t maxCrossSize = row ? getMaxHeight() : getMaxWidth();
    const double minInnerMain = minMainSize > 0 ? std::max(0, minMainSize - mainPadStart - mainPadEnd) : 0.0;
    const double maxInnerMain = maxMainSize > 0 ? std::max(0, maxMainSize - mainPadStart - mainPadEnd) : DBL_MAX;
    bool mainFromContent = row ? (m_cssWidth.unit == CssUnit::FitContent || (m_cssWidth.unit == CssUnit::Auto && m_display == DisplayInlineFlex))
                               : isSizeAuto(m_cssHeight.unit);
    if (mainOuter > 0 && sameAxisParent)
        mainFromContent = false;

    bool availableKnown = false;
    int32_t availableValue = 0;
    const auto availableWidth = [&]() -> int32_t {
        if (availableKnown)
            return availableValue;
        availableKnown = true;
        int32_t best = 0;
        for (UIWidgetPtr ancestor = m_parent; ancestor; ancestor = ancestor->m_parent) {
            const int32_t content = ancestor->m_rect.right() - ancestor->m_rect.left() + 1 - ancestor->m_paddingLeft - ancestor->m_paddingRight;
            if (content <= 0)
                continue;
            if (best == 0 || content < best)
                best = content;
            if (ancestor->m_cssWidth.unit == CssUnit::Px || ancestor->m_cssWidth.unit == CssUnit::Percent)
                break;
        }
        availableValue = best;
        return best;
    };
    const auto fromAvailable = [&]() -> double {
        const int32_t available = std::max(0, availableWidth() - std::max(0, m_marginRight) - std::max(0, m_marginLeft));
        return static_cast<double>(available) - m_paddingLeft - m_paddingRight;
    };
    if (row) {
        const std::string widthStyle = m_htmlNode ? m_htmlNode->getStyle("width") : std::string();
        const bool widthIsAuto = !m_htmlNode || widthStyle.empty() || widthStyle == "auto";
        bool fromAncestors = false;
        if (m_display == DisplayFlex && !parentIsFlex && widthIsAuto) {
            mainFromContent = false;
            const double candidate = fromAvailable();
            if (candidate > 0) {
                innerMain = candidate;
                fromAncestors = true;
            }
        }
        if (!fromAncestors && m_flexWrap != 0 && innerMainInt < 1) {
            const double candidate = fromAvailable();
            if (candidate > 0)
                innerMain = candidate;
        }
    }
    const double mainGap = row ? m_columnGap : m_rowGap;
    const double crossGap = row ? m_rowGap : m_columnGap;

    // --- items --------------------------------------------------------------
    std::vector<FlexItem> items;
    items.reserve(m_children.size());
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (!child || child->m_display == DisplayNone || child->m_position == PositionAbsolute)
            continue;
        child->updateHtmlSize();
        FlexItem item;
        item.widget = child;
        item.index = static_cast<int>(items.size());
        item.order = child->m_flexOrder;
        item.flexGrow = std::max(0.0f, child->m_flexGrow);
        item.flexShrink = std::max(0.0f, child->m_flexShrink);
        item.basisUnit = child->m_flexBasis.unit;
        item.basisValue = child->m_flexBasis.value;
        item.alignSelf = child->m_alignSelf;
        const int32_t horizontalBorders = child->m_borderWidthLeft + child->m_borderWidthRight;
        const int32_t verticalBorders = child->m_borderWidthTop + child->m_borderWidthBottom;
        const int32_t mainBorders = row ? horizontalBorders : verticalBorders;
        const int32_t crossBorders = row ? verticalBorders : horizontalBorders;
        const CrossAlign alignment = alignmentOf(child->m_alignSelf, m_alignItems);

        if (!row && m_flexWrap == 0 && innerCross > 0 && isSizeAuto(child->m_cssWidth.unit) && alignment == CrossAlign::Stretch) {
            // Measured at the width it will be stretched to.
            const int32_t width = std::max(0, std::max(0, static_cast<int32_t>(std::trunc(innerCross - child->m_marginLeft - child->m_marginRight))) - crossBorders);
            const CssLength saved = child->m_cssWidth;
            child->resize(width, child->getHeight());
            child->m_cssWidth.unit = CssUnit::Px;
            child->m_cssWidth.value = width;
            child->m_cssWidth.computed = width;
            child->m_cssWidth.pending = false;
            if (isSizeAuto(child->m_cssHeight.unit)) {
                child->m_cssHeight.pending = true;
                child->m_cssHeight.stamp = 0;
            }
            FlexMeasureRegistry::registerMeasured(child);
            FlexMeasureRegistry::releaseMeasured();
            child->updateHtmlSize();
            child->m_cssWidth = saved;
        }
        if (!row && m_flexWrap != 0 && isSizeAuto(child->m_cssWidth.unit)) {
            const CssUnit unit = child->m_cssWidth.unit;
            child->m_cssWidth.pending = true;
            child->m_cssWidth.stamp = 0;
            child->m_cssWidth.unit = CssUnit::FitContent;
            child->updateHtmlSize();
            child->m_cssWidth.unit = unit;
        }

        CssLength& mainLength = row ? child->m_cssWidth : child->m_cssHeight;
        const CssLength& crossLength = row ? child->m_cssHeight : child->m_cssWidth;
        const auto measuredMain = [&] { return static_cast<double>((row ? child->getWidth() : child->getHeight()) + mainBorders); };
        const auto measuredCross = [&] { return static_cast<double>((row ? child->getHeight() : child->getWidth()) + crossBorders); };
        if ((item.basisUnit == 0 || item.basisUnit == 3) && isSizeAuto(mainLength.unit)) {
            const CssUnit unit = mainLength.unit;
            mainLength.pending = true;
            mainLength.stamp = 0;
            mainLength.unit = CssUnit::FitContent;
            child->updateHtmlSize();
            mainLength.unit = unit;
            item.contentMainSize = measuredMain();
        } else {
            double value = -1;
            if (mainLength.unit == CssUnit::Px)
                value = mainLength.value;
            else if (mainLength.unit == CssUnit::Percent)
                value = innerMain > 0 ? mainLength.value * innerMain / 100.0 : 0.0;
            item.contentMainSize = value >= 0 ? value : measuredMain();
        }
        double cross = -1;
        if (crossLength.unit == CssUnit::Px)
            cross = crossLength.value;
        else if (crossLength.unit == CssUnit::Percent)
            cross = innerCrossInt > 0 ? crossLength.value * innerCross / 100.0 : 0.0;
        item.crossSize = cross >= 0 ? cross : measuredCross();

        if (item.basisUnit == 1)
            item.baseSize = item.basisValue;
        else if (item.basisUnit == 2)
            item.baseSize = innerMain > 0 ? item.basisValue * innerMain / 100.0 : 0.0;
        else
            item.baseSize = item.contentMainSize;

        const int32_t childMinMain = row ? child->getMinWidth() : child->getMinHeight();
        const int32_t childMaxMain = row ? child->getMaxWidth() : child->getMaxHeight();
        const int32_t childMinCross = row ? child->getMinHeight() : child->getMinWidth();
        const int32_t childMaxCross = row ? child->getMaxHeight() : child->getMaxWidth();
        item.minMain = std::max(0, childMinMain);
        item.maxMain = childMaxMain > 0 ? childMaxMain : DBL_MAX;
        item.minCross = std::max(0, childMinCross);
        item.maxCross = childMaxCross > 0 ? childMaxCross : DBL_MAX;
        item.targetSize = std::min(std::max(item.baseSize, item.minMain), item.maxMain);
        item.usedCrossSize = std::min(std::max(item.crossSize, item.minCross), item.maxCross);

        if (!child->m_htmlNode) {
            item.crossIsAuto = isSizeAuto(crossLength.unit);
        } else {
            const std::string style = child->m_htmlNode->getStyle(row ? "height" : "width");
            item.crossIsAuto = style.empty() || style == "auto" || isSizeAuto(crossLength.unit);
        }

        if (row) {
            item.mainStartMargin = child->m_marginLeft;
            item.mainStartAuto = child->m_marginAutoLeft != 0;
            item.mainEndMargin = child->m_marginRight;
            item.mainEndAuto = child->m_marginAutoRight != 0;
            item.crossStartMargin = child->m_marginTop;
            item.crossEndMargin = child->m_marginBottom;
        } else {
            item.mainStartMargin = child->m_marginTop;
            item.mainStartAuto = child->m_marginAutoTop != 0;
            item.mainEndMargin = child->m_marginBottom;
            item.mainEndAuto = child->m_marginAutoBottom != 0;
            item.crossStartMargin = child->m_marginLeft;
            item.crossEndMargin = child->m_marginRight;
        }
        if (reversed) {
            std::swap(item.mainStartMargin, item.mainEndMargin);
            std::swap(item.mainStartAuto, item.mainEndAuto);
        }
        items.push_back(std::move(item));
        if (isDestroyed())
            return;
    }
    std::stable_sort(items.begin(), items.end(), [](const FlexItem& a, const FlexItem& b) { return a.order < b.order; });

    // --- lines ----------------------------------------------------------------
    std::vector<FlexLine> lines;
    if (!items.empty()) {
        lines.emplace_back();
        if (m_flexWrap == 0) {
            for (size_t i = 0; i < items.size(); ++i)
                lines.back().items.push_back(i);
        } else {
            double sum = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                const double outer = items[i].mainStartMargin + items[i].targetSize + items[i].mainEndMargin;
                if (!lines.back().items.empty() && innerMain > 0) {
                    sum += mainGap;
                    if (sum + outer - 0.5 > innerMain) {
                        lines.emplace_back();
                        sum = 0;
                    }
                }
                lines.back().items.push_back(i);
                sum += outer;
            }
        }
    }

    // --- main axis ------------------------------------------------------------
    const auto usedOf = [&](const FlexLine& line) {
        double used = 0;
        for (const size_t i : line.items)
            used += items[i].mainStartMargin + items[i].targetSize + items[i].mainEndMargin;
        if (!line.items.empty())
            used += mainGap * static_cast<double>(line.items.size() - 1);
        return used;
    };
    double largestUsed = 0;
    for (FlexLine& line : lines) {
        double used = usedOf(line);
        int autoCount = 0;
        for (const size_t i : line.items)
            autoCount += (items[i].mainStartAuto ? 1 : 0) + (items[i].mainEndAuto ? 1 : 0);
        double lineMain = innerMain;
        double free = 0;
        if (mainFromContent) {
            for (const size_t i : line.items) {
                FlexItem& item = items[i];
                if (item.contentMainSize > item.targetSize)
                    item.targetSize = std::min(std::max(item.contentMainSize, item.minMain), item.maxMain);
            }
            used = usedOf(line);
            lineMain = std::min(std::max(used, minInnerMain), maxInnerMain);
            free = lineMain - used;
        } else {
            free = innerMain - used;
        }

        if (autoCount == 0 && free > 0.1) {
            // Grow; an item stopped by its maximum is frozen and the rest
            // is shared again among the others.
            while (true) {
                double totalGrow = 0;
                for (const size_t i : line.items)
                    if (!items[i].frozen)
                        totalGrow += items[i].flexGrow;
                if (totalGrow <= 0)
                    break;
                const double share = free / totalGrow;
                bool froze = false;
                for (const size_t i : line.items) {
                    FlexItem& item = items[i];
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
                    if (free <= 0.1)
                        break;
                }
                if (!froze || free <= 0.1)
                    break;
            }
        } else if (free < 0) {
            double overflow = -free;
            if (free < -0.1) {
                while (true) {
                    double total = 0;
                    for (const size_t i : line.items)
                        if (!items[i].frozen)
                            total += items[i].flexShrink * items[i].baseSize;
                    if (total <= 0)
                        break;
                    const double ratio = overflow / total;
                    bool froze = false;
                    for (const size_t i : line.items) {
                        FlexItem& item = items[i];
                        if (item.frozen)
                            continue;
                        double take = item.flexShrink * item.baseSize * ratio;
                        if (item.targetSize - take < item.minMain) {
                            item.frozen = true;
                            froze = true;
                            take = item.targetSize - item.minMain;
                        }
                        overflow -= take;
                        item.targetSize -= take;
                        if (overflow <= 0.1)
                            break;
                    }
                    if (!froze || overflow <= 0.1)
                        break;
                }
            }
        }
        if (autoCount >= 1 && free > 0) {
            const double each = free / autoCount;
            for (const size_t i : line.items) {
                if (items[i].mainStartAuto)
                    items[i].mainStartMargin = each;
                if (items[i].mainEndAuto)
                    items[i].mainEndMargin = each;
            }
        }

        used = usedOf(line);
        line.usedMain = used;
        largestUsed = std::max(largestUsed, used);
        const double remaining = lineMain - used;
        const double positive = std::max(0.0, remaining);
        const auto count = static_cast<double>(line.items.size());
        double offset = 0;
        double spacing = mainGap;
        switch (m_justifyContent) {
        case 1: offset = remaining; break;
        case 2: offset = remaining * 0.5; break;
        case 3:
            if (line.items.size() >= 2)
                spacing = positive / (count - 1) + mainGap;
            break;
        case 4:
            if (!line.items.empty()) {
                spacing = positive / count + mainGap;
                offset = spacing * 0.5;
            }
            break;
        case 5:
            spacing = positive / (count + 1) + mainGap;
            offset = spacing;
            break;
        default: break;
        }
        if (!reversed) {
            double cursor = offset;
            bool first = true;
            for (const size_t i : line.items) {
                FlexItem& item = items[i];
                if (!first)
                    cursor += spacing;
                first = false;
                cursor += item.mainStartMargin;
                item.mainPosition = cursor;
                cursor += item.targetSize + item.mainEndMargin;
            }
        } else {
            double cursor = lineMain - offset;
            bool first = true;
            for (const size_t i : line.items) {
                FlexItem& item = items[i];
                if (!first)
                    cursor -= spacing;
                first = false;
                cursor -= item.mainStartMargin + item.targetSize;
                item.mainPosition = cursor;
                cursor -= item.mainEndMargin;
            }
        }
    }
    if (mainFromContent)
        innerMain = largestUsed;

    // --- cross axis -------------------------------------------------------------
    bool crossFromContent = false;
    if (row) {
        crossFromContent = isSizeAuto(m_cssHeight.unit) && !(parentIsFlex && getHeight() > 0);
    } else {
        const bool fixedByParent = parentIsFlex && getWidth() > 0;
        crossFromContent = (m_cssWidth.unit == CssUnit::FitContent && !fixedByParent) ||
                           (m_cssWidth.unit == CssUnit::Auto && m_display == DisplayInlineFlex && !fixedByParent);
    }
    const auto lineCrossSizes = [&] {
        for (FlexLine& line : lines) {
            line.crossSize = 0;
            for (const size_t i : line.items)
                line.crossSize = std::max(line.crossSize, items[i].crossStartMargin + items[i].usedCrossSize + items[i].crossEndMargin);
        }
    };
    const auto totalCrossOf = [&] {
        double total = 0;
        for (const FlexLine& line : lines)
            total += line.crossSize;
        if (!lines.empty())
            total += crossGap * static_cast<double>(lines.size() - 1);
        return total;
    };
    lineCrossSizes();
    double totalCross = totalCrossOf();
    if (crossFromContent) {
        const double minInnerCross = minCrossSize > 0 ? std::max(0, minCrossSize - crossPadStart - crossPadEnd) : 0.0;
        const double maxInnerCross = maxCrossSize > 0 ? std::max(0, maxCrossSize - crossPadStart - crossPadEnd) : DBL_MAX;
        innerCross = std::max(0.0, std::min(std::max(totalCross, minInnerCross), maxInnerCross));
    } else if (lines.size() == 1) {
        lines[0].crossSize = innerCrossInt > 0 ? innerCross : 0.0;
    }

    if (row) {
        // Children whose height follows their new width are measured again.
        std::vector<size_t> remeasured;
        std::vector<bool> changed(items.size(), false);
        for (size_t i = 0; i < items.size(); ++i) {
            FlexItem& item = items[i];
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
            FlexItem& item = items[i];
            UIWidget& child = *item.widget;
            if (changed[i] || child.getHeight() < 1) {
                if (isFlexDisplay(child.m_display)) {
                    const bool pending = child.m_cssWidth.pending;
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
            item.crossSize = child.getHeight() + child.m_borderWidthTop + child.m_borderWidthBottom;
            item.usedCrossSize = std::min(std::max(item.crossSize, item.minCross), item.maxCross);
        }
        if (isDestroyed())
            return;
        if (!remeasured.empty())
            lineCrossSizes();
    }

    // align-content
    double remaining = 0;
    double distributedTotal = totalCross;
    if (lines.size() == 1 && !crossFromContent) {
        lines[0].crossSize = innerCrossInt > 0 ? innerCross : 0.0;
    } else {
        distributedTotal = totalCrossOf();
        remaining = innerCross - distributedTotal;
    }
    if (!lines.empty()) {
        const double positive = std::max(0.0, remaining);
        const auto count = static_cast<double>(lines.size());
        double offset = 0;
        double spacing = crossGap;
        switch (m_alignContent) {
        case 0:
            if (remaining > 0)
                for (FlexLine& line : lines)
                    line.crossSize += remaining / count;
            break;
        case 2: offset = remaining; break;
        case 3: offset = remaining * 0.5; break;
        case 4:
            if (lines.size() > 1)
                spacing = positive / (count - 1) + crossGap;
            break;
        case 5:
            spacing = positive / count + crossGap;
            offset = spacing * 0.5;
            break;
        case 6:
            spacing = positive / (count + 1) + crossGap;
            offset = spacing;
            break;
        default: break;
        }
        std::vector<size_t> order(lines.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = m_flexWrap == 2 ? order.size() - 1 - i : i;
        double cursor = offset;
        std::vector<double> linePosition(lines.size(), 0);
        for (size_t k = 0; k < order.size(); ++k) {
            if (k > 0)
                cursor += spacing;
            linePosition[order[k]] = cursor;
            cursor += lines[order[k]].crossSize;
        }

        for (size_t l = 0; l < lines.size(); ++l) {
            const double position = linePosition[l];
            const double lineCross = lines[l].crossSize;
            for (const size_t i : lines[l].items) {
                FlexItem& item = items[i];
                const double m1 = item.crossStartMargin;
                const double m2 = item.crossEndMargin;
                const double available = std::max(0.0, lineCross - m1 - m2);
                CrossAlign alignment = alignmentOf(item.alignSelf, m_alignItems);
                if (alignment == CrossAlign::Stretch && item.crossIsAuto) {
                    item.usedCrossSize = std::min(std::max(item.minCross, available), item.maxCross);
                    item.crossPosition = position + m1;
                    continue;
                }
                if (alignment == CrossAlign::Stretch)
                    alignment = CrossAlign::Start;
                item.usedCrossSize = std::min(std::min(std::max(item.usedCrossSize, item.minCross), item.maxCross), available);
                switch (alignment) {
                case CrossAlign::End: item.crossPosition = position + lineCross - m2 - item.usedCrossSize; break;
                case CrossAlign::Center: item.crossPosition = position + m1 + (lineCross - item.usedCrossSize - m1 - m2) * 0.5; break;
                default: item.crossPosition = position + m1; break;
                }
            }
        }
    }

    // --- rectangles -------------------------------------------------------------
    const int32_t left = m_rect.left();
    const int32_t top = m_rect.top();
    for (FlexItem& item : items) {
        UIWidget& child = *item.widget;
        const int32_t mainPx = roundHalfAway(item.targetSize);
        const int32_t crossPx = roundHalfAway(item.usedCrossSize);
        int32_t width = 0;
        int32_t height = 0;
        int32_t x = 0;
        int32_t y = 0;
        if (row) {
            width = std::max(0, mainPx - child.m_borderWidthLeft - child.m_borderWidthRight);
            height = std::max(0, crossPx - child.m_borderWidthTop - child.m_borderWidthBottom);
            x = left + m_paddingLeft + roundHalfAway(item.mainPosition);
            y = top + m_paddingTop + roundHalfAway(item.crossPosition);
        } else {
            width = std::max(0, crossPx - child.m_borderWidthLeft - child.m_borderWidthRight);
            height = std::max(0, mainPx - child.m_borderWidthTop - child.m_borderWidthBottom);
            x = left + m_paddingLeft + roundHalfAway(item.crossPosition);
            y = top + m_paddingTop + roundHalfAway(item.mainPosition);
        }
        item.rectChanged = child.setRect(Rect(x, y, width, height));
    }
    if (isDestroyed())
        return;

    // --- the container's own size -----------------------------------------
    bool resized = false;
    const auto clampSize = [](int32_t size, int32_t minimum, int32_t maximum) {
        if (minimum >= 0)
            size = std::max(size, minimum);
        if (maximum > 0)
            size = std::min(size, maximum);
        return size;
    };
    if (mainFromContent) {
        const int32_t newMain = clampSize(std::max(0, roundHalfAway(mainPadStart + innerMain + mainPadEnd)), minMainSize, maxMainSize);
        if (newMain != (row ? getWidth() : getHeight())) {
            if (row)
                resize(newMain, getHeight());
            else
                resize(getWidth(), newMain);
            resized = true;
        }
    }
    if (crossFromContent) {
        const int32_t newCross = clampSize(std::max(0, roundHalfAway(crossPadStart + distributedTotal + crossPadEnd)), minCrossSize, maxCrossSize);
        if (newCross != (row ? getHeight() : getWidth())) {
            if (row)
                resize(getWidth(), newCross);
            else
                resize(newCross, getHeight());
            resized = true;
        }
    }
    if (resized && m_position != PositionAbsolute && m_parent) {
        const UIWidgetPtr parent = m_parent;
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

    // --- nested content -------------------------------------------------------
    std::vector<size_t> nested;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].rectChanged && !items[i].widget->m_children.empty()) {
            nested.push_back(i);
            FlexMeasureRegistry::registerMeasured(items[i].widget);
        }
    }
    FlexMeasureRegistry::releaseMeasured();
    for (const size_t i : nested) {
        UIWidget& child = *items[i].widget;
        if (child.isDestroyed())
            continue;
        if (isFlexDisplay(child.m_display)) {
            const CssLength savedWidth = child.m_cssWidth;
            const CssLength savedHeight = child.m_cssHeight;
            const int32_t width = std::max(0, child.getWidth());
            const int32_t height = std::max(0, child.getHeight());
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
    const UIWidgetList after = m_children;
    for (const UIWidgetPtr& child : after)
        if (child->m_position == PositionAbsolute)
            child->updateHtmlSize();
}
