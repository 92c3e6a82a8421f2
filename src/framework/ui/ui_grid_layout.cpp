/*
 * Reads the grid keys of a style and places the visible children of the parent widget in equal
 * cells. A pass first settles the column count, either fixed or derived from the width in flow
 * mode, then the spacing, then walks the children and turns a running count into row and column.
 * When fitting is on, the parent's new height is applied by a deferred event, after the pass has
 * returned.
 */
#include "framework/ui/ui_grid_layout.h"

#include <algorithm>
#include <cmath>

#include "framework/core/event_dispatcher.h"
#include "framework/ksml/ksml_node.h"
#include "framework/stdext/saturate.h"
#include "framework/ui/ui_widget.h"

void UIGridLayout::applyStyle(const KSMLNodePtr& styleNode)
{
    UILayout::applyStyle(styleNode);
    // Keys are applied in the order of the node's children, so a repeated key ends with its last
    // value.
    for (const KSMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "cell-size")
            setCellSize(node->value<Size>());
        else if (tag == "cell-width")
            setCellWidth(node->value<int>());
        else if (tag == "cell-height")
            setCellHeight(node->value<int>());
        else if (tag == "cell-spacing")
            setCellSpacing(static_cast<uint8_t>(node->value<int>()));
        else if (tag == "num-columns")
            setNumColumns(static_cast<uint8_t>(node->value<int>()));
        else if (tag == "num-lines")
            setNumLines(static_cast<uint16_t>(node->value<int>()));
        else if (tag == "fit-children")
            setFitChildren(node->value<bool>());
        else if (tag == "auto-spacing")
            setAutoSpacing(node->value<bool>());
        else if (tag == "flow")
            setFlow(node->value<bool>());
    }
}

bool UIGridLayout::internalUpdate()
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    // Cell sizes come from styles and scripts: the products and sums are
    // worked out wide and held at the ends of int, never wrapped.
    const Rect area = parent->getPaddingRect();
    const int64_t areaWidth = area.width();
    int64_t spacing = m_cellSpacing;
    const int64_t cellWidth = m_cellSize.width();
    const int64_t cellHeight = m_cellSize.height();
    const UIWidgetList& children = parent->getChildren();

    int64_t columns;
    bool spread = true;
    if (m_flow && cellWidth > 0) {
        // The last column needs no spacing after it, hence the spacing added to the width: area
        // 100, cells 30 and spacing 5 give 105 / 35 = 3 columns.
        columns = (areaWidth + spacing) / (cellWidth + spacing);
        if (columns > 0) {
            m_numColumns = static_cast<uint8_t>(columns);
            m_numLines = static_cast<uint16_t>(std::ceil(static_cast<double>(children.size()) / static_cast<double>(columns)));
        } else {
            // Not even one cell fits. One column keeps the divisions below valid, and the stored
            // counts stay as they were.
            columns = 1;
            spread = false;
        }
    } else {
        columns = m_numColumns;
        if (columns == 0) {
            columns = 1;
            spread = false;
        }
    }
    // Shares the leftover width among the gaps: area 110 with 3 cells of 30 leaves 20 for 2 gaps,
    // 10 each. The test for one column avoids a division by zero.
    if (spread && m_autoSpacing && columns != 1)
        spacing = (areaWidth - cellWidth * columns) / (columns - 1);

    // The row limit counts cells of the columns in use: the stored column
    // count keeps only eight bits of a computed one and may read 0.
    const int64_t capacity = m_numLines != 0 ? static_cast<int64_t>(m_numLines) * columns : 0;
    const Point offset = parent->getVirtualOffset();
    bool changed = false;
    int64_t usedHeight = 0;
    int64_t placed = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        // A strong reference, and a bound checked at each step, because setRect may run code that
        // changes the child list.
        const UIWidgetPtr child = children[i];
        if (!child->isExplicitlyVisible())
            continue;
        // Only placed children are counted, so a hidden one leaves no hole: with 3 columns the
        // fifth visible child has placed = 4, row 1, column 1.
        const int64_t row = placed / columns;
        const int64_t column = placed % columns;
        const int64_t x = area.left() + column * (cellWidth + spacing) - offset.x;
        const int64_t y = area.top() + row * (cellHeight + spacing) - offset.y;
        // The corner and the size are each held at the widest geometry, so
        // a cell far out keeps its size.
        const Rect cell(UIWidget::boundGeometry(x + child->getMarginLeft()), UIWidget::boundGeometry(y + child->getMarginTop()),
                        UIWidget::boundGeometry(cellWidth - child->getMarginLeft() - child->getMarginRight()),
                        UIWidget::boundGeometry(cellHeight - child->getMarginTop() - child->getMarginBottom()));
        changed |= child->setRect(cell);
        // The bottom of the row just filled: row 2 with cells 20 high and spacing 2 gives 2 * 22 +
        // 20 = 64.
        usedHeight = row * (cellHeight + spacing) + cellHeight;
        ++placed;
        // Children past the limit are not touched and keep their rectangles.
        if (capacity != 0 && placed >= capacity)
            break;
    }

    if (m_fitChildren) {
        const int height = stdext::clampToInt(usedHeight + parent->getPaddingTop() + parent->getPaddingBottom());
        if (height != parent->getHeight()) {
            // The position is read when the event runs, so a move made in between is kept. Bottom
            // edges are inclusive: top 10 and height 64 end at 73.
            g_dispatcher.deferEvent([parent, height] {
                const Rect& rect = parent->getRect();
                parent->setRect(Rect(rect.topLeft(), Point(rect.right(), stdext::clampToInt(int64_t{rect.top()} + height - 1))));
            });
        }
    }
    return changed;
}
