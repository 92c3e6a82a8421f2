#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class HtmlNodeType : int32_t
{
    Element = 0,
    Text = 1,
    Comment = 2,
    // The body of a "<!" construct that is not a comment, such as a doctype line.
    Declaration = 3,
};

class HtmlNode;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;
using HtmlNodeWeakPtr = std::weak_ptr<HtmlNode>;

// One node of a parsed HTML page or fragment. Parents own their children;
// children point back at their parent and siblings weakly. Always made as a
// shared object. Logic thread only.
class HtmlNode : public std::enable_shared_from_this<HtmlNode>
{
public:
    HtmlNodeType type = HtmlNodeType::Element;
    // Lower-case element name; "root" for the top node of a document; empty for other kinds.
    std::string tag;
    // Names in lower case; values entity-decoded.
    std::unordered_map<std::string, std::string> attributes;
    std::vector<HtmlNodePtr> children;
    // A text node's text, a comment's or declaration's body, or an element's own (raw) text.
    std::string text;
    HtmlNodeWeakPtr parent;
    HtmlNodeWeakPtr prevSibling;
    HtmlNodeWeakPtr nextSibling;
    // 1-based positions among the parent's element children (all of them, and
    // those of the same tag); -1 while not computed.
    int32_t cachedElementIndex = -1;
    int32_t cachedTypeIndex = -1;
    // A text node made from a "{{ }}" template expression; text holds the expression.
    bool isExpression = false;

    // The node as HTML text; an element's children only with includeChildren.
    // Text nodes and attribute values are escaped so that the text parses
    // back to the same tree; an element's own text (the raw content of script,
    // style and the like), comments, declarations and expressions are written
    // as stored.
    std::string toHtml(bool includeChildren) const;
    std::string outerHtml() const { return toHtml(true); }
    std::string innerHtml() const;

    // Erases the attribute of that name (any letter case); true when one was there.
    bool removeAttr(const std::string& name);
    // No element child and no text child with text.
    bool isEmpty() const;

    int32_t getElementIndex();
    int32_t getTypeIndex();
    int32_t computeTypeIndex();

    // 0-based position among all the parent's children; -1 without a parent.
    int64_t indexInParent() const;
    bool isOnlyChild() const;
    bool isLastChild() const;

    // Takes the node out of its parent's children, relinking its neighbours.
    static void detachFromParent(const HtmlNodePtr& node);
    // The node itself counts.
    static bool isSelfOrDescendantOf(const HtmlNodePtr& node, const HtmlNode* other);

private:
    void resetChildPositions();
};

// An index entry that no longer names a node of the document, or names node.
bool isStaleIndexEntry(const HtmlNodeWeakPtr& entry, const HtmlNode* node);

// The HTML name tables: "text-click" 1 and "text-hover" 2 (0 for any other
// name); the void elements; the block elements.
int32_t htmlTextEventOf(std::string_view name);
bool isHtmlVoidElement(std::string_view tag);
bool isHtmlBlockElement(std::string_view tag);
