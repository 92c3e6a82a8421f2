/*
 * Turns parsed nodes into short strings for comparison and builds single nodes by hand. The
 * functions dump and dumpChildren call each other down the tree, so a whole page becomes one line.
 * For query results, label and labels give a shorter form that identifies a node without its
 * subtree.
 */
#include "framework/html/html_test_helpers.h"

namespace htmltest {

namespace {

std::string dumpChildren(const HtmlNode& node)
{
    std::string out;
    for (const auto& child : node.children) {
        if (!out.empty())
            out += ' ';
        out += dump(*child);
    }
    return out;
}

} // namespace

std::string dump(const HtmlNode& node)
{
    switch (node.type) {
        case HtmlNodeType::Text: return node.isExpression ? "{{" + node.text + "}}" : "\"" + node.text + "\"";
        case HtmlNodeType::Comment: return "!--" + node.text;
        case HtmlNodeType::Declaration: return "!" + node.text;
        case HtmlNodeType::Element: break;
    }
    // The root is recognised by its tag and prints only its children, so an empty page gives an
    // empty string.
    if (node.tag == "root")
        return dumpChildren(node);
    // An element with an empty tag shows as "?".
    std::string out = node.tag.empty() ? "?" : node.tag;
    if (!node.attributes.empty()) {
        out += '[';
        bool first = true;
        for (const auto& [name, value] : node.attributes) {
            if (!first)
                out += ',';
            first = false;
            out += name;
            // An empty value prints the name alone, so "disabled" and "disabled=''" look the same.
            if (!value.empty())
                out += "=" + value;
        }
        out += ']';
    }
    for (const auto& token : node.classList)
        out += "." + token;
    if (!node.text.empty())
        out += "'" + node.text + "'";
    if (!node.children.empty())
        out += "(" + dumpChildren(node) + ")";
    return out;
}

std::string label(const HtmlNode& node)
{
    if (node.type == HtmlNodeType::Text)
        return "\"" + node.text + "\"";
    // The id is preferred; without one, the text content tells elements of the same tag apart.
    const std::string id = node.getAttr("id");
    if (!id.empty())
        return node.tag + "#" + id;
    return node.tag + "\"" + node.textContent() + "\"";
}

std::vector<std::string> labels(const std::vector<HtmlNodePtr>& nodes)
{
    std::vector<std::string> out;
    for (const auto& node : nodes)
        out.push_back(label(*node));
    return out;
}

HtmlNodePtr element(const std::string& tag)
{
    // The node has no parent and is in no root's tables.
    auto node = std::make_shared<HtmlNode>();
    node->tag = tag;
    return node;
}

HtmlNodePtr textNode(const std::string& text)
{
    auto node = std::make_shared<HtmlNode>();
    node->type = HtmlNodeType::Text;
    node->text = text;
    return node;
}

} // namespace htmltest
