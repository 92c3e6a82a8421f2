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

// Inline flex and grid boxes count as well: how a box arranges its own children does not matter
// here, only that it sits on a line with its siblings.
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
    // Any other value, 0 included, means the box stays in the normal flow.
    default: return FloatNone;
    }
}

// Floats mean nothing inside flex, grid and table containers.
bool parentIgnoresFloats(DisplayType display) { return display >= DisplayFlex && display <= DisplayTableRow; }

// Padding is added on top of getWidth(): a width of 100 with margins of 5 and paddings of 2 on
// both sides gives 114.
int outerWidth(const UIWidget& w) { return w.getWidth() + w.getMarginLeft() + w.getMarginRight() + w.getPaddingLeft() + w.getPaddingRight(); }
int outerHeight(const UIWidget& w) { return w.getHeight() + w.getMarginTop() + w.getMarginBottom() + w.getPaddingTop() + w.getPaddingBottom(); }

// Keeps references only, so the layout and the widget pointer it is built from must outlive it.
struct Anchorer
{
    UIAnchorLayout& layout;
    const UIWidgetPtr& self;
    void operator()(Fw::AnchorEdge edge, std::string_view hooked, Fw::AnchorEdge hookedEdge) const { layout.addAnchor(self, edge, hooked, hookedEdge); }
    // Hooks by the sibling's id, read through the pointer, so hooked must not be null.
    void operator()(Fw::AnchorEdge edge, const UIWidgetPtr& hooked, Fw::AnchorEdge hookedEdge) const { layout.addAnchor(self, edge, hooked->getId(), hookedEdge); }
};

} // namespace

// The widget's own style wins; failing that, the nearest table-part ancestor with a value gives
// it. A box in a cell without "text-align" inside a row with "center" therefore gets "center".
std::string UIWidget::getCellStyle(const std::string& name) const
{
    if (!m_htmlNode)
        return {};
    std::string value = m_htmlNode->getStyle(name);
    // The climb ends at the first ancestor that has no node or is no table part, so a value set on
    // a box around the table is not picked up.
    for (UIWidgetPtr ancestor = m_parent; value.empty() && ancestor && ancestor->m_htmlNode && isTablePart(ancestor->m_display); ancestor = ancestor->m_parent)
        value = ancestor->m_htmlNode->getStyle(name);
    return value;
}

// Stretches the widget between the parent's sides and stacks it under prev. With topDone the top
// edge already hangs below a cleared float, and hooking it to prev would undo that.
void UIWidget::anchorAsBlock(const UIWidgetPtr& prev, bool topDone)
{
    addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    if (!prev)
        addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    else if (!topDone)
        addAnchor(Fw::AnchorTop, prev->getId(), Fw::AnchorBottom);
}

// Chains the widget to the right of prev with their tops level, or puts it in the parent's top
// left corner when nothing comes before it.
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
    // Last flow child that is not a float; it stays null while only floats have been seen.
    UIWidgetPtr prev;
    // Compared with leftFloatIndex to tell whether the last left float came before prev; -1 stands
    // for none.
    int prevIndex = -1;
    UIWidgetPtr leftFloat;
    int leftFloatIndex = -1;
    UIWidgetPtr rightFloat;
    // The current line of inline-level boxes.
    bool lineOpen = false;
    // Top of the box that opened the line; a later box lying lower than this starts a new line.
    int lineTop = 0;
    // Sum of the outer widths on the line, to which a new inline box adds its own to see whether
    // it still fits.
    int lineWidth = 0;
    UIWidgetPtr tallest;
    // Starts below every possible height, so the first box of a line becomes the tallest even when
    // its height is 0.
    int tallestHeight = INT_MIN;

    // For FloatNone this gives prev. The result refers into the scan and lives no longer than it
    // does.
    const UIWidgetPtr& sameFloat(uint8_t kind) const { return kind == FloatLeft ? leftFloat : kind == FloatRight ? rightFloat : prev; }
};

// Folds the children from "from" up to but not including "to" into the scan. All state is carried
// in the scan, so folding 0 to 3 and then 3 to 5 ends the same as 0 to 5 in one go, as long as the
// children already read have not changed.
void extendScan(SiblingScan& scan, const UIWidgetList& children, size_t from, size_t to, bool ignoreFloats)
{
    for (size_t i = from; i < to && i < children.size(); ++i) {
        const UIWidgetPtr& child = children[i];
        // Skipped children still take up an index, so the stored indices are positions in the full
        // child list.
        if (!isFlowChild(*child))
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
        // A float leaves the line as it is, so the inline boxes before and after it still count as
        // one line.
        if (kind != FloatNone)
            continue;
        // A block-level box ends the line, and the next inline box starts again from width 0.
        if (!isInlineLevel(child->getDisplay())) {
            scan.lineOpen = false;
            scan.lineWidth = 0;
            scan.tallest = nullptr;
            scan.tallestHeight = INT_MIN;
            continue;
        }
        // Reads the rectangle the child was given, so the siblings before a widget must be placed
        // before the widget itself.
        const int top = child->getRect().top();
        // Wrapping is recognised by position: boxes 60, 60 and 50 wide with tops 0, 0 and 20 leave
        // a line of width 50, because the third lies lower and starts anew.
        if (!scan.lineOpen || top > scan.lineTop) {
            scan.lineOpen = true;
            scan.lineTop = top;
            scan.lineWidth = 0;
            scan.tallest = nullptr;
            scan.tallestHeight = INT_MIN;
        }
        scan.lineWidth += outerWidth(*child);
        const int height = outerHeight(*child);
        // Only a strictly greater height replaces the tallest, so the first of equal boxes is
        // kept.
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
    // Index of the first child not yet folded in; everything before it has been read.
    size_t next = 0;
    // The scan sorts children differently when floats are ignored, so it is of use only to
    // placements with the same setting.
    bool ignoreFloats = false;
    uint32_t generation = 0;
};

// A change at or after next touches nothing the scan has read. With next at 4, a change at
// position 3 drops the scan and one at position 4 keeps it.
void UIWidget::dropHtmlFlowScanFrom(size_t position)
{
    if (m_htmlFlowScan && position < m_htmlFlowScan->next)
        m_htmlFlowScan.reset();
}

void UIWidget::noteHtmlFlowChange()
{
    if (!m_parent || !m_parent->m_htmlFlowScan)
        return;
    // The child index counts from 1 and the scan from 0, hence the subtraction below; an index
    // under 1 gives no position to compare, so the whole scan goes.
    const int32_t index = getChildIndex();
    if (index < 1)
        m_parent->m_htmlFlowScan.reset();
    else
        m_parent->dropHtmlFlowScanFrom(static_cast<size_t>(index - 1));
}

// Works the anchors out from nothing each time: the old ones are cleared, new ones gathered by
// placeHtmlFlow, then the widget alone is updated and the parent's full pass is put off.
void UIWidget::updateHtmlPlacement()
{
    reportHtmlPass(*this, PropHtmlLayoutPending);
    if (!m_htmlNode || !isHtmlLayoutEnabled() || !m_parent)
        return;
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    // Held by a local pointer because the size pass inside an absolute placement may detach the
    // widget, and HtmlFlowPass keeps a reference to this very variable.
    const UIWidgetPtr parent = m_parent;
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    if (layout) {
        // Clearing comes before the display test below, so a widget that has just been hidden does
        // not keep its old anchors.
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
    // Looked up again after the placement; under a flex parent no anchor is added, so there may be
    // no group to update.
    if (const UIAnchorGroupPtr group = layout->getAnchorGroup(self))
        layout->updateWidget(self, group);
    settleParentLater(layout);
}

// One placement of a widget among its siblings, tried rule by rule: an
// explicit placement, a table cell's content, an absolute box, the block
// alignments, clear, floats, the parent's display, then the normal flow.
class HtmlFlowPass
{
public:
    // Members are initialised in the order they are declared, so m_self is ready when m_anchor
    // binds a reference to it.
    HtmlFlowPass(UIWidget& widget, UIAnchorLayout& layout, const UIWidgetPtr& parent)
        : m_widget(widget), m_self(widget.static_self_cast<UIWidget>()), m_anchor{layout, m_self}, m_parent(parent), m_parentDisplay(parent->m_display)
    {
    }

    void run();

private:
    void placePinned() const;
    void placeInTableCell() const;
    void placeAbsolute() const;
    void scanSiblings();
    // Each of these returns whether it placed the widget.
    bool alignInBlock() const;
    void clearFloats();
    bool placeFloat() const;
    bool placeByParentDisplay() const;
    void placeAfterPrevious() const;
    void placeFirst() const;

    UIWidget& m_widget;
    // Must stay declared before m_anchor, which refers to it.
    const UIWidgetPtr m_self;
    const Anchorer m_anchor;
    // Refers to the caller's pointer, so the pass must not outlive the call that made it.
    const UIWidgetPtr& m_parent;
    const DisplayType m_parentDisplay;
    // This and the next three fields are filled by scanSiblings; the pinned, table cell and
    // absolute placements end before that and must not read them.
    SiblingScan m_scan;
    uint8_t m_ownFloat = FloatNone;
    bool m_inlineLevel = false;
    bool m_prevInline = false;
    // Set by clearFloats once the top edge hangs below a float, so that later rules leave that
    // edge alone.
    bool m_topDone = false;
};

// The first rule that places the widget ends the pass, so the order of the tests is their
// priority: an explicit placement beats absolute positioning, for example.
void HtmlFlowPass::run()
{
    UIWidget& widget = m_widget;
    if (widget.m_placement != 0) {
        placePinned();
        return;
    }
    if (m_parentDisplay == DisplayTableCell) {
        placeInTableCell();
        return;
    }
    if (widget.m_position == PositionAbsolute) {
        placeAbsolute();
        return;
    }
    // Everything from here on reads m_scan, m_ownFloat and the inline flags, so the scan has to
    // come first.
    scanSiblings();
    if ((m_parentDisplay == DisplayBlock || m_parentDisplay == DisplayInlineBlock) && alignInBlock())
        return;
    // Sets at most the top edge and does not end the pass; it must run before the rules below
    // because they read m_topDone.
    clearFloats();
    if (placeFloat() || placeByParentDisplay())
        return;
    if (m_scan.prev)
        placeAfterPrevious();
    else
        placeFirst();
}

// An explicit placement pins the widget to the parent.
void HtmlFlowPass::placePinned() const
{
    // Each edge is hooked to the same edge of the parent, so two edges fix both axes.
    const auto pin = [&](Fw::AnchorEdge a, Fw::AnchorEdge b) {
        m_anchor(a, "parent", a);
        m_anchor(b, "parent", b);
    };
    // The values are sums of two bits: 1 left, 2 right, 4 top, 8 bottom, 16 horizontal centre, 32
    // vertical centre. So 6 is 2 + 4 and pins right and top, while 48 is 32 + 16 and centres both
    // ways.
    switch (m_widget.m_placement) {
    case 5: pin(Fw::AnchorLeft, Fw::AnchorTop); break;
    case 6: pin(Fw::AnchorRight, Fw::AnchorTop); break;
    case 9: pin(Fw::AnchorLeft, Fw::AnchorBottom); break;
    case 10: pin(Fw::AnchorRight, Fw::AnchorBottom); break;
    case 20: pin(Fw::AnchorTop, Fw::AnchorHorizontalCenter); break;
    case 24: pin(Fw::AnchorBottom, Fw::AnchorHorizontalCenter); break;
    case 33: pin(Fw::AnchorLeft, Fw::AnchorVerticalCenter); break;
    case 34: pin(Fw::AnchorRight, Fw::AnchorVerticalCenter); break;
    case 48: pin(Fw::AnchorVerticalCenter, Fw::AnchorHorizontalCenter); break;
    // Another value adds no anchor, and the pass still ends here without trying the flow rules.
    default: break;
    }
}

// Content of a table cell, aligned as the cell (or its row) says.
void HtmlFlowPass::placeInTableCell() const
{
    // Both styles go through getCellStyle, so they may come from the widget, the cell, its row or
    // a table part further up.
    const std::string ta = m_widget.getCellStyle("text-align");
    const std::string va = m_widget.getCellStyle("vertical-align");
    // A missing or different value falls back to the left, and in the line below to the top.
    const Fw::AnchorEdge horizontal = ta == "center" ? Fw::AnchorHorizontalCenter : ta == "right" ? Fw::AnchorRight : Fw::AnchorLeft;
    const Fw::AnchorEdge vertical = va == "middle" || va == "center" ? Fw::AnchorVerticalCenter : va == "bottom" ? Fw::AnchorBottom : Fw::AnchorTop;
    m_anchor(horizontal, "parent", horizontal);
    m_anchor(vertical, "parent", vertical);
}

// Only chooses which parent edges to hook; the distance from them is carried by the margins.
void HtmlFlowPass::placeAbsolute() const
{
    UIWidget& widget = m_widget;
    // Offsets from a style reach the margins only through a size pass,
    // which a pixel-sized widget may never have been queued for.
    if (!widget.m_offsetsInMargins) {
        widget.updateHtmlSize();
        // The size pass may have destroyed the widget or moved it to another parent, and then
        // these anchors would no longer belong to its layout.
        if (widget.isDestroyed() || widget.m_parent != m_parent)
            return;
    }
    const bool left = isGiven(widget.m_cssLeft);
    const bool right = isGiven(widget.m_cssRight);
    const bool top = isGiven(widget.m_cssTop);
    const bool bottom = isGiven(widget.m_cssBottom);
    // With both offsets given the widget is stretched between them; with only the right one it
    // hangs from the right edge, and with neither it falls back to the left.
    if (left && right) {
        m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        m_anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    } else if (right) {
        m_anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    } else {
        m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    }
    // The same choice for the vertical axis, with the top as the fallback.
    if (top && bottom) {
        m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        m_anchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
    } else if (bottom) {
        m_anchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
    } else {
        m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    }
}

void HtmlFlowPass::scanSiblings()
{
    const bool ignoreFloats = parentIgnoresFloats(m_parentDisplay);
    m_ownFloat = ignoreFloats ? FloatNone : floatKind(m_widget.m_cssFloat);
    const size_t position = m_parent->childPosition(m_self);
    // When the widget is not found among the children, all of them count as coming before it.
    const size_t end = position == SIZE_MAX ? m_parent->m_children.size() : position;
    // A reference to the parent's own slot, so a scan made here is kept for the siblings placed
    // next.
    std::shared_ptr<HtmlFlowScan>& kept = m_parent->m_htmlFlowScan;
    // A scan that has gone past this widget cannot be wound back: if it has read 5 children and
    // the one at position 3 is placed, it starts again from 0. A change of float handling or of
    // generation makes what it read worthless too.
    if (!kept || kept->ignoreFloats != ignoreFloats || kept->next > end || kept->generation != getHtmlLayoutGeneration()) {
        kept = std::make_shared<HtmlFlowScan>();
        kept->ignoreFloats = ignoreFloats;
        kept->generation = getHtmlLayoutGeneration();
    }
    // Reads only the siblings placed since the last call, so placing a whole list in order reads
    // each child about once instead of once per later sibling.
    extendScan(kept->scan, m_parent->m_children, kept->next, end, ignoreFloats);
    kept->next = end;
    // A copy: anchoring may move siblings, which drops the kept scan.
    m_scan = kept->scan;
    m_inlineLevel = isInlineLevel(m_widget.m_display);
    m_prevInline = m_scan.prev && isInlineLevel(m_scan.prev->m_display);
}

// In a block: inline boxes follow the parent's text-align, block boxes its
// justify-items; either may be centred vertically instead.
bool HtmlFlowPass::alignInBlock() const
{
    const UIWidgetPtr& prev = m_scan.prev;
    bool horizontalSet = false;
    if (m_inlineLevel) {
        const int32_t align = m_parent->getTextAlign();
        // The inline box that opens a run hooks to the parent itself; the ones after it are
        // chained to a neighbour.
        if (!m_prevInline) {
            if (align == Fw::AlignCenter) {
                m_anchor(Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter);
                horizontalSet = true;
            } else if (align == Fw::AlignLeft) {
                m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                horizontalSet = true;
            } else if (align == Fw::AlignRight) {
                m_anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
                horizontalSet = true;
            }
        } else if (align == Fw::AlignCenter || align == Fw::AlignLeft) {
            m_anchor(Fw::AnchorLeft, prev, Fw::AnchorRight);
            horizontalSet = true;
        } else if (align == Fw::AlignRight) {
            m_anchor(Fw::AnchorRight, "next", Fw::AnchorLeft);
            horizontalSet = true;
        }
    } else {
        // Other values leave the horizontal edge open, and the widget goes on to the normal flow
        // unless the vertical centring below applies.
        switch (m_parent->m_justifyItems) {
        case 1:
            m_anchor(Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter);
            horizontalSet = true;
            break;
        case 2:
            m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            horizontalSet = true;
            break;
        case 3:
            m_anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
            horizontalSet = true;
            break;
        default: break;
        }
    }
    const bool inlineBlockParent = m_parentDisplay == DisplayInlineBlock;
    // The property and its keyword depend on the parent: "vertical-align" with "middle" for an
    // inline block, "align-items" with "center" for a block.
    const std::string vertical = m_parent->m_htmlNode ? m_parent->m_htmlNode->getStyle(inlineBlockParent ? "vertical-align" : "align-items") : std::string();
    if (vertical == (inlineBlockParent ? "middle" : "center")) {
        // Centring takes the place of the top anchor and settles the widget even when no
        // horizontal edge was set.
        m_anchor(Fw::AnchorVerticalCenter, "parent", Fw::AnchorVerticalCenter);
        return true;
    }
    if (!horizontalSet)
        return false;
    // Neighbouring inline boxes share a top edge; any other pair is stacked.
    if (prev)
        m_anchor(Fw::AnchorTop, prev, m_inlineLevel && m_prevInline ? Fw::AnchorTop : Fw::AnchorBottom);
    else
        m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    return true;
}

void HtmlFlowPass::clearFloats()
{
    UIWidgetPtr clearTarget;
    // 1 and 4 clear left floats, 2 and 5 right ones, 3 both.
    switch (m_widget.m_cssClear) {
    case 1:
    case 4: clearTarget = m_scan.leftFloat; break;
    case 2:
    case 5: clearTarget = m_scan.rightFloat; break;
    case 3:
        clearTarget = m_scan.leftFloat;
        // For both kinds the float reaching further down decides: with the left one ending at 80
        // and the right one at 120 the widget goes below the right one. On a tie the left one is
        // kept.
        if (m_scan.rightFloat && (!clearTarget || m_scan.rightFloat->getRect().bottom() > clearTarget->getRect().bottom()))
            clearTarget = m_scan.rightFloat;
        break;
    default: break;
    }
    // With no float of the cleared kind before the widget, nothing is added and the later rules
    // choose the top.
    if (clearTarget) {
        m_anchor(Fw::AnchorTop, clearTarget, Fw::AnchorBottom);
        m_topDone = true;
    }
}

// A float goes beside the last float of its kind, or to the parent's edge.
bool HtmlFlowPass::placeFloat() const
{
    const UIWidgetPtr& prev = m_scan.prev;
    const UIWidgetPtr& sameFloat = m_scan.sameFloat(m_ownFloat);
    if (m_ownFloat == FloatLeft) {
        if (!sameFloat) {
            m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (!m_topDone)
                m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        } else {
            // Left floats line up rightwards in child order, their tops level with the first.
            m_anchor(Fw::AnchorLeft, sameFloat, Fw::AnchorRight);
            if (!m_topDone)
                m_anchor(Fw::AnchorTop, sameFloat, Fw::AnchorTop);
        }
        return true;
    }
    if (m_ownFloat != FloatRight)
        return false;
    // A right float coming after a left float and then a block starts level with that block, not
    // at the parent's top. With the left float at index 0 and the block at 1, the right float at 2
    // takes the block's top.
    if (prev && !m_prevInline && m_scan.leftFloat && m_scan.leftFloatIndex < m_scan.prevIndex && !sameFloat) {
        m_anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
        if (!m_topDone)
            m_anchor(Fw::AnchorTop, prev, Fw::AnchorTop);
    } else if (!sameFloat) {
        m_anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
        if (!m_topDone)
            m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    } else {
        // Right floats line up leftwards, so the first one in child order stands furthest right.
        m_anchor(Fw::AnchorRight, sameFloat, Fw::AnchorLeft);
        if (!m_topDone)
            m_anchor(Fw::AnchorTop, sameFloat, Fw::AnchorTop);
    }
    return true;
}

// Handles the parents with a layout of their own; for the others it returns false without adding
// an anchor, and the normal flow takes over.
bool HtmlFlowPass::placeByParentDisplay() const
{
    const UIWidgetPtr& prev = m_scan.prev;
    const DisplayType display = m_widget.m_display;
    switch (m_parentDisplay) {
    case DisplayFlex:
    case DisplayInlineFlex:
        // The flex layout writes the rectangles.
        return true;
    case DisplayGrid:
    case DisplayInlineGrid:
        m_widget.anchorAsInline(prev, m_topDone);
        return true;
    case DisplayTable:
    case DisplayTableRowGroup:
    case DisplayTableHeaderGroup:
    case DisplayTableFooterGroup:
        // A caption spans the table's width at its top, whatever comes before it.
        if (m_parentDisplay == DisplayTable && display == DisplayTableCaption) {
            m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            m_anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
            m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        } else if (m_parentDisplay == DisplayTable && (display == DisplayTableColumnGroup || display == DisplayTableColumn)) {
            // Columns span the table's height and are not chained to one another.
            m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            m_anchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
        } else {
            // Rows and row groups are stacked like blocks over the full width.
            m_widget.anchorAsBlock(prev, m_topDone);
        }
        return true;
    case DisplayTableRow:
        // All cells hang from the row's top and follow one another from left to right.
        m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        if (prev)
            m_anchor(Fw::AnchorLeft, prev, Fw::AnchorRight);
        else
            m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        return true;
    case DisplayTableCell:
    case DisplayTableColumnGroup:
    case DisplayTableColumn:
    case DisplayTableCaption:
        m_widget.anchorAsInline(prev, m_topDone);
        return true;
    default: return false;
    }
}

// Normal flow after a sibling: an inline box goes on the line while it fits,
// a block box below the line's tallest box.
void HtmlFlowPass::placeAfterPrevious() const
{
    const UIWidgetPtr& prev = m_scan.prev;
    if (m_inlineLevel) {
        const int contentWidth = m_parent->getWidth() - m_parent->m_paddingLeft - m_parent->m_paddingRight;
        const int ownOuter = outerWidth(m_widget);
        // In a content width of 300 with 220 taken, a box of 100 wraps because 320 is too much,
        // while one of 80 fills the line exactly and stays. A width of 0 or less, as before the
        // parent has a size, wraps nothing.
        if (contentWidth > 0 && contentWidth < ownOuter + m_scan.lineWidth) {
            m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (!m_topDone)
                m_anchor(Fw::AnchorTop, prev, Fw::AnchorBottom);
        } else if (m_prevInline) {
            m_anchor(Fw::AnchorLeft, prev, Fw::AnchorRight);
            if (!m_topDone)
                m_anchor(Fw::AnchorTop, prev, Fw::AnchorTop);
        } else {
            m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (!m_topDone)
                m_anchor(Fw::AnchorTop, prev, Fw::AnchorBottom);
        }
        return;
    }
    // Only the left edge is hooked, so the block keeps its own width, unlike in anchorAsBlock.
    m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    if (m_topDone)
        return;
    // After inline boxes 20, 50 and 30 high, the block goes below the one of 50; hooked to the
    // last one it would overlap the taller box.
    if (m_prevInline && m_scan.tallest)
        m_anchor(Fw::AnchorTop, m_scan.tallest, Fw::AnchorBottom);
    else
        m_anchor(Fw::AnchorTop, prev, Fw::AnchorBottom);
}

// The first box of the flow, beside the floats before it.
void HtmlFlowPass::placeFirst() const
{
    if (m_inlineLevel) {
        const int contentWidth = m_parent->getWidth() - m_parent->m_paddingLeft - m_parent->m_paddingRight;
        // An inline box wider than the whole content starts at the parent's edge instead of beside
        // the floats, where it would stick out even further.
        if (contentWidth > 0 && contentWidth < outerWidth(m_widget)) {
            m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (!m_topDone)
                m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            return;
        }
    }
    if (m_scan.leftFloat) {
        m_anchor(Fw::AnchorLeft, m_scan.leftFloat, Fw::AnchorRight);
        // A block box is also tied to the parent's right edge, so it fills the room the left float
        // leaves.
        if (!m_inlineLevel)
            m_anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    } else if (m_scan.rightFloat) {
        m_anchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    } else {
        m_anchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    }
    if (!m_topDone)
        m_anchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
}

// The pass lives only for this statement, so its references to the layout and the parent stay
// valid throughout.
void UIWidget::placeHtmlFlow(UIAnchorLayout& layout, const UIWidgetPtr& parent) { HtmlFlowPass(*this, layout, parent).run(); }
