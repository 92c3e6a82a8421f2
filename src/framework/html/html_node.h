#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/html/html_attribute_map.h"
#include "framework/html/html_node_list.h"
#include "framework/html/html_style_map.h"

enum class HtmlNodeType : int32_t
{
    Element = 0,
    Text = 1,
    Comment = 2,
    // The body of a "<!" construct that is not a comment, such as a doctype line.
    Declaration = 3,
};

class UIWidget;
using HtmlNodeWeakPtr = std::weak_ptr<HtmlNode>;

namespace css {
struct CompiledSelector;
}

struct HtmlStyleEntry
{
    std::string value;
    // Empty for a declaration of a matched rule; for an inherited value, the
    // id of the widget whose node passed it on.
    std::string origin;
    bool important = false;
    bool operator==(const HtmlStyleEntry&) const = default;
};

using HtmlStyleMap = HtmlStyleTable<HtmlStyleEntry>;

// A top node's lookup tables: elements by id, by class and by tag name.
struct HtmlNodeIndexes
{
    std::unordered_map<std::string, HtmlNodeWeakPtr> idIndex;
    std::unordered_map<std::string, std::vector<HtmlNodeWeakPtr>> classIndex;
    std::unordered_map<std::string, std::vector<HtmlNodeWeakPtr>> tagIndex;
};

// One node of a parsed HTML page or fragment. Parents own their children;
// children point back at their parent and siblings weakly. Always made as a
// shared object. Only the top node's lookup tables are kept up to date and
// read. Logic thread only.
class HtmlNode : public std::enable_shared_from_this<HtmlNode>
{
public:
    // Ordered by use: style-sheet matching reads the members up to the
    // children for every candidate element, so they share the first cache
    // lines of the node; the rest is read once when its widget is styled.
    bool hovered = false;
    bool focused = false;
    bool active = false;
    // A text node made from a "{{ }}" template expression; text holds the expression.
    bool isExpression = false;
    bool processed = false;
    HtmlNodeType type = HtmlNodeType::Element;
    // Lower-case element name; "root" for the top node of a document; empty for other kinds.
    std::string tag;
    // The tokens of the "class" attribute as parsed; setAttr leaves it alone.
    std::vector<std::string> classList;
    HtmlNodeWeakPtr parent;
    std::shared_ptr<UIWidget> widget;
    // "styles" holds the unconditional declarations, "$hover", "$!disabled"
    // and the like those of a widget state. Sorted, so lookups that fall
    // back to the state groups give the same answer on every build.
    HtmlStyleTable<HtmlStyleMap> styleGroups;
    // Group name to the properties this element passes on to its descendants.
    HtmlStyleTable<HtmlStyleTable<std::string>> inheritedStyles;
    HtmlNodeList children;
    // Names in lower case; values entity-decoded; in the order first set.
    HtmlAttributeMap attributes;
    HtmlStyleTable<std::string> inlineStyle;
    // A text node's text, a comment's or declaration's body, or an element's own (raw) text.
    std::string text;
    HtmlNodeWeakPtr prevSibling;
    HtmlNodeWeakPtr nextSibling;
    // 1-based positions among the parent's element children (all of them, and
    // those of the same tag); -1 while not computed.
    int32_t elementIndex = -1;
    int32_t typeIndex = -1;

    HtmlNode() = default;
    HtmlNode(const HtmlNode&) = delete;
    HtmlNode& operator=(const HtmlNode&) = delete;
    // Inline, so code that only makes nodes needs no link to this library.
    // Releases a deep subtree level by level instead of through nested destructors.
    ~HtmlNode()
    {
        std::vector<HtmlNodePtr> pending = children.release();
        while (!pending.empty()) {
            HtmlNodePtr node = std::move(pending.back());
            pending.pop_back();
            if (node.use_count() == 1)
                for (auto& child : node->children)
                    pending.push_back(std::move(child));
        }
    }

    HtmlNodePtr getRoot();
    bool hasAttr(const std::string& name) const;
    std::string getAttr(const std::string& name) const;
    std::string textContent() const;
    // The inline style first, then "styles", then the state groups in name order.
    std::string getStyle(const std::string& property) const;

    // The node as HTML text; an element's children only with includeChildren.
    // Text, an element's own text and attribute values are escaped so that
    // decoded text never parses back as markup; the raw content of script and
    // style, comments, declarations and expressions are written as stored.
    std::string toHtml(bool includeChildren) const;
    std::string innerHtml() const;
    std::string outerHtml() const { return toHtml(true); }

    // 1-based positions among the parent's element children, cached; 0
    // without a parent. The first miss after a change of the parent's list
    // numbers every child of it in one pass, so numbering a long list costs
    // its length, not its square.
    int32_t getElementIndex();
    int32_t getTypeIndex();
    int32_t computeTypeIndex();
    // The element children, all and those of one tag; counted once after
    // each change of the list.
    int32_t elementChildCount();
    int32_t elementChildCount(const std::string& tag);
    // 0-based among all the parent's children, or -1.
    int64_t indexInParent() const;
    // The sibling tests count element children only.
    bool isOnlyChild() const;
    bool isLastChild() const;
    // No element child and no text child with text.
    bool isEmpty() const;

    void setAttr(const std::string& name, const std::string& value);
    // Whether an attribute was removed.
    bool removeAttr(const std::string& name);

    // Inserting a node under itself or one of its descendants does nothing.
    void insertChildAt(const HtmlNodePtr& child, size_t index);
    void appendChild(const HtmlNodePtr& child) { insertChildAt(child, children.size()); }
    void prependChild(const HtmlNodePtr& child) { insertChildAt(child, 0); }
    void insertChild(const HtmlNodePtr& child, size_t index) { insertChildAt(child, std::min(index, children.size())); }
    void removeChild(const HtmlNodePtr& child);
    void remove();
    void clearChildren();
    HtmlNodePtr clone(bool deep) const;

    // The lookup tables; empty ones for a node that has none. Only a top
    // node fills them, so the others carry no tables of their own, which
    // keeps every node of a large page smaller.
    const HtmlNodeIndexes& indexes() const { return m_indexes ? *m_indexes : noIndexes(); }
    // The tables to write, made on first use.
    HtmlNodeIndexes& editIndexes();
    // For a parsed document whose nodes move elsewhere: its tables go.
    void dropIndexes() { m_indexes.reset(); }
    void rebuildIndexes();
    // Entries of the elements that left the tree are taken out of tagIndex
    // and classIndex in one sweep, before anything reads those tables:
    // removing many children one by one walks each list once, not once
    // per child. Readers of the two tables call this first.
    void settleIndexes();
    void registerNode(HtmlNode& element);
    void registerSubtree(const HtmlNodePtr& top);
    void unregisterSubtree(const HtmlNodePtr& top);
    void resetCachedPositions();
    // Whether this node's tables list every element below it: true for a
    // parsed document, a clone and after a rebuild, until the node gets a
    // parent (then only its top's tables are kept).
    bool hasCompleteIndexes() const { return m_indexesComplete; }
    // For a builder that registered every element below the node itself.
    void markIndexesComplete() { m_indexesComplete = true; }

    // Selector queries below this node (the node itself never matches).
    HtmlNodePtr querySelector(const std::string& selectors);
    std::vector<HtmlNodePtr> querySelectorAll(const std::string& selectors);
    void collectSelectorMatches(const css::CompiledSelector& selector, std::vector<HtmlNodePtr>& out);
    bool isSelfOrDescendantOf(const HtmlNode* other) const;
    std::vector<HtmlNodePtr> getElementsByTagName(const std::string& tag);

    // Records the property as passed on by node and writes it into node's
    // descendants; an important entry stops it for that whole subtree.
    // Defined with the style rules (html_widget_style.cpp).
    static void inheritStyleProperty(const std::string& origin, HtmlNode& node, const std::string& group, const std::string& property,
                                     const std::string& value);

    // Replace the children, or the node itself, by parsed markup.
    void setInnerHtml(const std::string& markup);
    void setOuterHtml(const std::string& markup);

private:
    struct PendingUnregister
    {
        std::unordered_set<const HtmlNode*> nodes;
        std::unordered_set<std::string> tags;
        std::unordered_set<std::string> classes;
    };
    void detachFromParent();
    size_t positionOf(const HtmlNode* child) const;
    void resetCachedPositionsFrom(size_t first);
    struct ChildCounts;
    const ChildCounts& childCounts();
    void unlinkChildAt(size_t position);

    static const HtmlNodeIndexes& noIndexes();

    std::unique_ptr<HtmlNodeIndexes> m_indexes;
    // Every child from this position on has both cached positions at -1,
    // so a change of the list resets only the children read since.
    size_t m_cachedPositionsEnd = 0;
    // Made by childCounts(), dropped by every change of the list.
    std::shared_ptr<ChildCounts> m_childCounts;
    // Elements unregistered from this (top) node's tables, not yet swept.
    std::unique_ptr<PendingUnregister> m_pendingUnregister;
    bool m_indexesComplete = false;
};

// The HTML name tables: "text-click" 1 and "text-hover" 2 (0 for any other
// name); the void elements; the block elements, which close an open "p".
int32_t htmlTextEventOf(std::string_view name);
// An entry of a lookup table that names no element of the tree any more:
// empty, expired, or the node that leaves.
bool isStaleIndexEntry(const HtmlNodeWeakPtr& entry, const HtmlNode* node);
bool isHtmlVoidElement(std::string_view tag);
bool isHtmlBlockElement(std::string_view tag);
