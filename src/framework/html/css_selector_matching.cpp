/*
 * Finds the nodes that satisfy compiled CSS selectors and answers querySelector and
 * querySelectorAll. A query gathers candidates for step 0 of each selector piece from the root's
 * indexes or a subtree walk, then confirms each one with matchFrom, which works outwards through
 * parents and earlier siblings. Step 0 is thus the compound the result itself must satisfy. The
 * scope node is a thread-local that runQuery sets before collecting, since both the scope filter
 * and ":scope" read it. Pseudo-classes with selector arguments re-enter the matcher, bounded by a
 * second thread-local.
 */
#include "framework/html/css_selector_matching.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "framework/html/html_text_utils.h"
#include "framework/stdext/prefetch.h"

namespace css {

thread_local const HtmlNode* queryScope = nullptr;

namespace {

// Counts the ":not(", ":is(", ":where(" and ":has(" arguments being evaluated on this thread. It
// cannot travel as a parameter, because the recursion passes through matchCssSelectorName, which
// takes no depth.
thread_local int argumentNesting = 0;

bool isMatchBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// These words open a selector to text nodes: matchCssSelectorName rejects a text node unless one
// of them is present, and matchPseudoClass holds them true for any node it is given.
bool isNodeWord(std::string_view text) { return text == "node-all" || text == "all-node" || text == "nodes"; }

bool hasNodeWord(const SelectorComponent& component)
{
    for (const auto& pseudo : component.pseudoClasses)
        if (isNodeWord(pseudo))
            return true;
    return false;
}

// With no query running everything is in scope. The scope node itself passes too, so runQuery has
// to leave it out separately.
bool inScope(const HtmlNode& node) { return !queryScope || node.isSelfOrDescendantOf(queryScope); }

// Parent first, then the children with the last child's subtree first.
template<typename Visit>
void walkSubtree(std::vector<HtmlNode*> stack, bool elementsOnly, Visit&& visit)
{
    // An explicit stack keeps the depth of the tree off the call stack.
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        // True from the visitor ends the whole walk; it does not merely skip this node's subtree.
        if (visit(*node))
            return;
        // The filter applies to children as they are pushed, so the nodes the walk starts from are
        // visited whatever their type.
        for (const auto& child : node->children)
            if (!elementsOnly || child->type == HtmlNodeType::Element)
                stack.push_back(child.get());
    }
}

// The starting stack for walks that must leave out the node itself, as ":focus-within" and ":has("
// need. The pointers do not own their nodes.
std::vector<HtmlNode*> elementChildren(const HtmlNode& node)
{
    std::vector<HtmlNode*> out;
    for (const auto& child : node.children)
        if (child->type == HtmlNodeType::Element)
            out.push_back(child.get());
    return out;
}

// Compares whole blank-separated words: the value "a bc" includes "bc" but not "b". Leading,
// trailing and repeated blanks make no words.
bool includesWord(std::string_view value, std::string_view word)
{
    if (word.empty())
        return false;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && isMatchBlank(value[i]))
            ++i;
        const size_t start = i;
        while (i < value.size() && !isMatchBlank(value[i]))
            ++i;
        if (i > start && value.substr(start, i - start) == word)
            return true;
    }
    return false;
}

bool matchesAttribute(const HtmlNode& node, const AttributeSelector& test)
{
    if (test.op == AttributeOperator::Exists)
        return node.hasAttr(test.name);
    const std::string v = node.getAttr(test.name);
    const std::string& x = test.value;
    switch (test.op) {
        case AttributeOperator::Equals: return v == x;
        case AttributeOperator::Includes: return includesWord(v, x);
        case AttributeOperator::Prefix: return v.starts_with(x);
        case AttributeOperator::Suffix: return v.ends_with(x);
        case AttributeOperator::Substring: return v.find(x) != std::string::npos;
        // "en" takes "en" and "en-GB" but not "english". The size test comes first so that
        // v[x.size()] is a real character of the value.
        case AttributeOperator::DashMatch: return v == x || (x.size() < v.size() && v.starts_with(x) && v[x.size()] == '-');
        default: return false;
    }
}

// An argument that makes matchesNth throw either of these exceptions counts as no match, so one
// bad selector does not abort the query around it.
bool nthHolds(int32_t position, std::string_view argument)
{
    try {
        return matchesNth(position, std::string(argument));
    } catch (const std::invalid_argument&) {
        return false;
    } catch (const std::out_of_range&) {
        return false;
    }
}

// The argument of "prefix(...)", when the text has that form.
bool argumentOf(std::string_view text, std::string_view prefix, std::string_view& argument)
{
    // The prefix includes its "(", so only the ")" is left to take off. "nth-child(2n)" has 13
    // characters and the prefix 10, which leaves 13 - 10 - 1 = 2 characters, "2n". On failure the
    // caller's argument is left untouched.
    if (!text.starts_with(prefix) || !text.ends_with(')') || text.size() < prefix.size() + 1)
        return false;
    argument = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    return true;
}

// Pieces that compile to no steps are passed over. If nothing usable remains the answer is false,
// which makes ":is(" fail and ":not(" hold.
bool anyPieceMatches(const HtmlNodePtr& node, std::string_view argument)
{
    for (const auto& piece : splitSelectorArguments(argument)) {
        const CompiledSelectorPtr form = getCompiledSelector(piece);
        if (!form->steps.empty() && matchCssSelectorName(node, *form, form->steps[0].component))
            return true;
    }
    return false;
}

bool hasMatchBelow(HtmlNode& node, std::string_view argument)
{
    const CompiledSelectorPtr form = getCompiledSelector(std::string(argument));
    if (form->steps.empty())
        return false;
    bool found = false;
    // Tries the element descendants, not the node itself, and stops at the first hit. Every
    // attempt goes through matchesSelector and so starts with an empty memo.
    walkSubtree(elementChildren(node), true, [&](HtmlNode& element) {
        found = matchesSelector(element.shared_from_this(), *form);
        return found;
    });
    return found;
}

// Ties the count to a scope, so that each return path, and an exception too, lowers it again.
// Copies are forbidden because a copy's destructor would lower the count a second time.
struct NestingGuard
{
    NestingGuard() { ++argumentNesting; }
    ~NestingGuard() { --argumentNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

bool isTrueFlag(const std::string& value) { return value == "true" || value == "1"; }

bool isDisabled(const HtmlNode& node) { return node.hasAttr("disabled") || isTrueFlag(node.getAttr("aria-disabled")); }

} // namespace

// Takes the name without its colon and with any argument still in parentheses. Exact words are
// compared first, then the argument forms; a name that fits none of them falls through to the end.
bool matchPseudoClass(const HtmlNodePtr& nodePtr, std::string_view t)
{
    if (!nodePtr)
        return false;
    HtmlNode& node = *nodePtr;
    // Locked once and held for the whole call, so the counts and positions below refer to one
    // living parent. It is null for the top of a tree.
    const HtmlNodePtr parent = node.parent.lock();

    if (isNodeWord(t))
        return true;
    if (t == "hover")
        return node.hovered;
    if (t == "focus")
        return node.focused;
    if (t == "active")
        return node.active;
    // How the focus arrived is not consulted; the answer is the same as for ":focus".
    if (t == "focus-visible")
        return node.focused;
    if (t == "focus-within") {
        if (node.focused)
            return true;
        bool found = false;
        walkSubtree(elementChildren(node), true, [&found](HtmlNode& element) {
            found = element.focused;
            return found;
        });
        return found;
    }
    if (t == "disabled")
        return isDisabled(node);
    // A plain negation: a node with neither attribute is enabled, whatever its tag.
    if (t == "enabled")
        return !isDisabled(node);
    if (t == "checked")
        return isTrueFlag(node.getAttr("aria-checked")) || node.hasAttr("checked");
    if (t == "root")
        return !parent;
    if (t == "scope")
        return queryScope && queryScope == &node;

    // From the parent's counts and the cached positions: a test on each of
    // many siblings costs one pass over their list, not one each.
    const bool element = parent && node.type == HtmlNodeType::Element;
    // The position counted from the end, 1 being the last: the third of five gives 5 - 3 + 1 = 3.
    // A node without a parent counts as the last of one, and a parented node that is not an
    // element gets 0, a position no element has.
    const auto fromEnd = [&](bool sameTag) -> int32_t {
        if (!parent)
            return 1;
        if (!element)
            return 0;
        const int32_t count = sameTag ? parent->elementChildCount(node.tag) : parent->elementChildCount();
        return count - (sameTag ? node.getTypeIndex() : node.getElementIndex()) + 1;
    };

    if (t == "first-child")
        return element && node.getElementIndex() == 1;
    if (t == "last-child")
        return element && fromEnd(false) == 1;
    if (t == "only-child")
        return parent && parent->elementChildCount() == 1;
    if (t == "only-of-type")
        return parent && parent->elementChildCount(node.tag) == 1 && element;
    if (t == "empty")
        return node.isEmpty();

    std::string_view argument;
    // Without a parent the node takes position 1, in line with what fromEnd answers.
    if (argumentOf(t, "nth-child(", argument))
        return nthHolds(parent ? node.getElementIndex() : 1, argument);
    if (argumentOf(t, "nth-last-child(", argument))
        return nthHolds(fromEnd(false), argument);
    if (t == "first-of-type")
        return element && node.getTypeIndex() == 1;
    if (t == "last-of-type")
        return element && fromEnd(true) == 1;
    if (argumentOf(t, "nth-of-type(", argument))
        return nthHolds(parent ? node.getTypeIndex() : 1, argument);
    if (argumentOf(t, "nth-last-of-type(", argument))
        return nthHolds(fromEnd(true), argument);

    // argumentOf writes its output only on success and each test runs only if the earlier ones
    // failed, so argument holds the text of the one form that matched.
    const bool isNot = argumentOf(t, "not(", argument);
    const bool isIs = !isNot && (argumentOf(t, "is(", argument) || argumentOf(t, "where(", argument));
    const bool isHas = !isNot && !isIs && argumentOf(t, "has(", argument);
    if (isNot || isIs || isHas) {
        // Past the limit the pseudo-class itself fails, ":not(" included. The check stands before
        // the negation so that a cut-off argument cannot turn into a match.
        if (argumentNesting >= MaxSelectorNesting)
            return false;
        const NestingGuard guard;
        if (isNot)
            return !anyPieceMatches(nodePtr, argument);
        if (isIs)
            return anyPieceMatches(nodePtr, argument);
        return hasMatchBelow(node, argument);
    }
    return true;
}

namespace {

// What one query has learnt about (node, step) pairs. Whether a node
// matches the selector from a step on depends on nothing else while the
// query runs, so every candidate shares it: "p br" over many leaves under
// one deep chain of ancestors tests each ancestor once, and "p ~ br" over
// many siblings each earlier sibling once.
struct MatchMemo
{
    using Key = std::pair<const HtmlNode*, size_t>;
    // The node matches from the step on.
    absl::flat_hash_map<Key, bool> matched;
    // Some ancestor of the node does.
    absl::flat_hash_map<Key, bool> above;
    // Some earlier element sibling of the node does.
    absl::flat_hash_map<Key, bool> before;
    // The nodes the walks in progress passed, each walk's after those of
    // the walk it runs within.
    std::vector<const HtmlNode*> passed;
};

// Declared ahead because tryStep and matchFrom call each other.
bool matchFrom(const HtmlNodePtr& node, const CompiledSelector& selector, size_t step, MatchMemo& memo);

bool tryStep(const HtmlNodePtr& node, const CompiledSelector& selector, size_t step, MatchMemo& memo)
{
    if (!node)
        return false;
    const MatchMemo::Key key{ node.get(), step };
    if (const auto it = memo.matched.find(key); it != memo.matched.end())
        return it->second;
    const bool result = matchFrom(node, selector, step, memo);
    // Looked up afresh rather than through the iterator above: matchFrom may have added entries,
    // and an insertion into a flat_hash_map can move its contents.
    memo.matched[key] = result;
    return result;
}

// Passes over text and other non-element nodes, so "+" and "~" see element neighbours only.
HtmlNodePtr previousElement(const HtmlNode& node)
{
    HtmlNodePtr before = node.prevSibling.lock();
    while (before && before->type != HtmlNodeType::Element)
        before = before->prevSibling.lock();
    return before;
}

// Whether some node along next(node), next(next(node)), ... matches from
// the step on. The walk stops at the first node whose answer is known and
// records its answer for every node it passed: a loop, not a recursion, and
// each node of the line is tried once per step.
template<typename Next>
bool someAlongMatches(const HtmlNode& from, const CompiledSelector& selector, size_t step, MatchMemo& memo,
                      absl::flat_hash_map<MatchMemo::Key, bool>& known, Next&& next)
{
    // This walk's part of the shared stack begins here. Walks nested inside tryStep push above it
    // and shrink back to their own start before they return, so one vector serves them all.
    const size_t first = memo.passed.size();
    const HtmlNode* current = &from;
    bool result = false;
    for (;;) {
        // An entry speaks of the nodes beyond the current one, not of the node itself, so a hit
        // settles the rest of the line.
        if (const auto it = known.find({ current, step }); it != known.end()) {
            result = it->second;
            break;
        }
        memo.passed.push_back(current);
        const HtmlNodePtr candidate = next(*current);
        if (!candidate)
            break;
        if (tryStep(candidate, selector, step, memo)) {
            result = true;
            break;
        }
        // The tree holds the node while the query runs.
        current = candidate.get();
    }
    // One answer fits every node passed, since the candidates between them all failed. For "p br"
    // with a br inside a div inside a p, the div fails and the p matches, so true is recorded for
    // both the br and the div.
    for (size_t i = first; i < memo.passed.size(); ++i)
        known[{ memo.passed[i], step }] = result;
    memo.passed.resize(first);
    return result;
}

bool matchFrom(const HtmlNodePtr& node, const CompiledSelector& selector, size_t step, MatchMemo& memo)
{
    // Also covers a selector without steps, which matches nothing.
    if (!node || step >= selector.steps.size())
        return false;
    const SelectorStep& current = selector.steps[step];
    if (!matchCssSelectorName(node, selector, current.component))
        return false;
    if (step + 1 == selector.steps.size())
        return true;
    // A step's combinator links it to the next step, which lies further out: for "ul > li" step 0
    // is li with Child, and step 1 is ul, tried on the parent.
    switch (current.combinator) {
        case Combinator::Descendant:
            return someAlongMatches(*node, selector, step + 1, memo, memo.above, [](const HtmlNode& n) { return n.parent.lock(); });
        case Combinator::Child:
            return tryStep(node->parent.lock(), selector, step + 1, memo);
        case Combinator::Adjacent:
            // A node without a parent is treated as having no siblings, whatever its prevSibling
            // link holds.
            if (node->parent.expired())
                return false;
            return tryStep(previousElement(*node), selector, step + 1, memo);
        case Combinator::Sibling:
            if (node->parent.expired())
                return false;
            return someAlongMatches(*node, selector, step + 1, memo, memo.before, previousElement);
    }
    return false;
}

} // namespace

// Starts a fresh memo on each call, because the stored answers hold only while the tree and the
// node states stay unchanged. Repeated calls share nothing; runQuery calls matchFrom directly so
// that its candidates can share one memo.
bool matchesSelectorFrom(const HtmlNodePtr& node, const CompiledSelector& selector, size_t step)
{
    MatchMemo memo;
    return matchFrom(node, selector, step, memo);
}

bool matchesSelector(const HtmlNodePtr& node, const CompiledSelector& selector) { return matchesSelectorFrom(node, selector, 0); }

} // namespace css

// Tests one compound against one node; every part has to hold. Direct comparisons come before the
// pseudo-classes, some of which walk a subtree.
bool matchCssSelectorName(const HtmlNodePtr& node, const css::CompiledSelector& selector, const css::SelectorComponent& component)
{
    (void)selector;
    if (!node)
        return false;
    const bool nodeWord = css::hasNodeWord(component);
    // Text has no tag, id, classes or attributes to compare, so a compound that asks for one of
    // them rules it out even with a node word.
    if (node->type == HtmlNodeType::Text)
        return nodeWord && component.tag.empty() && component.id.empty() && component.classes.empty() && component.attributes.empty();
    if (node->type != HtmlNodeType::Element)
        return false;
    if (!component.tag.empty() && node->tag != component.tag)
        return false;
    if (!component.id.empty() && node->getAttr("id") != component.id)
        return false;
    for (const auto& name : component.classes)
        if (std::find(node->classList.begin(), node->classList.end(), name) == node->classList.end())
            return false;
    for (const auto& test : component.attributes)
        if (!css::matchesAttribute(*node, test))
            return false;
    for (const auto& pseudo : component.pseudoClasses)
        if (!css::matchPseudoClass(node, pseudo))
            return false;
    return true;
}

// Appends candidates for step 0, usually more than really match: each source checks just part of
// the compound, and the caller must still run matchFrom. Sources are tried from narrow to wide:
// id, class, tag, then a walk. The scope filter relies on queryScope having been set beforehand.
void HtmlNode::collectSelectorMatches(const css::CompiledSelector& selector, std::vector<HtmlNodePtr>& out)
{
    if (selector.steps.empty())
        return;
    const css::SelectorComponent& k = selector.steps[0].component;
    // The tables belong to the root and cover its tree, so a lookup can return nodes outside this
    // subtree; that is why the results are filtered by scope.
    const HtmlNodePtr top = getRoot();
    // From the top of the tree every indexed node is in scope: no climb.
    const auto inScope = [everywhere = top.get() == this](const HtmlNode& node) { return everywhere || css::inScope(node); };
    const auto walkFromHere = [this, &out](bool withText) {
        css::walkSubtree({ this }, false, [&](HtmlNode& node) {
            const bool wanted = node.type == HtmlNodeType::Element || (withText && node.type == HtmlNodeType::Text);
            if (wanted && (!withText || css::inScope(node)))
                out.push_back(node.shared_from_this());
            return false;
        });
    };

    // The indexed branches below keep elements only, so a selector that may accept text has to be
    // served by the walk.
    if (css::hasNodeWord(k)) {
        walkFromHere(true);
        return;
    }
    // An id entry is a single weak reference, so at most one candidate comes from here, and a miss
    // is final: no walk follows.
    if (!k.id.empty()) {
        const auto& idIndex = top->indexes().idIndex;
        const auto it = idIndex.find(k.id);
        if (it != idIndex.end())
            if (auto node = it->second.lock(); node && node->type == HtmlNodeType::Element && inScope(*node))
                out.push_back(std::move(node));
        return;
    }
    if (!k.classes.empty()) {
        const size_t before = out.size();
        top->settleIndexes();
        const auto& classIndex = top->indexes().classIndex;
        // Only the first class is looked up; matchFrom checks the others.
        if (const auto it = classIndex.find(k.classes.front()); it != classIndex.end())
            for (const auto& entry : it->second)
                if (auto node = entry.lock(); node && node->type == HtmlNodeType::Element && inScope(*node))
                    out.push_back(std::move(node));
        if (out.size() > before) {
            // Thins the list before the costlier full match. It starts at before so that entries
            // the caller already had are kept.
            if (!k.tag.empty())
                out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(), [&k](const HtmlNodePtr& node) { return node->tag != k.tag; }), out.end());
            return;
        }
        // Every match carries the class, and complete tables list every
        // element that does: none found is no match, without a walk.
        if (top->hasCompleteIndexes())
            return;
    }
    if (!k.tag.empty()) {
        const size_t before = out.size();
        for (auto& node : top->getElementsByTagName(k.tag))
            if (node->type == HtmlNodeType::Element && inScope(*node))
                out.push_back(std::move(node));
        // An empty tag lookup is not taken as the answer; it falls through to the walk.
        if (out.size() > before)
            return;
    }
    // Also the route for compounds that have no id, class or tag, such as those made of attribute
    // tests alone.
    walkFromHere(false);
}

namespace {

// Runs the pieces in order and joins their results. A node that several pieces match is kept once,
// at its first place.
std::vector<HtmlNodePtr> runQuery(HtmlNode& start, const std::string& selectors, bool firstOnly)
{
    // Keeps the start node alive during the query and serves below to leave it out of its own
    // results.
    const HtmlNodePtr self = start.shared_from_this();
    std::vector<HtmlNodePtr> result;
    const auto pieces = css::splitSelectorArguments(selectors);
    if (pieces.empty())
        return result;
    struct ScopeGuard
    {
        const HtmlNode* saved;
        // Saves the previous scope instead of assuming null, so a query started during another
        // hands the outer one its scope back.
        explicit ScopeGuard(const HtmlNode* scope) : saved(css::queryScope) { css::queryScope = scope; }
        ~ScopeGuard() { css::queryScope = saved; }
        ScopeGuard(const ScopeGuard&) = delete;
        ScopeGuard& operator=(const ScopeGuard&) = delete;
    } guard(&start);

    // One table for the whole query, not one allocation per match.
    absl::flat_hash_set<const HtmlNode*> taken;
    std::vector<HtmlNodePtr> candidates;
    for (const auto& piece : pieces) {
        const css::CompiledSelectorPtr form = css::getCompiledSelector(piece);
        if (form->steps.empty())
            continue;
        candidates.clear();
        start.collectSelectorMatches(*form, candidates);
        // The keys hold a node and a step number but not the selector, so answers from one piece
        // would be wrong for the next.
        css::MatchMemo memo;
        if (!firstOnly)
            taken.reserve(taken.size() + candidates.size());
        // Candidates from the tables lie all over a large page; the next
        // few are asked for while this one is matched.
        constexpr size_t CandidatesAhead = 4;
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (i + CandidatesAhead < candidates.size())
                stdext::prefetchObject(candidates[i + CandidatesAhead].get());
            HtmlNodePtr& candidate = candidates[i];
            if (candidate == self || !css::matchFrom(candidate, *form, 0, memo))
                continue;
            if (firstOnly) {
                result.push_back(std::move(candidate));
                return result;
            }
            // The slot can be emptied here because it is not read again: the prefetch only looks
            // ahead.
            if (taken.insert(candidate.get()).second)
                result.push_back(std::move(candidate));
        }
    }
    return result;
}

} // namespace

HtmlNodePtr HtmlNode::querySelector(const std::string& selectors)
{
    auto result = runQuery(*this, selectors, true);
    return result.empty() ? nullptr : std::move(result.front());
}

std::vector<HtmlNodePtr> HtmlNode::querySelectorAll(const std::string& selectors) { return runQuery(*this, selectors, false); }
