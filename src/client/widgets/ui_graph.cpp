/*
 * Plots series of integers as lines fitted to the widget, with a hover marker and value box for
 * each, a title and side labels. Changes to the data or geometry mark m_needsUpdate, and the next
 * foreground drawSelf has updateGraph turn the values into pixel points and label texts. While the
 * mouse hovers, updateInfo finds the nearest sample of each visible graph and resolveInfoOverlaps
 * moves the value boxes apart. Graph indices count from 1; a bad one is logged and the call does
 * nothing.
 */
#include "client/widgets/ui_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/painter.h"
#include "framework/ksml/ksml_node.h"
#include "framework/platform/platform_window.h"

namespace {

// An alpha of 1 out of 255 is about 0.0039, so even that faint a background is still drawn.
constexpr float MinAlpha = 0.003f;
const Color LightGrey(192, 192, 192, 255);

// Edges are inclusive, so boxes that share a single pixel row or column overlap. An invalid
// rectangle overlaps nothing, which resolveInfoOverlaps relies on when it passes an empty one.
bool overlaps(const Rect& a, const Rect& b)
{
    return a.isValid() && b.isValid() && a.left() <= b.right() && a.right() >= b.left() && a.top() <= b.bottom() && a.bottom() >= b.top();
}

// The search resumes after the inserted text, so a replacement is not itself searched again. The
// pattern must not be empty, since an empty one matches at every position and the loop would not
// end.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Main thread only: the vertices of every line action, kept for the
// program's lifetime.
std::vector<float>& lineVertices()
{
    static std::vector<float> vertices;
    return vertices;
}

void drawLineStrip(const std::vector<Point>& points, int width, const Color& color)
{
    std::vector<float>& v = lineVertices();
    // Clearing keeps the allocated memory, so later lines can reuse it.
    v.clear();
    for (const Point& p : points) {
        v.push_back(static_cast<float>(p.x));
        v.push_back(static_cast<float>(p.y));
    }
    if (g_painter->getColor() != color)
        g_painter->setColor(color);
    // The array holds x and y in turn, so the count passed is that of points, half the number of
    // floats.
    g_painter->drawLine(v.data(), static_cast<int>(points.size()), width);
}

// The samples are spread over n - 1 gaps: 5 samples across 200 pixels lie 50 apart. A single
// sample has no gap, and returning the full width avoids a division by zero.
float stepOf(const Rect& r, size_t n) { return n > 1 ? static_cast<float>(r.width()) / static_cast<float>(n - 1) : static_cast<float>(r.width()); }

} // namespace

UIGraph::~UIGraph() = default;

// The returned count is also the new graph's index, ready to be passed to the other calls.
size_t UIGraph::createGraph()
{
    m_graphs.emplace_back();
    return m_graphs.size();
}

void UIGraph::clear()
{
    m_graphs.clear();
    m_needsUpdate = true;
}

UIGraph::Graph* UIGraph::graphAt(size_t index, std::string_view function)
{
    if (index == 0 || index > m_graphs.size()) {
        g_logger.warning("[UIGraph::{} ({})] Graph of index {} out of bounds.", function, getId(), index);
        return nullptr;
    }
    // The check above has ruled out zero, for which the unsigned subtraction would wrap around to
    // a huge index.
    return &m_graphs[index - 1];
}

void UIGraph::addValue(size_t index, int value, bool ignoreSmallValues)
{
    if (index == 0 || index > m_graphs.size()) {
        g_logger.warning("[UIGraph::addValue ({})] Graph of index {} out of bounds. Use:\n"
                         "    if graph:getGraphsCount() == 0 then\n"
                         "        graph:createGraph()\n"
                         "        graph:setLineWidth(1, 1)\n"
                         "        graph:setLineColor(1, \"#FF0000\")\n"
                         "    end\n"
                         "    graph:addValue(1,value)",
                         getId(), index);
        return;
    }
    Graph& graph = m_graphs[index - 1];
    // In this mode a value of 2 or less that follows another such value is dropped, up to ten
    // times in a row. The eleventh is stored and the count starts again, so a quiet stretch still
    // moves the graph, only more slowly. The first value of a series is stored whatever its size.
    if (ignoreSmallValues) {
        if (!graph.values.empty() && graph.values.back() <= 2 && value <= 2 && ++m_ignores <= 10)
            return;
        m_ignores = 0;
    }
    graph.values.push_back(value);
    // The oldest values go first. With a capacity of zero the value just added goes too, leaving
    // the series empty.
    while (graph.values.size() > m_capacity)
        graph.values.pop_front();
    m_needsUpdate = true;
}

void UIGraph::setCapacity(int capacity)
{
    // A negative capacity becomes zero, because the cast to an unsigned type would turn it into a
    // huge one. A longer series is shortened by its next addValue, not here.
    m_capacity = static_cast<size_t>(std::max(capacity, 0));
    m_needsUpdate = true;
}

void UIGraph::setLineWidth(size_t index, int width)
{
    if (Graph* graph = graphAt(index, "setLineWidth")) {
        graph->width = width;
        m_needsUpdate = true;
    }
}

// Colours and visibility are read at each draw and do not affect the computed points, so their
// setters leave m_needsUpdate alone.
void UIGraph::setLineColor(size_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, "setLineColor"))
        graph->lineColor = color;
}

void UIGraph::setInfoLineColor(size_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, "setInfoLineColor"))
        graph->infoLineColor = color;
}

void UIGraph::setTextBackground(size_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, "setTextBackground"))
        graph->textBackground = color;
}

void UIGraph::setInfoText(size_t index, const std::string& text)
{
    if (Graph* graph = graphAt(index, "setInfoText"))
        graph->infoText = text;
}

void UIGraph::setGraphVisible(size_t index, bool visible)
{
    if (Graph* graph = graphAt(index, "setGraphVisible"))
        graph->visible = visible;
}

// Shortens thousands to K and millions to KK, working on the magnitude and putting the sign back
// in front: 999 stays as it is, -1500 becomes -1.5K and 2000000 becomes 2KK.
std::string UIGraph::formatNumber(int value)
{
    // In 64 bits: the magnitude of the smallest int does not fit an int.
    const int64_t v = value;
    const int64_t a = v < 0 ? -v : v;
    const std::string sign = v < 0 ? "-" : "";
    if (a < 1000)
        return sign + fmt::format("{}", a);
    if (a < 1000000) {
        // In float: 1050 shows as 1.0K and 1950 as 2.0K.
        const float b = static_cast<float>(a) / 1000.0f;
        if (b == std::floor(b))
            return sign + fmt::format("{}K", static_cast<int64_t>(b));
        return sign + fmt::format("{:.1f}K", b);
    }
    const double b = static_cast<double>(a) / 1000000.0;
    // From 100 million upwards the fraction is cut off, not rounded: 123900000 gives 123KK.
    if (b >= 100 || b == std::floor(b))
        return sign + fmt::format("{}KK", static_cast<int64_t>(b));
    return sign + fmt::format("{:.1f}KK", b);
}

// Text that lacks a quote at either end comes back unchanged, with its escapes left as written.
std::string UIGraph::unquoteTitle(const std::string& value)
{
    if (value.empty() || value.front() != '"' || value.back() != '"')
        return value;
    // A lone quote passes both tests above, being first and last character at once; it gives an
    // empty title.
    std::string text = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    replaceAll(text, "\\\\", "\\");
    replaceAll(text, "\\\"", "\"");
    replaceAll(text, "\\t", "\t");
    replaceAll(text, "\\n", "\n");
    replaceAll(text, "\\'", "'");
    return text;
}

// Each series gets a scale of its own, with its highest value at the top of the padding area and
// its lowest at the bottom, so the heights of two lines cannot be compared directly.
void UIGraph::updateGraph()
{
    const Rect r = getPaddingRect();
    const int width = r.width();
    const int height = r.height();
    bool any = false;
    int minValue = 0;
    int maxValue = 1;
    for (Graph& graph : m_graphs) {
        if (graph.values.empty())
            continue;
        any = true;
        const auto [lo, hi] = std::minmax_element(graph.values.begin(), graph.values.end());
        minValue = *lo;
        maxValue = *hi;
        const size_t n = graph.values.size();
        const float step = stepOf(r, n);
        // A flat series would divide by zero. With a range of 1 each of its offsets is 0, and the
        // line runs along the bottom.
        const float range = maxValue - minValue == 0 ? 1.0f : static_cast<float>(static_cast<int64_t>(maxValue) - minValue);
        graph.points.clear();
        graph.points.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            const float v = static_cast<float>(static_cast<int64_t>(graph.values[i]) - minValue);
            const int x = static_cast<int>(static_cast<float>(i) * step + static_cast<float>(r.left()));
            // Screen y grows downwards, so the scaled value is subtracted. For values from 10 to
            // 30 in an area with top 0 and height 100, the value 20 has an offset of 10 in a range
            // of 20 and lands at y 50.
            const int y = static_cast<int>(static_cast<float>(r.top() + height) - v / range * static_cast<float>(height));
            graph.points.emplace_back(x, y);
        }
    }
    (void)width;
    if (any) {
        m_minValue = formatNumber(minValue);
        m_maxValue = formatNumber(maxValue);
    } else {
        // Without values the labels read as a plain scale from 0 to 1.
        m_minValue = "0";
        m_maxValue = "1";
    }
    // The last and average values come from the first graph alone. The mean is cut to an integer
    // before formatting, so 1 and 2 average to 1.
    if (!m_graphs.empty() && !m_graphs.front().values.empty()) {
        const std::deque<int>& values = m_graphs.front().values;
        m_lastValue = formatNumber(values.back());
        float sum = 0;
        for (const int v : values)
            sum += static_cast<float>(v);
        m_avgValue = formatNumber(static_cast<int>(sum / static_cast<float>(values.size())));
    } else {
        m_lastValue = "0";
        m_avgValue = "0.5";
    }
    m_needsUpdate = false;
}

// Finds the sample nearest to the mouse and lays out its line, text, box and point. Returns true
// only when that sample's index has changed, which is the cue for drawSelf to resolve overlaps;
// otherwise the earlier layout stays in use.
bool UIGraph::updateInfo(Graph& graph, int mouseX)
{
    if (graph.values.empty())
        return false;
    const Rect r = getPaddingRect();
    const size_t n = graph.values.size();
    // The step must match the one in updateGraph for the marker to meet the drawn samples. Adding
    // 0.5 below rounds to the nearest one: with a step of 50, a mouse offset of 80 gives 2.1 and
    // so sample 2.
    const float step = stepOf(r, n);
    // A padding rectangle without width has every sample at its left edge.
    int h = step > 0 ? static_cast<int>(static_cast<float>(mouseX - r.left()) / step + 0.5f) : 0;
    // A mouse in the padding to the left or right selects the first or last sample. The series is
    // not empty here, so the upper bound cannot fall below zero, which std::clamp needs.
    h = std::clamp(h, 0, static_cast<int>(n) - 1);
    if (h == graph.infoIndex)
        return false;
    graph.infoIndex = h;

    const int v = graph.values[static_cast<size_t>(h)];
    const float x = static_cast<float>(h) * step + static_cast<float>(r.left());
    const int ix = static_cast<int>(x);
    graph.infoLine = Rect(Point(ix, r.top()), Point(ix, r.bottom()));

    graph.infoValue = fmt::format("{} {}", graph.infoText, formatNumber(v));
    Size text(0, 0);
    if (const BitmapFontPtr& font = getFontObject())
        text = font->calculateTextBoxSize(graph.infoValue);
    const int tw = text.width();
    const int th = text.height();

    const auto [lo, hi] = std::minmax_element(graph.values.begin(), graph.values.end());
    const float range = *hi - *lo == 0 ? 1.0f : static_cast<float>(static_cast<int64_t>(*hi) - *lo);
    const float height = static_cast<float>(r.height());
    // Repeats the scaling of updateGraph, so that the marker sits on the line.
    const float y = static_cast<float>(r.top()) + height - static_cast<float>(static_cast<int64_t>(v) - *lo) / range * height;

    const int boxHeight = th + 8;
    const int top = static_cast<int>(y - static_cast<float>(boxHeight) / 2.0f);
    int left;
    int right;
    // In the right half the box goes to the left of the marker, otherwise to the right, always 10
    // pixels away, so it opens towards the roomier side. For a marker at x 150 and text 40 wide, a
    // box on the left runs from 77 to 140. The extra 23 pixels make room for the indicator and the
    // margins.
    if (x >= static_cast<float>(r.left() + (r.right() - r.left()) / 2)) {
        right = ix - 10;
        left = right - (tw + 23);
    } else {
        left = ix + 10;
        right = left + (tw + 23);
    }
    graph.infoRect = Rect(Point(left, top), Point(right, top + boxHeight - 1));
    // resolveInfoOverlaps starts from this unmoved box on each run; starting from infoRect would
    // pile up earlier moves.
    graph.originalInfoRect = graph.infoRect;
    placeInfoContents(graph);

    const int iy = static_cast<int>(y);
    graph.infoPoint = Rect(ix - 3, iy - 3, 5, 5);
    // One pixel larger on each side than the point. drawSelf fills it first, so it shows as a
    // white rim.
    graph.infoPointBorder = Rect(graph.infoPoint.left() - 1, graph.infoPoint.top() - 1, 7, 7);
    return true;
}

// Positions the text and the indicator from infoRect, so it has to run again whenever the box
// moves. The text ends 4 pixels inside the right edge and is centred vertically.
void UIGraph::placeInfoContents(Graph& graph)
{
    const Rect& box = graph.infoRect;
    Size text(0, 0);
    if (const BitmapFontPtr& font = getFontObject())
        text = font->calculateTextBoxSize(graph.infoValue);
    const int tw = text.width();
    const int th = text.height();
    const int textTop = box.top() + (box.height() - th) / 2;
    graph.infoTextRect = Rect(Point(box.right() - 4 - tw + 1, textTop), Size(tw, th));
    const int side = graph.infoIndicator.width();
    // The same gap serves the left and the top, which centres the square vertically. Its side is
    // read from the rectangle being replaced, so only the position changes.
    const int gap = (box.height() - side) / 2;
    graph.infoIndicator = Rect(box.left() + gap, box.top() + gap, side, side);
}

// Places the boxes in index order, so an earlier box keeps its place and later ones give way to
// it.
void UIGraph::resolveInfoOverlaps()
{
    const Rect r = getPaddingRect();
    for (size_t i = 0; i < m_graphs.size(); ++i) {
        Graph& graph = m_graphs[i];
        Rect box = graph.originalInfoRect;
        for (size_t j = 0; j < m_graphs.size(); ++j) {
            if (j == i)
                continue;
            // Only the boxes placed before this one count.
            const Rect other = j < i ? m_graphs[j].infoRect : Rect();
            if (overlaps(box, other)) {
                // Above the other box is tried first, leaving one free row, and below it only if
                // there is no room. With the other box from 20 to 40, a box 20 high and the area
                // starting at 10, the top would be -1; moved to 10 it still overlaps, so it ends
                // up at 42.
                box.moveBottom(other.top() - 2);
                if (box.top() < r.top()) {
                    box.moveTop(r.top());
                    if (overlaps(box, other))
                        box.moveTop(other.bottom() + 2);
                }
            }
            // The lower limit is applied last, so staying above the bottom edge takes priority
            // over the spacing.
            if (box.bottom() > r.bottom())
                box.moveBottom(r.bottom());
        }
        graph.infoRect = box;
        placeInfoContents(graph);
    }
}

void UIGraph::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    const Rect& rect = getRect();
    if (getBackgroundColor().aF() > MinAlpha)
        drawBackground(rect);
    drawImage(rect);

    // Waiting until the draw lets many addValue calls share one pass. While the rectangle is
    // invalid the flag stays set, and the work is done once the widget has a size.
    if (m_needsUpdate && rect.isValid())
        updateGraph();

    DrawPool* pool = g_drawPool.getCurrentPool();
    const BitmapFontPtr& font = getFontObject();
    if (!m_graphs.empty() && pool) {
        const Rect r = getPaddingRect();
        for (const Graph& graph : m_graphs) {
            if (!graph.visible)
                continue;
            // The action carries its own copies, so it does not depend on m_graphs staying
            // unchanged until it runs.
            pool->addAction([points = graph.points, width = graph.width, color = graph.lineColor] { drawLineStrip(points, width, color); });
        }

        if (m_showInfo && hasState(Fw::HoverState)) {
            const int mouseX = g_window.getMousePosition().x;
            bool changed = false;
            for (Graph& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                // The compound assignment calls updateInfo for each visible graph; a
                // short-circuiting test would skip the rest after the first change.
                changed |= updateInfo(graph, mouseX);
                const Rect& line = graph.infoLine;
                pool->addAction([points = std::vector<Point>{line.topLeft(), line.bottomRight()}, color = graph.infoLineColor] {
                    drawLineStrip(points, 1, color);
                });
            }
            // This has to wait until the loop above has laid out the boxes of all visible graphs,
            // since each is compared with the ones before it.
            if (changed)
                resolveInfoOverlaps();
            for (const Graph& graph : m_graphs) {
                if (!graph.visible || graph.values.empty())
                    continue;
                g_drawPool.addFilledRect(graph.infoPointBorder, Color::white);
                g_drawPool.addFilledRect(graph.infoPoint, graph.lineColor);
            }
            // A separate loop queues the boxes after the points of all graphs, so one graph's
            // point does not cover another's box.
            for (const Graph& graph : m_graphs) {
                if (!graph.visible || graph.values.empty())
                    continue;
                g_drawPool.addFilledRect(graph.infoRect, graph.textBackground);
                g_drawPool.addFilledRect(graph.infoIndicator, graph.lineColor);
                if (font)
                    font->drawText(graph.infoValue, graph.infoTextRect, LightGrey, TextAlign::Left | TextAlign::VerticalCenter);
            }
        }

        if (!m_title.empty() && font)
            font->drawText(m_title, r, LightGrey, TextAlign::Top | TextAlign::HorizontalCenter);

        if (m_showLabels && font) {
            const std::pair<const std::string*, int> labels[] = {
                {&m_maxValue, r.top()}, {&m_minValue, r.bottom()}, {&m_avgValue, r.top() + (r.bottom() - r.top()) / 2}};
            // Eight shifted dark copies, stronger on the diagonals, form an outline that keeps the
            // label readable over the lines. The grey text is drawn after them.
            static constexpr struct
            {
                int dx;
                int dy;
                int alpha;
            } passes[] = {{-1, -1, 200}, {1, -1, 200}, {-1, 1, 200}, {1, 1, 200}, {0, -1, 150}, {0, 1, 150}, {-1, 0, 150}, {1, 0, 150}};
            for (const auto& [text, y] : labels) {
                // Each label turns about a point of its own, so the matrix is saved here and
                // restored below; otherwise the rotations would add up and carry over to the
                // border, icon and text.
                pool->pushTransformMatrix();
                pool->rotate(static_cast<float>(r.left() - 10), static_cast<float>(y), -1.5707964f);
                // The box is 100 by 16 pixels and centred on the pivot 10 pixels left of the
                // padding area, so after the quarter turn the label is still centred there.
                const Rect box(Point(r.left() - 60, y - 8), Point(r.left() + 39, y + 7));
                for (const auto& pass : passes)
                    font->drawText(*text, box.translated(pass.dx, pass.dy), Color(0, 0, 0, pass.alpha), TextAlign::Center);
                font->drawText(*text, box, LightGrey, TextAlign::Center);
                pool->popTransformMatrix();
            }
        }
    }

    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

// The title is read raw because unquoteTitle handles the quotes and escapes itself.
void UIGraph::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        if (tag == "capacity")
            setCapacity(node->value<int>());
        else if (tag == "title")
            m_title = unquoteTitle(node->rawValue());
        else if (tag == "show-labels")
            m_showLabels = node->value<bool>();
        else if (tag == "show-info")
            m_showInfo = node->value<bool>();
    }
}

void UIGraph::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    // The stored points are absolute pixel positions, so moving the widget outdates them just as
    // resizing does.
    m_needsUpdate = true;
}

void UIGraph::onLayoutUpdate()
{
    UIWidget::onLayoutUpdate();
    m_needsUpdate = true;
}

void UIGraph::onVisibilityChange(bool visible)
{
    UIWidget::onVisibilityChange(visible);
    // Hiding drops a pending update, which loses nothing because showing the widget again requests
    // a full one.
    m_needsUpdate = visible;
}
