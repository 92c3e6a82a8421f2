#include "framework/html/html_node.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::string_view, 13> VoidElements = { "area", "base", "br", "col", "embed", "hr", "img",
                                                            "input", "link", "meta", "source", "track", "wbr" };
constexpr std::array<std::string_view, 29> BlockElements = { "address", "article", "aside", "blockquote", "div", "dl", "fieldset", "figcaption",
                                                             "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                                                             "h6", "header", "hgroup", "hr", "main", "menu", "nav", "ol",
                                                             "p", "pre", "section", "table", "ul" };

template<size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

void appendEscaped(std::string& out, std::string_view text, bool attribute)
{
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += attribute ? "<" : "&lt;"; break;
            case '>': out += attribute ? ">" : "&gt;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            default: out += c; break;
        }
    }
}

void serialize(const HtmlNode& node, bool includeChildren, std::string& out)
{
    switch (node.type) {
        case HtmlNodeType::Element: {
            if (node.tag == "root") {
                for (const auto& child : node.children)
                    serialize(*child, includeChildren, out);
                return;
            }
            out += '<';
            out += node.tag;
            for (const auto& [name, value] : node.attributes) {
                out += ' ';
                out += name;
                if (!value.empty()) {
                    out += "=\"";
                    appendEscaped(out, value, true);
                    out += '"';
                }
            }
            if (node.children.empty() && node.text.empty()) {
                out += " />";
                return;
            }
            out += '>';
            if (includeChildren)
                for (const auto& child : node.children)
                    serialize(*child, true, out);
            out += node.text;
            out += "</";
            out += node.tag;
            out += '>';
            return;
        }
        case HtmlNodeType::Text:
            if (node.isExpression) {
                out += "{{";
                out += node.text;
                out += "}}";
            } else {
                appendEscaped(out, node.text, false);
            }
            return;
        case HtmlNodeType::Comment:
            out += "<!--";
            out += node.text;
            out += "-->";
            return;
        case HtmlNodeType::Declaration:
            out += "<!";
            out += node.text;
            out += '>';
            return;
    }
}

} // namespace

std::string HtmlNode::toHtml(bool includeChildren) const
{
    std::string out;
    serialize(*this, includeChildren, out);
    return out;
}

std::string HtmlNode::innerHtml() const
{
    if (type != HtmlNodeType::Element)
        return outerHtml();
    std::string out;
    for (const auto& child : children)
        serialize(*child, true, out);
    out += text;
    return out;
}

bool HtmlNode::removeAttr(const std::string& name)
{
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return attributes.erase(key) > 0;
}

bool HtmlNode::isEmpty() const
{
    return std::none_of(children.begin(), children.end(), [](const HtmlNodePtr& child) {
        return child->type == HtmlNodeType::Element || (child->type == HtmlNodeType::Text && !child->text.empty());
    });
}

int32_t HtmlNode::getElementIndex()
{
    if (cachedElementIndex >= 0)
        return cachedElementIndex;
    int32_t position = 0;
    if (const auto owner = parent.lock()) {
        for (const auto& child : owner->children) {
            if (child->type == HtmlNodeType::Element)
                ++position;
            if (child.get() == this)
                break;
        }
    }
    cachedElementIndex = position;
    return position;
}

int32_t HtmlNode::getTypeIndex() { return cachedTypeIndex >= 0 ? cachedTypeIndex : computeTypeIndex(); }

int32_t HtmlNode::computeTypeIndex()
{
    int32_t position = 0;
    if (const auto owner = parent.lock()) {
        for (const auto& child : owner->children) {
            if (child->type == HtmlNodeType::Element && child->tag == tag)
                ++position;
            if (child.get() == this)
                break;
        }
    }
    cachedTypeIndex = position;
    return position;
}

int64_t HtmlNode::indexInParent() const
{
    const auto owner = parent.lock();
    if (!owner)
        return -1;
    for (size_t i = 0; i < owner->children.size(); ++i)
        if (owner->children[i].get() == this)
            return static_cast<int64_t>(i);
    return -1;
}

bool HtmlNode::isOnlyChild() const
{
    const auto owner = parent.lock();
    if (!owner)
        return false;
    return std::count_if(owner->children.begin(), owner->children.end(), [](const HtmlNodePtr& child) { return child->type == HtmlNodeType::Element; }) == 1;
}

bool HtmlNode::isLastChild() const
{
    const auto owner = parent.lock();
    if (!owner)
        return false;
    for (auto it = owner->children.rbegin(); it != owner->children.rend(); ++it)
        if ((*it)->type == HtmlNodeType::Element)
            return it->get() == this;
    return false;
}

void HtmlNode::resetChildPositions()
{
    for (const auto& child : children) {
        child->cachedElementIndex = -1;
        child->cachedTypeIndex = -1;
    }
}

void HtmlNode::detachFromParent(const HtmlNodePtr& node)
{
    if (!node)
        return;
    const auto owner = node->parent.lock();
    if (!owner)
        return;
    auto& siblings = owner->children;
    const auto it = std::find(siblings.begin(), siblings.end(), node);
    if (it != siblings.end()) {
        const HtmlNodePtr before = it != siblings.begin() ? *(it - 1) : nullptr;
        const HtmlNodePtr after = it + 1 != siblings.end() ? *(it + 1) : nullptr;
        if (before)
            before->nextSibling = after;
        if (after)
            after->prevSibling = before;
        siblings.erase(it);
    }
    node->parent.reset();
    node->prevSibling.reset();
    node->nextSibling.reset();
    node->cachedElementIndex = -1;
    node->cachedTypeIndex = -1;
    // The siblings that stay have moved up; their cached positions are stale.
    owner->resetChildPositions();
    for (HtmlNodePtr up = owner; up; up = up->parent.lock()) {
        up->cachedElementIndex = -1;
        up->cachedTypeIndex = -1;
    }
}

bool HtmlNode::isSelfOrDescendantOf(const HtmlNodePtr& node, const HtmlNode* other)
{
    for (HtmlNodePtr current = node; current; current = current->parent.lock())
        if (current.get() == other)
            return true;
    return false;
}

bool isStaleIndexEntry(const HtmlNodeWeakPtr& entry, const HtmlNode* node)
{
    const auto target = entry.lock();
    return !target || target.get() == node;
}

int32_t htmlTextEventOf(std::string_view name)
{
    if (name == "text-click")
        return 1;
    if (name == "text-hover")
        return 2;
    return 0;
}

bool isHtmlVoidElement(std::string_view tag) { return contains(VoidElements, tag); }
bool isHtmlBlockElement(std::string_view tag) { return contains(BlockElements, tag); }
