/*
 * Keeps nodes as a tree in which parents own their children and children refer back weakly, and
 * reads that tree as markup, text, styles and positions. Inserting, removing or clearing children
 * keeps three things in step: sibling links, cached child positions, and the topmost node's lookup
 * tables by tag, class and id. A subtree that moves is therefore unregistered from its old root
 * and registered with the new one. Positions are dropped on a change and recounted at the next
 * query. Tag and class entries of departed nodes stay until settleIndexes sweeps them, which must
 * happen before those tables are read.
 */
#include "framework/html/html_node.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "framework/stdext/prefetch.h"
#include "framework/stdext/string.h"

namespace {

constexpr std::array<std::string_view, 13> VoidElements = { "area", "base", "br", "col", "embed", "hr", "img",
                                                            "input", "link", "meta", "source", "track", "wbr" };
// The two lists are independent tests, not a partition: "hr" is in both, and a tag such as "span"
// is in neither.
constexpr std::array<std::string_view, 29> BlockElements = { "address", "article", "aside", "blockquote", "div", "dl", "fieldset", "figcaption",
                                                             "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                                                             "h6", "header", "hgroup", "hr", "main", "menu", "nav", "ol",
                                                             "p", "pre", "section", "table", "ul" };

// The comparison is exact, so a tag must already be in lower case to be found: "br" matches, "BR"
// does not.
template<size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Attribute names and tag keys pass through here both when stored and when looked up; a lookup
// that skipped it would miss names written in mixed case.
std::string lowered(const std::string& name)
{
    std::string key = name;
    stdext::tolower(key);
    return key;
}

// The tag "root" marks a container that toHtml leaves out of the markup, so it gets no entry in
// the tag table either.
bool isIndexedTag(const std::string& tag) { return !tag.empty() && tag != "root"; }

// The ampersand is escaped in both modes, so text that already looks like an entity reads back
// unchanged. In an attribute only the double quote could end the value early, so angle brackets
// stay as they are; in text it is the other way round.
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

// Script and style content was never decoded, so it goes out as stored; the
// decoded own text of title, textarea and option is escaped like any text.
void appendOwnText(const HtmlNode& node, std::string& out)
{
    if (node.tag == "script" || node.tag == "style")
        out += node.text;
    else
        appendEscaped(out, node.text, false);
}

void writeOpenTag(const HtmlNode& node, std::string& out)
{
    out += '<';
    out += node.tag;
    for (const auto& [name, value] : node.attributes) {
        out += ' ';
        out += name;
        // An attribute with an empty value is written as its bare name, so a flag such as
        // "checked" stays present without a value.
        if (!value.empty()) {
            out += "=\"";
            appendEscaped(out, value, true);
            out += '"';
        }
    }
}

// Visits the elements of a subtree, last child's subtree first, without
// recursion so that deep trees cannot exhaust the stack.
template<typename Visit>
void forEachElement(const HtmlNodePtr& top, Visit&& visit)
{
    if (!top)
        return;
    // The stack holds bare pointers, so the visitor must not change child lists or release nodes
    // during the walk.
    std::vector<HtmlNode*> stack{ top.get() };
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        if (node->type == HtmlNodeType::Element)
            visit(*node);
        // Children are pushed after the visit and popped from the back: a parent comes before its
        // descendants, and for children A, B, C the order is C, B, A. The order of the index
        // entries follows from this.
        for (const auto& child : node->children)
            stack.push_back(child.get());
    }
}

// Copies a node's own data alone. Parent, siblings, children, the widget and cached positions are
// left at their defaults, so the copy starts detached and clone adds the links it needs.
HtmlNodePtr copyOf(const HtmlNode& source)
{
    auto copy = std::make_shared<HtmlNode>();
    copy->type = source.type;
    copy->tag = source.tag;
    copy->attributes = source.attributes;
    copy->classList = source.classList;
    copy->text = source.text;
    copy->styleGroups = source.styleGroups;
    copy->inheritedStyles = source.inheritedStyles;
    copy->inlineStyle = source.inlineStyle;
    copy->hovered = source.hovered;
    copy->focused = source.focused;
    copy->active = source.active;
    copy->isExpression = source.isExpression;
    return copy;
}

} // namespace

// Needs a node owned by a shared pointer, as shared_from_this does. A node without a parent is its
// own root, so a detached subtree keeps its tables on its top node.
HtmlNodePtr HtmlNode::getRoot()
{
    HtmlNodePtr node = shared_from_this();
    while (HtmlNodePtr up = node->parent.lock())
        node = std::move(up);
    return node;
}

bool HtmlNode::hasAttr(const std::string& name) const { return attributes.contains(lowered(name)); }

// A missing attribute and one with an empty value both give an empty string; hasAttr tells them
// apart.
std::string HtmlNode::getAttr(const std::string& name) const
{
    const std::string* value = attributes.find(lowered(name));
    return value ? *value : std::string();
}

std::string HtmlNode::textContent() const
{
    std::string out;
    std::vector<const HtmlNode*> stack{ this };
    while (!stack.empty()) {
        const HtmlNode* node = stack.back();
        stack.pop_back();
        // Comments and declarations add nothing to the text.
        if (node->type != HtmlNodeType::Element && node->type != HtmlNodeType::Text)
            continue;
        out += node->text;
        // Pushed in reverse so that the first child is popped first and the text comes out in
        // document order.
        if (node->type == HtmlNodeType::Element)
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                stack.push_back(it->get());
    }
    return out;
}

// The first hit wins: the inline style, then the "styles" group, then the other groups in the
// order the container yields them. An empty result means either no entry or an entry with an empty
// value.
std::string HtmlNode::getStyle(const std::string& property) const
{
    if (const auto it = inlineStyle.find(property); it != inlineStyle.end())
        return it->second;
    if (const auto group = styleGroups.find("styles"); group != styleGroups.end())
        if (const auto it = group->second.find(property); it != group->second.end())
            return it->second.value;
    for (const auto& [name, entries] : styleGroups) {
        if (name == "styles")
            continue;
        if (const auto it = entries.find(property); it != entries.end())
            return it->second.value;
    }
    return {};
}

std::string HtmlNode::toHtml(bool includeChildren) const
{
    // One pending piece of output: a node still to be opened, or, when closing is set, its own
    // text and end tag.
    struct Frame
    {
        const HtmlNode* node;
        bool closing;
        bool includeChildren;
    };
    std::string out;
    std::vector<Frame> stack{ { this, false, includeChildren } };
    // The children are written next; a large subtree is read cold, and
    // asking for them all at once overlaps their fetches.
    const auto pushChildren = [&stack](const HtmlNode& node, bool include) {
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
            stdext::prefetchObject(it->get());
            stack.push_back({ it->get(), false, include });
        }
    };
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        const HtmlNode& node = *frame.node;
        // Own text is written after the children, just before the end tag; textContent, in
        // contrast, puts a node's own text ahead of its children's.
        if (frame.closing) {
            appendOwnText(node, out);
            out += "</";
            out += node.tag;
            out += '>';
            continue;
        }
        switch (node.type) {
            case HtmlNodeType::Element:
                // The container writes no tag of its own and passes the flag on, so with
                // includeChildren false its direct children still appear, each without its
                // children.
                if (node.tag == "root") {
                    pushChildren(node, frame.includeChildren);
                    break;
                }
                writeOpenTag(node, out);
                // This depends on content, not on the tag: an empty div is self-closed just like a
                // br. An element whose children are merely left out still gets a start and an end
                // tag.
                if (node.children.empty() && node.text.empty()) {
                    out += " />";
                    break;
                }
                out += '>';
                // The closing frame goes in beneath the children, so it is popped once they and
                // their subtrees are written. For a p holding the text "hi" the pops are: p opens,
                // "hi", p closes.
                stack.push_back({ &node, true, false });
                if (frame.includeChildren)
                    pushChildren(node, true);
                break;
            case HtmlNodeType::Text:
                // An expression goes out unescaped between its double braces, since its operators
                // would otherwise turn into entities.
                if (node.isExpression) {
                    out += "{{";
                    out += node.text;
                    out += "}}";
                } else {
                    appendEscaped(out, node.text, false);
                }
                break;
            case HtmlNodeType::Comment:
                out += "<!--";
                out += node.text;
                out += "-->";
                break;
            case HtmlNodeType::Declaration:
                out += "<!";
                out += node.text;
                out += '>';
                break;
        }
    }
    return out;
}

// Children first and own text last, the same order toHtml uses inside an element. Nodes that are
// not elements have no inside and give their outer form.
std::string HtmlNode::innerHtml() const
{
    if (type != HtmlNodeType::Element)
        return outerHtml();
    std::string out;
    for (const auto& child : children)
        out += child->toHtml(true);
    appendOwnText(*this, out);
    return out;
}

struct HtmlNode::ChildCounts
{
    // The list's length when counted: a list grown behind the mutators'
    // back is counted again.
    size_t listSize = 0;
    int32_t elements = 0;
    // Keyed by the tag as stored, without lowering, so elementChildCount needs the same spelling.
    absl::flat_hash_map<std::string, int32_t> byTag;
};

// Numbers every child and counts the element children in one pass.
const HtmlNode::ChildCounts& HtmlNode::childCounts()
{
    // Only a change of length is noticed here. Code that swaps or reorders entries in the list
    // directly must call resetCachedPositions, or the old numbers stay.
    if (m_childCounts && m_childCounts->listSize == children.size())
        return *m_childCounts;
    auto counts = std::make_shared<ChildCounts>();
    counts->listSize = children.size();
    for (const auto& child : children) {
        // Positions count from 1. A node that is no element gets the number of elements before it,
        // and type index 0. For text, p, text, div, p the element indexes are 0, 1, 1, 2, 3 and
        // the type indexes 0, 1, 0, 1, 2.
        if (child->type != HtmlNodeType::Element) {
            child->elementIndex = counts->elements;
            child->typeIndex = 0;
            continue;
        }
        child->elementIndex = ++counts->elements;
        child->typeIndex = ++counts->byTag[child->tag];
    }
    // From this bound on no child holds a cached position, which lets resetCachedPositionsFrom
    // stop early.
    m_cachedPositionsEnd = children.size();
    m_childCounts = std::move(counts);
    return *m_childCounts;
}

int32_t HtmlNode::elementChildCount() { return childCounts().elements; }

int32_t HtmlNode::elementChildCount(const std::string& tag)
{
    const auto& byTag = childCounts().byTag;
    const auto it = byTag.find(tag);
    return it == byTag.end() ? 0 : it->second;
}

// A negative index means not yet counted. Without a parent the answer is 0, and that is cached
// too, which is why insertChildAt clears it.
int32_t HtmlNode::getElementIndex()
{
    if (elementIndex >= 0)
        return elementIndex;
    int32_t position = 0;
    if (const auto owner = parent.lock()) {
        // The call is made for its side effect as well: it numbers the whole list, this node
        // included, so asking each sibling in turn costs one pass in total.
        const ChildCounts& counts = owner->childCounts();
        // Not in its parent's list: counted past the whole list.
        position = elementIndex >= 0 ? elementIndex : counts.elements;
    }
    elementIndex = position;
    return position;
}

int32_t HtmlNode::getTypeIndex() { return typeIndex >= 0 ? typeIndex : computeTypeIndex(); }

int32_t HtmlNode::computeTypeIndex()
{
    int32_t position = 0;
    if (const auto owner = parent.lock()) {
        owner->childCounts();
        // The count above has set typeIndex if the node is in its parent's list; otherwise an
        // element falls back to the number of children with its tag.
        position = typeIndex >= 0 ? typeIndex : (type == HtmlNodeType::Element ? owner->elementChildCount(tag) : 0);
    }
    typeIndex = position;
    return position;
}

// Counts from 0 and includes text and comments, unlike getElementIndex. The result is -1 without a
// parent, or when the parent's list does not hold the node.
int64_t HtmlNode::indexInParent() const
{
    const auto owner = parent.lock();
    if (!owner)
        return -1;
    const size_t position = owner->positionOf(this);
    return position < owner->children.size() ? static_cast<int64_t>(position) : -1;
}

bool HtmlNode::isOnlyChild() const
{
    const auto owner = parent.lock();
    if (!owner)
        return false;
    // Text and comments do not count, and the scan stops at the second element.
    size_t elements = 0;
    for (const auto& child : owner->children)
        if (child->type == HtmlNodeType::Element && ++elements > 1)
            return false;
    return elements == 1;
}

bool HtmlNode::isLastChild() const
{
    const auto owner = parent.lock();
    if (!owner)
        return false;
    // Trailing text and comments are passed over; the first element met from the end decides.
    for (size_t i = owner->children.size(); i-- > 0;)
        if (owner->children[i]->type == HtmlNodeType::Element)
            return owner->children[i].get() == this;
    return false;
}

// Comments and empty text nodes leave an element empty, but a text node of mere spaces does not.
bool HtmlNode::isEmpty() const
{
    return std::none_of(children.begin(), children.end(), [](const HtmlNodePtr& child) {
        return child->type == HtmlNodeType::Element || (child->type == HtmlNodeType::Text && !child->text.empty());
    });
}

void HtmlNode::setAttr(const std::string& name, const std::string& value) { attributes.set(lowered(name), value); }

bool HtmlNode::removeAttr(const std::string& name) { return attributes.erase(lowered(name)); }

// The position must be within the list. The caller still has to clear the child's parent and call
// resetCachedPositionsFrom for the siblings that moved up.
void HtmlNode::unlinkChildAt(size_t position)
{
    // A reference into the list, so the child's fields must be reset before the erase, after which
    // it refers to a different entry or to none.
    const HtmlNodePtr& child = children[position];
    const HtmlNodePtr before = position > 0 ? children[position - 1] : nullptr;
    const HtmlNodePtr after = position + 1 < children.size() ? children[position + 1] : nullptr;
    if (before)
        before->nextSibling = after;
    if (after)
        after->prevSibling = before;
    child->prevSibling.reset();
    child->nextSibling.reset();
    child->elementIndex = -1;
    child->typeIndex = -1;
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
    m_childCounts.reset();
}

// The ends first: taking every child out from either end finds each at once.
size_t HtmlNode::positionOf(const HtmlNode* child) const
{
    // Here 0 equals the list's size, which is the "not found" result, so callers test the position
    // against the size in every case.
    if (children.empty())
        return 0;
    if (children.front().get() == child)
        return 0;
    if (children.back().get() == child)
        return children.size() - 1;
    size_t position = 1;
    while (position < children.size() && children[position].get() != child)
        ++position;
    return position;
}

// Leaves the root's tables alone: insertChildAt unregisters the subtree before it calls this.
void HtmlNode::detachFromParent()
{
    const auto owner = parent.lock();
    if (!owner)
        return;
    const size_t position = owner->positionOf(this);
    if (position < owner->children.size()) {
        // The list may hold the last owner of this node. Without this extra reference the erase
        // could destroy it while the lines below still use its fields.
        const HtmlNodePtr keep = owner->children[position];
        owner->unlinkChildAt(position);
    }
    parent.reset();
    prevSibling.reset();
    nextSibling.reset();
    owner->resetCachedPositionsFrom(position);
}

void HtmlNode::insertChildAt(const HtmlNodePtr& childRef, size_t index)
{
    // A copy: the caller's pointer may live in the very list this changes.
    const HtmlNodePtr child = childRef;
    // Inserting a node into itself or into its own descendant would close a cycle and make the
    // walks up and down endless, so the call does nothing.
    if (!child || isSelfOrDescendantOf(child.get()))
        return;
    const HtmlNodePtr self = shared_from_this();
    size_t firstChanged = index;
    // The moved subtree leaves its old tree's tables, so no tree lists a node
    // twice or lists nodes it no longer holds.
    if (const auto oldParent = child->parent.lock()) {
        oldParent->getRoot()->unregisterSubtree(child);
        // Within one parent the index applies to the list after the removal: moving A to 1 in A,
        // B, C first leaves B, C and then gives B, A, C. The old place is noted in firstChanged
        // because the siblings from there on shift as well.
        if (oldParent == self) {
            const size_t at = positionOf(child.get());
            if (at < children.size()) {
                firstChanged = std::min(firstChanged, at);
                unlinkChildAt(at);
            }
        } else {
            child->detachFromParent();
        }
    }
    // Clamped after the removal, which may have shortened the list. Any index past the end thus
    // means append.
    index = std::min(index, children.size());

    const size_t count = children.size();
    if (count > 0) {
        if (index > 0) {
            child->prevSibling = children[index - 1];
            children[index - 1]->nextSibling = child;
        }
        if (index < count) {
            child->nextSibling = children[index];
            children[index]->prevSibling = child;
        }
    }
    child->parent = self;
    // The child may have been a root with complete tables of its own; from now on its elements are
    // registered with the root above it.
    child->m_indexesComplete = false;
    // A position read while it had no parent must not come along.
    child->elementIndex = -1;
    child->typeIndex = -1;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);
    getRoot()->registerSubtree(child);
    // The clamped index matters here: an append asked for at 99 in a list of three changes place
    // 3, not 99.
    resetCachedPositionsFrom(std::min(firstChanged, index));
}

void HtmlNode::removeChild(const HtmlNodePtr& childRef)
{
    // Keeps the node alive through the removal, even when the caller passed a reference to the
    // list's own entry.
    const HtmlNodePtr child = childRef;
    if (!child)
        return;
    const size_t position = positionOf(child.get());
    if (position >= children.size())
        return;
    getRoot()->unregisterSubtree(child);
    unlinkChildAt(position);
    child->parent.reset();
    resetCachedPositionsFrom(position);
}

void HtmlNode::remove()
{
    if (const auto owner = parent.lock())
        owner->removeChild(shared_from_this());
}

// Children may live on through other owners, so their links and positions are cleared one by one.
// Each keeps its own subtree intact.
void HtmlNode::clearChildren()
{
    if (children.empty())
        return;
    const HtmlNodePtr root = getRoot();
    for (const auto& child : children) {
        root->unregisterSubtree(child);
        child->parent.reset();
        child->prevSibling.reset();
        child->nextSibling.reset();
        child->elementIndex = -1;
        child->typeIndex = -1;
    }
    children.clear();
    m_cachedPositionsEnd = 0;
    m_childCounts.reset();
}

// The copy has no parent and shares no nodes with the source. Its children are linked by hand
// rather than through insertChildAt, which would walk up to the root and register each one
// separately.
HtmlNodePtr HtmlNode::clone(bool deep) const
{
    HtmlNodePtr top = copyOf(*this);
    if (deep) {
        // Bare pointers are enough: the source tree is not changed, and each copy is owned by top
        // or by its parent's list before it is pushed.
        std::vector<std::pair<const HtmlNode*, HtmlNode*>> stack{ { this, top.get() } };
        while (!stack.empty()) {
            const auto [source, copy] = stack.back();
            stack.pop_back();
            const HtmlNodePtr copyPtr = copy->shared_from_this();
            copy->children.reserve(source->children.size());
            for (const auto& child : source->children) {
                HtmlNodePtr childCopy = copyOf(*child);
                childCopy->parent = copyPtr;
                if (!copy->children.empty()) {
                    childCopy->prevSibling = copy->children.back();
                    copy->children.back()->nextSibling = childCopy;
                }
                copy->children.push_back(childCopy);
                stack.emplace_back(child.get(), childCopy.get());
            }
        }
    }
    // Only the top node's tables are read, so one rebuild serves the whole copy.
    top->rebuildIndexes();
    return top;
}

// One shared empty set of tables, so a node without its own can be read without allocating any.
const HtmlNodeIndexes& HtmlNode::noIndexes()
{
    static const HtmlNodeIndexes none;
    return none;
}

// Tables are made at the first write, so nodes that never act as a root do not carry them.
HtmlNodeIndexes& HtmlNode::editIndexes()
{
    if (!m_indexes)
        m_indexes = std::make_unique<HtmlNodeIndexes>();
    return *m_indexes;
}

void HtmlNode::rebuildIndexes()
{
    m_indexes.reset();
    // Pending removals refer to the tables just dropped; the new ones are filled from the nodes
    // now in the tree.
    m_pendingUnregister.reset();
    registerSubtree(shared_from_this());
    m_indexesComplete = true;
}

void HtmlNode::registerNode(HtmlNode& element)
{
    // An element that comes back before the sweep must keep its new entries.
    if (m_pendingUnregister && m_pendingUnregister->nodes.contains(&element))
        settleIndexes();
    const HtmlNodePtr pointer = element.shared_from_this();
    HtmlNodeIndexes& tables = editIndexes();
    if (isIndexedTag(element.tag))
        tables.tagIndex[lowered(element.tag)].push_back(pointer);
    // The latest registration takes the id. Within one subtree the earlier of two siblings is
    // visited later, so it wins; an element inserted afterwards takes the id over. Unlike tags,
    // ids keep their case.
    if (const std::string* id = element.attributes.find("id"); id && !id->empty())
        tables.idIndex[*id] = pointer;
    for (const auto& token : element.classList)
        tables.classIndex[token].push_back(pointer);
}

void HtmlNode::registerSubtree(const HtmlNodePtr& top)
{
    forEachElement(top, [this](HtmlNode& element) { registerNode(element); });
}

// Tag and class lists are only marked for a later sweep, because searching a long list for each
// departing element would make bulk removal slow. An id is a single keyed entry and goes at once.
void HtmlNode::unregisterSubtree(const HtmlNodePtr& top)
{
    if (!m_pendingUnregister)
        m_pendingUnregister = std::make_unique<PendingUnregister>();
    PendingUnregister& pending = *m_pendingUnregister;
    forEachElement(top, [&](HtmlNode& element) {
        // The address is compared and not followed, so the element may die before the sweep.
        // Should a new element get the same address, registerNode settles the old entries before
        // it adds new ones.
        pending.nodes.insert(&element);
        if (isIndexedTag(element.tag))
            pending.tags.insert(lowered(element.tag));
        for (const auto& token : element.classList)
            pending.classes.insert(token);
        if (const std::string* id = element.attributes.find("id"); id && !id->empty() && m_indexes) {
            const auto it = m_indexes->idIndex.find(*id);
            // The entry may by now belong to another element with the same id, which must keep it.
            if (it != m_indexes->idIndex.end() && isStaleIndexEntry(it->second, &element))
                m_indexes->idIndex.erase(it);
        }
    });
}

void HtmlNode::settleIndexes()
{
    if (!m_pendingUnregister)
        return;
    // Taken out of the member first, so the removals are applied once and a later call returns at
    // once.
    const std::unique_ptr<PendingUnregister> pending = std::move(m_pendingUnregister);
    if (!m_indexes)
        return;
    const auto& leaving = pending->nodes;
    // Visits just the lists under the recorded keys, each in one pass however many of its nodes
    // have left, and drops entries whose node has died along the way.
    const auto prune = [&leaving](std::unordered_map<std::string, std::vector<HtmlNodeWeakPtr>>& table, const std::unordered_set<std::string>& keys) {
        for (const auto& key : keys) {
            const auto it = table.find(key);
            if (it == table.end())
                continue;
            std::erase_if(it->second, [&leaving](const HtmlNodeWeakPtr& entry) {
                const auto node = entry.lock();
                return !node || leaving.contains(node.get());
            });
            if (it->second.empty())
                table.erase(it);
        }
    };
    prune(m_indexes->tagIndex, pending->tags);
    prune(m_indexes->classIndex, pending->classes);
}

void HtmlNode::resetCachedPositions() { resetCachedPositionsFrom(0); }

// The children before the first changed place keep their positions, so an
// append costs nothing however long the list.
void HtmlNode::resetCachedPositionsFrom(size_t first)
{
    // One past the bound: an insertion has just moved the children after
    // it by one place.
    const size_t end = std::min(m_cachedPositionsEnd + 1, children.size());
    // Starts at the first changed place. With 5 numbered children, an insertion at 2 makes 6 and
    // clears places 2 to 5; an append at 5 clears just the new child.
    for (size_t i = first; i < end; ++i) {
        children[i]->elementIndex = -1;
        children[i]->typeIndex = -1;
    }
    m_cachedPositionsEnd = std::min(m_cachedPositionsEnd, first);
    m_childCounts.reset();
}

// Walks up the parents, so the cost is the node's depth. Null gives false.
bool HtmlNode::isSelfOrDescendantOf(const HtmlNode* other) const
{
    if (!other)
        return false;
    const HtmlNode* node = this;
    while (node) {
        if (node == other)
            return true;
        const auto up = node->parent.lock();
        node = up.get();
    }
    return false;
}

// Searches the whole tree from its root, even when called on an inner node. The results come in
// the order of registration, which need not be document order.
std::vector<HtmlNodePtr> HtmlNode::getElementsByTagName(const std::string& name)
{
    HtmlNode* top = this;
    while (const auto up = top->parent.lock())
        top = up.get();
    // Must come before the read, or elements already taken out of the tree but still alive
    // elsewhere would be returned.
    top->settleIndexes();
    std::vector<HtmlNodePtr> out;
    const auto& tagIndex = top->indexes().tagIndex;
    const auto it = tagIndex.find(lowered(name));
    if (it == tagIndex.end())
        return out;
    out.reserve(it->second.size());
    for (const auto& entry : it->second)
        if (auto node = entry.lock())
            out.push_back(std::move(node));
    return out;
}

// True for an entry whose node has died or is the given one, so that its removal cannot hit an
// entry another living element has taken over.
bool isStaleIndexEntry(const HtmlNodeWeakPtr& entry, const HtmlNode* node)
{
    const HtmlNodePtr held = entry.lock();
    return !held || held.get() == node;
}

// Zero means the name is no text event. The match is exact, including case.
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
