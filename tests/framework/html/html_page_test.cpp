/*
 * Loads small HTML pages through g_html and checks the result: the widgets with their styles and
 * ids, the recorded hook calls, the log and the stored page. Each test first writes its files,
 * then loads them, keeps the returned page id and reaches widgets through that id and a selector.
 * The hook calls come from calls() and the log counts from logged(), while g_html and g_ui hold
 * the pages and the widget tree. Page ids keep counting up, so the tests compare them with an id
 * taken earlier and not with fixed numbers.
 */
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/html/html_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/stdext/exception.h"
#include "framework/ui/ui_manager.h"
#include "html_widget_helpers.h"

namespace {

// Adds a lookup by page id and selector to the shared widget fixture, so a test can name a widget
// as a style sheet would.
class HtmlPageTest : public HtmlWidgetTest
{
protected:
    // Null can mean three things here: the page id is unknown, the selector matches no node, or
    // the node was parsed but has no widget. Callers that go on to use the widget test it with
    // ASSERT_TRUE first, so that a failed lookup ends the test and does not dereference null.
    static UIWidgetPtr widgetOf(uint32_t page, const std::string& selector)
    {
        const HtmlPage* stored = g_html.getPage(page);
        if (!stored)
            return nullptr;
        const HtmlNodePtr node = stored->root->querySelector(selector);
        return node ? node->widget : nullptr;
    }
};

// The list is matched with ElementsAre, so an extra, missing or moved hook call fails the test.
// Anyone who adds a hook or changes the build order has to update it as a whole.
TEST_F(HtmlPageTest, LoadCallsEveryHookInOrderWithItsArguments)
{
    // The only colour that reaches a widget comes from this linked sheet. The "p" rule in the
    // page's own style element matches nothing, as the page has no paragraph.
    writeModuleFile("style.css", "#main { color: green; }");
    writeModuleFile("page.html",
                    "<style>p{color:red}</style><link rel=\"stylesheet\" href=\"style.css\"><script>init()</script>"
                    "<html><div id=\"main\" class=\"A  B\" onclick=\"go()\" *if=\"show\">"
                    "<input id=\"r1\" type=\"radio\" name=\"g\"><input id=\"r2\" type=\"radio\" name=\"g\">"
                    "<select id=\"sel\"><option value=\"a\">A</option><option value=\"b\">B</option></select>"
                    "<ul id=\"list\"><li *for=\"i in items\" *for-finished=\"done()\">x</li></ul>"
                    "<img id=\"pic\" src=\"a.png\" width=\"20\">"
                    "</div></html>");
    const uint32_t id = g_html.load("testmod", "page.html", nullptr);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(widgetOf(id, "#main"));
    const std::string main = widgetOf(id, "#main")->getHtmlId();
    // The children inherit the colour from #main, and the hook reports it with the id of the
    // widget it came from. That id is read at run time, so the expected text is put together here.
    // #main itself inherits nothing, which is why its own entry shows "{}".
    const std::string inherited = "{color=" + main + "}";
    // For each widget the bound attributes come first, then __onHtmlProcessFinished, then
    // onCreateByHTML with the whole attribute map. A radio button joins its group before any of
    // that. Names may change on the way: "*if" arrives as "*condition-if", and the "src" and
    // "width" of the image as "image-source" and "image-width". The id, class and onclick
    // attributes show up only in the map.
    EXPECT_THAT(calls(), ::testing::ElementsAre(
        // the walk, in document order
        "sel:addOptionFromHtml|A|a", "sel:addOptionFromHtml|B|b",
        "list:__childFor|testmod|i in items|<li>...|0|done()",
        // the script, on the result widget
        "main:__scriptHtml|testmod|init()|<script>...",
        // then widget by widget in creation order
        "main:__applyOrBindHtmlAttribute|*condition-if|show|false|testmod|<div id=\"main\" class=\"A  B\" onclick=\"go()\" *if=\"show\">...",
        "main:__onHtmlProcessFinished|{}",
        "main:onCreateByHTML|div|{*if=show,class=A  B,id=main,onclick=go()}|testmod|<div id=\"main\" class=\"A  B\" onclick=\"go()\" *if=\"show\">...",
        "group1:addWidget|<r1>",
        "r1:__applyOrBindHtmlAttribute|type|radio|false|testmod|<input id=\"r1\" type=\"radio\" name=\"g\" />...",
        "r1:__applyOrBindHtmlAttribute|name|g|false|testmod|<input id=\"r1\" type=\"radio\" name=\"g\" />...",
        "r1:__onHtmlProcessFinished|" + inherited,
        "r1:onCreateByHTML|input|{id=r1,name=g,type=radio}|testmod|<input id=\"r1\" type=\"radio\" name=\"g\" />...",
        "group1:addWidget|<r2>",
        "r2:__applyOrBindHtmlAttribute|type|radio|false|testmod|<input id=\"r2\" type=\"radio\" name=\"g\" />...",
        "r2:__applyOrBindHtmlAttribute|name|g|false|testmod|<input id=\"r2\" type=\"radio\" name=\"g\" />...",
        "r2:__onHtmlProcessFinished|" + inherited,
        "r2:onCreateByHTML|input|{id=r2,name=g,type=radio}|testmod|<input id=\"r2\" type=\"radio\" name=\"g\" />...",
        "sel:__onHtmlProcessFinished|" + inherited,
        "sel:onCreateByHTML|select|{id=sel}|testmod|<select id=\"sel\">...",
        "list:__onHtmlProcessFinished|" + inherited,
        "list:onCreateByHTML|ul|{id=list}|testmod|<ul id=\"list\">...",
        "pic:__applyOrBindHtmlAttribute|image-source|a.png|false|testmod|<img id=\"pic\" src=\"a.png\" width=\"20\" />...",
        "pic:__applyOrBindHtmlAttribute|image-width|20|false|testmod|<img id=\"pic\" src=\"a.png\" width=\"20\" />...",
        "pic:__onHtmlProcessFinished|" + inherited,
        "pic:onCreateByHTML|img|{id=pic,src=a.png,width=20}|testmod|<img id=\"pic\" src=\"a.png\" width=\"20\" />..."));

    const HtmlPage* page = g_html.getPage(id);
    ASSERT_TRUE(page);
    // One sheet is the style element, the other the linked file.
    EXPECT_EQ(page->styleSheets.size(), 2u);
    // Both radio buttons have the name "g", so they share a single group.
    EXPECT_EQ(page->radioGroups.size(), 1u);
    // The top widget sits under the UI root; the options and the loop item got none.
    EXPECT_EQ(widgetOf(id, "#main")->getParent(), g_ui.getRootWidget());
    EXPECT_EQ(widgetOf(id, "#list")->getChildCount(), 0);
    EXPECT_EQ(widgetOf(id, "#sel")->getChildCount(), 0);
    EXPECT_EQ(widgetOf(id, "#main")->getStyleName(), "UIHTML");
    EXPECT_EQ(g_html.getRootWidget(id), widgetOf(id, "#main"));
}

TEST_F(HtmlPageTest, TagsChooseTheWidgetStyle)
{
    writeModuleFile("tags.html",
                    "<html><div><select id=a></select><hr id=b><input id=c type=checkbox><input id=d type=radio name=r>"
                    "<input id=e><input id=f type=password><input id=g type=Radio><textarea id=h>t</textarea>"
                    "<span id=i>text</span><style>p{}</style></div></html>");
    const uint32_t page = g_html.load("testmod", "tags.html", nullptr);
    // The type of an input is compared with its case: "radio" gives QtCheckBox, but "Radio" in row
    // #g falls back to TextEdit, just like an input without a type.
    const std::pair<const char*, const char*> rows[] = {
        {"#a", "QtComboBox"}, {"#b", "HorizontalSeparator"}, {"#c", "QtCheckBox"}, {"#d", "QtCheckBox"}, {"#e", "TextEdit"},
        {"#f", "TextEdit"},   {"#g", "TextEdit"},            {"#h", "MultilineTextEdit"}, {"#i", "UIHTML"},
    };
    for (const auto& [selector, style] : rows) {
        SCOPED_TRACE(selector);
        const UIWidgetPtr widget = widgetOf(page, selector);
        ASSERT_TRUE(widget);
        EXPECT_EQ(widget->getStyleName(), style);
    }
    // A text node: top-left text, phantom, not focusable.
    const UIWidgetPtr text = g_html.getPage(page)->root->querySelector("#i")->children.front()->widget;
    ASSERT_TRUE(text);
    EXPECT_EQ(text->getText(), "text");
    EXPECT_EQ(text->getTextAlign(), Fw::AlignTopLeft);
    EXPECT_TRUE(text->isPhantom());
    EXPECT_FALSE(text->isFocusable());
    // The parser lifts a nested "style" element to the top, where it is a sheet.
    EXPECT_EQ(g_html.getPage(page)->styleSheets.size(), 1u);
}

TEST_F(HtmlPageTest, SheetsApplyInPrecedenceWithStateSubStylesAndInheritedOrigins)
{
    // Each of these rules loses to a later source: the gray to the page's style element, the 30px
    // to the inline width, and the 9px to the height in the linked sheet.
    writeFile("global.css", "p { color: gray; } .box { width: 30px; } .pad { height: 9px; }");
    writeModuleFile("style.css", "p { width: 7px; } .pad { height: 1.5em; }");
    writeModuleFile("page.html",
                    "<style>p { color: #ff0000; } p:hover { color: blue; } input:not(:disabled) { opacity: 0.5; }</style>"
                    "<link rel=\"stylesheet\" href=\"style.css\">"
                    "<html><div>"
                    "<p id=\"para\">x<span id=\"name\">y</span></p><input id=\"in\">"
                    "<div id=\"box\" class=\"box pad\" style=\"padding-left: 5; padding-right: 7; width: 100px\"></div>"
                    "</div></html>");
    // The global sheet has to be registered before the load, because a page takes up the sheets
    // known when it is built.
    g_html.addGlobalStyle("/global.css");
    const uint32_t page = g_html.load("testmod", "page.html", nullptr);

    const UIWidgetPtr para = widgetOf(page, "#para");
    ASSERT_TRUE(para);
    // The page's sheet over the global one; the link after the style element.
    EXPECT_EQ(para->getColor(), Color::red);
    // Only the linked sheet gives paragraphs a width, so 7 shows that it was applied along with
    // the style element.
    EXPECT_EQ(para->getWidth(), 7);
    // A rule with a state does not touch the plain colour, which stays red above. It is kept as a
    // nested style named "$" plus the state, and a negated state gets "!" after the "$", as with
    // "$!disabled" below.
    ASSERT_TRUE(para->getStyle()->get("$hover"));
    EXPECT_EQ(para->getStyle()->get("$hover")->get("color")->rawValue(), "blue");
    ASSERT_TRUE(widgetOf(page, "#in")->getStyle()->get("$!disabled"));

    // Inherited values name the widget that passed them on.
    const HtmlNodePtr span = g_html.getPage(page)->root->querySelector("#name");
    // No rule matches the span itself. Both its plain colour and its hover colour come down from
    // the paragraph, and each state group records its origin separately.
    EXPECT_EQ(span->styleGroups["styles"]["color"].origin, para->getHtmlId());
    EXPECT_EQ(span->styleGroups["$hover"]["color"].origin, para->getHtmlId());
    const std::vector<std::string> log = calls();
    EXPECT_THAT(log, ::testing::Contains("name:__onHtmlProcessFinished|{color=" + para->getHtmlId() + "}"));

    // Inline over rules; a border-box width; "1.5em" counts as 2 pixels.
    const UIWidgetPtr box = widgetOf(page, "#box");
    // The inline width of 100 plus the paddings of 5 and 7 makes 112 for the widget, while the
    // computed CSS width stays at 100.
    EXPECT_EQ(box->getWidth(), 112);
    EXPECT_EQ(box->getCssWidth().computed, 100);
    EXPECT_EQ(box->getCssHeight().unit, CssUnit::Em);
    EXPECT_EQ(box->getCssHeight().computed, 2);

    // A sheet added later leaves built pages alone.
    writeFile("late.css", "p { color: blue; }");
    g_html.addGlobalStyle("/late.css");
    EXPECT_EQ(para->getColor(), Color::red);
}

// Ids count up for the life of the process: an id destroyed or spent on a
// failed load is never handed out again, so a stale id cannot reach a newer
// page.
TEST_F(HtmlPageTest, PageIdsCountUpAndAnEmptyDocumentGivesZero)
{
    writeModuleFile("page.html", "<html><div id=\"top\"></div></html>");
    writeModuleFile("sub/empty.html", "  \n ");
    writeModuleFile("comment.html", "<!-- only a comment -->");
    const UIWidgetPtr root = g_ui.getRootWidget();

    // The ids below are counted from this one, since earlier loads in the same process may already
    // have used some.
    const uint32_t first = g_html.load("testmod", "page.html", nullptr);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(g_html.load("testmod", "page.html", nullptr), first + 1);
    EXPECT_EQ(root->getChildCount(), 2);
    g_html.destroy(first);
    EXPECT_EQ(root->getChildCount(), 1);
    // Destroying a page twice, or an id that was never given out, changes nothing: the next load
    // still gets first + 2.
    g_html.destroy(first);
    g_html.destroy(first + 77);
    EXPECT_EQ(g_html.load("testmod", "page.html", nullptr), first + 2);
    // A file of nothing but white space yields 0 and uses up no id, as the next load gets first +
    // 3. A lone comment does count as a page.
    EXPECT_EQ(g_html.load("testmod", "sub/empty.html", nullptr), 0u);
    // Stored although no widget is made, and said so.
    EXPECT_EQ(g_html.load("testmod", "comment.html", nullptr), first + 3);
    EXPECT_EQ(g_html.getRootWidget(first + 3), nullptr);
    EXPECT_EQ(logged("The HTML page 'comment.html' of module 'testmod' built no widget"), 1u);
    EXPECT_EQ(logged("built no widget"), 1u) << "only the page that built nothing";
    EXPECT_EQ(g_html.getRootWidget(first + 99), nullptr);
    // Left are first + 1, first + 2 and first + 3, the last one without a widget. The load of a
    // missing file below throws and leaves this count as it is.
    EXPECT_EQ(g_html.pageCount(), 3u);
    EXPECT_THROW(g_html.load("testmod", "missing.html", nullptr), stdext::exception);
    EXPECT_EQ(g_html.pageCount(), 3u);
}

TEST_F(HtmlPageTest, ADuplicateIdGetsTheAutomaticIdAndOneWarning)
{
    writeModuleFile("page.html", "<html><div id=\"top\"><p id=\"x\">a</p><p id=\"x\">b</p><p>c</p></div></html>");
    const uint32_t page = g_html.load("testmod", "page.html", nullptr);
    const UIWidgetPtr top = widgetOf(page, "#top");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->getId(), "top");
    std::vector<std::string> ids;
    std::string renamed;
    for (const UIWidgetPtr& child : top->getChildren()) {
        ids.push_back(child->getId());
        // An automatic id shows itself by being equal to the HTML id. If no child had one, the
        // name would stay empty and the prefix check below would fail.
        if (child->getId() == child->getHtmlId())
            renamed = child->getId();
    }
    ASSERT_EQ(ids.size(), 3u);
    // One paragraph keeps "x" and the other is renamed. The test leaves open which of the two it
    // is.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "x"), 1);
    ASSERT_THAT(renamed, ::testing::StartsWith("html_"));
    EXPECT_EQ(logged("[testmod] Duplicate id 'x' detected. Widget id reassigned to '" + renamed + "'."), 1u);
    EXPECT_EQ(logged("Duplicate id"), 1u);
    // Without "id" the widget keeps the id the tree gave it.
    EXPECT_NE(ids[2], top->getChildren()[2]->getHtmlId());
}

TEST_F(HtmlPageTest, AMissingLinkFileLeavesNoPageBehind)
{
    writeModuleFile("page.html", "<html><div id=\"top\"><p>a</p></div></html><link rel=\"stylesheet\" href=\"nope.css\">");
    const UIWidgetPtr root = g_ui.getRootWidget();
    writeModuleFile("ok.html", "<html><div></div></html>");
    // Loaded and destroyed just to learn the current id. The failing load then takes before + 1,
    // so the last load of the test gets before + 2.
    const uint32_t before = g_html.load("testmod", "ok.html", nullptr);
    g_html.destroy(before);
    try {
        g_html.load("testmod", "page.html", nullptr);
        // Reached only when the load does not throw. FAIL leaves the test at once, so the checks
        // after the catch block run only after an exception.
        FAIL() << "no error";
    } catch (const stdext::exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("nope.css"));
    }
    // The failed load leaves neither a stored page nor a widget under the UI root, although the
    // html element itself is valid.
    EXPECT_EQ(g_html.pageCount(), 0u);
    EXPECT_EQ(root->getChildCount(), 0);
    // The id was spent; the next page does not reuse it.
    EXPECT_EQ(g_html.load("testmod", "ok.html", nullptr), before + 2);
}

// Pages as editors write them: an XML prolog, a document type, a head with
// links of every kind. Only a style-sheet link is read.
TEST_F(HtmlPageTest, PrologDoctypeAndLinksThatAreNoStyleSheets)
{
    writeModuleFile("style.css", "p { color: red; }");
    // The icon exists but "missing.woff" is not written at all. Reading the first as a sheet would
    // raise the sheet count, and reading the second would make the load throw.
    writeModuleFile("icon.png", "\x89PNG not css { color: blue; }");
    const std::pair<const char*, const char*> heads[] = {
        {"xml prolog", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"},
        {"document type", "<!doctype html>\n"},
    };
    for (const auto& [what, head] : heads) {
        SCOPED_TRACE(what);
        writeModuleFile("page.html", std::string(head) +
                                         "<link rel=\"icon\" href=\"icon.png\"><link rel=\"preload\" href=\"missing.woff\">"
                                         "<link rel=\"StyleSheet\" href=\"style.css\">"
                                         "<html><div id=\"top\"><p id=\"para\">x</p></div></html>");
        const uint32_t page = g_html.load("testmod", "page.html", nullptr);
        ASSERT_NE(page, 0u);
        const UIWidgetPtr para = widgetOf(page, "#para");
        ASSERT_TRUE(para);
        EXPECT_EQ(g_html.getRootWidget(page), widgetOf(page, "#top"));
        EXPECT_EQ(g_html.getPage(page)->styleSheets.size(), 1u) << "the one style-sheet link";
        EXPECT_EQ(para->getColor(), Color::red);
        // Each round writes page.html anew and removes its page again, so the second head starts
        // without widgets from the first.
        g_html.destroy(page);
    }
    EXPECT_EQ(logged("built no widget"), 0u);
}

// A link without a relation names a style sheet, as does one whose relations
// hold "stylesheet"; any other relation is left alone, even when its file is
// missing or is no CSS.
TEST_F(HtmlPageTest, LinkRelationsDecideWhichFilesAreStyleSheets)
{
    writeModuleFile("style.css", "p { color: red; }");
    writeModuleFile("icon.png", "\x89PNG not css { color: blue; }");
    // The relations are split at spaces and compared without regard to case, so "alternate
    // StyleSheet" counts as a style sheet. A style-sheet link without "href" is skipped: the load
    // succeeds with no sheet.
    const struct
    {
        const char* link;
        size_t sheets;
    } rows[] = {
        {"<link href=\"style.css\">", 1},
        {"<link rel=\"\" href=\"style.css\">", 1},
        {"<link rel=\"stylesheet\" href=\"style.css\">", 1},
        {"<link rel=\"alternate  StyleSheet\" href=\"style.css\">", 1},
        {"<link rel=\"icon\" href=\"icon.png\">", 0},
        {"<link rel=\"preload\" href=\"missing.woff\">", 0},
        {"<link rel=\"stylesheet\">", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        writeModuleFile("page.html", std::string(row.link) + "<html><p id=\"para\">x</p></html>");
        const uint32_t page = g_html.load("testmod", "page.html", nullptr);
        ASSERT_NE(page, 0u);
        EXPECT_EQ(g_html.getPage(page)->styleSheets.size(), row.sheets);
        // Compares two truth values: the paragraph is red exactly when the row expects a sheet.
        // This works because the expected count is either 0 or 1.
        EXPECT_EQ(widgetOf(page, "#para")->getColor() == Color::red, row.sheets == 1);
        g_html.destroy(page);
    }
}

// The last node is a comment, which gets no widget. The styles and the create hook of the div
// before it must run all the same, so finishing the page cannot depend on the last node having a
// widget.
TEST_F(HtmlPageTest, ATrailingNodeWithoutWidgetStillFinishesThePage)
{
    writeModuleFile("page.html", "<style>div { color: red; }</style><html><div id=\"a\"></div><!-- end --></html>");
    const uint32_t page = g_html.load("testmod", "page.html", nullptr);
    const UIWidgetPtr a = widgetOf(page, "#a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getColor(), Color::red);
    EXPECT_THAT(calls(), ::testing::Contains(::testing::StartsWith("a:onCreateByHTML|div|")));
}

// The pieces of a class attribute are cut at spaces only, and each known
// style is merged in order, so the last one that sets a key decides it.
TEST_F(HtmlPageTest, ClassPiecesMergeTheirStylesInOrder)
{
    // The styles have to be imported before the load, as the class pieces are looked up by name
    // while the page is built. Both set the same key, which makes the merge order visible.
    for (const auto& [name, color] : {std::pair{"Warm", "red"}, std::pair{"Cold", "blue"}}) {
        const KSMLNodePtr style = KSMLNode::create(std::string(name) + " < UIWidget");
        style->addChild(KSMLNode::create("color", std::string(color)));
        g_ui.importStyleFromKSML(style);
    }
    struct Case
    {
        const char* classes;
        // Empty when no piece names a known style.
        const char* color;
    };
    // A tab does not separate pieces, so "Cold\tWarm" is one unknown name and adds nothing. With "
    // Warm" after it there are two pieces, of which only the second is known, and the result is
    // red. Repeated or leading spaces yield no pieces that matter.
    const Case cases[] = {
        {"Warm Cold", "blue"},
        {"Cold Warm", "red"},
        {"  Cold   Warm  ", "red"},
        {"Warm Unknown", "red"},
        {"Cold\tWarm", ""},
        {"Cold\tWarm Warm", "red"},
        {"", ""},
    };
    // All cases share one page. The index of a case becomes the id of its div, "d0" for the first,
    // and the loop after the load finds the widget by that same index.
    std::string html = "<html>";
    for (size_t i = 0; i < std::size(cases); ++i)
        html += "<div id=\"d" + std::to_string(i) + "\" class=\"" + cases[i].classes + "\"></div>";
    writeModuleFile("page.html", html + "</html>");
    const uint32_t page = g_html.load("testmod", "page.html", nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const UIWidgetPtr widget = widgetOf(page, "#d" + std::to_string(i));
        ASSERT_TRUE(widget) << cases[i].classes;
        // The node is null when no merged style set a colour. It is turned into an empty string,
        // to match the empty colour in the table.
        const KSMLNodePtr color = widget->getStyle()->get("color");
        EXPECT_EQ(color ? color->rawValue() : "", cases[i].color) << "class=\"" << cases[i].classes << '"';
    }
}

} // namespace
