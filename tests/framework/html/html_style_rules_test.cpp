/*
 * Checks how style sheets and inline declarations end up as style entries on the nodes of a page,
 * and how these become a widget's style. The usual path is to parse the markup, bind widgets to
 * nodes, apply the sheet and then read styleGroups or inheritedStyles. Binding has to come first,
 * because nodes without a widget are skipped and inherited entries name the widget they came from.
 * Inline declarations are applied after the sheet, and buildWidgetStyle then merges the result.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "framework/html/css_style_sheet.h"
#include "framework/html/html_parser.h"
#include "framework/html/html_widget_style.h"
#include "framework/ksml/ksml_node.h"
#include "html_widget_helpers.h"

namespace {

class HtmlStyleRulesTest : public HtmlWidgetTest
{
protected:
    // "#id" or "#id/N" for the N-th child of the element with that id.
    static HtmlNodePtr find(const HtmlNodePtr& root, const std::string& target)
    {
        // Without a slash, find gives npos and substr takes the whole target. With one, "#s/0"
        // looks up "#s" and then takes its first child.
        const size_t slash = target.find('/');
        HtmlNodePtr node = root->querySelector(target.substr(0, slash));
        // An id that is not found returns null for the caller to check, while a child index past
        // the end throws from at().
        if (node && slash != std::string::npos)
            node = node->children.at(std::stoul(target.substr(slash + 1)));
        return node;
    }
};

// One question to the cascade: after the sheet is applied to the markup, which value and origin
// does the target node hold for one property in one group?
struct CascadeRow
{
    const char* name;
    const char* css;
    const char* html;
    const char* target;
    // Plain declarations are in "styles", those under a state in a group named after it, such as
    // "$hover", and a negated state has an exclamation mark, as in "$!disabled".
    const char* group;
    const char* property;
    // Empty: the group holds no entry for the property.
    const char* value;
    // Whose HTML id the entry names as origin; empty for none.
    const char* origin;
};

TEST_F(HtmlStyleRulesTest, CascadeRowsDecideTheEntryEachNodeKeeps)
{
    // Rule order counts for more than nearness. With "span{color:blue} div{color:red}" the later
    // div rule reaches down and the span ends up red with the div as origin; with the rules
    // swapped it is blue with no origin. An important value on the span holds out against the div
    // and passes to the span's text. Universal and state-only selectors set elements directly but
    // hand nothing down to text nodes.
    const CascadeRow rows[] = {
        {"later rule wins", "p{color:red} p{color:blue}", "<p id=a>x</p>", "#a", "styles", "color", "blue", ""},
        {"important first stays", "p{color:red !important} p{color:blue}", "<p id=a>x</p>", "#a", "styles", "color", "red", ""},
        {"hover state group", "a:hover{color:red}", "<a id=a>x</a>", "#a", "$hover", "color", "red", ""},
        {"hover leaves styles alone", "a:hover{color:red}", "<a id=a>x</a>", "#a", "styles", "color", "", ""},
        {"negated state group", "input:not(:disabled){color:red}", "<input id=i>", "#i", "$!disabled", "color", "red", ""},
        {"stateless selector of a mixed list", "a, b:hover{color:red}", "<a id=a></a><b id=b></b>", "#a", "styles", "color", "red", ""},
        {"no hover for the stateless one", "a, b:hover{color:red}", "<a id=a></a><b id=b></b>", "#a", "$hover", "color", "", ""},
        {"stated selector of a mixed list", "a, b:hover{color:red}", "<a id=a></a><b id=b></b>", "#b", "$hover", "color", "red", ""},
        {"no styles for the stated one", "a, b:hover{color:red}", "<a id=a></a><b id=b></b>", "#b", "styles", "color", "", ""},
        {"two states, hover", "button:hover:focus{color:red}", "<button id=b></button>", "#b", "$hover", "color", "red", ""},
        {"two states, focus", "button:hover:focus{color:red}", "<button id=b></button>", "#b", "$focus", "color", "red", ""},
        {"inherited with origin", "div{color:red}", "<div id=d><span id=s>t</span></div>", "#s", "styles", "color", "red", "#d"},
        {"text node inherits", "div{color:red}", "<div id=d><span id=s>t</span></div>", "#s/0", "styles", "color", "red", "#d"},
        {"not inheritable", "div{width:5}", "<div id=d><span id=s>t</span></div>", "#s", "styles", "width", "", ""},
        {"ancestor rule replaces earlier own rule", "span{color:blue} div{color:red}", "<div id=d><span id=s>t</span></div>", "#s", "styles", "color", "red", "#d"},
        {"own later rule wins", "div{color:red} span{color:blue}", "<div id=d><span id=s>t</span></div>", "#s", "styles", "color", "blue", ""},
        {"important blocks itself", "span{color:blue !important} div{color:red}", "<div id=d><span id=s>t</span></div>", "#s", "styles", "color", "blue", ""},
        {"important blocks its subtree", "span{color:blue !important} div{color:red}", "<div id=d><span id=s>t</span></div>", "#s/0", "styles", "color", "blue", "#s"},
        {"universal sets", "*{color:red}", "<div id=d><span id=s>t</span></div>", "#s", "styles", "color", "red", ""},
        {"universal passes nothing on", "*{color:red}", "<div id=d><span id=s>t</span></div>", "#s/0", "styles", "color", "", ""},
        {"state-only selector is universal", ":hover{color:red}", "<div id=d><span id=s>t</span></div>", "#s", "$hover", "color", "red", ""},
        {"state-only passes nothing on", ":hover{color:red}", "<div id=d><span id=s>t</span></div>", "#s/0", "$hover", "color", "", ""},
    };
    for (const CascadeRow& row : rows) {
        SCOPED_TRACE(row.name);
        const HtmlNodePtr root = parseHtml(row.html);
        // The sheet is applied to bound nodes only, and the origin check below needs the widgets'
        // ids.
        bindAll(root);
        applyStyleSheet(root, css::parse(row.css));
        const HtmlNodePtr node = find(root, row.target);
        ASSERT_TRUE(node);
        // Looked up with find so that nothing is inserted. The entry stays null whether the whole
        // group or just the property is absent.
        const auto group = node->styleGroups.find(row.group);
        const HtmlStyleEntry* entry = nullptr;
        if (group != node->styleGroups.end())
            if (const auto it = group->second.find(row.property); it != group->second.end())
                entry = &it->second;
        if (std::string(row.value).empty()) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, row.value);
        // The row names the origin by selector, but the entry stores the HTML id of the widget, so
        // the selector is resolved to that id first.
        const std::string origin = std::string(row.origin).empty() ? "" : root->querySelector(row.origin)->widget->getHtmlId();
        EXPECT_EQ(entry->origin, origin);
    }
}

TEST_F(HtmlStyleRulesTest, ProcessedNodesAndNodesWithoutWidgetAreLeftAlone)
{
    const HtmlNodePtr root = parseHtml("<p id=a>x</p><p id=b>y</p><p id=c>z</p>");
    bind(root->querySelector("#a"));
    // Node b has a widget but is marked as processed before the sheet is applied; node c gets no
    // widget at all. Both must stay without styles.
    bind(root->querySelector("#b"))->getHtmlNode()->processed = true;
    applyStyleSheet(root, css::parse("p{color:red}"));
    EXPECT_EQ(root->querySelector("#a")->styleGroups["styles"]["color"].value, "red");
    // Asked with contains, since the subscript used for node a would itself create the group.
    EXPECT_FALSE(root->querySelector("#b")->styleGroups.contains("styles"));
    EXPECT_FALSE(root->querySelector("#c")->styleGroups.contains("styles"));
}

TEST_F(HtmlStyleRulesTest, InheritedStylesRecordWhatAnElementPassesOn)
{
    const HtmlNodePtr root = parseHtml("<div id=d><p id=p><b id=b>t</b></p></div>");
    bindAll(root);
    // Width is not inheritable, so the div passes on only its colour in "styles", and the font
    // under "$hover".
    applyStyleSheet(root, css::parse("div{color:red; width:4} div:hover{font:x}"));
    // Builds the expected table with a single entry, so comparing whole tables also catches a
    // property that should not have been passed on.
    const auto table = [](const char* property, const char* value) {
        HtmlStyleTable<std::string> out;
        out.insert_or_assign(property, std::string(value));
        return out;
    };
    EXPECT_EQ(root->querySelector("#d")->inheritedStyles["styles"], table("color", "red"));
    // The b element has no rule of its own, yet it passes on what reached it through the p.
    EXPECT_EQ(root->querySelector("#b")->inheritedStyles["styles"], table("color", "red"));
    EXPECT_EQ(root->querySelector("#b")->inheritedStyles["$hover"], table("font", "x"));
    // The origin is the div that declared the value, not the p in between.
    EXPECT_EQ(root->querySelector("#b")->styleGroups["$hover"]["font"].origin, root->querySelector("#d")->widget->getHtmlId());
}

TEST_F(HtmlStyleRulesTest, InlineDeclarationsSplitAtTheFirstColonOutsideQuotesAndParentheses)
{
    // A later declaration of the same name replaces the earlier one, and pieces without a colon, a
    // name or a value are dropped. Separators inside quotes or parentheses belong to the value, so
    // "url(a;b.png)" stays whole. In "a:b:c" the name is "a" and the value "b:c", and "!important"
    // is left in the value.
    const std::pair<const char*, std::map<std::string, std::string>> rows[] = {
        {"color: red; color: blue", {{"color", "blue"}}},
        {"color:red", {{"color", "red"}}},
        {";;  color : red ;;", {{"color", "red"}}},
        {"color red; width: 5", {{"width", "5"}}},
        {"background:url(http://x/y.png)", {{"background", "url(http://x/y.png)"}}},
        {"background: url(a;b.png); x: 1", {{"background", "url(a;b.png)"}, {"x", "1"}}},
        {"content: 'a;b'; font: \"c:d\"", {{"content", "'a;b'"}, {"font", "\"c:d\""}}},
        {"a:b:c", {{"a", "b:c"}}},
        {"width:; :5", {}},
        {"color: red !important", {{"color", "red !important"}}},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        // A fresh map for each row, as the parser adds to the map it is given.
        std::map<std::string, std::string> out;
        parseInlineDeclarations(text, out);
        EXPECT_EQ(out, expected);
    }
}

TEST_F(HtmlStyleRulesTest, WidgetStyleHasStateSubStylesFirstAndInlineOverEverything)
{
    const HtmlNodePtr root = parseHtml("<div id=d style='color: red; line-height: 3'><span id=s>t</span></div>");
    bindAll(root);
    const HtmlNodePtr div = root->querySelector("#d");
    // The sheet makes the colour blue and important, and the inline red applied next still
    // replaces it. Width comes from the sheet alone and stays 10.
    applyStyleSheet(root, css::parse("div{color:blue !important; width:10} div:hover{color:green} div:not(:disabled){opacity:1}"));
    applyInlineStyle(*div->widget, *div);

    const HtmlWidgetStyle style = buildWidgetStyle(*div);
    std::vector<std::string> tags;
    // Flattens a child to "tag=value". A state sub-style has children instead of a value and shows
    // its first one, which is enough here because each state declares one property.
    for (const KSMLNodePtr& child : style.style->children())
        tags.push_back(child->tag() + "=" + (child->hasChildren() ? child->children().front()->tag() + ":" + child->children().front()->rawValue() : child->rawValue()));
    // States precede plain properties, and names are in order within both parts: "$!disabled"
    // before "$hover", then color, line-height and width.
    EXPECT_EQ(tags, (std::vector<std::string>{"$!disabled=opacity:1", "$hover=color:green", "color=red", "line-height=3", "width=10"}));

    // The inline values pass on as well, over the rule's, with the div's id
    // as origin.
    const HtmlNodePtr span = root->querySelector("#s");
    EXPECT_EQ(span->styleGroups["styles"]["line-height"].origin, div->widget->getHtmlId());
    EXPECT_EQ(span->styleGroups["styles"]["color"].value, "red");

    // The span receives colour and line height from the div. Width is not passed on, which leaves
    // two sources.
    const auto sources = collectInheritedSources(buildWidgetStyle(*span).merged);
    EXPECT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources.at("line-height"), div->widget->getHtmlId());
    EXPECT_EQ(sources.at("color"), div->widget->getHtmlId());
    // The div's own values name no origin.
    EXPECT_TRUE(collectInheritedSources(style.merged).empty());
}

} // namespace
