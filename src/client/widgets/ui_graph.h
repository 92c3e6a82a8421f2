#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/ui_widget.h"

// Line graphs of integer samples, each scaled to its own range, with
// rotated min, max and average labels, a title and, while hovered, a box
// per graph with the value under the mouse. Logic thread; the lines are
// drawn on the main thread from copies of the points.
class UIGraph : public UIWidget
{
public:
    struct Graph
    {
        std::vector<Point> points;
        std::deque<int> values;
        Rect infoLine{Point(0, 0), Point(0, 0)};
        Rect originalInfoRect;
        Rect infoTextRect;
        Rect infoRect;
        Rect infoIndicator{0, 0, 10, 10};
        Rect infoPoint{0, 0, 5, 5};
        Rect infoPointBorder{0, 0, 7, 7};
        std::string infoValue;
        std::string infoText = "Value: ";
        Color infoLineColor = Color::white;
        Color textBackground{0, 0, 0, 100};
        Color lineColor = Color::white;
        int width = 1;
        int infoIndex = -1;
        bool visible = true;
    };

    UIGraph() = default;
    ~UIGraph() override;

    // The 1-based index of the new graph.
    size_t createGraph();
    size_t getGraphsCount() const { return m_graphs.size(); }
    void clear();
    void addValue(size_t index, int value, bool ignoreSmallValues = false);
    void setCapacity(int capacity);
    void setTitle(const std::string& title) { m_title = title; }
    void setShowLabels(bool hasLabels) { m_showLabels = hasLabels; }
    void setShowInfo(bool hasInfo) { m_showInfo = hasInfo; }
    void setLineWidth(size_t index, int width);
    void setLineColor(size_t index, const Color& color);
    void setInfoLineColor(size_t index, const Color& color);
    void setTextBackground(size_t index, const Color& color);
    void setInfoText(size_t index, const std::string& text);
    void setGraphVisible(size_t index, bool visible);

    const std::vector<Graph>& getGraphs() const { return m_graphs; }
    const std::string& getTitle() const { return m_title; }
    const std::string& getMinText() const { return m_minValue; }
    const std::string& getMaxText() const { return m_maxValue; }
    const std::string& getLastText() const { return m_lastValue; }
    const std::string& getAverageText() const { return m_avgValue; }
    size_t getCapacity() const { return m_capacity; }
    bool needsUpdate() const { return m_needsUpdate; }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onLayoutUpdate() override;
    void onVisibilityChange(bool visible) override;

    // "999", "1.5K", "2K", "1.2KK", "150KK", "-2.5K".
    static std::string formatNumber(int value);
    // A quoted style value without its quotes and with its escapes read.
    static std::string unquoteTitle(const std::string& value);

    // The steps of a draw, for the foreground pool's recording and tests.
    void updateGraph();
    // With the mouse at mouseX; true when the hovered sample changed.
    bool updateInfo(Graph& graph, int mouseX);
    void resolveInfoOverlaps();

private:
    // The graph of a 1-based index; null, with the warning, when there is
    // none.
    Graph* graphAt(size_t index, std::string_view function);
    void placeInfoContents(Graph& graph);

    std::string m_minValue;
    std::string m_maxValue;
    std::string m_lastValue;
    std::string m_avgValue;
    std::string m_title;
    bool m_showLabels = true;
    bool m_showInfo = true;
    bool m_needsUpdate = false;
    size_t m_capacity = 100;
    uint64_t m_ignores = 0;
    std::vector<Graph> m_graphs;
};

using UIGraphPtr = std::shared_ptr<UIGraph>;
