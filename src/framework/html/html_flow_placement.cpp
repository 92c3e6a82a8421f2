// Placement of HTML widgets among their siblings: every decision ends as
// anchors on the parent's anchor layout, which does the arithmetic.

#include <climits>

#include "framework/html/html_layout.h"
#include "framework/html/html_node.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_widget.h"

using namespace htmllayout;

namespace {

constexpr uint8_t FloatNone = 0;
constexpr uint8_t FloatLeft = 1;
constexpr uint8_t FloatRight = 2;

bool isInlineLevel(DisplayType display)
{
    return display == DisplayInline || display == DisplayInlineBlock || display == DisplayInlineFlex || display == DisplayInlineGrid;
}

// inline-start and inline-end count as left and right.
uint8_t floatKind(uint8_t cssFloat)
{
    switch (cssFloat) {
    case 1:
    case 3: return FloatLeft;
    case 2:
    case 4: return FloatRight;
    default: return FloatNone;
    }
}

// Floats mean nothing inside flex, grid and table containers.
bool parentIgnoresFloats(DisplayType display) { return display >= DisplayFlex && display <= DisplayTableRow; }

int outerWidth(const UIWidget& w) { return w.getWidth() + w.getMarginLeft() + w.getMarginRight() + w.getPaddingLeft() + w.getPaddingRight(); }
int outerHeight(const UIWidget& w) { return w.getHeight() + w.getMarginTop() + w.getMarginBottom() + w.getPaddingTop() + w.getPaddingBottom(); }

struct Anchorer
{
    UIAnchorLayout& layout;
    const UIWidgetPtr& self;
    void operator()(Fw::AnchorEdge edge, std::string_view hooked, Fw::AnchorEdge hookedEdge) const { layout.addAnchor(self, edge, hooked, hookedEdge); }
    void operator()(Fw::AnchorEdge edge, const UIWidgetPtr& hooked, Fw::AnchorEdge hookedEdge) const { layout.addAnchor(self, edge, hooked->getId(), hookedEdge); }
};

} // namespace

std::string UIWidget::getCellStyle(const std::string& name) const
{
    if (!m_htmlNode)
        return {};
    std::string value = m_htmlNode->getStyle(name);
    for (UIWidgetPtr ancestor = m_parent; value.empty() && ancestor && ancestor->m_htmlNode && isTablePart(ancestor->m_display); ancestor = ancestor->m_parent)
        value = ancestor->m_htmlNode->getStyle(name);
    return value;
}

void UIWidget::anchorAsBlock(const UIWidgetPtr& prev, bool topDone)
{
    addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    if (!prev)
        addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    else if (!topDone)
        addAnchor(Fw::AnchorTop, prev->getId(), Fw::AnchorBottom);
}

void UIWidget::anchorAsInline(const UIWidgetPtr& prev, bool topDone)
{
    if (prev) {
        addAnchor(Fw::AnchorLeft, prev->getId(), Fw::AnchorRight);
        if (!topDone)
            addAnchor(Fw::AnchorTop, prev->getId(), Fw::AnchorTop);
    } else {
        addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    }
}

namespace {

// What the placement reads of the siblings before a widget, folded left to
// right; the floats of the widget's own kind are picked from it afterwards.
struct SiblingScan
{
    UIWidgetPtr prev;
    int prevIndex = -1;
    UIWidgetPtr leftFloat;
    int leftFloatIndex = -1;
    UIWidgetPtr rightFloat;
    // The current line of inline-level boxes.
    bool lineOpen = false;
    int lineTop = 0;
    int lineWidth = 0;
    UIWidgetPtr tallest;
    int tallestHeight = INT_MIN;

    const UIWidgetPtr& sameFloat(uint8_t kind) const { return kind == FloatLeft ? leftFloat : kind == FloatRight ? rightFloat : prev; }
};

void extendScan(SiblingScan& scan, const UIWidgetList& children, size_t from, size_t to, bool ignoreFloats)
{
    for (size_t i = from; i < to && i < children.size(); ++i) {
        const UIWidgetPtr& child = children[i];
        if (child->getDisplay() == DisplayNone || !child->isHtmlLayoutEnabled() || child->getPositionType() == PositionAbsolute)
            continue;
        const uint8_t kind = ignoreFloats ? FloatNone : floatKind(child->getCssFloat());
        if (kind == FloatNone) {
            scan.prev = child;
            scan.prevIndex = static_cast<int>(i);
        } else if (kind == FloatLeft) {
            scan.leftFloat = child;
            scan.leftFloatIndex = static_cast<int>(i);
        } else {
            scan.rightFloat = child;
        }
        if (kind != FloatNone)
            continue;
        if (!isInlineLevel(child->getDisplay())) {
            scan.lineOpen = false;
            scan.lineWidth = 0;
            scan.tallest = nullptr;
            scan.tallestHeight = INT_MIN;
            continue;
        }
        const int top = child->getRect().top();
        if (!scan.lineOpen || top > scan.lineTop) {
            scan.lineOpen = true;
            scan.lineTop = top;
            scan.lineWidth = 0;
            scan.tallest = nullptr;
            scan.tallestHeight = INT_MIN;
        }
        scan.lineWidth += outerWidth(*child);
        const int height = outerHeight(*child);
        if (height > scan.tallestHeight) {
            scan.tallestHeight = height;
            scan.tallest = child;
        }
    }
}

} // namespace

// The scan of a parent's first children. Children are placed in their order,
// so each placement extends the scan by the siblings placed since instead of
// walking all of them again. Whatever the scan read of a child in it changes
// through noteHtmlFlowChange, which drops the scan; so does every new driver
// event.
struct HtmlFlowScan
{
    SiblingScan scan;
    size_t next = 0;
    bool ignoreFloats = false;
    uint32_t generation = 0;
};

void UIWidget::dropHtmlFlowScanFrom(size_t position)
{
    if (m_htmlFlowScan && position < m_htmlFlowScan->next)
        m_htmlFlowScan.reset();
}

void UIWidget::noteHtmlFlowChange()
{
    if (!m_parent || !m_parent->m_htmlFlowScan)
        return;
    const int32_t index = getChildIndex();
    if (index < 1)
        m_parent->m_htmlFlowScan.reset();
    else
        m_parent->dropHtmlFlowScanFrom(static_cast<size_t>(index - 1));
}

void UIWidget::updateHtmlPlacement()
{
    reportHtmlPass(*this, PropHtmlPlacementPending);
    if (!m_htmlNode || !isHtmlLayoutEnabled() || !m_parent)
        return;
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    const UIWidgetPtr parent = m_parent;
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    if (layout) {
        if (const UIAnchorGroupPtr group = layout->getAnchorGroup(self))
            group->clearAnchors();
    }
    if (m_display == DisplayNone || !layout)
        return;

    // Anchors are gathered without a placement each; the widget is then
    // placed alone from siblings already placed (the ones after it may
    // read its rectangle in their own placement), and the whole layout
    // settles once later.
    layout->disableUpdates();
    placeHtmlFlow(*layout, parent);
    layout->enableUpdates();
    if (const UIAnchorGroupPtr group = layout->getAnchorGroup(self))
        layout->updateWidget(self, group);
    settleParentLater(layout);
}

void UIWidget::placeHtmlFlow(UIAnchorLayout& layout, const UIWidgetPtr& parent)
{
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    const Anchorer anchor{layout, self};
    const DisplayType parentDisplay = parent->m_display;

    // An explicit placement pins the widget to the parent.
    if (m_placement != 0) {
        const auto pin = [&](Fw::AnchorEdge a, Fw::AnchorEdge b) {
            anchor(a, "parent", a);
            anchor(b, "parent", b);
        };
        switch (m_placement) {
        case 5: pin(Fw::AnchorLeft, Fw::AnchorTop); break;
        case 6: pin(Fw::AnchorRight, Fw::AnchorTop); break;
        case 9: pin(Fw::AnchorLeft, Fw::AnchorBottom); break;
        case 10: pin(Fw::AnchorRight, Fw::AnchorBottom); break;
        case 20: pin(Fw::AnchorTop, Fw::AnchorHorizontalCenter); break;
        case 24: pin(Fw::AnchorBottom, Fw::AnchorHorizontalCenter); break;
        case 33: pin(Fw::AnchorLeft, Fw::AnchorVerticalCenter); break;
        case 34: pin(Fw::AnchorRight, Fw::AnchorVerticalCenter); break;
        case 48: pin(Fw::AnchorVerticalCenter, Fw::AnchorHorizontalCenter); break;
        default: break;
        }
        return;
    }

    // Content of a table cell, aligned as the cell (or its row) says.
    if (parentDisplay == DisplayTableCell) {
        const std::string ta = getCellStyle("text-align");
        const std::string va = getCellStyle("vertical-align");
        const Fw::AnchorEdge horizontal = ta == "center" ? Fw::AnchorHorizontalCenter : ta == "right" ? Fw::AnchorRight : Fw::AnchorLeft;
        const Fw::AnchorEdge vertical = va == "middle" || va == "center" ? Fw::AnchorVerticalCenter : va == "bottom" ? Fw::AnchorBottom : Fw::AnchorTop;
        anchor(horizontal, "parent", horizontal);
        anchor(vertical, "parent", vertical);
        return;
    }

    if (m_position == PositionAbsolute) {
        // Offsets from a style reach the margins only through a size pass,
        // which a pixel-sized widget may never have been queued for.
        if (!m_offsetsInMargins) {
            updateHtmlSize();
            if (isDestroyed() || m_parent != parent)
                return;
        }
        const bool left = isGiven(m_cssLeft);
        const bool right = isGiven(m_cssRight);
        const bool top = isGiven(m_cssTop);
        const bool bottom = isGiven(m_cssBottom);
        if (left && right) {
            anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
        } else if (right) {
            anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
        } else {
            anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        }
        if (top && bottom) {
            anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            anchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
        } else if (bottom) {
            anchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
        } else {
            anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        }
        return;
    }

    const bool ignoreFloats = parentIgnoresFloats(parentDisplay);
    const uint8_t ownFloat = ignoreFloats ? FloatNone : floatKind(m_cssFloat);
    const size_t position = parent->childPosition(self);
    const size_t end = position == SIZE_MAX ? parent->m_children.size() : position;
    std::shared_ptr<HtmlFlowScan>& kept = parent->m_htmlFlowScan;
    if (!kept || kept->ignoreFloats != ignoreFloats || kept->next > end || kept->generation != getHtmlLayoutGeneration()) {
        kept = std::make_shared<HtmlFlowScan>();
        kept->ignoreFloats = ignoreFloats;
        kept->generation = getHtmlLayoutGeneration();
    }
    extendScan(kept->scan, parent->m_children, kept->next, end, ignoreFloats);
    kept->next = end;
    // A copy: anchoring may move siblings, which drops the kept scan.
    const SiblingScan scan = kept->scan;
    const UIWidgetPtr& prev = scan.prev;
    const UIWidgetPtr& sameFloat = scan.sameFloat(ownFloat);
    const bool inlineLevel = isInlineLevel(m_display);
    const bool prevInline = prev && isInlineLevel(prev->m_display);
    bool topDone = false;

    if (parentDisplay == DisplayBlock || parentDisplay == DisplayInlineBlock) {
        bool horizontalSet = false;
        if (inlineLevel) {
            const int32_t align = parent->getTextAlign();
            if (!prevInline) {
                if (align == Fw::AlignCenter) {
                    anchor(Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter);
                    horizontalSet = true;
                } else if (align == Fw::AlignLeft) {
                    anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                    horizontalSet = true;
                } else if (align == Fw::AlignRight) {
                    anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
                    horizontalSet = true;
                }
            } else if (align == Fw::AlignCenter || align == Fw::AlignLeft) {
                anchor(Fw::AnchorLeft, prev, Fw::AnchorRight);
                horizontalSet = true;
            } else if (align == Fw::AlignRight) {
                anchor(Fw::AnchorRight, "next", Fw::AnchorLeft);
                horizontalSet = true;
            }
        } else {
            switch (parent->m_justifyItems) {
            case 1:
                anchor(Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter);
                horizontalSet = true;
                break;
            case 2:
                anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                horizontalSet = true;
                break;
            case 3:
                anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
                horizontalSet = true;
                break;
            default: break;
            }
        }
        const bool inlineBlockParent = parentDisplay == DisplayInlineBlock;
        const std::string vertical = parent->m_htmlNode ? parent->m_htmlNode->getStyle(inlineBlockParent ? "vertical-align" : "align-items") : std::string();
        if (vertical == (inlineBlockParent ? "middle" : "center")) {
            anchor(Fw::AnchorVerticalCenter, "parent", Fw::AnchorVerticalCenter);
            return;
        }
        if (horizontalSet) {
            if (prev)
                anchor(Fw::AnchorTop, prev, inlineLevel && prevInline ? Fw::AnchorTop : Fw::AnchorBottom);
            else
                anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            return;
        }
    }

    // clear
    UIWidgetPtr clearTarget;
    switch (m_cssClear) {
    case 1:
    case 4: clearTarget = scan.leftFloat; break;
    case 2:
    case 5: clearTarget = scan.rightFloat; break;
    case 3:
        clearTarget = scan.leftFloat;
        if (scan.rightFloat && (!clearTarget || scan.rightFloat->getRect().bottom() > clearTarget->getRect().bottom()))
            clearTarget = scan.rightFloat;
        break;
    default: break;
    }
    if (clearTarget) {
        anchor(Fw::AnchorTop, clearTarget, Fw::AnchorBottom);
        topDone = true;
    }

    if (ownFloat == FloatLeft) {
        if (!sameFloat) {
            anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (!topDone)
                anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        } else {
            anchor(Fw::AnchorLeft, sameFloat, Fw::AnchorRight);
            if (!topDone)
                anchor(Fw::AnchorTop, sameFloat, Fw::AnchorTop);
        }
        return;
    }
    if (ownFloat == FloatRight) {
        if (prev && !prevInline && scan.leftFloat && scan.leftFloatIndex < scan.prevIndex && !sameFloat) {
            anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
            if (!topDone)
                anchor(Fw::AnchorTop, prev, Fw::AnchorTop);
        } else if (!sameFloat) {
            anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
            if (!topDone)
                anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        } else {
            anchor(Fw::AnchorRight, sameFloat, Fw::AnchorLeft);
            if (!topDone)
                anchor(Fw::AnchorTop, sameFloat, Fw::AnchorTop);
        }
        return;
    }

    switch (parentDisplay) {
    case DisplayFlex:
    case DisplayInlineFlex:
        // The flex layout writes the rectangles.
        return;
    case DisplayGrid:
    case DisplayInlineGrid:
        anchorAsInline(prev, topDone);
        return;
    case DisplayTable:
    case DisplayTableRowGroup:
    case DisplayTableHeaderGroup:
    case DisplayTableFooterGroup:
        if (parentDisplay == DisplayTable && m_display == DisplayTableCaption) {
            anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
            anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        } else if (parentDisplay == DisplayTable && (m_display == DisplayTableColumnGroup || m_display == DisplayTableColumn)) {
            anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            anchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
        } else {
            anchorAsBlock(prev, topDone);
        }
        return;
    case DisplayTableRow:
        anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        if (prev)
            anchor(Fw::AnchorLeft, prev, Fw::AnchorRight);
        else
            anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        return;
    case DisplayTableCell:
    case DisplayTableColumnGroup:
    case DisplayTableColumn:
    case DisplayTableCaption:
        anchorAsInline(prev, topDone);
        return;
    default: break;
    }

    // Normal flow.
    if (prev) {
        if (inlineLevel) {
            const int contentWidth = parent->getWidth() - parent->m_paddingLeft - parent->m_paddingRight;
            const int ownOuter = outerWidth(*this);
            if (contentWidth > 0 && contentWidth < ownOuter + scan.lineWidth) {
                anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                if (!topDone)
                    anchor(Fw::AnchorTop, prev, Fw::AnchorBottom);
            } else if (prevInline) {
                anchor(Fw::AnchorLeft, prev, Fw::AnchorRight);
                if (!topDone)
                    anchor(Fw::AnchorTop, prev, Fw::AnchorTop);
            } else {
                anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                if (!topDone)
                    anchor(Fw::AnchorTop, prev, Fw::AnchorBottom);
            }
        } else {
            anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (!topDone) {
                if (prevInline && scan.tallest)
                    anchor(Fw::AnchorTop, scan.tallest, Fw::AnchorBottom);
                else
                    anchor(Fw::AnchorTop, prev, Fw::AnchorBottom);
            }
        }
        return;
    }

    // The first box.
    if (inlineLevel) {
        const int contentWidth = parent->getWidth() - parent->m_paddingLeft - parent->m_paddingRight;
        if (contentWidth > 0 && contentWidth < outerWidth(*this)) {
            anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (!topDone)
                anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            return;
        }
    }
    if (scan.leftFloat) {
        anchor(Fw::AnchorLeft, scan.leftFloat, Fw::AnchorRight);
        if (!inlineLevel)
            anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    } else if (scan.rightFloat) {
        anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    } else {
        anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    }
    if (!topDone)
        anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
}
