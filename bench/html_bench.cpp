#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/resource_manager.h"
#include "framework/html/css_selector.h"
#include "framework/html/html_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_field_cache.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"
#include "framework/html/css_style_sheet.h"
#include "framework/html/html_node.h"
#include "framework/html/html_parser.h"

namespace {

// About 1 MB of nested lists and tables with attributes, entities and text.
const std::string& page1MB()
{
    static const std::string page = [] {
        std::string out = "<!DOCTYPE html><html><head><title>Bench</title></head><body>";
        for (int i = 0; out.size() < (1u << 20); ++i) {
            const std::string n = std::to_string(i);
            out += "<div class=\"section wide\" id=\"s" + n + "\"><ul class=\"list\">";
            for (int k = 0; k < 4; ++k)
                out += "<li class=\"item\" data-k=\"" + std::to_string(k) + "\"><a href=\"/p/" + n + "\">Item " + n + "</a> &amp; more<ul><li>sub</li></ul></li>";
            out += "</ul><table><tr><td class=c>1</td><td>2</td></tr><tr><td>3<td>4</tr></table><p>para &lt;" + n + "&gt;</div>\n";
        }
        return out + "</body></html>";
    }();
    return page;
}

// The page's tree as separate nodes in document order, each with the index
// of its parent, ready to be linked with appendChild.
struct NodeList
{
    std::vector<HtmlNodePtr> nodes;
    std::vector<size_t> parents;
};

NodeList nodeListOf(const HtmlNodePtr& root)
{
    NodeList list;
    std::vector<std::pair<HtmlNodePtr, size_t>> stack{ { root, 0 } };
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        const size_t index = list.nodes.size();
        list.nodes.push_back(node->clone(false));
        list.parents.push_back(parent);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.emplace_back(*it, index);
    }
    return list;
}

void BM_MemchrScan1MB(benchmark::State& state)
{
    const std::string& page = page1MB();
    for (auto _ : state) {
        size_t count = 0;
        const char* p = page.data();
        const char* end = p + page.size();
        while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
            ++count;
            ++p;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_ParseHtml1MB(benchmark::State& state)
{
    const std::string& page = page1MB();
    for (auto _ : state) {
        HtmlNodePtr root = parseHtml(page);
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_BuildDom1MB(benchmark::State& state)
{
    const HtmlNodePtr parsed = parseHtml(page1MB());
    for (auto _ : state) {
        state.PauseTiming();
        NodeList list = nodeListOf(parsed);
        state.ResumeTiming();
        for (size_t i = 1; i < list.nodes.size(); ++i)
            list.nodes[list.parents[i]]->appendChild(list.nodes[i]);
        benchmark::DoNotOptimize(list.nodes.front().get());
        state.PauseTiming();
        list = NodeList();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page1MB().size()));
}

// N elements appended under one parent, then taken out one by one from the
// first, as a page's widgets are when a list is emptied.
void BM_HtmlChildrenRemovedFromTheFront(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<HtmlNodePtr> items;
    for (size_t i = 0; i < count; ++i) {
        auto item = std::make_shared<HtmlNode>();
        item->tag = "p";
        item->classList = { "item" };
        items.push_back(std::move(item));
    }
    for (auto _ : state) {
        const auto top = std::make_shared<HtmlNode>();
        top->tag = "root";
        for (const HtmlNodePtr& item : items)
            top->appendChild(item);
        for (const HtmlNodePtr& item : items)
            item->remove();
        benchmark::DoNotOptimize(top->getElementsByTagName("p").size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetComplexityN(static_cast<int64_t>(count));
}

// 10,000 nodes: 2,500 lists of one item holding a link and its text.
const HtmlNodePtr& dom10k()
{
    static const HtmlNodePtr root = [] {
        std::string page = "<div id=main>";
        for (int i = 0; i < 2500; ++i)
            page += "<ul class=list><li class=item><a id=\"a" + std::to_string(i) + "\" href=#>x</a></li></ul>";
        return parseHtml(page + "</div>");
    }();
    return root;
}

void BM_QueryById10k(benchmark::State& state)
{
    const HtmlNodePtr& root = dom10k();
    for (auto _ : state)
        benchmark::DoNotOptimize(root->querySelectorAll("#a1234"));
}

void BM_QueryDescendant10k(benchmark::State& state)
{
    const HtmlNodePtr& root = dom10k();
    for (auto _ : state)
        benchmark::DoNotOptimize(root->querySelectorAll("ul li a"));
}

void BM_QueryNthChild10k(benchmark::State& state)
{
    const HtmlNodePtr& root = dom10k();
    for (auto _ : state)
        benchmark::DoNotOptimize(root->querySelectorAll("ul:nth-child(2n+1)"));
}

// A regression guard: every element is a candidate and every ancestor could
// start the chain, yet none finishes it.
void BM_DescendantChain200Deep(benchmark::State& state)
{
    static const HtmlNodePtr root = [] {
        std::string page;
        for (int i = 0; i < 200; ++i)
            page += "<div>";
        return parseHtml(page);
    }();
    for (auto _ : state)
        benchmark::DoNotOptimize(root->querySelectorAll("p div div div div div div"));
}

// n element siblings: "p ~ br" where no earlier sibling is a "p", and the
// structural pseudo-classes that count the list. The lists' cached
// positions are dropped each time, so every query numbers the list anew.
void cssOverSiblings(benchmark::State& state, const char* selectors)
{
    const auto count = static_cast<size_t>(state.range(0));
    std::string page = "<div>";
    for (size_t i = 0; i < count; ++i)
        page += i % 7 == 3 ? "<b></b>" : "<br>";
    const HtmlNodePtr root = parseHtml(page + "</div>");
    const HtmlNodePtr list = root->querySelector("div");
    size_t found = 0;
    for (auto _ : state) {
        list->resetCachedPositions();
        found = root->querySelectorAll(selectors).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetComplexityN(static_cast<int64_t>(count));
}
void BM_CssLaterSiblingOverSiblings(benchmark::State& state) { cssOverSiblings(state, "p ~ br, b ~ br ~ b, p + br"); }
void BM_CssStructuralOverSiblings(benchmark::State& state)
{
    cssOverSiblings(state, "br:last-child, br:first-of-type, b:last-of-type, br:nth-last-child(2), br:only-of-type, br:nth-last-of-type(3)");
}

// n leaves under one chain of 510 elements, and 50 style rules of one
// descendant relation each, as a page's style sheet would run them.
void BM_CssDescendantsUnderADeepChain(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    std::string page;
    for (int i = 0; i < 510; ++i)
        page += i % 2 ? "<div>" : "<span>";
    for (size_t i = 0; i < count; ++i)
        page += "<br>";
    const HtmlNodePtr root = parseHtml(page);
    std::vector<std::string> rules;
    for (int i = 0; i < 50; ++i)
        rules.push_back(i % 2 ? "p br" : "p.c" + std::to_string(i) + " div br");
    for (auto _ : state)
        for (const std::string& rule : rules)
            benchmark::DoNotOptimize(root->querySelectorAll(rule));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetComplexityN(static_cast<int64_t>(count));
}

void BM_CompiledSelectorHit(benchmark::State& state)
{
    const std::string text = "div.box > ul li:nth-child(2n+1) a[href^='/p']";
    css::getCompiledSelector(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(css::getCompiledSelector(text));
}

const std::string& sheet200KB()
{
    static const std::string sheet = [] {
        std::string out;
        for (int i = 0; out.size() < 200u * 1024; ++i) {
            const std::string n = std::to_string(i);
            out += "/* block " + n + " */\n.item-" + n + ", ul > li:hover .x" + n + ", input:not(:disabled)[data-k='" + n + "'] {\n"
                   "  color: #12" + n + "; margin: 1px 2px 3px 4px !important; background: url(img/" + n + ".png);\n"
                   "  --gap: 4px; font-family: 'Verdana', sans-serif;\n}\n";
            if (i % 10 == 0)
                out += "@media (max-width: 600px) { .m" + n + " { display: none } @supports (x: y) { .s" + n + " { width: 50% } } }\n";
        }
        return out;
    }();
    return sheet;
}

void BM_CssParse200KB(benchmark::State& state)
{
    const std::string& sheet = sheet200KB();
    for (auto _ : state)
        benchmark::DoNotOptimize(css::parse(sheet));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sheet.size()));
}

// --- pages against widgets made from KSML styles ------------------------------

constexpr int PageRules = 200;

// A work directory with the module "bench", the Lua classes the pages make
// and a started UI manager; set up once for the whole run.
void setUpWidgetState()
{
    static const bool ready = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "zaret-bench-html-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            std::abort();
        std::filesystem::create_directories(dir + "/modules/bench");
        // 200 rules, each matching some elements; an element matches two.
        for (int elements : {1000, 4000}) {
            std::string page = "<style>";
            for (int i = 0; i < PageRules / 2; ++i)
                page += ".c" + std::to_string(i) + " { color: #10203" + std::to_string(i % 10) + "; width: 10px; }\n";
            for (int i = 0; i < PageRules / 2; ++i)
                page += "div > p.k" + std::to_string(i) + " { height: 4px; opacity: 0.5; }\n";
            page += "</style><html><div id=\"top\">";
            int made = 1;
            for (int group = 0; made < elements; ++group) {
                page += "<div class=\"g\">";
                ++made;
                for (int k = 0; k < 9 && made < elements; ++k, ++made)
                    page += "<p class=\"c" + std::to_string(made % (PageRules / 2)) + " k" + std::to_string((made * 7 + k) % (PageRules / 2)) + "\"></p>";
                page += "</div>";
            }
            page += "</div></html>";
            std::ofstream(dir + "/modules/bench/page" + std::to_string(elements) + ".html") << page;
        }
        g_resources.init("bench_html");
        g_resources.addSearchPath(dir, false);
        g_lua.init();
        g_lua.registerClass("UIWidget");
        const auto create = [](LuaInterface* lua) {
            lua->pushObject(std::make_shared<UIWidget>());
            return 1;
        };
        g_lua.registerClassStaticFunction("UIWidget", "create", create);
        g_lua.registerClass("UIHTML", "UIWidget");
        g_lua.registerClassStaticFunction("UIHTML", "create", create);
        g_lua.registerClass("UILayout");
        g_lua.registerClass("UIAnchorLayout", "UILayout");
        g_dispatcher.init();
        g_ui.init();
        // The KSML counterpart of one page element and its two rules.
        const KSMLNodePtr item = KSMLNode::create("BenchItem < UIWidget");
        item->addChild(KSMLNode::create("color", std::string("#102030")));
        item->addChild(KSMLNode::create("width", std::string("10px")));
        item->addChild(KSMLNode::create("height", std::string("4px")));
        item->addChild(KSMLNode::create("opacity", std::string("0.5")));
        g_ui.importStyleFromKSML(item);
        return true;
    }();
    (void)ready;
}

// The dispatcher polled until a poll runs no HTML layout pass (bounded):
// the HTML driver takes a bounded share of its queue per poll. Timed after a
// page's load and after the widgets' creation alike, as the frames after
// them would run it.
void runLayoutPasses()
{
    for (int poll = 0; poll < 1000; ++poll) {
        const uint32_t generation = getHtmlLayoutGeneration();
        g_dispatcher.poll();
        if (getHtmlLayoutGeneration() == generation)
            break;
    }
}

// Between iterations, outside the timed part and for both kinds alike: the
// driver's queue is run to its end (the entries of a destroyed page still
// hold their widgets' memory), then what the last iteration left to the Lua
// collector is collected.
void settle()
{
    runLayoutPasses();
    g_lua.collectGarbageNow();
}

// A style file of n styles: all derived from one base of 2,000 keys and
// adding nothing, or a chain each adding one key to the one before. Read
// back as a module reads it: the last style and a widget made of it.
void stylesOfAFile(benchmark::State& state, bool chain)
{
    setUpWidgetState();
    const auto count = static_cast<size_t>(state.range(0));
    std::string text = "BenchBase < UIWidget\n";
    if (!chain)
        for (int i = 0; i < 2000; ++i)
            text += "  key-" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    for (size_t i = 0; i < count; ++i) {
        const std::string base = !chain || i == 0 ? "BenchBase" : "BenchStyle" + std::to_string(i - 1);
        text += "BenchStyle" + std::to_string(i) + " < " + base + "\n";
        if (chain)
            text += "  key-" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    }
    const std::string last = "BenchStyle" + std::to_string(count - 1);
    size_t keys = 0;
    for (auto _ : state) {
        g_ui.loadUIFromString(text, nullptr);
        keys = g_ui.getStyle(last)->size();
        const UIWidgetPtr widget = g_ui.loadUIFromString(last + "\n", g_ui.getRootWidget());
        benchmark::DoNotOptimize(widget);
        state.PauseTiming();
        if (widget)
            widget->destroy();
        settle();
        state.ResumeTiming();
    }
    state.counters["keys"] = static_cast<double>(keys);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetComplexityN(static_cast<int64_t>(count));
}
// n rows of a style with first, last and alternate states declared under
// one parent of a layout file: a box layout, or each row anchored to the
// one before.
void rowsUnderAStyledParent(benchmark::State& state, bool anchored)
{
    setUpWidgetState();
    const auto count = static_cast<size_t>(state.range(0));
    g_ui.loadUIFromString("BenchRow < UIWidget\n  height: 10\n  $first:\n    color: red\n  $last:\n    color: blue\n  $alternate:\n    opacity: 0.5\n", nullptr);
    std::string layout = anchored ? "UIWidget\n  size: 300 300\n" : "UIWidget\n  size: 300 300\n  layout:\n    type: verticalBox\n    fit-children: true\n";
    for (size_t i = 0; i < count; ++i)
        layout += !anchored ? "  BenchRow\n" : i == 0 ? "  BenchRow\n    anchors.top: parent.top\n" : "  BenchRow\n    anchors.top: prev.bottom\n";
    for (auto _ : state) {
        const UIWidgetPtr panel = g_ui.loadUIFromString(layout, g_ui.getRootWidget());
        g_dispatcher.poll();
        benchmark::DoNotOptimize(panel);
        state.PauseTiming();
        if (panel)
            panel->destroy();
        settle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetComplexityN(static_cast<int64_t>(count));
}
void BM_RowsUnderABoxLayout(benchmark::State& state) { rowsUnderAStyledParent(state, false); }
void BM_RowsEachAnchoredToTheOneBefore(benchmark::State& state) { rowsUnderAStyledParent(state, true); }
void BM_StylesDerivedFromOneLargeBase(benchmark::State& state) { stylesOfAFile(state, false); }
void BM_StyleChainEachAddingAKey(benchmark::State& state) { stylesOfAFile(state, true); }

// With handlers: the creation and attribute handlers a module's widget
// classes define, empty, so the page also pays for the arguments they take.
void buildPage(benchmark::State& state, int elements, bool handlers = false)
{
    setUpWidgetState();
    if (handlers) {
        g_lua.runBuffer("function UIWidget.onCreateByHTML(self, tag, attributes, module, html) end "
                        "function UIWidget.__applyOrBindHtmlAttribute(self, name, value, inherited, module, html) end",
                        "=bench");
        invalidateLuaFieldCache();
    }
    const std::string path = "page" + std::to_string(elements) + ".html";
    for (auto _ : state) {
        const uint32_t id = g_html.load("bench", path, nullptr);
        benchmark::DoNotOptimize(id);
        runLayoutPasses();
        state.PauseTiming();
        g_html.destroy(id);
        settle();
        state.ResumeTiming();
    }
    if (handlers) {
        g_lua.runBuffer("UIWidget.onCreateByHTML = nil UIWidget.__applyOrBindHtmlAttribute = nil", "=bench");
        invalidateLuaFieldCache();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * elements);
}

void BM_BuildPage1000(benchmark::State& state) { buildPage(state, 1000); }
void BM_BuildPage4000(benchmark::State& state) { buildPage(state, 4000); }
void BM_BuildPage1000WithHandlers(benchmark::State& state) { buildPage(state, 1000, true); }
void BM_BuildPage4000WithHandlers(benchmark::State& state) { buildPage(state, 4000, true); }

void createWidgets(benchmark::State& state, int count)
{
    setUpWidgetState();
    for (auto _ : state) {
        const UIWidgetPtr top = g_ui.createWidget("UIWidget", g_ui.getRootWidget());
        for (int i = 1; i < count; ++i)
            benchmark::DoNotOptimize(g_ui.createWidget("BenchItem", top));
        runLayoutPasses();
        state.PauseTiming();
        top->destroy();
        settle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void BM_CreateWidgets1000(benchmark::State& state) { createWidgets(state, 1000); }
// How the baseline itself grows, beside the two page sizes.
void BM_CreateWidgets4000(benchmark::State& state) { createWidgets(state, 4000); }

// --- layout: the size and placement passes of a generated page -------------

// Flex items in columns of ten inside one wrapping row, nested rows inside
// every column, and a table of 50 rows of 10 cells.
std::string layoutPage(int items)
{
    std::string page = "<style>.row{display:flex;flex-wrap:wrap;width:auto;height:auto;column-gap:2px}"
                       " .col{display:flex;flex-direction:column;width:auto;height:auto;row-gap:1px}"
                       " .it{display:block;width:20px;height:10px;flex-grow:1}"
                       " .in{display:flex;width:auto;height:auto} .in span{display:block;width:5px;height:5px}"
                       " table{display:table;width:auto;height:auto} tr{display:table-row;width:auto;height:auto}"
                       " td{display:table-cell;width:auto;height:auto}</style><html><div class=\"row\" style=\"width:1000px\">";
    for (int made = 0; made < items;) {
        page += "<div class=\"col\">";
        for (int k = 0; k < 10 && made < items; ++k, ++made)
            page += k == 0 ? "<div class=\"in\"><span></span><span></span></div>" : "<div class=\"it\"></div>";
        page += "</div>";
    }
    page += "</div><table>";
    for (int r = 0; r < 50; ++r) {
        page += "<tr>";
        for (int c = 0; c < 10; ++c)
            page += c == 0 && r % 7 == 0 ? "<td colspan=\"2\" style=\"width:30px;height:8px\"></td>" : "<td style=\"width:12px;height:8px\"></td>";
        page += "</tr>";
    }
    return page + "</table></html>";
}

size_t s_layoutPasses = 0;
void countPass(UIWidget&, uint64_t) { ++s_layoutPasses; }

// Polls until a poll runs no HTML pass (bounded).
void settleLayout()
{
    for (int i = 0; i < 200; ++i) {
        const size_t before = s_layoutPasses;
        g_dispatcher.poll();
        if (s_layoutPasses == before)
            return;
    }
}

// Writes the page into a module under a temporary directory, then times
// loading it and settling its layout.
void timePageSettle(benchmark::State& state, const std::string& module, const std::string& path, const std::string& page, int items)
{
    static std::string dir;
    if (dir.empty()) {
        dir = (std::filesystem::temp_directory_path() / "zaret-bench-layout-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            std::abort();
        g_resources.addSearchPath(dir, false);
    }
    std::filesystem::create_directories(dir + "/modules/" + module);
    std::ofstream(dir + "/modules/" + module + "/" + path) << page;
    setHtmlPassObserver(countPass);
    // One untimed round first: the large sizes run a single timed round,
    // which would otherwise also pay for the first touch of the heap pages
    // that every later round reuses.
    const auto loadAndSettle = [&] {
        const uint32_t id = g_html.load(module, path, nullptr);
        settleLayout();
        return id;
    };
    g_html.destroy(loadAndSettle());
    settle();
    for (auto _ : state) {
        const uint32_t id = loadAndSettle();
        benchmark::DoNotOptimize(id);
        state.PauseTiming();
        g_html.destroy(id);
        settle();
        state.ResumeTiming();
    }
    setHtmlPassObserver(nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
}

void BM_SettlePage(benchmark::State& state)
{
    setUpWidgetState();
    const auto items = static_cast<int>(state.range(0));
    timePageSettle(state, "layout", "settle" + std::to_string(items) + ".html", layoutPage(items), items);
}

// One parent with n siblings: paragraphs of text, or lines of text each
// ended by a line break; the page is loaded and its layout settled.
void htmlSiblings(benchmark::State& state, bool lineBreaks)
{
    setUpWidgetState();
    const auto count = static_cast<int>(state.range(0));
    std::string page = "<html><div>";
    for (int i = 0; i < count; ++i)
        page += lineBreaks ? "line " + std::to_string(i) + "<br>" : "<p>paragraph " + std::to_string(i) + "</p>";
    page += "</div></html>";
    const std::string path = std::string(lineBreaks ? "lines" : "paragraphs") + std::to_string(count) + ".html";
    timePageSettle(state, "siblings", path, page, count);
    state.SetComplexityN(count);
}
void BM_HtmlSiblingParagraphs(benchmark::State& state) { htmlSiblings(state, false); }
void BM_HtmlSiblingLines(benchmark::State& state) { htmlSiblings(state, true); }

// layoutFlex alone over 1,000 wrapping items of a container already sized.
void BM_LayoutFlex1000(benchmark::State& state)
{
    setUpWidgetState();
    const UIWidgetPtr container = g_ui.createWidget("UIWidget", g_ui.getRootWidget());
    container->setDisplay(DisplayFlex);
    container->setFlexWrap(1);
    container->setColumnGap(3);
    container->setRect(Rect(0, 0, 800, 600));
    for (int i = 0; i < 1000; ++i) {
        const UIWidgetPtr item = g_ui.createWidget("UIWidget", container);
        item->setDisplay(DisplayBlock);
        item->setCssSize(true, CssUnit::Px, 10 + i % 37);
        item->setCssSize(false, CssUnit::Px, 8 + i % 5);
        item->setFlexGrow(static_cast<float>(i % 3));
    }
    g_dispatcher.poll();
    for (auto _ : state)
        container->layoutFlex();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
    container->destroy();
    settle();
}

} // namespace

BENCHMARK(BM_CreateWidgets1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateWidgets4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPage1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPage4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPage1000WithHandlers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPage4000WithHandlers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrScan1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHtml1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDom1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlChildrenRemovedFromTheFront)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryById10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryDescendant10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryNthChild10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DescendantChain200Deep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CssLaterSiblingOverSiblings)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CssStructuralOverSiblings)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CssDescendantsUnderADeepChain)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsUnderABoxLayout)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsEachAnchoredToTheOneBefore)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StylesDerivedFromOneLargeBase)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleChainEachAddingAKey)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompiledSelectorHit);
BENCHMARK(BM_CssParse200KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettlePage)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutFlex1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HtmlSiblingParagraphs)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlSiblingLines)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
