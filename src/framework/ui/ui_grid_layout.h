/*
 * Holds the settings of a grid layout and asks for a new placement whenever one is set. The
 * setters store first and then call update(), which may place at once, defer or do nothing while
 * updates are disabled. The placement itself writes back the column and row counts in flow mode.
 */
#pragma once

#include <cstdint>

#include "framework/stdext/size.h"
#include "framework/ui/ui_layout.h"

// Places the explicitly visible children of its widget in equal cells, row
// by row from the top-left corner of the padding rectangle, each resized to
// its cell less its margins.
class UIGridLayout : public UILayout
{
public:
    using UILayout::UILayout;

    // The grid keys; each recognised key updates at once.
    void applyStyle(const KSMLNodePtr& styleNode) override;
    // The new child takes part through the parent's child list, which the placement reads; the
    // argument is not needed.
    void addWidget(const UIWidgetPtr&) override { update(); }
    void removeWidget(const UIWidgetPtr&) override { update(); }

    void setCellSize(const Size& size)
    {
        m_cellSize = size;
        update();
    }
    void setCellWidth(int width)
    {
        m_cellSize.setWidth(width);
        update();
    }
    void setCellHeight(int height)
    {
        m_cellSize.setHeight(height);
        update();
    }
    void setCellSpacing(uint8_t spacing)
    {
        m_cellSpacing = spacing;
        update();
    }
    void setNumColumns(uint8_t columns)
    {
        m_numColumns = columns;
        update();
    }
    void setNumLines(uint16_t lines)
    {
        m_numLines = lines;
        update();
    }
    void setAutoSpacing(bool autoSpacing)
    {
        m_autoSpacing = autoSpacing;
        update();
    }
    void setFitChildren(bool fitChildren)
    {
        m_fitChildren = fitChildren;
        update();
    }
    // Flow acts only with a cell width above 0; otherwise the set column count is used.
    void setFlow(bool flow)
    {
        m_flow = flow;
        update();
    }

    const Size& getCellSize() const { return m_cellSize; }
    uint8_t getCellSpacing() const { return m_cellSpacing; }
    uint8_t getNumColumns() const { return m_numColumns; }
    uint16_t getNumLines() const { return m_numLines; }
    bool isAutoSpacing() const { return m_autoSpacing; }
    bool isFitChildren() const { return m_fitChildren; }
    bool isFlow() const { return m_flow; }

    bool isUIGridLayout() const override { return true; }

protected:
    bool internalUpdate() override;

private:
    Size m_cellSize{16, 16};
    uint8_t m_cellSpacing = 0;
    // A count of 0 is placed as one column, without automatic spacing.
    uint8_t m_numColumns = 1;
    // 0 means no row limit; otherwise rows times columns caps the children placed.
    uint16_t m_numLines = 0;
    bool m_autoSpacing = false;
    bool m_fitChildren = false;
    bool m_flow = false;
};
