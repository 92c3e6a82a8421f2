#include <gtest/gtest.h>

#include "framework/html/css_selector.h"
#include "framework/html/css_selector_matching.h"
#include "framework/html/html_parser.h"
#include "framework/html/html_test_helpers.h"

using htmltest::labels;
using Labels = std::vector<std::string>;

namespace {

const char* const Page = R"(<html><head id="h"><title>T</title></head><body id="b">
<div id="main" class="box wide">
  <ul id="list">
    <li class="item">one</li>
    text
    <li class="item odd">two <a href="#a">A</a></li>
    <!-- c -->
    <li>three</li>
    <li lang="en-GB">four</li>
    <li lang="english">five</li>
  </ul>
  <p id="empty"></p>
  <p id="commented"><!-- only --></p>
  <p id="blank"></p>
  <span class="x a y" title="hello">s</span>
  <input id="i1" disabled><input id="i2" aria-disabled="true"><input id="i3" aria-disabled="TRUE">
  <div class="item" data-x="1"><img src="i.png"><b>bold</b></div>
  <section><p>para</p><p>para2</p></section>
</div>
<span id="last">end</span>
</body></html>)";

class CssQuery : public testing::Test
{
protected:
    void SetUp() override
    {
        root = parseHtml(Page);
        // A text child holding one blank; the parser never makes one.
        root->querySelector("#blank")->appendChild(htmltest::textNode(" "));
    }

    HtmlNodePtr root;
};

} // namespace

TEST_F(CssQuery, FindsThePartsResultsInItsOrder)
{
    struct Case
    {
        const char* start;
        const char* selectors;
        Labels expected;
    };
    const Case cases[] = {
        { nullptr, "span, div", { "span\"s\"", "span#last", "div#main", "div\"bold\"" } },
        { nullptr, "div, .item", { "div#main", "div\"bold\"", "li\"one\"", "li\"two A\"" } },
        { nullptr, "div.item", { "div\"bold\"" } },
        { nullptr, "div.nothing", {} },
        { nullptr, "html > :first", { "body#b", "head#h" } },
        { "#list", "li:nth-child(1)", { "li\"one\"" } },
        { "#list", "li:nth-child(odd)", { "li\"one\"", "li\"three\"", "li\"five\"" } },
        { "#list", "li:nth-child(even)", { "li\"two A\"", "li\"four\"" } },
        { "#list", "li:nth-last-child(1)", { "li\"five\"" } },
        { "#list", "li:nth-child(-n+3)", { "li\"one\"", "li\"two A\"", "li\"three\"" } },
        { "#list", "li:nth-child(2n+)", {} },
        { "#list", "li:nth-child(foo)", {} },
        { "#list", "li:nth-child()", {} },
        { "#list", "li:nth-child(2", { "li\"one\"", "li\"two A\"", "li\"three\"", "li\"four\"", "li\"five\"" } },
        { "#list", "li:first-child, li:last-child", { "li\"one\"", "li\"five\"" } },
        { "#list", "li:nth-of-type(2), a:only-child", { "li\"two A\"", "a\"A\"" } },
        { nullptr, "p:empty", { "p#empty", "p#commented" } },
        { "#list", "li + li", { "li\"two A\"", "li\"three\"", "li\"four\"", "li\"five\"" } },
        { "#list", "li.odd ~ li", { "li\"three\"", "li\"four\"", "li\"five\"" } },
        { nullptr, "img + b", { "b\"bold\"" } },
        { nullptr, "input:enabled", { "input#i3" } },
        { nullptr, "input:disabled", { "input#i1", "input#i2" } },
        { nullptr, "[lang|=en]", { "li\"four\"" } },
        { nullptr, "[class~=a]", { "span\"s\"" } },
        { nullptr, "span[title^='']", { "span\"s\"", "span#last" } },
        { nullptr, "span[title$=lo][title*=ell]", { "span\"s\"" } },
        { "#list", "li:not(:hover)", { "li\"one\"", "li\"two A\"", "li\"three\"", "li\"four\"", "li\"five\"" } },
        { "#list", "li:not(.item, [lang])", { "li\"three\"" } },
        { "#list", "li:is(.odd, [lang=english])", { "li\"two A\"", "li\"five\"" } },
        { nullptr, "section p::before", { "p\"para\"", "p\"para2\"" } },
        { nullptr, "div:has(> img)", { "div#main", "div\"bold\"" } },
        { "#list", "li:FIRST-CHILD", { "li\"one\"", "li\"two A\"", "li\"three\"", "li\"four\"", "li\"five\"" } },
        { nullptr, "[DATA-X]", { "div\"bold\"" } },
        { nullptr, ":scope", {} },
        { nullptr, ":root", {} },
        { "#list", ":scope > li.item", { "li\"one\"", "li\"two A\"" } },
        { "#list", "li:hover, li:focus-within, li:checked", {} },
        { "#main", "p > :nodes", { "\"para2\"", "\"para\"", "\" \"" } },
        { "#main", "section:nodes", { "section\"parapara2\"" } },
        { "#list", "body li.item", { "li\"one\"", "li\"two A\"" } },
        { "#list", "", {} },
        { "#list", ",", {} },
    };
    for (const auto& c : cases) {
        const HtmlNodePtr start = c.start ? root->querySelector(c.start) : root;
        ASSERT_TRUE(start) << c.start;
        EXPECT_EQ(labels(start->querySelectorAll(c.selectors)), c.expected) << c.selectors;
        const HtmlNodePtr first = start->querySelector(c.selectors);
        EXPECT_EQ(first ? htmltest::label(*first) : "", c.expected.empty() ? "" : c.expected.front()) << c.selectors;
    }
    EXPECT_EQ(css::queryScope, nullptr);
}

TEST_F(CssQuery, TextNodesAndWholeSubtreesThroughNodeWords)
{
    const auto section = root->querySelector("section");
    EXPECT_EQ(labels(section->querySelectorAll(":nodes")), (Labels{ "p\"para2\"", "\"para2\"", "p\"para\"", "\"para\"" }));
}

TEST_F(CssQuery, IdsFollowTheTablesNotTheAttributes)
{
    const auto para = root->querySelector("section p");
    para->setAttr("id", "x");
    EXPECT_EQ(root->querySelector("#x"), nullptr);
    EXPECT_TRUE(css::matchesSelector(para, *css::getCompiledSelector("#x")));
    // Outside the start node's subtree nothing is found, though the table has it.
    EXPECT_EQ(root->querySelector("#list")->querySelector("#main"), nullptr);
    EXPECT_EQ(root->querySelector("ul")->getElementsByTagName("LI").size(), 5u);
}

TEST_F(CssQuery, StateFlagsDecideTheStatePseudoClasses)
{
    const auto item = root->querySelector("li.odd");
    const auto anchor = root->querySelector("li.odd a");
    anchor->focused = true;
    item->hovered = true;
    EXPECT_EQ(labels(root->querySelectorAll("li:hover")), (Labels{ "li\"two A\"" }));
    EXPECT_EQ(labels(root->querySelectorAll("li:focus-within")), (Labels{ "li\"two A\"" }));
    EXPECT_EQ(labels(root->querySelectorAll("ul:focus-within a:focus-visible")), (Labels{ "a\"A\"" }));
    item->setAttr("aria-checked", "1");
    EXPECT_EQ(labels(root->querySelectorAll("li:checked")), (Labels{ "li\"two A\"" }));
}

TEST_F(CssQuery, DeeplyNestedArgumentsMatchNothing)
{
    std::string nested = "li";
    for (int i = 0; i < 100; ++i)
        nested = "li:has(" + nested + ")";
    EXPECT_NO_FATAL_FAILURE(root->querySelectorAll(nested));
    std::string open(100000, '(');
    EXPECT_TRUE(root->querySelectorAll("li:nth-child" + open).size() == 5u);
}

TEST(CssQueryDepth, LongDescendantChainsOverDeepTreesFinish)
{
    std::string page;
    for (int i = 0; i < 300; ++i)
        page += "<div><b></b>";
    const auto root = parseHtml(page);
    EXPECT_TRUE(root->querySelectorAll("p div div div div div div div").empty());
    EXPECT_TRUE(root->querySelectorAll("p > div div > div div > div div > div").empty());
    EXPECT_TRUE(root->querySelectorAll("p ~ b div b ~ div b ~ div").empty());
    EXPECT_EQ(root->querySelectorAll("div div div div div div div").size(), 294u);
    EXPECT_EQ(root->querySelectorAll("div > div div > div b ~ div > b").size(), 296u);
}

// A class that no element carries finds nothing, also on trees whose own
// tables no longer list what they hold: a subtree taken out of a page, and
// a parsed page that was placed in another tree and took a child there.
TEST_F(CssQuery, ClassLookupsAgreeOnEveryKindOfTree)
{
    EXPECT_TRUE(root->querySelectorAll(".nothing").empty());
    EXPECT_TRUE(root->querySelectorAll("li.nothing, .nothing > b").empty());
    EXPECT_EQ(root->querySelector(".nothing"), nullptr);

    const HtmlNodePtr list = root->querySelector("#list");
    list->remove();
    // Found by the walk, in its order.
    EXPECT_EQ(labels(list->querySelectorAll(".item")), (Labels{ "li\"two A\"", "li\"one\"" }));
    EXPECT_EQ(labels(list->querySelectorAll(".odd")), (Labels{ "li\"two A\"" }));
    EXPECT_TRUE(list->querySelectorAll(".nothing").empty());
    EXPECT_TRUE(root->querySelectorAll(".odd").empty());

    const HtmlNodePtr inner = parseHtml("<p class=\"q\">x</p>");
    const HtmlNodePtr outer = parseHtml("<div id=\"o\"></div>");
    outer->querySelector("#o")->appendChild(inner);
    inner->appendChild(parseHtml("<b class=\"late\">y</b>")->children.front());
    EXPECT_EQ(labels(outer->querySelectorAll(".late")), (Labels{ "b\"y\"" }));
    inner->remove();
    EXPECT_EQ(labels(inner->querySelectorAll(".late")), (Labels{ "b\"y\"" }));
    EXPECT_EQ(labels(inner->querySelectorAll(".q")), (Labels{ "p\"x\"" }));
    EXPECT_TRUE(outer->querySelectorAll(".late, .q").empty());
    EXPECT_TRUE(inner->querySelectorAll(".nothing").empty());
}
