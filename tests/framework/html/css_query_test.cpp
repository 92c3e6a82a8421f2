/*
 * Runs CSS selectors against small parsed pages and compares the nodes found, written as short
 * labels, with expected lists. The order of the results counts too: the parts of a selector list
 * come one after another, and a lookup that walks the tree gives later siblings first. Several
 * tests change the tree, its attributes or its state flags between queries, and the answers must
 * follow. Others try deep trees, nested arguments and very long selectors, which must finish and
 * not merely be right.
 */
#include <gtest/gtest.h>

#include "framework/html/css_selector.h"
#include "framework/html/css_selector_matching.h"
#include "framework/html/html_parser.h"
#include "framework/html/html_test_helpers.h"
#include "log_since.h"

using htmltest::labels;
using Labels = std::vector<std::string>;

namespace {

// The stray text and the comment between the list items are there on purpose: they are children of
// the list but must not shift the positions that :nth-child and the sibling combinators see.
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
        // Parsed anew for each test, because several of them change the tree.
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
        // Null means the query starts at the root of the page.
        const char* start;
        const char* selectors;
        // A label is the tag with its id, or else with its text in quotes; a text node shows just
        // the quoted text.
        Labels expected;
    };
    // Where a node fits two parts it is listed once, under the first: the div with text bold also
    // has class item. A malformed :nth-child argument matches nothing, but an unclosed one, an
    // unknown pseudo-class and an upper-case FIRST-CHILD put no limit on the result. Attribute
    // names ignore case, while the value TRUE of aria-disabled does not count as disabled. An
    // empty prefix in ^= fits even an element without the attribute. For :empty, a comment is no
    // content but a blank text is.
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
        // The start node limits what can be returned, not what is matched against: body li.item
        // works from the list although body lies outside it.
        const HtmlNodePtr start = c.start ? root->querySelector(c.start) : root;
        ASSERT_TRUE(start) << c.start;
        EXPECT_EQ(labels(start->querySelectorAll(c.selectors)), c.expected) << c.selectors;
        // querySelector() must return the first entry of querySelectorAll(), even where that order
        // is reversed: html > :first gives body, not head.
        const HtmlNodePtr first = start->querySelector(c.selectors);
        EXPECT_EQ(first ? htmltest::label(*first) : "", c.expected.empty() ? "" : c.expected.front()) << c.selectors;
    }
    // The scope is global state used while a query runs. Left set, it would go on pointing at a
    // start node that may be gone by the next query.
    EXPECT_EQ(css::queryScope, nullptr);
}

TEST_F(CssQuery, TextNodesAndWholeSubtreesThroughNodeWords)
{
    const auto section = root->querySelector("section");
    // The walk takes the last sibling first, and an element before what it contains; :nodes lets
    // text nodes through as well.
    EXPECT_EQ(labels(section->querySelectorAll(":nodes")), (Labels{ "p\"para2\"", "\"para2\"", "p\"para\"", "\"para\"" }));
}

TEST_F(CssQuery, IdsFollowTheTablesNotTheAttributes)
{
    const auto para = root->querySelector("section p");
    // Changes the attribute but not the page's id table. The query for #x looks in the table and
    // finds nothing, while matching the node directly reads the attribute and succeeds.
    para->setAttr("id", "x");
    EXPECT_EQ(root->querySelector("#x"), nullptr);
    EXPECT_TRUE(css::matchesSelector(para, *css::getCompiledSelector("#x")));
    // Outside the start node's subtree nothing is found, though the table has it.
    EXPECT_EQ(root->querySelector("#list")->querySelector("#main"), nullptr);
    // The tag name is compared without regard to case.
    EXPECT_EQ(root->querySelector("ul")->getElementsByTagName("LI").size(), 5u);
}

TEST_F(CssQuery, StateFlagsDecideTheStatePseudoClasses)
{
    const auto item = root->querySelector("li.odd");
    const auto anchor = root->querySelector("li.odd a");
    // The focus sits on the link, so the item and the list match :focus-within through their
    // descendant, while :hover needs the flag on the item itself.
    anchor->focused = true;
    item->hovered = true;
    EXPECT_EQ(labels(root->querySelectorAll("li:hover")), (Labels{ "li\"two A\"" }));
    EXPECT_EQ(labels(root->querySelectorAll("li:focus-within")), (Labels{ "li\"two A\"" }));
    EXPECT_EQ(labels(root->querySelectorAll("ul:focus-within a:focus-visible")), (Labels{ "a\"A\"" }));
    // The value 1 counts as checked, and the element need not be an input.
    item->setAttr("aria-checked", "1");
    EXPECT_EQ(labels(root->querySelectorAll("li:checked")), (Labels{ "li\"two A\"" }));
}

TEST_F(CssQuery, DeeplyNestedArgumentsMatchNothing)
{
    std::string nested = "li";
    for (int i = 0; i < 100; ++i)
        nested = "li:has(" + nested + ")";
    // The check is that the query returns at all; one recursion per level of nesting must not run
    // out of stack.
    EXPECT_NO_FATAL_FAILURE(root->querySelectorAll(nested));
    std::string open(100000, '(');
    // The argument is never closed, so it sets no limit and all five items match, as with the
    // unclosed :nth-child(2 in the table above.
    EXPECT_TRUE(root->querySelectorAll("li:nth-child" + open).size() == 5u);
}

TEST(CssQueryDepth, LongDescendantChainsOverDeepTreesFinish)
{
    std::string page;
    // The divs are never closed, so they nest 300 deep, each with a b as its first child.
    for (int i = 0; i < 300; ++i)
        page += "<div><b></b>";
    const auto root = parseHtml(page);
    // There is no p, so no chain can succeed. Trying each choice of ancestors for each step would
    // take a number of attempts that explodes with the length of the chain.
    EXPECT_TRUE(root->querySelectorAll("p div div div div div div div").empty());
    EXPECT_TRUE(root->querySelectorAll("p > div div > div div > div div > div").empty());
    EXPECT_TRUE(root->querySelectorAll("p ~ b div b ~ div b ~ div").empty());
    // A match needs six div ancestors, which leaves 300 - 6 = 294.
    EXPECT_EQ(root->querySelectorAll("div div div div div div div").size(), 294u);
    // The first four divs of the chain take levels 1 to 4 at the least. The b after them then lies
    // in level 4 or deeper, and its sibling div in level 5 or deeper, so levels 5 to 300 give 296
    // results.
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
    // From here on the list is a tree of its own, and the page must no longer find its items.
    list->remove();
    // Found by the walk, in its order.
    EXPECT_EQ(labels(list->querySelectorAll(".item")), (Labels{ "li\"two A\"", "li\"one\"" }));
    EXPECT_EQ(labels(list->querySelectorAll(".odd")), (Labels{ "li\"two A\"" }));
    EXPECT_TRUE(list->querySelectorAll(".nothing").empty());
    EXPECT_TRUE(root->querySelectorAll(".odd").empty());

    const HtmlNodePtr inner = parseHtml("<p class=\"q\">x</p>");
    const HtmlNodePtr outer = parseHtml("<div id=\"o\"></div>");
    // The inner page, with its root, becomes a child deep in another tree, so the outer query has
    // to look through it.
    outer->querySelector("#o")->appendChild(inner);
    // The child arrives while the inner page belongs to the outer tree. It must be found from
    // outside now, and from the inner page once that is taken out again.
    inner->appendChild(parseHtml("<b class=\"late\">y</b>")->children.front());
    EXPECT_EQ(labels(outer->querySelectorAll(".late")), (Labels{ "b\"y\"" }));
    inner->remove();
    EXPECT_EQ(labels(inner->querySelectorAll(".late")), (Labels{ "b\"y\"" }));
    EXPECT_EQ(labels(inner->querySelectorAll(".q")), (Labels{ "p\"x\"" }));
    EXPECT_TRUE(outer->querySelectorAll(".late, .q").empty());
    EXPECT_TRUE(inner->querySelectorAll(".nothing").empty());
}

// One query shares what it learns of (node, step) pairs among its candidates;
// each candidate still gets its own answer.
TEST(CssQueryShapes, CandidatesOfOneQueryEachGetTheirOwnAnswer)
{
    const auto root = parseHtml("<div id=d1><p>p1</p><br id=b1><span><br id=b2></span></div>"
                                "<div id=d2><br id=b3><p>p2</p><br id=b4><br id=b5></div>"
                                "<section><br id=b6></section>");
    struct Case
    {
        const char* selectors;
        Labels expected;
    };
    // In p ~ br ~ br the item b4 fails although two siblings precede it, since the br before it,
    // b3, stands ahead of the p. For b5, b4 comes after the p and fits. Knowledge gained on one
    // candidate must not leak into such a neighbour. The part with :nth-last-child(2) has no tag
    // to look up, so its results come in the order of the walk, b4 before b1.
    const Case cases[] = {
        { "div br", { "br#b1", "br#b2", "br#b3", "br#b4", "br#b5" } },
        { "p ~ br", { "br#b1", "br#b4", "br#b5" } },
        { "p + br", { "br#b1", "br#b4" } },
        { "div > p ~ br", { "br#b1", "br#b4", "br#b5" } },
        { "p ~ br ~ br", { "br#b5" } },
        { "div br ~ br", { "br#b4", "br#b5" } },
        { "section br, div > span > br", { "br#b6", "br#b2" } },
        { "div#d2 br:last-child, span br:only-child", { "br#b5", "br#b2" } },
        { "div :nth-last-child(2)", { "br#b4", "br#b1" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(labels(root->querySelectorAll(c.selectors)), c.expected) << c.selectors;
}

// The positions and counts behind the structural pseudo-classes are kept
// per list and follow every change of it.
TEST(CssQueryShapes, StructuralPseudoClassesFollowTheListAsItChanges)
{
    const auto root = parseHtml("<ul id=u><li>1</li> t <li>2</li><b>3</b><li>4</li></ul>");
    const HtmlNodePtr list = root->querySelector("#u");
    const char* const selectors[] = { ":first-child", ":last-child", "li:nth-last-child(2)", "li:first-of-type",
                                      "li:last-of-type", ":only-of-type", "li:nth-last-of-type(1)", ":only-child" };
    // Runs the whole set after each change. The earlier round has already filled whatever
    // positions are kept, so a stale one would show up here.
    const auto answers = [&] {
        std::vector<Labels> out;
        for (const char* selector : selectors)
            out.push_back(labels(list->querySelectorAll(selector)));
        return out;
    };
    // The third answer is empty because the second child from the end is the b, not an li. The b
    // is also the only one of its type.
    EXPECT_EQ(answers(), (std::vector<Labels>{ { "li\"1\"" }, { "li\"4\"" }, {}, { "li\"1\"" }, { "li\"4\"" }, { "b\"3\"" }, { "li\"4\"" }, {} }));

    list->appendChild(htmltest::element("b"));
    // The text is added after the element is in place; it gives the label its 5. With a second b
    // in the list, :only-of-type finds nothing, and the li with 4 is now second from the end.
    list->children.back()->appendChild(htmltest::textNode("5"));
    EXPECT_EQ(answers(), (std::vector<Labels>{ { "li\"1\"" }, { "b\"5\"" }, { "li\"4\"" }, { "li\"1\"" }, { "li\"4\"" }, {}, { "li\"4\"" }, {} }));

    list->children.front()->remove();
    // A text node in front changes the child list but not the element positions, so the li with 2
    // takes over as first child.
    list->prependChild(htmltest::textNode("x"));
    EXPECT_EQ(answers(), (std::vector<Labels>{ { "li\"2\"" }, { "b\"5\"" }, { "li\"4\"" }, { "li\"2\"" }, { "li\"4\"" }, {}, { "li\"4\"" }, {} }));

    // Removes the b with 5, the li with 4 and the b with 3. What is left is two text nodes and one
    // li, which is then first, last and only child.
    while (list->children.size() > 3)
        list->children.back()->remove();
    EXPECT_EQ(answers(), (std::vector<Labels>{ { "li\"2\"" }, { "li\"2\"" }, {}, { "li\"2\"" }, { "li\"2\"" }, { "li\"2\"" }, { "li\"2\"" }, { "li\"2\"" } }));
}

TEST(CssQueryShapes, SelectorsOfTooManyCompoundsMatchNothingWithOneWarning)
{
    std::string page;
    for (int i = 0; i < 300; ++i)
        page += "<div>";
    const auto root = parseHtml(page);
    std::string longest;
    for (size_t i = 0; i < css::MaxSelectorCompounds; ++i)
        longest += "div ";
    // The innermost of 256 nested divs is the first to match, so 300 - 256 + 1 = 45 divs qualify.
    // The limit itself is still allowed.
    EXPECT_EQ(root->querySelectorAll(longest).size(), 300u - css::MaxSelectorCompounds + 1);
    const uint64_t mark = logMark();
    // One compound more is refused. The same selector is asked for twice to show that the warning
    // is not repeated with each query.
    EXPECT_TRUE(root->querySelectorAll(longest + "div").empty());
    EXPECT_TRUE(root->querySelectorAll(longest + "div").empty());
    const auto lines = logSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    // The message names both counts but quotes just the beginning of the selector, which keeps the
    // log line short.
    EXPECT_EQ(lines[0], "CSS selector of 257 compounds ignored, more than 256: 'div div div div div div div div div div ...'");
}
