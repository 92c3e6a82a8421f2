/*
 * Runs a fixed set of selectors over one page after successive changes of a list and compares the
 * ids that come back. The changes go through the widgets (destroy, append, lowerChild,
 * moveChildToIndex, raiseChild), while the queries read the page's element tree, so the two must
 * stay in step. The steps build on one another and cannot be reordered or run alone.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/html/html_manager.h"
#include "framework/ui/ui_widget.h"
#include "html_widget_helpers.h"

// A page's selector results while the widget tree reorders one of its
// lists: sibling combinators and structural pseudo-classes read the list as
// it stands after each change, and the results keep the order of the
// page's tables, in which a moved element comes last.
class HtmlQueriesAfterWidgetMovesTest : public HtmlWidgetTest
{
protected:
    // Joins the ids with single spaces in result order, so a wrong order fails as well as a wrong
    // set. No results give an empty string.
    static std::string idsOf(const UIWidgetList& widgets)
    {
        std::string out;
        for (const UIWidgetPtr& widget : widgets)
            out += (out.empty() ? "" : " ") + widget->getId();
        return out;
    }
};

TEST_F(HtmlQueriesAfterWidgetMovesTest, SiblingAndStructuralSelectorsFollowEachChangeOfTheList)
{
    // A comment and a text node stand between b1 and b2: neither counts as
    // a sibling element.
    writeModuleFile("list.html", "<html><body><div id=l><p id=p1></p><br id=b1><!--c--> text <br id=b2><p id=p2></p><br id=b3>"
                                 "<span id=s1></span><br id=b4></div><div id=d2><p id=q1><span id=s2><br id=x1></span></p><br id=x2></div></body></html>");
    const uint32_t page = g_html.load("testmod", "list.html", nullptr);
    const UIWidgetPtr top = g_html.getRootWidget(page);
    ASSERT_TRUE(top);
    const UIWidgetPtr list = top->querySelector("#l");
    ASSERT_TRUE(list);
    // The lookup happens when a step runs, not when the table is built, which is why later steps
    // can name b5 although it is appended midway.
    const auto byId = [&top](const std::string& id) { return top->querySelector("#" + id); };

    // The position of a selector here is the position of its result in the expected lists below.
    const std::vector<std::string> selectors = {"p ~ br",          "p + br",           "br:last-child",   "br:first-child", "br:nth-child(2)",
                                                "br:nth-last-child(2)", "br:nth-of-type(3)", "br:last-of-type", "br, p"};
    // After b4 is destroyed the list's elements are p1 b1 b2 p2 b3 s1, so b3 is second to last and
    // matches br:nth-last-child(2). Appending b5 puts s1 in that place, and the result is empty.
    // Once b5 is lowered to the front it is a first child, yet it is listed after x1, as it was
    // indexed later.
    const struct
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> expected;
    } steps[] = {
        {"as parsed", [] {},
         {"b1 b2 b3 b4 x2", "b1 b3 x2", "b4 x1 x2", "x1", "b1 x2", "", "b3", "b4 x1 x2", "b1 b2 b3 b4 x1 x2 p1 p2 q1"}},
        {"the last element destroyed", [&] { byId("b4")->destroy(); },
         {"b1 b2 b3 x2", "b1 b3 x2", "x1 x2", "x1", "b1 x2", "b3", "b3", "b3 x1 x2", "b1 b2 b3 x1 x2 p1 p2 q1"}},
        {"an element appended", [&] { ASSERT_TRUE(list->append("<br id=b5>")); },
         {"b1 b2 b3 x2 b5", "b1 b3 x2", "x1 x2 b5", "x1", "b1 x2", "", "b3", "x1 x2 b5", "b1 b2 b3 x1 x2 b5 p1 p2 q1"}},
        {"the appended element lowered to the front", [&] { list->lowerChild(byId("b5")); },
         {"b1 b2 b3 x2", "b1 b3 x2", "x1 x2", "x1 b5", "x2", "b3", "b2", "b3 x1 x2", "b1 b2 b3 x1 x2 b5 p1 p2 q1"}},
        {"the first p moved to the end", [&] { list->moveChildToIndex(byId("p1"), static_cast<int32_t>(list->getChildCount())); },
         {"b3 x2", "b3 x2", "x1 x2", "x1 b5", "b1 x2", "", "b2", "b3 x1 x2", "b1 b2 b3 x1 x2 b5 p2 q1 p1"}},
        {"the front element raised to the end", [&] { list->raiseChild(byId("b5")); },
         {"b3 x2 b5", "b3 x2 b5", "x1 x2 b5", "b1 x1", "b2 x2", "", "b3", "x1 x2 b5", "b1 b2 b3 x1 x2 b5 p2 q1 p1"}},
    };
    for (const auto& step : steps) {
        step.change();
        // The loop below indexes the expected list by selector, so a list of another length must
        // stop the test first.
        ASSERT_EQ(step.expected.size(), selectors.size()) << step.what;
        for (size_t i = 0; i < selectors.size(); ++i)
            EXPECT_EQ(idsOf(top->querySelectorAll(selectors[i])), step.expected[i]) << step.what << ": " << selectors[i];
    }
    g_html.destroy(page);
}
