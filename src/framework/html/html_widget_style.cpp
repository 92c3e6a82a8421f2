/*
 * Works out the style of HTML nodes from sheet rules, inline declarations and values inherited
 * from ancestors, and builds the KSML style tree from it. Sheet rules and inherited values are
 * written to a node's style groups, one for plain properties and one per state, while inline
 * declarations are kept apart. Building the widget style lays the inline values over the plain
 * group, so it has to run after the sheets and the inline style were applied. The origin stored
 * with an inherited value survives that merge and tells later which widget it came from.
 */
#include "framework/html/html_widget_style.h"

#include <vector>

#include "framework/html/css_property_tables.h"
#include "framework/ksml/ksml_node.h"
#include "framework/ui/ui_widget.h"

namespace {

const std::string StylesGroup = "styles";
const std::string NoOrigin;

bool isCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmedStyle(std::string_view text)
{
    while (!text.empty() && isCssSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isCssSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// False when an important entry already holds the property: then neither
// the node nor, through it, its descendants take the value.
bool setEntry(HtmlNode& node, const std::string& group, const css::Declaration& declaration)
{
    HtmlStyleMap& map = node.styleGroups[group];
    const auto it = map.find(declaration.property);
    if (it != map.end() && it->second.important)
        return false;
    // The empty origin marks the value as the node's own, which keeps it out of the inherited
    // sources collected later.
    map.insert_or_assign(declaration.property, HtmlStyleEntry{declaration.value, {}, declaration.important});
    return true;
}

// Writes a rule's declarations into one group of the node and passes inheritable ones on to its
// descendants. Values from a universal selector are not passed on, so they do not enter the
// inherited styles either.
void applyDeclarations(const css::Rule& rule, HtmlNode& node, const std::string& group, bool universal)
{
    node.styleGroups[group].reserveMore(rule.declarations.size());
    for (const css::Declaration& declaration : rule.declarations) {
        if (!setEntry(node, group, declaration))
            continue;
        // The origin goes only to descendants: a leaf's widget is not read,
        // which keeps a sheet's pass over many leaves off their widgets.
        if (!universal && css::isInheritedProperty(declaration.property))
            HtmlNode::inheritStyleProperty(node.children.empty() ? NoOrigin : node.widget->getHtmlId(), node, group, declaration.property,
                                           declaration.value);
    }
}

} // namespace

void HtmlNode::inheritStyleProperty(const std::string& origin, HtmlNode& node, const std::string& group, const std::string& property,
                                    const std::string& value)
{
    // The element also records the value it hands down, because a fragment attached below it later
    // takes its starting styles from this record.
    if (node.type == HtmlNodeType::Element)
        node.inheritedStyles[group].insert_or_assign(property, value);
    // Explicit stack: fragments attached later can nest deeper than the
    // parser allows.
    std::vector<HtmlNode*> pending;
    // Children are pushed last to first, so that the first child is popped first and the tree is
    // walked in document order.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        HtmlNode* child = pending.back();
        pending.pop_back();
        HtmlStyleMap& map = child->styleGroups[group];
        const auto entry = map.find(property);
        // The children are not pushed yet at this point, so an important entry shields the whole
        // subtree below it from the value, not just this node.
        if (entry != map.end() && entry->second.important)
            continue;
        // The inherited copy is stored as not important even when the declaration was, so a later
        // rule for the child can still replace it.
        map.insert_or_assign(property, HtmlStyleEntry{value, origin, false});
        if (child->type == HtmlNodeType::Element)
            child->inheritedStyles[group].insert_or_assign(property, value);
        for (auto it = child->children.rbegin(); it != child->children.rend(); ++it)
            pending.push_back(it->get());
    }
}

// Rules run in sheet order, so between two declarations that are not important the later one stays
// on a node.
void applyStyleSheet(const HtmlNodePtr& root, const css::StyleSheet& sheet)
{
    for (const css::Rule& rule : sheet.rules) {
        for (size_t s = 0; s < rule.selectors.size(); ++s) {
            const std::string& selector = rule.selectors[s];
            const bool universal = selector == "*";
            static const std::vector<css::StateCondition> NoStates;
            // The state lists run parallel to the selectors by index; a selector beyond the end of
            // that list counts as having no states.
            const std::vector<css::StateCondition>& states = s < rule.selectorStates.size() ? rule.selectorStates[s] : NoStates;
            for (const HtmlNodePtr& node : root->querySelectorAll(selector)) {
                // The widget must exist because its id is read as the origin when values are
                // handed to children.
                if (!node->widget || node->processed)
                    continue;
                if (states.empty()) {
                    applyDeclarations(rule, *node, StylesGroup, universal);
                    continue;
                }
                // Each condition fills a group of its own: a state named "hover" goes to "$hover",
                // its negation to "$!hover". A selector with two conditions therefore writes its
                // declarations twice.
                for (const css::StateCondition& condition : states)
                    applyDeclarations(rule, *node, (condition.negated ? "$!" : "$") + condition.name, universal);
            }
        }
    }
}

namespace {

// Splits the text into declarations in one pass and stores them in any map that has
// insert_or_assign, so a property given twice keeps its last value.
template<typename Map>
void parseInlineDeclarationsInto(std::string_view text, Map& target)
{
    const auto takeDeclaration = [&target](std::string_view piece) {
        piece = trimmedStyle(piece);
        // Only the first colon separates, so a value may hold further colons; a piece without a
        // colon, a name or a value is dropped.
        const size_t colon = piece.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string_view property = trimmedStyle(piece.substr(0, colon));
        const std::string_view value = trimmedStyle(piece.substr(colon + 1));
        if (property.empty() || value.empty())
            return;
        target.insert_or_assign(std::string(property), std::string(value));
    };

    size_t start = 0;
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // Inside quotes a backslash also skips the character after it, so an escaped quote
            // does not end the string.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // The depth stops at zero, so a stray ")" does not keep later semicolons from
            // separating declarations.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == ';' && depth == 0) {
            // Semicolons in quotes or parentheses never get here: "background: url(a;b); color:
            // red" is cut once, after the closing parenthesis.
            takeDeclaration(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last declaration needs no closing semicolon.
    if (start < text.size())
        takeDeclaration(text.substr(start));
}

} // namespace

void parseInlineDeclarations(std::string_view text, std::map<std::string, std::string>& target) { parseInlineDeclarationsInto(text, target); }
void parseInlineDeclarations(std::string_view text, HtmlStyleTable<std::string>& target) { parseInlineDeclarationsInto(text, target); }

void applyInlineStyle(UIWidget& widget, HtmlNode& node)
{
    const std::string style = node.getAttr("style");
    if (style.empty())
        return;
    parseInlineDeclarations(style, node.inlineStyle);
    // Descendants receive the inheritable values in their plain group, while the node's own copy
    // stays in its inline style until the widget style is built.
    for (const auto& [property, value] : node.inlineStyle)
        if (css::isInheritedProperty(property))
            HtmlNode::inheritStyleProperty(widget.getHtmlId(), node, StylesGroup, property, value);
}

HtmlWidgetStyle buildWidgetStyle(const HtmlNode& node)
{
    HtmlWidgetStyle out;
    out.style = KSMLNode::create();
    const auto plain = node.styleGroups.find(StylesGroup);
    // The room is enough for the case where no property appears in both sources, so the merge does
    // not reallocate the table.
    out.merged.reserveMore((plain != node.styleGroups.end() ? plain->second.size() : 0) + node.inlineStyle.size());
    for (const auto& [group, entries] : node.styleGroups) {
        if (group == StylesGroup) {
            for (const auto& [property, entry] : entries)
                out.merged.insert_or_assign(property, entry);
            continue;
        }
        // A state group becomes a child node named after the group, with its properties below it;
        // the merged plain properties are added directly under the root afterwards.
        const KSMLNodePtr groupNode = KSMLNode::create(group);
        for (const auto& [property, entry] : entries)
            groupNode->addChild(KSMLNode::create(property, entry.value));
        out.style->addChild(groupNode);
    }
    // Inline values go in after the plain group and replace its entries. Their empty origin also
    // removes the inherited source of a property they override.
    for (const auto& [property, value] : node.inlineStyle)
        out.merged.insert_or_assign(property, HtmlStyleEntry{value, {}, false});
    for (const auto& [property, entry] : out.merged)
        out.style->addChild(KSMLNode::create(property, entry.value));
    return out;
}

// Maps each inheritable property that came from an ancestor to the HTML id stored as its origin;
// entries with an empty origin are left out.
std::unordered_map<std::string, std::string> collectInheritedSources(const HtmlStyleMap& merged)
{
    std::unordered_map<std::string, std::string> sources;
    for (const auto& [property, entry] : merged)
        if (!entry.origin.empty() && css::isInheritedProperty(property))
            sources.emplace(property, entry.origin);
    return sources;
}

// Gives the top node of a fragment the values its new parent hands down, in the plain and the
// state groups alike. Entries the node already holds are replaced, important ones included, so its
// own rules have to be applied after this call. Its children are not visited here.
void inheritFragmentStyles(HtmlNode& top, const HtmlNode& parentNode, const std::string& parentHtmlId)
{
    // The record is copied as a whole, so that a fragment attached below this node later can start
    // from it in turn.
    top.inheritedStyles = parentNode.inheritedStyles;
    for (const auto& [group, properties] : top.inheritedStyles)
        for (const auto& [property, value] : properties)
            top.styleGroups[group].insert_or_assign(property, HtmlStyleEntry{value, parentHtmlId, false});
}
