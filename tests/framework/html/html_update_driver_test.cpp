/*
 * Watches the passes that queued HTML updates cause and compares their order, number and
 * generation with what is expected. Work is queued by widget setters or scheduleHtmlUpdate and
 * runs when the dispatcher is polled; the observer then appends a record to s_passes. Tests that
 * measure passes first pump and clear s_passes, so that work left from building the widgets is not
 * counted. s_passes and s_duringPass are shared by the tests and reset in SetUp.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/html/html_node.h"
#include "html_widget_helpers.h"

namespace {

// The widget pointer doesn't own anything and serves only for comparing identity. The generation
// is read during the pass, so equal values mean that two passes ran under the same one.
struct PassRecord
{
    UIWidget* widget;
    uint64_t pass;
    uint32_t generation;
};

std::vector<PassRecord> s_passes;
// Run inside a pass, to queue more work from there.
void (*s_duringPass)(UIWidget&, uint64_t) = nullptr;

// The record is written before the hook runs, so a pass caused by the hook is listed after its
// cause.
void recordPass(UIWidget& widget, uint64_t pass)
{
    s_passes.push_back({&widget, pass, getHtmlLayoutGeneration()});
    if (s_duringPass)
        s_duringPass(widget, pass);
}

class HtmlUpdateDriverTest : public HtmlWidgetTest
{
protected:
    void SetUp() override
    {
        HtmlWidgetTest::SetUp();
        s_passes.clear();
        s_duringPass = nullptr;
        // HtmlWidgetTest::TearDown takes the observer off again.
        setHtmlPassObserver(recordPass);
    }
    // bind also keeps the widget in a static list, so it lives until TearDown even if the test
    // drops its pointer.
    static UIWidgetPtr htmlWidget(const UIWidgetPtr& parent = nullptr)
    {
        const auto node = std::make_shared<HtmlNode>();
        node->tag = "div";
        const UIWidgetPtr widget = bind(node);
        if (parent)
            parent->addChild(widget);
        return widget;
    }
    // Gives one word per pass in the order they ran, each followed by a space, as in "size place
    // ".
    static std::string passesOf(const UIWidgetPtr& widget)
    {
        std::string out;
        for (const PassRecord& record : s_passes)
            if (record.widget == widget.get())
                out += record.pass == PropHtmlSizePending ? "size " : "place ";
        return out;
    }
};

TEST_F(HtmlUpdateDriverTest, AWidgetChangedTwiceIsQueuedOnceWithSizeBeforePlacement)
{
    const UIWidgetPtr widget = htmlWidget();
    pump();
    s_passes.clear();
    widget->setDisplay(DisplayBlock);
    widget->setWidth("50%");
    widget->setPlacement("center");
    g_dispatcher.poll();
    EXPECT_EQ(passesOf(widget), "size place ");
    EXPECT_FALSE(widget->hasProp(PropHtmlSizePending));
    EXPECT_FALSE(widget->hasProp(PropHtmlLayoutPending));
}

TEST_F(HtmlUpdateDriverTest, WidgetsWithoutHtmlNodeAreNeverQueued)
{
    const UIWidgetPtr widget = std::make_shared<UIWidget>();
    widget->setDisplay(DisplayBlock);
    widget->setWidth("50%");
    widget->setTop(3);
    widget->setPlacement("center");
    // Checked before polling, so the setters themselves must not mark the widget.
    EXPECT_FALSE(widget->hasProp(PropHtmlSizePending));
    EXPECT_FALSE(widget->hasProp(PropHtmlLayoutPending));
    pump();
    EXPECT_TRUE(s_passes.empty());
}

TEST_F(HtmlUpdateDriverTest, ABurstOf3000SettlesOver2048AndTheRestAtTheNextPoll)
{
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < 3000; ++i)
        widgets.push_back(htmlWidget());
    pump();
    s_passes.clear();
    for (const UIWidgetPtr& widget : widgets)
        widget->scheduleHtmlUpdate(PropHtmlLayoutPending);

    g_dispatcher.poll();
    ASSERT_EQ(s_passes.size(), 2048u);
    const uint32_t first = s_passes.front().generation;
    EXPECT_EQ(s_passes.back().generation, first);
    // The widgets are handled in the order they were queued.
    EXPECT_EQ(s_passes[2047].widget, widgets[2047].get());

    g_dispatcher.poll();
    // The remaining 952 run at the second poll, under a new generation.
    ASSERT_EQ(s_passes.size(), 3000u);
    EXPECT_NE(s_passes[2048].generation, first);
    EXPECT_EQ(s_passes.back().widget, widgets.back().get());
}

TEST_F(HtmlUpdateDriverTest, CascadesSettleInOneEventUpTo48Passes)
{
    const UIWidgetPtr a = htmlWidget();
    const UIWidgetPtr b = htmlWidget();
    pump();
    s_passes.clear();

    // A placement that queues another widget is handled in the same event,
    // under the same generation.
    static UIWidget* other = nullptr;
    other = b.get();
    // The hook is a plain function pointer, so the lambda can't capture and reaches the widget
    // through a static. The condition stops the second widget from queueing itself again.
    s_duringPass = [](UIWidget& widget, uint64_t) {
        if (&widget != other)
            other->scheduleHtmlUpdate(PropHtmlSizePending);
    };
    a->scheduleHtmlUpdate(PropHtmlLayoutPending);
    g_dispatcher.poll();
    EXPECT_EQ(passesOf(a), "place ");
    EXPECT_EQ(passesOf(b), "size ");
    ASSERT_EQ(s_passes.size(), 2u);
    EXPECT_EQ(s_passes[0].generation, s_passes[1].generation);

    // Two widgets that keep queueing each other never settle: the logic
    // thread gets the poll back after 48 passes, and the rest continues at
    // the next poll.
    s_passes.clear();
    static UIWidget* peers[2];
    peers[0] = a.get();
    peers[1] = b.get();
    s_duringPass = [](UIWidget& widget, uint64_t) { (&widget == peers[0] ? peers[1] : peers[0])->scheduleHtmlUpdate(PropHtmlLayoutPending); };
    a->scheduleHtmlUpdate(PropHtmlLayoutPending);
    g_dispatcher.poll();
    // The two take turns, so this is 24 passes for each.
    EXPECT_EQ(s_passes.size(), 48u);
    g_dispatcher.poll();
    EXPECT_EQ(s_passes.size(), 96u);
    // Without the hook the entry still queued runs once and queues nothing more, so the pump
    // drains the work.
    s_duringPass = nullptr;
    pump();
}

TEST_F(HtmlUpdateDriverTest, DestroyedAndReleasedWidgetsAreSkipped)
{
    const UIWidgetPtr kept = htmlWidget();
    const UIWidgetPtr destroyed = htmlWidget();
    pump();
    s_passes.clear();
    kept->scheduleHtmlUpdate(PropHtmlLayoutPending);
    destroyed->scheduleHtmlUpdate(PropHtmlSizePending);
    // The widget is destroyed while it is still queued; the test's own pointer keeps its address
    // valid for the comparison below.
    destroyed->destroy();
    pump();
    EXPECT_EQ(passesOf(kept), "place ");
    EXPECT_EQ(passesOf(destroyed), "");
}

TEST_F(HtmlUpdateDriverTest, ASizeChangeReMarksTheHighestContentSizedAncestor)
{
    const UIWidgetPtr root = std::make_shared<UIWidget>();
    const UIWidgetPtr outer = htmlWidget(root);
    const UIWidgetPtr middle = htmlWidget(outer);
    const UIWidgetPtr fixed = htmlWidget(middle);
    const UIWidgetPtr leaf = htmlWidget(fixed);
    outer->setWidth("auto");
    middle->setWidth("auto");
    ASSERT_EQ(outer->getCssWidth().unit, CssUnit::FitContent);
    pump();
    s_passes.clear();

    // The chain is root, outer, middle, fixed, leaf. Both outer and middle size to their content,
    // and only the higher one is marked.
    leaf->setWidth("10px");
    EXPECT_TRUE(outer->hasProp(PropHtmlSizePending));
    EXPECT_FALSE(middle->hasProp(PropHtmlSizePending));
    EXPECT_FALSE(fixed->hasProp(PropHtmlSizePending));
    // The peers of the leaf are queued for placement.
    EXPECT_TRUE(leaf->hasProp(PropHtmlLayoutPending));
    pump();
    root->destroy();
}

} // namespace
