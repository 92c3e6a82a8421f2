#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/html/css_style_sheet.h"
#include "framework/html/html_node.h"
#include "framework/ksml/declarations.h"

class UIWidget;

// Which CSS declarations each widget of an HTML page receives. There is no
// specificity: the order of application and the important flag alone decide
// which value stays. Logic thread.

// Applies every rule of the sheet to the unprocessed nodes with a widget
// under root. Each selector of a rule's list counts on its own: a selector
// without states styles "styles", one with states only its state groups.
void applyStyleSheet(const HtmlNodePtr& root, const css::StyleSheet& sheet);

// Reads the node's "style" attribute into its inline style and passes the
// inheritable properties on, with the widget's HTML id as origin.
void applyInlineStyle(UIWidget& widget, HtmlNode& node);

// Splits "a: b; c: d" at ";" and at the first ":" of each piece; quotes and
// parentheses keep a ";" inside them, so "url(http://x/y.png)" stays whole.
// A later declaration of a property replaces an earlier one.
void parseInlineDeclarations(std::string_view text, std::map<std::string, std::string>& target);
void parseInlineDeclarations(std::string_view text, HtmlStyleTable<std::string>& target);

struct HtmlWidgetStyle
{
    // State sub-styles first, then the plain keys in property order.
    KSMLNodePtr style;
    HtmlStyleMap merged;
};
HtmlWidgetStyle buildWidgetStyle(const HtmlNode& node);

// Property name to the HTML id it was inherited from; inline values and
// values set on the node itself have no origin and are left out.
std::unordered_map<std::string, std::string> collectInheritedSources(const HtmlStyleMap& merged);

// A fragment's top node takes what the parent widget's node passes on, with
// the parent widget's HTML id as origin; its descendants do not.
void inheritFragmentStyles(HtmlNode& top, const HtmlNode& parentNode, const std::string& parentHtmlId);
