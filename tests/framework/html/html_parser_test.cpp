/*
 * Feeds markup to parseHtml and compares the resulting trees as the compact strings that dump
 * writes. Beyond the tree itself, the tests look at the tables the root keeps for tags, classes
 * and ids, at the nesting limit, and at replacing content in a tree that already exists.
 * Replacement has to keep tree and tables in step, so selectors are run after the markup changes
 * as well as before the next one.
 */
#include <gtest/gtest.h>

#include "log_since.h"

#include "framework/html/html_parser.h"
#include "framework/html/html_test_helpers.h"

using htmltest::dump;

// In the expected strings, brackets hold attributes, dots the class list, single quotes an
// element's own text, double quotes text nodes and round brackets the children.
TEST(HtmlParser, BuildsTheTreesOfItsQuirks)
{
    struct Case
    {
        const char* html;
        const char* tree;
    };
    // Some rows fix behaviour that differs from a browser. An open td is not closed by a new tr,
    // so the second row nests inside the cell. Script and style elements move to the front of the
    // root, and only a lower-case "</script>" ends a script. An end tag that matches nothing still
    // closes the open div, which leaves "b" outside it. When class is given twice, the attribute
    // keeps the last text while the class list collects both.
    const Case cases[] = {
        { "", "" },
        { "<DIV ID=\"Main\" Class=\"A  b\">Hi</DIV>", "div[id=Main,class=A  b].A.b(\"Hi\")" },
        { "<i class=a class=\"b c\"></i>", "i[class=b c].a.b.c" },
        { "<ul><li>a<li>b</ul>", "ul(li(\"a\") li(\"b\"))" },
        { "<p>a<p>b", "p(\"a\") p(\"b\")" },
        { "<p>x<div>y</div>", "p(\"x\") div(\"y\")" },
        { "<p><span><div>z</div></span></p>", "p(span(div(\"z\")))" },
        { "<dl><dt>a<dd>b<dt>c</dl>", "dl(dt(\"a\") dd(\"b\") dt(\"c\"))" },
        { "<table><tr><td>1</td><th>2</th><tr><td>3</td></table>", "table(tr(td(\"1\") th(\"2\")) tr(td(\"3\")))" },
        { "<tr><td>1<th>2<td>3</tr>", "tr(td(\"1\") th(\"2\") td(\"3\"))" },
        { "<table><tr><td>1<tr><td>2</table>", "table(tr(td(\"1\" tr(td(\"2\")))))" },
        { "<select><option>A<option>B<optgroup><option>C</select>", "select(option'A' option'B' optgroup(option'C'))" },
        { "<div><p>a</br>b", "div(p(\"a\")) \"b\"" },
        { "<div>a</nothing>b", "div(\"a\") \"b\"" },
        { "<p>a<br>b<img src=x/>c<input disabled></p>", "p(\"a\" br \"b\" img[src=x] \"c\" input[disabled])" },
        { "<div/>after", "div \"after\"" },
        { "<a href=x/y>t</a>", "a[href=x,y](\"t\")" },
        { "<a b = 'c' d=\"e>f\" g=>x", "a[b=c,d=e>f,g](\"x\")" },
        { "<p title=\"&lt;&amp;\">&lt;b&gt; &nbsp; &#65;&#x42; &#xD800;</p>", "p[title=<&](\"<b> &nbsp; AB \xEF\xBF\xBD\")" },
        { "<textarea>hi <b>x</b> {{y}}  </textarea>", "textarea'hi  {{y}}  '(b(\"x\"))" },
        { "<title>a &amp; b</title>", "title'a & b'" },
        { "<div><script>a<b></SCRIPT>c</div>", "script'a<b></SCRIPT>c</div>' div" },
        { "<script>x</script >y", "script'x</script >y'" },
        { "<div><style>p{}</style><p>x</p></div><style>q</style>", "style'p{}' div(p(\"x\")) style'q'" },
        { "<p>{{ a }} {{b}}</p>", "p({{a}} {{b}})" },
        { "<p>x{{  }}y</p>", "p(\"xy\")" },
        { "<p>a {{b</p>", "p(\"a {{b\")" },
        { "a < b c", "\"a \" ?[b,c]" },
        { "<ul> <li>a</li> </ul>", "ul(li(\"a\"))" },
        { "a<!--c-->b", "\"a\" !--c \"b\"" },
        { "<!DOCTYPE html><p>a<!-- x", "!DOCTYPE html p(\"a\" !-- x)" },
        { "<p>a<!DOCTYPE", "p(\"a\" !DOCTYPE)" },
        // A processing instruction leaves no node; without its "?>" the next ">" ends it.
        { "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html><html><p>a</p></html>", "!DOCTYPE html html(p(\"a\"))" },
        { "a<?php echo 1 > 2 ?>b", "\"ab\"" },
        { "a<?x y>b", "\"ab\"" },
        { "<p>a<?x", "p(\"a\")" },
        { "<p a='unclosed>x</p>", "p[a=unclosed>x</p>]" },
        { "<", "?" },
        { "</", "" },
        { "<p><", "p(?)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(*parseHtml(c.html)), c.tree) << c.html;
}

TEST(HtmlParser, FillsTheRootTablesInDocumentOrder)
{
    auto root = parseHtml("<div id=x class='a b'><p class=a>1</p></div><div><script id=s></script></div><p id=x>2</p>");
    ASSERT_EQ(root->indexes().tagIndex.at("div").size(), 2u);
    // The script was moved to the front of the root, so the first div stands at index 1 and the
    // script at index 0.
    EXPECT_EQ(root->indexes().tagIndex.at("div")[0].lock(), root->children[1]);
    EXPECT_EQ(root->indexes().classIndex.at("a").size(), 2u);
    EXPECT_EQ(root->indexes().classIndex.at("b").size(), 1u);
    // The id x occurs twice, on a div and later on a p. The table holds one node for an id, and
    // the later one wins.
    EXPECT_EQ(root->indexes().idIndex.at("x").lock()->tag, "p");
    EXPECT_EQ(root->indexes().idIndex.at("s").lock(), root->children[0]);
    EXPECT_FALSE(root->indexes().tagIndex.contains("root"));
    // The elements below the top hold no tables of their own.
    const HtmlNode& div = *root->children[1];
    EXPECT_TRUE(div.indexes().tagIndex.empty() && div.indexes().classIndex.empty() && div.indexes().idIndex.empty());
}

TEST(HtmlParser, NestsNoDeeperThanItsLimit)
{
    // The page opens 100000 divs and closes none, far beyond the limit, with one text at the very
    // bottom.
    std::string page;
    for (int i = 0; i < 100000; ++i)
        page += "<div>";
    page += "x";
    const uint64_t mark = logMark();
    const auto root = parseHtml(page);
    // One message is expected for the whole page, not one for each div past the limit.
    EXPECT_EQ(logSince(mark), std::vector<std::string>{"HTML nested deeper than 512 levels: '<div>' and what it holds are kept at that depth"});
    size_t depth = 0;
    // The walk follows first children from the root and counts the steps, so the root itself is
    // not part of the depth.
    for (HtmlNode* node = root.get(); !node->children.empty(); node = node->children.front().get())
        ++depth;
    EXPECT_EQ(depth, MaxHtmlNestingDepth);
    // No div is dropped: those past the limit are kept as siblings at that depth, and the tag
    // table still lists them all. Writing the tree out and parsing it again must keep the same
    // number.
    EXPECT_EQ(root->indexes().tagIndex.at("div").size(), 100000u);
    const auto again = parseHtml(root->outerHtml());
    EXPECT_EQ(again->indexes().tagIndex.at("div").size(), 100000u);
    EXPECT_EQ(root->clone(true)->textContent(), "x");
}

TEST(HtmlParser, ReplacesChildrenAndNodesByMarkup)
{
    auto root = parseHtml("<div id=box><p>old</p></div><span id=s>s</span>");
    auto box = root->children[0];
    // The stray "</div>" in the markup must not close the box around it, so the b after it still
    // lands inside.
    box->setInnerHtml("<i id=n>a</i></div><b>kept</b>");
    EXPECT_EQ(dump(*root), "div[id=box](i[id=n](\"a\") b(\"kept\")) span[id=s](\"s\")");
    EXPECT_EQ(root->querySelector("#n"), box->children[0]);
    EXPECT_TRUE(root->querySelectorAll("p").empty());

    // The span gives way to both em elements at its own place, and its id has to leave the root's
    // table along with it.
    root->children[1]->setOuterHtml("<em>1</em></div><em>2</em>");
    EXPECT_EQ(dump(*root), "div[id=box](i[id=n](\"a\") b(\"kept\")) em(\"1\") em(\"2\")");
    EXPECT_EQ(root->querySelector("#s"), nullptr);
    EXPECT_EQ(root->querySelectorAll("em").size(), 2u);

    // A textarea takes markup as plain text: the old b child goes away, no new one is made, and
    // "&amp;" stays undecoded.
    auto textarea = parseHtml("<textarea>x<b></b></textarea>")->children[0];
    textarea->setInnerHtml("<b>&amp;</b>");
    EXPECT_TRUE(textarea->children.empty());
    EXPECT_EQ(textarea->text, "<b>&amp;</b>");

    // A node without a parent has no place where a replacement could go, so the markup becomes its
    // content and the div itself stays.
    auto lone = htmltest::element("div");
    lone->setOuterHtml("<p>in</p>");
    EXPECT_EQ(dump(*lone), "div(p(\"in\"))");

    // Markup put into a page brings no script and no sheet, at any depth.
    const std::string markup = "<script>run()</script><p>a<style>p{}</style></p><div><i><script>deep()</script></i></div>b";
    auto inner = parseHtml("<div id=x></div>")->children[0];
    inner->setInnerHtml(markup);
    EXPECT_EQ(dump(*inner), "div[id=x](p(\"a\") div(i) \"b\")");
    auto outerRoot = parseHtml("<span>1</span><span id=y></span><span>3</span>");
    outerRoot->children[1]->setOuterHtml(markup);
    EXPECT_EQ(dump(*outerRoot), "span(\"1\") p(\"a\") div(i) \"b\" span(\"3\")");
    EXPECT_TRUE(outerRoot->getElementsByTagName("script").empty());
    EXPECT_TRUE(outerRoot->getElementsByTagName("style").empty());
}
