/*
 * Checks HTML fragments that are added to, replaced in or removed from a page that is already
 * loaded. The fixture loads a small page with a list of three items and keeps its list widget as
 * the receiver of the calls. Widgets and HTML nodes form two trees that have to stay in the same
 * order, so most tests compare the ids read from both after a change. Others cover styling,
 * scripts in fragments, refused or failing calls, and the cleanup when widgets or the page are
 * destroyed.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/html/html_manager.h"
#include "framework/stdext/exception.h"
#include "framework/ui/ui_manager.h"
#include "html_widget_helpers.h"

namespace {

// Each test starts from a freshly loaded page whose list holds l1, l2 and l3. The two id helpers
// print the child order of the widget tree and of the node tree, so a mismatch shows as different
// strings.
class HtmlFragmentTest : public HtmlWidgetTest
{
protected:
    void SetUp() override
    {
        HtmlWidgetTest::SetUp();
        // The ".x" rule matches nothing at first and is there for fragments that bring the class;
        // the "ul" rule gives the list a color that added items can inherit.
        writeModuleFile("page.html", "<style>.x { color: red; } ul { color: blue; }</style>"
                                     "<html><ul id=\"list\"><li id=\"l1\">1</li><li id=\"l2\">2</li><li id=\"l3\">3</li></ul></html>");
        m_page = g_html.load("testmod", "page.html", nullptr);
        m_list = g_html.getRootWidget(m_page);
        ASSERT_TRUE(m_list);
        ASSERT_EQ(m_list->getId(), "list");
        // Reading the recorded calls also clears them, so a test sees only what happens after
        // loading.
        calls();
    }

    std::string widgetIds() const
    {
        std::string out;
        for (const UIWidgetPtr& child : m_list->getChildren())
            out += (out.empty() ? "" : " ") + child->getId();
        return out;
    }
    std::string nodeIds() const
    {
        std::string out;
        for (const HtmlNodePtr& child : m_list->getHtmlNode()->children)
            out += (out.empty() ? "" : " ") + child->getAttr("id");
        return out;
    }

    uint32_t m_page = 0;
    UIWidgetPtr m_list;
};

TEST_F(HtmlFragmentTest, InsertPlacesTheWidgetAndItsNodeAtThePosition)
{
    const std::string listId = m_list->getHtmlId();
    // Positions count from 1: inserting at 2 puts the item between l1 and l2, at index 1 of the
    // node's children. The blanks around the markup produce no widget.
    const UIWidgetPtr added = m_list->insert(2, "  <li id=\"n\">new</li>\n");
    ASSERT_TRUE(added);
    EXPECT_EQ(widgetIds(), "l1 n l2 l3");
    EXPECT_EQ(nodeIds(), "l1 n l2 l3");
    EXPECT_EQ(m_list->getHtmlNode()->children[1], added->getHtmlNode());
    // The top element keeps its id, the receiver its HTML id.
    EXPECT_EQ(added->getId(), "n");
    EXPECT_EQ(logged("Duplicate id"), 0u);
    EXPECT_EQ(m_list->getHtmlId(), listId);
    EXPECT_EQ(m_list->querySelector("#n"), added);

    const UIWidgetPtr first = m_list->prepend("<li id=\"p\">p</li>");
    ASSERT_TRUE(first);
    EXPECT_EQ(widgetIds(), "p l1 n l2 l3");
    EXPECT_EQ(nodeIds(), "p l1 n l2 l3");
    // After the call no insert position is left behind on the receiver that could misplace a later
    // append.
    EXPECT_EQ(m_list->getHtmlInsertIndex(), -1);
}

TEST_F(HtmlFragmentTest, EveryTopNodeOfAFragmentIsLinkedAndStyledInOrder)
{
    const UIWidgetPtr last = m_list->append("<li class=\"x\" id=\"a\">a</li><!-- note --><li class=\"x\" id=\"b\">b</li>");
    ASSERT_TRUE(last);
    // With several top elements the call returns the widget of the last one.
    EXPECT_EQ(last->getId(), "b");
    EXPECT_EQ(widgetIds(), "l1 l2 l3 a b");
    // The comment between the items leaves no node; one without an id would show up here as an
    // extra blank.
    EXPECT_EQ(nodeIds(), "l1 l2 l3 a b");
    const std::vector<UIWidgetPtr> styled = {m_list->querySelector("#a"), m_list->querySelector("#b")};
    for (const UIWidgetPtr& widget : styled) {
        ASSERT_TRUE(widget);
        // The page's own style sheet applies to the new items, not just to those present at
        // loading.
        EXPECT_EQ(widget->getColor(), Color::red);
    }
    EXPECT_EQ(g_html.getPage(m_page)->root->querySelectorAll("li.x").size(), 2u);

    m_list->prepend("<li id=\"m1\">1</li><li id=\"m2\">2</li>");
    // The position moves on with each top node; inserting both at the front would give "m2 m1".
    EXPECT_EQ(widgetIds(), "m1 m2 l1 l2 l3 a b");
    EXPECT_EQ(nodeIds(), "m1 m2 l1 l2 l3 a b");
    EXPECT_EQ(m_list->querySelectorAll("li").size(), 7u);
}

TEST_F(HtmlFragmentTest, TopNodesInheritFromTheReceiverButNotTheirChildren)
{
    const UIWidgetPtr added = m_list->append("<li id=\"q\"><b id=\"qb\">t</b></li>");
    ASSERT_TRUE(added);
    const HtmlNodePtr q = added->getHtmlNode();
    EXPECT_EQ(q->styleGroups["styles"]["color"].value, "blue");
    // origin names the widget the value came from, here the list, by its HTML id.
    EXPECT_EQ(q->styleGroups["styles"]["color"].origin, m_list->getHtmlId());
    const HtmlNodePtr qb = q->children.front();
    // The color is handed only to the top node; its child gets no inherited entry in its own
    // styles.
    EXPECT_FALSE(qb->styleGroups["styles"].contains("color"));
}

TEST_F(HtmlFragmentTest, HtmlReplacesTheChildren)
{
    const UIWidgetPtr added = m_list->html("<li id=\"z\">z</li>");
    ASSERT_TRUE(added);
    EXPECT_EQ(widgetIds(), "z");
    EXPECT_EQ(nodeIds(), "z");
    // The old item must also be gone from lookups that start at the page's root.
    EXPECT_EQ(g_html.getPage(m_page)->root->querySelector("#l1"), nullptr);
}

TEST_F(HtmlFragmentTest, FragmentHtmlIsCodeButSetTextStaysText)
{
    // A script in fragment markup reaches the module's Lua.
    const UIWidgetPtr added = m_list->append("<li id=\"s\">s<script>run()</script></li>");
    ASSERT_TRUE(added);
    EXPECT_THAT(calls(), ::testing::Contains("s:__scriptHtml|testmod|run()|<script>..."));

    // A player's name is given as text: nothing is parsed or run.
    const std::string name = "<script>run()</script>{{ secret }}<li *for=\"x in y\">";
    added->setText(name);
    EXPECT_EQ(added->getText(), name);
    EXPECT_EQ(added->getChildCount(), 1);
    // The check above already emptied the record, so a call made by setText would be the only
    // thing found here.
    EXPECT_TRUE(calls().empty());
}

TEST_F(HtmlFragmentTest, FragmentsNeedAKnownPageAndAReceiverWithNode)
{
    // 99 is the id of no loaded page, and the second call has no receiver; both return null
    // instead of throwing.
    EXPECT_EQ(g_html.createWidgetFromHTML("<li>x</li>", m_list, 99), nullptr);
    EXPECT_EQ(g_html.createWidgetFromHTML("<li>x</li>", nullptr, m_page), nullptr);
    // The root widget has no HTML node, so fragments are refused, and selector lookups through it
    // find nothing even though the list lies below it.
    const UIWidgetPtr root = g_ui.getRootWidget();
    const int before = root->getChildCount();
    EXPECT_EQ(root->append("<div>x</div>"), nullptr);
    EXPECT_EQ(root->prepend("<div>x</div>"), nullptr);
    EXPECT_EQ(root->insert(1, "<div>x</div>"), nullptr);
    EXPECT_EQ(root->getChildCount(), before);
    EXPECT_EQ(root->querySelector("li"), nullptr);
    EXPECT_EQ(root->remove("li"), 0u);
    EXPECT_FALSE(m_list->isDestroyed());

    // html empties a widget without node all the same, and builds nothing.
    const auto plain = std::make_shared<UIWidget>();
    const auto child = std::make_shared<UIWidget>();
    plain->addChild(child);
    EXPECT_EQ(plain->html("<div>x</div>"), nullptr);
    EXPECT_EQ(plain->getChildCount(), 0);
    EXPECT_TRUE(child->isDestroyed());
    plain->destroy();
}

TEST_F(HtmlFragmentTest, RemoveDestroysEveryMatchAndCountsThem)
{
    // The rows build on one another: once l3 is gone, "li, b" matches l1, l2 and the inner element
    // added here, which makes three.
    m_list->getChildById("l2")->append("<b id=\"inner\">i</b>");
    const struct
    {
        const char* selector;
        size_t count;
        const char* left;
    } rows[] = {
        {".nothing", 0, "l1 l2 l3"},
        {"#l3", 1, "l1 l2"},
        // A match inside another match goes with it, and counts.
        {"li, b", 3, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selector);
        // Collecting the matches beforehand keeps them alive, so their state can still be asked
        // after the removal.
        const UIWidgetList matched = m_list->querySelectorAll(row.selector);
        EXPECT_EQ(m_list->remove(row.selector), row.count);
        for (const UIWidgetPtr& widget : matched)
            EXPECT_TRUE(widget->isDestroyed());
        EXPECT_EQ(widgetIds(), row.left);
        EXPECT_EQ(nodeIds(), row.left);
    }
    EXPECT_EQ(g_html.getPage(m_page)->root->querySelector("#inner"), nullptr);
}

TEST_F(HtmlFragmentTest, AFailingFragmentLeavesNothingBuilt)
{
    // The item comes before the stylesheet that can't be loaded, so work done before the exception
    // has to be undone as well.
    EXPECT_THROW(m_list->append("<html><li id=\"e\">e</li></html><link rel=\"stylesheet\" href=\"missing.css\">"), stdext::exception);
    EXPECT_EQ(widgetIds(), "l1 l2 l3");
    EXPECT_EQ(nodeIds(), "l1 l2 l3");
    EXPECT_EQ(g_html.pageCount(), 1u);
}

TEST_F(HtmlFragmentTest, TreeOperationsAreMirroredInTheDom)
{
    const UIWidgetPtr l1 = m_list->getChildById("l1");
    const UIWidgetPtr l2 = m_list->getChildById("l2");
    const UIWidgetPtr l3 = m_list->getChildById("l3");
    ASSERT_TRUE(l1 && l2 && l3);
    // Raising moves a child to the end of the list and lowering moves it to the front.
    m_list->raiseChild(l1);
    EXPECT_EQ(nodeIds(), "l2 l3 l1");
    m_list->lowerChild(l1);
    EXPECT_EQ(nodeIds(), "l1 l2 l3");
    // The index counts from 1 here too, so l3 becomes the second child.
    m_list->moveChildToIndex(l3, 2);
    EXPECT_EQ(widgetIds(), "l1 l3 l2");
    EXPECT_EQ(nodeIds(), "l1 l3 l2");
    m_list->reorderChildren({l2, l1, l3});
    EXPECT_EQ(nodeIds(), "l2 l1 l3");

    // A destroyed widget takes its node, and the nodes below it, out of the page.
    l1->destroy();
    EXPECT_EQ(nodeIds(), "l2 l3");
    // The widget object survives through the local pointer, but it no longer refers to its node.
    EXPECT_EQ(l1->getHtmlNode(), nullptr);
    const HtmlNodePtr root = g_html.getPage(m_page)->root;
    EXPECT_EQ(root->querySelector("#l1"), nullptr);
    m_list->destroy();
    EXPECT_EQ(root->querySelector("#list"), nullptr);
    EXPECT_EQ(root->querySelector("#l2"), nullptr);
    EXPECT_TRUE(root->querySelectorAll("li").empty());
}

TEST_F(HtmlFragmentTest, DestroyingThePageTakesItsWidgetsAndGroups)
{
    m_list->append("<li><input type=\"radio\" name=\"g\"></li>");
    // Groups made for a fragment stay with that call.
    EXPECT_TRUE(g_html.getPage(m_page)->radioGroups.empty());
    g_html.destroy(m_page);
    // m_list still owns a reference, so the widget can be examined after its page is gone.
    EXPECT_TRUE(m_list->isDestroyed());
    EXPECT_EQ(g_ui.getRootWidget()->getChildCount(), 0);
}

} // namespace
