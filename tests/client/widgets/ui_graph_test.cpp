// The graph widget: samples, numbers, labels and the hover boxes.
#include <gtest/gtest.h>

#include <climits>

#include "client/widgets/ui_graph.h"
#include "widget_test_helpers.h"

namespace {

// Checks the graph widget from the samples it stores to the points, labels and hover boxes it
// works out from them. Callers name graphs by an index starting at 1, while getGraphs returns a
// plain vector starting at 0. Samples go in through addValue, updateGraph turns them into points
// and label texts, and updateInfo with resolveInfoOverlaps places the boxes. The results are read
// straight from the graph's data, and nothing is drawn.
class UIGraphTest : public WidgetTest
{
protected:
    std::shared_ptr<UIGraph> makeGraph(int graphs)
    {
        auto graph = make<UIGraph>();
        // Warnings contain the widget's id, so the fixed id lets the tests compare their text.
        graph->setId("g");
        graph->setRect(Rect(0, 0, 101, 51));
        poll(4);
        for (int i = 0; i < graphs; ++i)
            graph->createGraph();
        return graph;
    }
};

// The unit is chosen before rounding: 999999 is still counted in K and rounds to 1000.0K instead
// of moving on to 1KK. Whole multiples drop the decimal, as 2000 gives 2K. Halves do not simply
// round up: 1050 gives 1.0K but 1950 gives 2.0K. INT_MIN is listed because its positive
// counterpart does not fit in an int.
TEST_F(UIGraphTest, Numbers)
{
    const struct
    {
        int value;
        const char* text;
    } rows[] = {{0, "0"},          {999, "999"},          {1500, "1.5K"},          {2000, "2K"},          {999999, "1000.0K"},
                {1234567, "1.2KK"}, {150000000, "150KK"}, {-2500, "-2.5K"},       {INT_MIN, "-2147KK"}, {INT_MAX, "2147KK"},
                {2000000, "2KK"},    {-999, "-999"},         {1050, "1.0K"},          {1950, "2.0K"},       {-1050, "-1.0K"}};
    for (const auto& row : rows)
        EXPECT_EQ(UIGraph::formatNumber(row.value), row.text) << row.value;
}

TEST_F(UIGraphTest, BadIndexesWarnAndChangeNothing)
{
    auto graph = makeGraph(0);
    graph->addValue(1, 5, false);
    EXPECT_TRUE(logged("[UIGraph::addValue (g)] Graph of index 1 out of bounds. Use:\n    if graph:getGraphsCount() == 0 then\n"
                       "        graph:createGraph()\n        graph:setLineWidth(1, 1)\n        graph:setLineColor(1, \"#FF0000\")\n"
                       "    end\n    graph:addValue(1,value)"));
    EXPECT_EQ(graph->createGraph(), 1u);
    // With one graph only index 1 is valid, so 0 and 2 test both sides of the range.
    graph->setLineWidth(0, 3);
    graph->setLineColor(2, Color::black);
    graph->setInfoText(2, "x");
    graph->setInfoLineColor(2, Color::black);
    graph->setTextBackground(2, Color::black);
    graph->setGraphVisible(2, false);
    for (const char* name : {"setLineWidth ({})] Graph of index 0", "setLineColor ({})] Graph of index 2", "setInfoText ({})] Graph of index 2",
                             "setInfoLineColor ({})] Graph of index 2", "setTextBackground ({})] Graph of index 2",
                             "setGraphVisible ({})] Graph of index 2"}) {
        std::string text = std::string("[UIGraph::") + name + " out of bounds.";
        // Puts the widget's id where the log line has it.
        text.replace(text.find("{}"), 2, "g");
        EXPECT_TRUE(logged(text)) << text;
    }
    // The width of 3 asked for with index 0 must not have reached the first graph.
    EXPECT_EQ(graph->getGraphs()[0].width, 1);
    EXPECT_TRUE(graph->getGraphs()[0].values.empty());
}

// The last argument asks for small values to be skipped. The first sample goes in although it is
// small, the next ten are dropped, and the one after them is taken. Passing false adds the value
// whatever the count.
TEST_F(UIGraphTest, SmallValuesAreSkippedTenAtATime)
{
    auto graph = makeGraph(1);
    graph->addValue(1, 1, true);
    for (int i = 0; i < 10; ++i)
        graph->addValue(1, i % 3, true);
    EXPECT_EQ(graph->getGraphs()[0].values.size(), 1u);
    graph->addValue(1, 2, true);
    EXPECT_EQ(graph->getGraphs()[0].values.size(), 2u) << "the eleventh is added";
    graph->addValue(1, 0, false);
    EXPECT_EQ(graph->getGraphs()[0].values.size(), 3u);
}

// The oldest sample makes room: adding 4 to a full 1, 2, 3 drops the 1.
TEST_F(UIGraphTest, TheCapacityKeepsTheNewestSamples)
{
    auto graph = makeGraph(1);
    graph->setCapacity(3);
    for (int v : {1, 2, 3, 4})
        graph->addValue(1, v);
    EXPECT_EQ(graph->getGraphs()[0].values, (std::deque<int>{2, 3, 4}));
}

TEST_F(UIGraphTest, PointsAndLabelsComeFromEachGraphsOwnRange)
{
    auto graph = makeGraph(2);
    graph->addValue(2, 7);
    graph->updateGraph();
    // The average and last labels follow the first graph, even while only the second has samples.
    EXPECT_EQ(graph->getAverageText(), "0.5") << "the first graph is empty";
    EXPECT_EQ(graph->getLastText(), "0");
    ASSERT_EQ(graph->getGraphs()[1].points.size(), 1u);
    // A single sample has no range to be scaled by, and it is placed on the bottom line.
    EXPECT_EQ(graph->getGraphs()[1].points[0], Point(0, 51)) << "one sample sits at the left edge";

    for (int v : {10, 20, 30})
        graph->addValue(1, v);
    graph->updateGraph();
    const auto& points = graph->getGraphs()[0].points;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], Point(0, 51));
    // Samples are spread over the whole width and each graph's range over the whole height. For
    // 20, the middle of 10 to 30, that gives x = 101 / 2 and y = 51 - 51 / 2, both cut to whole
    // pixels: 50 and 25.
    EXPECT_EQ(points[1], Point(50, 25));
    EXPECT_EQ(points[2], Point(101, 0)) << "the newest on the right";
    EXPECT_EQ(graph->getLastText(), "30");
    EXPECT_EQ(graph->getAverageText(), "20");
    // The second graph still holds only its 7, so the first graph's 10 and 30 do not appear in
    // these labels.
    EXPECT_EQ(graph->getMinText(), "7") << "min and max of the last graph with samples";
    EXPECT_EQ(graph->getMaxText(), "7");
    EXPECT_FALSE(graph->needsUpdate());
}

// Escapes are undone only inside a quoted value; without outer quotes the text stays as it is. The
// raw strings hold real backslashes, so the third row has two before the n and still ends as a
// line break. A lone quote gives an empty title.
TEST_F(UIGraphTest, Titles)
{
    const struct
    {
        const char* value;
        const char* title;
    } rows[] = {{R"("say \"hi\"")", "say \"hi\""}, {R"(say \"hi\")", R"(say \"hi\")"}, {R"("a\\nb")", "a\nb"},
                {R"("a\tb")", "a\tb"},              {"\"", ""},                         {"", ""}};
    for (const auto& row : rows)
        EXPECT_EQ(UIGraph::unquoteTitle(row.value), row.title) << row.value;
    auto graph = makeGraph(0);
    applyStyle(graph, {{"title", "plain"}, {"capacity", "5"}, {"show-labels", "false"}});
    EXPECT_EQ(graph->getTitle(), "plain");
    EXPECT_EQ(graph->getCapacity(), 5u);
}

TEST_F(UIGraphTest, OverlappingBoxesAreStackedAboveEachOther)
{
    auto graph = makeGraph(2);
    graph->setRect(Rect(0, 0, 201, 201));
    poll(4);
    // Both graphs get the same samples, so their boxes start at the same place and have to be
    // moved apart.
    for (int v : {0, 50, 100}) {
        graph->addValue(1, v);
        graph->addValue(2, v);
    }
    graph->updateGraph();
    // getGraphs gives read-only access, while updateInfo writes the box into the graph it is
    // given.
    auto& graphs = const_cast<std::vector<UIGraph::Graph>&>(graph->getGraphs());
    EXPECT_TRUE(graph->updateInfo(graphs[0], 100));
    EXPECT_TRUE(graph->updateInfo(graphs[1], 100));
    // With three samples over 201 pixels, 100 and 101 both belong to the middle one, so the result
    // is false.
    EXPECT_FALSE(graph->updateInfo(graphs[1], 101)) << "the same sample: nothing to lay out again";
    ASSERT_EQ(graphs[0].infoRect, graphs[1].infoRect);
    // Only the later box moves: the first keeps its original place and the second goes above it
    // with its height unchanged.
    graph->resolveInfoOverlaps();
    const Rect& first = graphs[0].infoRect;
    const Rect& second = graphs[1].infoRect;
    EXPECT_EQ(first, graphs[0].originalInfoRect);
    EXPECT_EQ(second.bottom(), first.top() - 2) << "two pixels above the first box";
    EXPECT_EQ(second.height(), first.height());
    // The line stands at the sample, not at the mouse: the middle sample is at 201 / 2, cut to
    // 100.
    EXPECT_EQ(graphs[0].infoLine.left(), 100);
}

// Finding the sample under the mouse relates its position to the width, which is 0 here. The first
// sample has to be chosen without dividing by it.
TEST_F(UIGraphTest, AGraphWithoutWidthHasItsBoxAtTheLeftEdge)
{
    auto graph = makeGraph(1);
    graph->setRect(Rect(0, 0, 0, 40));
    poll(4);
    for (int v : {1, 2, 3})
        graph->addValue(1, v);
    auto& graphs = const_cast<std::vector<UIGraph::Graph>&>(graph->getGraphs());
    EXPECT_TRUE(graph->updateInfo(graphs[0], 50));
    EXPECT_EQ(graphs[0].infoIndex, 0);
}

} // namespace
