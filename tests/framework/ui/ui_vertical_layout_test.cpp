/*
 * Builds a column of children with known heights and compares their tops, widths and the fitted
 * parent height with hand-worked numbers. The fixture keeps the parent, a test changes margins,
 * padding or layout settings, and positions are read back as one string. A direct update() places
 * at once, while fitting and updateLater() wait for pump(). A counting layout covers when an
 * update runs, waits or is dropped.
 */
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/ui/ui_vertical_layout.h"
#include "ui_test_helpers.h"

// Counts its placements and can ask for another one from inside.
class TCountingLayout : public UILayout
{
public:
    using UILayout::UILayout;
    int placements = 0;
    int nestedRequests = 0;

protected:
    // The nested update() calls arrive while a placement is running and must be put off: the
    // request count is cleared only after the loop, so direct re-entry would start the same loop
    // again without end.
    bool internalUpdate() override
    {
        ++placements;
        for (int i = 0; i < nestedRequests; ++i)
            update();
        nestedRequests = 0;
        return false;
    }
};

namespace {

class VerticalLayoutTest : public UITest
{
protected:
    // A column at (0, 100), 100 wide and 200 high, with the given children heights.
    UIVerticalLayoutPtr column(const std::vector<int>& heights, std::vector<UIWidgetPtr>& children)
    {
        parent = make("column");
        parent->setRect(Rect(0, 100, 100, 200));
        auto layout = std::make_shared<UIVerticalLayout>(nullptr);
        parent->setLayout(layout);
        children.clear();
        for (size_t i = 0; i < heights.size(); ++i) {
            children.push_back(make("c" + std::to_string(i + 1)));
            children.back()->setRect(Rect(0, 0, 10, heights[i]));
            parent->addChild(children.back());
        }
        return layout;
    }
    // Fixed-size at the width (children were stretched when they were added).
    static void fixed(const UIWidgetPtr& child, int width)
    {
        child->setFixedSize(true);
        child->resize(width, child->getHeight());
    }
    static std::string tops(const std::vector<UIWidgetPtr>& children)
    {
        std::string out;
        for (const UIWidgetPtr& child : children)
            out += (out.empty() ? "" : " ") + std::to_string(child->getY());
        return out;
    }

    // Replaced by a further call of column(), so a test building several columns finds the latest
    // one here.
    UIWidgetPtr parent;
};

TEST_F(VerticalLayoutTest, StacksTheChildrenAndFitsTheParentAfterTheDeferredPass)
{
    std::vector<UIWidgetPtr> c;
    const auto layout = column({10, 20, 30}, c);
    layout->setSpacing(5);
    parent->setPaddingTop(2);
    parent->setPaddingBottom(2);
    // 100 + 2 of padding = 102, then 102 + 10 + 5 = 117 and 117 + 20 + 5 = 142.
    EXPECT_EQ(tops(c), "102 117 142");
    for (const UIWidgetPtr& child : c)
        EXPECT_EQ(child->getWidth(), 100);

    layout->setFitChildren(true);
    // The old height stands until pump(); then 10 + 20 + 30, two gaps of 5 and 4 of padding give
    // 74.
    EXPECT_EQ(parent->getHeight(), 200);
    pump();
    EXPECT_EQ(parent->getHeight(), 74);
    EXPECT_EQ(parent->getY(), 100);
    EXPECT_EQ(tops(c), "102 117 142");
}

TEST_F(VerticalLayoutTest, PlacementRows)
{
    struct Row
    {
        const char* name;
        std::function<void(UIVerticalLayout&, std::vector<UIWidgetPtr>&)> setUp;
        const char* expected; // x:width per child, then the tops
    };
    // A stretched child loses its margins from the width and is then centred: 100 - 10 = 90, x =
    // (100 - 90) / 2 = 5. A fixed one is centred together with its margins: (100 - 14) / 2 = 43.
    // At 300 wide centring would give -100, but x stops at the column's edge, 0. From the bottom,
    // the last row is 299, so the tops are 299 - 20 = 279 and 279 - 5 - 10 = 264.
    const std::vector<Row> rows = {
        {"margins split across", [](auto&, auto& c) { c[0]->setMarginLeft(10); }, "5:90 0:100 | 100 110"},
        {"margins stack", [](auto&, auto& c) { c[0]->setMarginTop(3); c[0]->setMarginBottom(4); }, "0:100 0:100 | 103 117"},
        {"fixed and left aligned", [](auto&, auto& c) { fixed(c[0], 10); c[0]->setTextAlign(Fw::AlignLeft); c[0]->setMarginLeft(7); }, "7:10 0:100 | 100 110"},
        {"fixed and centred", [](auto&, auto& c) { fixed(c[0], 10); c[0]->setMarginLeft(4); }, "43:10 0:100 | 100 110"},
        {"fixed and wider than the column", [](auto&, auto& c) { fixed(c[0], 300); }, "0:300 0:100 | 100 110"},
        {"hidden child left alone", [](auto&, auto& c) { c[0]->hide(); c[0]->setRect(Rect(50, 50, 10, 10)); }, "50:10 0:100 | 50 100"},
        {"height clamped by its maximum", [](auto&, auto& c) { c[0]->setMaxHeight(4); }, "0:100 0:100 | 100 104"},
        {"negative spacing overlaps", [](auto& l, auto&) { l.setSpacing(-3); }, "0:100 0:100 | 100 107"},
        {"scrolled by the virtual offset", [](auto&, auto& c) { c[0]->getParent()->setVirtualOffset(Point(2, 30)); }, "-2:100 -2:100 | 70 80"},
        // The stack starts at the inclusive bottom row, one pixel above the edge.
        {"from the bottom", [](auto& l, auto&) { l.setSpacing(5); l.setAlignBottom(true); }, "0:100 0:100 | 264 279"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<UIWidgetPtr> c;
        const auto layout = column({10, 20}, c);
        row.setUp(*layout, c);
        layout->update();
        std::string out;
        for (const UIWidgetPtr& child : c)
            out += std::to_string(child->getX()) + ":" + std::to_string(child->getWidth()) + " ";
        EXPECT_EQ(out + "| " + tops(c), row.expected);
    }
}

TEST_F(VerticalLayoutTest, AChildHiddenThroughItsAncestorIsStillStacked)
{
    std::vector<UIWidgetPtr> c;
    const auto layout = column({10, 20}, c);
    parent->hide();
    // Moved off its place, so a top of 110 shows it was stacked again; only a child hidden by its
    // own hide() is skipped.
    c[1]->setRect(Rect(0, 0, 10, 20));
    layout->update();
    EXPECT_TRUE(c[1]->isHidden());
    EXPECT_EQ(tops(c), "100 110");
}

TEST_F(VerticalLayoutTest, FittingFromTheBottomGivesTheSameHeight)
{
    for (const bool bottom : {false, true}) {
        SCOPED_TRACE(bottom);
        std::vector<UIWidgetPtr> c;
        const auto layout = column({10, 20, 30}, c);
        parent->setPadding(2);
        c[1]->setMarginTop(1);
        c[1]->setMarginBottom(3);
        layout->setSpacing(5);
        layout->setAlignBottom(bottom);
        layout->setFitChildren(true);
        pump();
        // The middle child takes 1 + 20 + 3 = 24, and the total is 78 in both directions.
        EXPECT_EQ(parent->getHeight(), 10 + 24 + 30 + 2 * 5 + 4);
        if (bottom)
            EXPECT_EQ(c[2]->getRect().bottom(), parent->getRect().bottom() - 2 - 1);
        else
            EXPECT_EQ(c[0]->getY(), parent->getY() + 2);
    }
}

TEST_F(VerticalLayoutTest, StyleKeysUpdateAndABadValueReachesTheCaller)
{
    std::vector<UIWidgetPtr> c;
    const auto layout = column({10, 20}, c);
    // The repeated key is applied in document order, so the later -2 replaces the 300.
    std::istringstream in("layout\n  spacing: 300\n  fit-children: true\n  align-bottom: true\n  spacing: -2\n");
    const KSMLNodePtr style = KSMLDocument::parse(in, "/style.ksui")->at("layout");
    layout->applyStyle(style);
    EXPECT_EQ(layout->getSpacing(), -2);
    EXPECT_TRUE(layout->isFitChildren());
    EXPECT_TRUE(layout->isAlignBottom());

    std::istringstream eight("layout\n  spacing: 300\n");
    layout->applyStyle(KSMLDocument::parse(eight, "/style.ksui")->at("layout"));
    // Spacing keeps eight bits, so 300 wraps to 300 - 256 = 44.
    EXPECT_EQ(layout->getSpacing(), 44);

    std::istringstream bad("layout\n  spacing: 3\n  fit-children: maybe\n");
    EXPECT_THROW(layout->applyStyle(KSMLDocument::parse(bad, "/style.ksui")->at("layout")), KSMLException);
    // Keys take effect one by one: the spacing read before the bad value stays changed after the
    // throw.
    EXPECT_EQ(layout->getSpacing(), 3);
    EXPECT_TRUE(layout->isUIBoxLayout());
    EXPECT_TRUE(layout->isUIVerticalLayout());
    EXPECT_FALSE(layout->isUIHorizontalLayout());
}

TEST_F(VerticalLayoutTest, TheUpdateProtocolGuardsThePlacement)
{
    const UIWidgetPtr widget = make("owner");
    setGlobal("w", widget);
    run("updates = 0 function w:onLayoutUpdate() updates = updates + 1 end");

    const auto detached = std::make_shared<TCountingLayout>(nullptr);
    detached->update();
    detached->updateLater();
    pump();
    // Without a parent widget neither the direct nor the deferred request places anything.
    EXPECT_EQ(detached->placements, 0);

    const auto layout = std::make_shared<TCountingLayout>(nullptr);
    widget->setLayout(layout);
    layout->nestedRequests = 3;
    layout->update();
    // Three nested requests collapse into one deferred placement, which brings the count to 2
    // after pump().
    EXPECT_EQ(layout->placements, 1);
    EXPECT_TRUE(layout->isUpdateScheduled());
    pump();
    EXPECT_EQ(layout->placements, 2);
    EXPECT_EQ(eval("updates"), "2");

    layout->updateLater();
    layout->updateLater();
    pump();
    EXPECT_EQ(layout->placements, 3);

    layout->disableUpdates();
    layout->disableUpdates();
    // Disabling is counted, so one enable against two disables still leaves updates off.
    layout->enableUpdates();
    layout->update();
    layout->updateLater();
    pump();
    EXPECT_EQ(layout->placements, 3);
    // The second enable is the balancing one and the third is surplus. Requests made while
    // disabled are dropped, not replayed, so the count stays at 3.
    layout->enableUpdates();
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    pump();
    EXPECT_EQ(layout->placements, 3);

    // A deferred placement whose layout lost its widget does nothing.
    layout->updateLater();
    // The parent is checked when the deferred placement runs, not only when it is requested.
    layout->setParent(nullptr);
    pump();
    EXPECT_EQ(layout->placements, 3);
}

} // namespace
