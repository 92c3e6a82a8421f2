#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/ui/ui_widget.h"

// Shared pieces of the HTML size, placement, table and flex passes.
namespace htmllayout {

constexpr uint8_t PositionStatic = 0;
constexpr uint8_t PositionAbsolute = 1;
constexpr uint8_t PositionRelative = 2;

inline bool isFlexDisplay(DisplayType display) { return display == DisplayFlex || display == DisplayInlineFlex; }
inline bool isTablePart(DisplayType display) { return display >= DisplayTable && display <= DisplayTableCaption; }
inline bool isSizeAuto(CssUnit unit) { return unit == CssUnit::Auto || unit == CssUnit::FitContent; }
inline bool isGiven(const CssLength& length) { return length.unit != CssUnit::Auto; }
// A child the HTML layout places; a scroll bar, say, is kept out.
inline bool isFlowChild(const UIWidget& w) { return w.getDisplay() != DisplayNone && w.getPositionType() != PositionAbsolute && w.isHtmlLayoutEnabled(); }
inline int32_t generation() { return static_cast<int32_t>(getHtmlLayoutGeneration()); }
inline bool isStale(const CssLength& length) { return length.stamp != generation(); }

// Nearest integer, halves away from zero, saturated to 32 bits (a value
// that is not a number gives 0).
inline int32_t roundHalfAway(double value)
{
    if (!(value == value))
        return 0;
    const double rounded = std::round(value);
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

// Sets a length as resolved to size in the current generation.
inline void stampLength(CssLength& length, int32_t size)
{
    length.computed = size;
    length.stamp = generation();
    length.pending = false;
}

// The span step of a table: cell grid, column widths, row heights.
void layoutTableGrid(const UIWidgetPtr& table);
// Column widths by cell position, applied to every row's cells.
void computeAndApplyTableColumns(const UIWidgetPtr& table);

// Asks for the parent layout's deferred pass after an HTML child moved.
// While the driver runs, the pass waits until the driver settles (or has
// done about as much work as the pass costs).
void settleParentLater(const UILayoutPtr& layout);

// The HTML driver's observer, told about every pass it runs.
void reportHtmlPass(UIWidget& widget, uint64_t pass);

} // namespace htmllayout

// Roots of the subtrees resized for measuring inside one flex nesting
// depth; their relative sizes are worked out again when released.
namespace FlexMeasureRegistry {
constexpr int kMaxFlexDepth = 32;
void registerMeasured(const UIWidgetPtr& widget);
void releaseMeasured();
int currentDepth();
} // namespace FlexMeasureRegistry
