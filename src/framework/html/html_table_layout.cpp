// Sizes of HTML tables, rows, row groups, captions and cells. Nothing is
// placed here: rows and cells are anchored by the flow placement.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/html/html_layout.h"
#include "framework/html/html_node.h"
#include "framework/stdext/string.h"
#include "framework/ui/ui_widget.h"

using namespace htmllayout;

namespace {

constexpr int32_t MaxSpan = 1000;

bool isRowGroup(DisplayType display) { return display >= DisplayTableRowGroup && display <= DisplayTableFooterGroup; }
// A widget kept out of the HTML layout (a scroll bar beside a cell takes the
// cell's display) is no table part.
DisplayType partDisplay(const UIWidget& widget) { return widget.isHtmlLayoutEnabled() ? widget.getDisplay() : DisplayNone; }
bool isWidthFollowing(CssUnit unit) { return unit == CssUnit::Auto || unit == CssUnit::FitContent || unit == CssUnit::Percent; }

int32_t clampToInt(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// An integer attribute between 1 and 1000; anything unreadable is 1.
int32_t spanOf(const std::string& text)
{
    if (text.empty())
        return 1;
    const int64_t value = stdext::parseIntRounded(text);
    if (value < 1)
        return 1;
    return static_cast<int32_t>(std::min<int64_t>(value, MaxSpan));
}

void setStampedWidth(UIWidget& widget, int32_t width)
{
    widget.resize(width, widget.getHeight());
    CssLength length = widget.getCssWidth();
    stampLength(length, width);
    widget.setCssWidth(length);
}

void setStampedHeight(UIWidget& widget, int32_t height)
{
    widget.resize(widget.getWidth(), height);
    CssLength length = widget.getCssHeight();
    stampLength(length, height);
    widget.setCssHeight(length);
}

// The rest goes to the given columns, one pixel more to the first ones.
void distribute(std::vector<int32_t>& widths, const std::vector<size_t>& columns, int64_t rest)
{
    // No column to take it (an empty table): nothing to divide.
    if (columns.empty() || rest <= 0)
        return;
    const auto n = static_cast<int64_t>(columns.size());
    const int64_t share = rest / n;
    const int64_t extra = rest % n;
    for (size_t k = 0; k < columns.size(); ++k)
        widths[columns[k]] = clampToInt(widths[columns[k]] + share + (static_cast<int64_t>(k) < extra ? 1 : 0));
}

struct CellEntry
{
    UIWidgetPtr cell;
    int32_t column = 0;
    int32_t colspan = 1;
    int32_t rowspan = 1;
    int32_t outerWidth = 0;
    bool fixed = false;
    int32_t outerHeight = 0;
};

int64_t ceilDiv(int64_t value, int64_t divisor) { return static_cast<int64_t>(std::ceil(static_cast<double>(value) / static_cast<double>(divisor))); }

} // namespace

namespace {

// The parts of one table the span step works on.
struct TableGrid
{
    std::vector<UIWidgetPtr> rows;
    absl::flat_hash_map<const UIWidget*, UIWidgetPtr> groupOfRow;
    std::vector<UIWidgetPtr> groups;
    std::vector<UIWidgetPtr> captions;
    // The table's content width, 0 while it has none.
    int32_t contentWidth = 0;
    // The cells of each row, with the columns they take.
    std::vector<std::vector<CellEntry>> entries;
    int32_t columns = 0;
    std::vector<int32_t> widths;
    int32_t totalWidth = 0;
    std::vector<int32_t> rowHeights;
};

// Rows are found through the row groups, depth first; captions only as
// the table's own children.
void collectTableParts(const UIWidgetPtr& table, TableGrid& grid)
{
    std::vector<UIWidgetPtr> stack{table};
    while (!stack.empty()) {
        const UIWidgetPtr node = std::move(stack.back());
        stack.pop_back();
        for (const UIWidgetPtr& child : node->getChildren()) {
            const DisplayType display = partDisplay(*child);
            if (isRowGroup(display)) {
                stack.push_back(child);
                grid.groups.push_back(child);
            } else if (display == DisplayTableRow) {
                grid.rows.push_back(child);
                if (node != table)
                    grid.groupOfRow[child.get()] = node;
            } else if (display == DisplayTableCaption && node == table) {
                grid.captions.push_back(child);
            }
        }
    }
}

// The first column from cursor on where colspan columns are free of cells
// spanning down from the rows above.
int32_t freeColumn(const std::vector<int32_t>& occupancy, int32_t cursor, int32_t colspan)
{
    int32_t column = cursor;
    while (true) {
        while (column < static_cast<int32_t>(occupancy.size()) && occupancy[column] > 0)
            ++column;
        int32_t clash = -1;
        for (int32_t k = column; k < column + colspan && k < static_cast<int32_t>(occupancy.size()); ++k) {
            if (occupancy[k] > 0) {
                clash = k;
                break;
            }
        }
        if (clash < 0)
            return column;
        column = clash;
    }
}

// The spans of a cell and its outer width and height as it stands.
CellEntry measureCell(const UIWidgetPtr& cell, int32_t tableContentWidth, int32_t rowsBelow)
{
    CellEntry entry;
    entry.cell = cell;
    if (const HtmlNodePtr& node = cell->getHtmlNode()) {
        entry.colspan = spanOf(node->getAttr("colspan"));
        std::string rowspan = node->getAttr("rowspan");
        if (rowspan.empty())
            rowspan = node->getAttr("colrows");
        entry.rowspan = spanOf(rowspan);
    }
    entry.rowspan = std::min<int32_t>(entry.rowspan, rowsBelow);

    const CssLength& width = cell->getCssWidth();
    const int32_t horizontal = cell->getMarginLeft() + cell->getMarginRight() + cell->getPaddingLeft() + cell->getPaddingRight();
    if (width.unit == CssUnit::Px) {
        entry.fixed = true;
        entry.outerWidth = width.value + horizontal;
    } else if (width.unit == CssUnit::Percent && tableContentWidth != 0) {
        entry.fixed = true;
        entry.outerWidth = horizontal + roundHalfAway(static_cast<double>(tableContentWidth) * width.value / 100.0);
    } else {
        const int32_t current = cell->getRect().width() < 0 ? width.computed : cell->getWidth();
        entry.outerWidth = horizontal + std::max(0, current);
    }
    const CssLength& height = cell->getCssHeight();
    int32_t cellHeight = cell->getRect().height() < 0 ? height.computed : cell->getHeight();
    if (height.unit == CssUnit::Px)
        cellHeight = height.value;
    entry.outerHeight = std::max(0, cellHeight) + cell->getPaddingTop() + cell->getPaddingBottom();
    return entry;
}

// The grid: each cell takes the first free columns from where the row's
// previous cell ended; a row span keeps its columns taken below.
void placeCells(TableGrid& grid)
{
    const std::vector<UIWidgetPtr>& rows = grid.rows;
    grid.entries.assign(rows.size(), {});
    std::vector<int32_t> occupancy;
    for (size_t i = 0; i < rows.size(); ++i) {
        int32_t cursor = 0;
        for (const UIWidgetPtr& cell : rows[i]->getChildren()) {
            if (partDisplay(*cell) != DisplayTableCell)
                continue;
            CellEntry entry = measureCell(cell, grid.contentWidth, static_cast<int32_t>(rows.size() - i));
            const int32_t column = freeColumn(occupancy, cursor, entry.colspan);
            entry.column = column;
            if (static_cast<int32_t>(occupancy.size()) < column + entry.colspan)
                occupancy.resize(static_cast<size_t>(column + entry.colspan), 0);
            for (int32_t k = column; k < column + entry.colspan; ++k)
                occupancy[k] = std::max(occupancy[k], entry.rowspan);
            cursor = column + entry.colspan;
            grid.columns = std::max(grid.columns, cursor);
            grid.entries[i].push_back(std::move(entry));
        }
        for (int32_t& covered : occupancy)
            if (covered > 0)
                --covered;
    }
}

// Each column is as wide as its widest cell, a spanning cell shared evenly;
// what the table's width leaves goes to the columns no cell fixes.
void resolveColumnWidths(TableGrid& grid)
{
    const int32_t columns = grid.columns;
    std::vector<int32_t>& widths = grid.widths;
    widths.assign(static_cast<size_t>(columns), 0);
    std::vector<bool> fixedColumn(static_cast<size_t>(columns), false);
    for (const auto& row : grid.entries) {
        for (const CellEntry& entry : row) {
            const int32_t span = std::min(entry.colspan, columns - entry.column);
            if (span == 1) {
                widths[entry.column] = std::max(widths[entry.column], entry.outerWidth);
                if (entry.fixed)
                    fixedColumn[entry.column] = true;
            } else if (span > 1) {
                const int32_t per = clampToInt(ceilDiv(entry.outerWidth, span));
                for (int32_t k = entry.column; k < entry.column + span; ++k) {
                    widths[k] = std::max(widths[k], per);
                    if (entry.fixed)
                        fixedColumn[k] = true;
                }
            }
        }
    }
    int64_t sum = 0;
    for (const int32_t width : widths)
        sum += width;
    if (grid.contentWidth > 0 && sum < grid.contentWidth) {
        std::vector<size_t> free;
        for (size_t k = 0; k < widths.size(); ++k)
            if (!fixedColumn[k])
                free.push_back(k);
        if (free.empty())
            for (size_t k = 0; k < widths.size(); ++k)
                free.push_back(k);
        distribute(widths, free, grid.contentWidth - sum);
    }
    int64_t totalWidth = 0;
    for (const int32_t width : widths)
        totalWidth += width;
    grid.totalWidth = clampToInt(totalWidth);
}

// Rows and cells that follow the table's width take the columns'; each row
// is as tall as its tallest cell, a row span shared evenly.
void sizeRowsAndCells(TableGrid& grid)
{
    const int32_t tableWidth = grid.totalWidth;
    grid.rowHeights.assign(grid.rows.size(), 0);
    for (size_t i = 0; i < grid.rows.size(); ++i) {
        UIWidget& row = *grid.rows[i];
        if (isWidthFollowing(row.getCssWidth().unit) && tableWidth > 0)
            setStampedWidth(row, tableWidth);
        for (const CellEntry& entry : grid.entries[i]) {
            const int32_t span = std::min(entry.colspan, grid.columns - entry.column);
            int64_t spanned = 0;
            for (int32_t k = entry.column; k < entry.column + span; ++k)
                spanned += grid.widths[k];
            UIWidget& cell = *entry.cell;
            if (isWidthFollowing(cell.getCssWidth().unit) && spanned > 0) {
                const int64_t inner = std::max<int64_t>(0, spanned - cell.getMarginLeft() - cell.getMarginRight());
                setStampedWidth(cell, clampToInt(std::max<int64_t>(0, inner - cell.getPaddingLeft() - cell.getPaddingRight())));
            }
            if (entry.rowspan > 0) {
                const int32_t per = clampToInt(ceilDiv(entry.outerHeight, entry.rowspan));
                for (size_t r = i; r < grid.rows.size() && r < i + static_cast<size_t>(entry.rowspan); ++r)
                    grid.rowHeights[r] = std::max(grid.rowHeights[r], per);
            }
        }
    }
    for (size_t i = 0; i < grid.rows.size(); ++i) {
        if (grid.rowHeights[i] <= 0)
            continue;
        for (const CellEntry& entry : grid.entries[i]) {
            UIWidget& cell = *entry.cell;
            if (isSizeAuto(cell.getCssHeight().unit))
                setStampedHeight(cell, std::max(0, grid.rowHeights[i] - cell.getPaddingTop() - cell.getPaddingBottom()));
        }
    }
}

// Auto-height rows take their row's height; row groups and captions follow
// the table's width, and a group is as tall as its rows' outer heights.
void sizeRowGroupsAndCaptions(TableGrid& grid)
{
    const int32_t tableWidth = grid.totalWidth;
    absl::flat_hash_map<const UIWidget*, int64_t> groupHeights;
    for (size_t i = 0; i < grid.rows.size(); ++i) {
        UIWidget& row = *grid.rows[i];
        int32_t height = std::max(0, row.getHeight());
        if (isSizeAuto(row.getCssHeight().unit) && grid.rowHeights[i] > 0) {
            setStampedHeight(row, grid.rowHeights[i]);
            height = grid.rowHeights[i];
        }
        if (const auto it = grid.groupOfRow.find(&row); it != grid.groupOfRow.end())
            groupHeights[it->second.get()] += static_cast<int64_t>(height) + row.getPaddingTop() + row.getPaddingBottom() + row.getMarginTop() + row.getMarginBottom();
    }
    for (const UIWidgetPtr& group : grid.groups) {
        if (isWidthFollowing(group->getCssWidth().unit) && tableWidth > 0)
            setStampedWidth(*group, tableWidth);
        const auto it = groupHeights.find(group.get());
        if (it != groupHeights.end() && isSizeAuto(group->getCssHeight().unit) && it->second > 0)
            setStampedHeight(*group, clampToInt(it->second));
    }
    for (const UIWidgetPtr& caption : grid.captions)
        if (isWidthFollowing(caption->getCssWidth().unit) && tableWidth > 0)
            setStampedWidth(*caption, tableWidth);
}

// An auto-height table is as tall as its table parts' outer heights.
void sizeTableHeight(UIWidget& table)
{
    int64_t total = 0;
    for (const UIWidgetPtr& child : table.getChildren()) {
        if (!isTablePart(partDisplay(*child)))
            continue;
        total += std::max(0, child->getHeight()) + child->getPaddingTop() + child->getPaddingBottom() + child->getMarginTop() + child->getMarginBottom();
    }
    if (isSizeAuto(table.getCssHeight().unit) && total > 0)
        setStampedHeight(table, clampToInt(total));
}

} // namespace

void htmllayout::layoutTableGrid(const UIWidgetPtr& table)
{
    if (!table || table->getDisplay() != DisplayTable)
        return;
    TableGrid grid;
    collectTableParts(table, grid);
    grid.contentWidth = table->getRect().width() < 0 ? 0 : std::max(0, table->getWidth() - table->getPaddingLeft() - table->getPaddingRight());
    placeCells(grid);
    resolveColumnWidths(grid);
    if (isSizeAuto(table->getCssWidth().unit) && static_cast<int64_t>(grid.totalWidth) + table->getPaddingLeft() + table->getPaddingRight() > 0)
        setStampedWidth(*table, grid.totalWidth);
    sizeRowsAndCells(grid);
    sizeRowGroupsAndCaptions(grid);
    sizeTableHeight(*table);
}

namespace {

// The rows of a table, its own and those of its row groups, in order.
std::vector<UIWidgetPtr> tableRows(const UIWidget& table)
{
    std::vector<UIWidgetPtr> rows;
    for (const UIWidgetPtr& child : table.getChildren()) {
        if (partDisplay(*child) == DisplayTableRow)
            rows.push_back(child);
        else if (isRowGroup(partDisplay(*child)))
            for (const UIWidgetPtr& row : child->getChildren())
                if (partDisplay(*row) == DisplayTableRow)
                    rows.push_back(row);
    }
    return rows;
}

// Calls visit(position, cell) for the first count cells of each row.
template<typename Visit>
void forEachPositionedCell(const std::vector<UIWidgetPtr>& rows, size_t count, Visit&& visit)
{
    for (const UIWidgetPtr& row : rows) {
        size_t i = 0;
        for (const UIWidgetPtr& cell : row->getChildren()) {
            if (partDisplay(*cell) != DisplayTableCell)
                continue;
            if (i >= count)
                break;
            visit(i, *cell);
            ++i;
        }
    }
}

// Fixed widths first, then percents of the content width, then the rest
// shared evenly among the positions left, one pixel more to the first.
std::vector<int64_t> positionWidths(const std::vector<UIWidgetPtr>& rows, size_t count, int64_t content)
{
    std::vector<int64_t> fixed(count, -1);
    std::vector<int64_t> percent(count, 0);
    forEachPositionedCell(rows, count, [&](size_t i, const UIWidget& cell) {
        const CssLength& width = cell.getCssWidth();
        if (width.unit == CssUnit::Px && width.value > 0)
            fixed[i] = std::max<int64_t>(fixed[i], static_cast<int64_t>(width.value) + cell.getPaddingLeft() + cell.getPaddingRight());
        else if (width.unit == CssUnit::Percent && width.value > 0)
            percent[i] = std::max<int64_t>(percent[i], width.value);
    });
    std::vector<int64_t> widths(count, 0);
    int64_t rest = content;
    for (size_t i = 0; i < count; ++i) {
        if (fixed[i] >= 0) {
            widths[i] = fixed[i];
            rest -= fixed[i];
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (widths[i] != 0 || percent[i] <= 0)
            continue;
        const int64_t p = percent[i] * content;
        if (p >= 100) {
            widths[i] = p / 100;
            rest -= widths[i];
        }
    }
    std::vector<size_t> open;
    for (size_t i = 0; i < count; ++i)
        if (widths[i] == 0)
            open.push_back(i);
    // Every position fixed or percent: nothing is left to share.
    if (!open.empty()) {
        const auto j = static_cast<int64_t>(open.size());
        const int64_t share = std::max<int64_t>(0, rest / j);
        const int64_t extra = std::max<int64_t>(0, rest - j * share);
        for (size_t k = 0; k < open.size(); ++k)
            widths[open[k]] = share + (static_cast<int64_t>(k) < extra ? 1 : 0);
    }
    return widths;
}

// Widths over the content width are scaled down to it, none below one
// pixel; the rounding difference is spread from the first position.
void fitWidths(std::vector<int64_t>& widths, int64_t content)
{
    int64_t sum = 0;
    for (const int64_t width : widths)
        sum += width;
    if (sum <= content)
        return;
    int64_t scaled = 0;
    for (int64_t& width : widths) {
        width = std::max<int64_t>(1, width * content / sum);
        scaled += width;
    }
    int64_t d = content - scaled;
    for (size_t i = 0; i < widths.size() && d > 0; ++i, --d)
        ++widths[i];
    for (size_t i = 0; i < widths.size() && d < 0; ++i) {
        if (widths[i] > 1) {
            --widths[i];
            ++d;
        }
    }
}

} // namespace

void htmllayout::computeAndApplyTableColumns(const UIWidgetPtr& table)
{
    if (!table)
        return;
    const int64_t content = table->getWidth() - table->getPaddingLeft() - table->getPaddingRight();
    if (content <= 0)
        return;
    const std::vector<UIWidgetPtr> rows = tableRows(*table);
    size_t count = 0;
    for (const UIWidgetPtr& row : rows) {
        size_t cells = 0;
        for (const UIWidgetPtr& cell : row->getChildren())
            cells += partDisplay(*cell) == DisplayTableCell;
        count = std::max(count, cells);
    }
    if (count == 0)
        return;
    std::vector<int64_t> widths = positionWidths(rows, count, content);
    fitWidths(widths, content);
    forEachPositionedCell(rows, count, [&](size_t i, UIWidget& cell) {
        Rect rect = cell.getRect();
        rect.setWidth(clampToInt(std::max<int64_t>(0, widths[i] - cell.getPaddingLeft() - cell.getPaddingRight())));
        cell.setRect(rect);
    });
}
