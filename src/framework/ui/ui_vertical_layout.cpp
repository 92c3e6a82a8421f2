/*
 * Stacks a parent widget's explicitly visible children in one column, either down from its top
 * padding or up from its bottom padding. Each pass works out a rectangle per child from the column
 * width, margins and scroll offset, hands it to setRect and sums the heights used. With fitting
 * enabled, that sum then drives a deferred resize of the parent.
 */
#include "framework/ui/ui_vertical_layout.h"

#include "framework/core/event_dispatcher.h"
#include "framework/ksml/ksml_node.h"
#include "framework/ui/ui_widget.h"

void UIVerticalLayout::applyStyle(const KSMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const KSMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "align-bottom")
            setAlignBottom(node->value<bool>());
    }
}

bool UIVerticalLayout::internalUpdate()
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    const Rect& parentRect = parent->getRect();
    const int left = parentRect.left() + parent->getPaddingLeft();
    // Rectangle edges are inclusive, hence the + 1: edges 10 and 109 with paddings of 5 give left
    // 15 and width 104 - 15 + 1 = 90.
    const int width = (parentRect.right() - parent->getPaddingRight()) - left + 1;
    const Point offset = parent->getVirtualOffset();
    const UIWidgetList& children = parent->getChildren();

    // The rectangle of a child at top y1, keeping its height, placed across
    // the column by its margins, fixed size and alignment.
    const auto columnRect = [&](const UIWidget& child, int y1) {
        const Rect& current = child.getRect();
        const int margins = child.getMarginLeft() + child.getMarginRight();
        int x;
        int childWidth;
        if (!child.isFixedSize()) {
            childWidth = width - margins;
            x = left + margins / 2;
        } else {
            childWidth = current.width();
            // Without AlignLeft the child and its margins are centred: width 100, child 40,
            // margins 10 shift it by 25. A child too wide for the column is held at the left edge.
            if (child.getTextAlign() & Fw::AlignLeft)
                x = left + child.getMarginLeft();
            else
                x = std::max(left, left + (width - (childWidth + margins)) / 2);
        }
        return Rect(Point(x - offset.x, y1), Point(x - offset.x + childWidth - 1, y1 + (current.bottom() - current.top())));
    };

    bool changed = false;
    // The stacked height, a positive sum in both directions.
    int contentHeight = 0;
    // Indexes, re-checked each step: a child's own layout runs inside
    // setRect and its handlers may change this widget's children.
    if (!m_alignBottom) {
        int pos = parentRect.top() + parent->getPaddingTop();
        for (size_t i = 0; i < children.size(); ++i) {
            const UIWidgetPtr child = children[i];
            if (!child->isExplicitlyVisible())
                continue;
            // The scroll offset goes only into the rectangle, not into pos, so scrolling leaves
            // contentHeight unchanged.
            changed |= child->setRect(columnRect(*child, pos + child->getMarginTop() - offset.y));
            const int step = child->getMarginTop() + child->getHeight() + child->getMarginBottom() + m_spacing;
            pos += step;
            contentHeight += step;
        }
    } else {
        int pos = parentRect.bottom() - parent->getPaddingBottom();
        // Testing before decrementing lets the unsigned index reach 0 without wrapping.
        for (size_t i = children.size(); i-- > 0;) {
            if (i >= children.size())
                continue;
            const UIWidgetPtr child = children[i];
            if (!child->isExplicitlyVisible())
                continue;
            // Growing upwards, the height is needed before the child's top can be known.
            const int height = child->getHeight();
            pos -= child->getMarginBottom() + height;
            changed |= child->setRect(columnRect(*child, pos - offset.y));
            pos -= m_spacing + child->getMarginTop();
            contentHeight += height + child->getMarginBottom() + m_spacing + child->getMarginTop();
        }
    }

    if (m_fitChildren) {
        // Each child added one spacing, one more than there are gaps: heights 20 and 20, spacing 5
        // and paddings of 3 give 50 + 6 - 5 = 51.
        const int height = contentHeight + parent->getPaddingTop() + parent->getPaddingBottom() - m_spacing;
        // Resizing only on a difference stops the deferred events once the height fits.
        if (height != parent->getHeight()) {
            g_dispatcher.deferEvent([parent, height] {
                const Rect& rect = parent->getRect();
                parent->setRect(Rect(rect.topLeft(), Point(rect.right(), rect.top() + height - 1)));
            });
        }
    }
    return changed;
}
