/*
 * Places the visible children of the parent widget side by side, from the left in list order or
 * from the right in reverse. A shared helper works out each child's rectangle across the row,
 * while the two loops move a position along it and add up the width used. That sum gives the
 * parent's new width when fitting is on, applied by a deferred event after the pass.
 */
#include "framework/ui/ui_horizontal_layout.h"

#include "framework/core/event_dispatcher.h"
#include "framework/ksml/ksml_node.h"
#include "framework/ui/ui_widget.h"

void UIHorizontalLayout::applyStyle(const KSMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const KSMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "align-right")
            setAlignRight(node->value<bool>());
    }
}

bool UIHorizontalLayout::internalUpdate()
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    const Rect area = parent->getPaddingRect();
    const int top = area.top();
    const int bottom = area.bottom();
    // Rectangle edges are inclusive, so top 0 and bottom 49 make a height of 50.
    const int height = bottom - top + 1;
    const Point offset = parent->getVirtualOffset();
    const UIWidgetList& children = parent->getChildren();

    // The rectangle of a child at left x1, keeping its width, placed across
    // the row by its margins, fixed size and alignment.
    const auto rowRect = [&](const UIWidget& child, int x1) {
        const Rect& current = child.getRect();
        const int mt = child.getMarginTop();
        const int mb = child.getMarginBottom();
        int y;
        int childHeight;
        // A child without a fixed size is stretched to the row height less both margins: 50 with
        // margins 4 and 2 gives 44.
        if (!child.isFixedSize()) {
            childHeight = height - (mt + mb);
            y = top + (mt + mb) / 2;
        } else {
            childHeight = current.height();
            // The child's text alignment also decides its place in the row. The bits are tested,
            // so top-left and top-center both count as top. Bottom and centred positions are held
            // at the row's top, so a child taller than the row runs over downwards.
            const Fw::AlignmentFlag align = child.getTextAlign();
            if (align & Fw::AlignTop)
                y = top + mt;
            else if (align & Fw::AlignBottom)
                y = std::max(top, bottom - childHeight - mb);
            else
                y = std::max(top, top + (height - (mt + childHeight + mb)) / 2);
        }
        return Rect(Point(x1, y - offset.y), Point(x1 + (current.right() - current.left()), y - offset.y + childHeight - 1));
    };

    bool changed = false;
    // The stacked width, a positive sum in both directions.
    int contentWidth = 0;
    // Indexes, re-checked each step: a child's own layout runs inside
    // setRect and its handlers may change this widget's children.
    if (!m_alignRight) {
        int pos = area.left();
        for (size_t i = 0; i < children.size(); ++i) {
            const UIWidgetPtr child = children[i];
            if (!child->isExplicitlyVisible())
                continue;
            changed |= child->setRect(rowRect(*child, pos + child->getMarginLeft() - offset.x));
            // Read after setRect, so a width changed by that call moves the next child along.
            // Width 20, margins 2 and 2 and spacing 4 make a step of 28.
            const int step = child->getMarginLeft() + child->getWidth() + child->getMarginRight() + m_spacing;
            pos += step;
            contentWidth += step;
        }
    } else {
        int pos = area.right();
        // Starts with the last child, so the children still read in list order from left to right.
        for (size_t i = children.size(); i-- > 0;) {
            // The list may have shrunk since the last step; indexes past its end are passed over
            // until one is valid again.
            if (i >= children.size())
                continue;
            const UIWidgetPtr child = children[i];
            if (!child->isExplicitlyVisible())
                continue;
            const int width = child->getWidth();
            pos -= child->getMarginRight() + width;
            changed |= child->setRect(rowRect(*child, pos - offset.x));
            pos -= m_spacing + child->getMarginLeft();
            contentWidth += width + child->getMarginRight() + m_spacing + child->getMarginLeft();
        }
    }

    if (m_fitChildren) {
        // The last stacked child also added a spacing, which is taken back here: two steps of 28
        // with paddings 5 and 5 and spacing 4 give 56 + 10 - 4 = 62.
        const int width = contentWidth + parent->getPaddingLeft() + parent->getPaddingRight() - m_spacing;
        if (width != parent->getWidth()) {
            g_dispatcher.deferEvent([parent, width] {
                const Rect& rect = parent->getRect();
                parent->setRect(Rect(rect.topLeft(), Point(rect.left() + width - 1, rect.bottom())));
            });
        }
    }
    return changed;
}
