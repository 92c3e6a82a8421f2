/*
 * Checks the HTML node tree: attributes, styles, sibling links, cached positions, lookup tables,
 * cloning and writing back to HTML. Trees are parsed from short markup or linked by hand, changed
 * through the node methods and then compared with a text dump. Most tests that change a tree
 * finish with expectConsistent, which derives links, positions and tables again from the child
 * lists and compares them with what the nodes store. The top node of a tree holds the tables, so a
 * node moved between trees has to leave one set and enter another. The last test covers the child
 * list container by itself.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "framework/html/html_node.h"
#include "framework/html/html_parser.h"
#include "framework/html/html_test_helpers.h"

using htmltest::dump;
using htmltest::element;
using htmltest::textNode;

namespace {

// Adds the node itself and then its descendants in document order, leaving out text and comments.
// It appends to out without clearing it. It recurses once per level, so it suits the shallow trees
// used here but not the very deep one further down.
void collectElements(const HtmlNodePtr& node, std::vector<HtmlNodePtr>& out)
{
    if (node->type == HtmlNodeType::Element)
        out.push_back(node);
    for (const auto& child : node->children)
        collectElements(child, out);
}

// Links, cached positions and the top node's tables against values computed afresh.
void expectConsistent(const HtmlNodePtr& top, const std::string& step)
{
    // Names the step in failure messages. An ASSERT below leaves this function but not its caller,
    // so callers that loop have to test HasFailure themselves.
    SCOPED_TRACE(step);
    std::vector<HtmlNodePtr> all;
    std::vector<HtmlNodePtr> stack{ top };
    while (!stack.empty()) {
        const HtmlNodePtr node = stack.back();
        stack.pop_back();
        int32_t elements = 0;
        // Elements seen so far per tag under this one parent. For the children p, text, div, p the
        // element positions are 1, 2, 3 and the positions among the same tag 1, 1, 2; the text
        // node takes no number.
        std::map<std::string, int32_t> sameTag;
        for (size_t i = 0; i < node->children.size(); ++i) {
            const HtmlNodePtr& child = node->children[i];
            ASSERT_EQ(child->parent.lock(), node);
            ASSERT_EQ(child->prevSibling.lock(), i > 0 ? node->children[i - 1] : nullptr);
            ASSERT_EQ(child->nextSibling.lock(), i + 1 < node->children.size() ? node->children[i + 1] : nullptr);
            if (child->type == HtmlNodeType::Element) {
                ++elements;
                const int32_t typePosition = ++sameTag[child->tag];
                // A negative field means that no position is cached. The raw fields are compared
                // before the getters are called, so that what the last change left behind is seen
                // as it is.
                if (child->elementIndex >= 0) {
                    ASSERT_EQ(child->elementIndex, elements);
                }
                if (child->typeIndex >= 0) {
                    ASSERT_EQ(child->typeIndex, typePosition);
                }
                ASSERT_EQ(child->getElementIndex(), elements);
                ASSERT_EQ(child->getTypeIndex(), typePosition);
            }
            stack.push_back(child);
        }
    }

    collectElements(top, all);
    // Multisets, so that a node registered twice under one key counts as a difference. A plain set
    // would hide it.
    std::map<std::string, std::multiset<const HtmlNode*>> tags, classes;
    std::map<std::string, std::vector<const HtmlNode*>> ids;
    for (const auto& node : all) {
        // Elements with the tag "root" are not expected in the tag table.
        if (node->tag != "root")
            tags[node->tag].insert(node.get());
        for (const auto& token : node->classList)
            classes[token].insert(node.get());
        if (!node->getAttr("id").empty())
            ids[node->getAttr("id")].push_back(node.get());
    }
    // The tables are read as every reader reads them: swept first.
    top->settleIndexes();
    // Turns a table of weak pointers into the form of the expected maps, so neither hash order nor
    // order of entry matters. After the sweep an expired entry is a failure. A key whose list is
    // empty produces nothing and so does not count as a difference.
    const auto live = [](const std::unordered_map<std::string, std::vector<HtmlNodeWeakPtr>>& table) {
        std::map<std::string, std::multiset<const HtmlNode*>> out;
        for (const auto& [key, entries] : table)
            for (const auto& entry : entries) {
                const auto node = entry.lock();
                EXPECT_TRUE(node) << "expired entry under " << key;
                if (node)
                    out[key].insert(node.get());
            }
        return out;
    };
    EXPECT_EQ(live(top->indexes().tagIndex), tags);
    EXPECT_EQ(live(top->indexes().classIndex), classes);
    std::map<std::string, const HtmlNode*> idEntries;
    for (const auto& [id, entry] : top->indexes().idIndex)
        idEntries[id] = entry.lock().get();
    // Expects an entry just for ids with a single owner. With a repeated id the table would still
    // hold one node and the comparison would fail, so trees passed in need unique ids.
    std::map<std::string, const HtmlNode*> expectedIds;
    for (const auto& [id, nodes] : ids)
        if (nodes.size() == 1)
            expectedIds[id] = nodes.front();
    EXPECT_EQ(idEntries, expectedIds);
}

} // namespace

// Names are stored in lower case, so the third call overwrites the first attribute. It keeps its
// first place: the output has zeta with the value 3 before alpha.
TEST(HtmlNodeTree, AttributesKeepTheirOrderAndIgnoreNameCase)
{
    auto node = element("div");
    node->setAttr("Zeta", "1");
    node->setAttr("alpha", "2");
    node->setAttr("ZETA", "3");
    EXPECT_EQ(node->getAttr("zeta"), "3");
    EXPECT_TRUE(node->hasAttr("ALPHA"));
    EXPECT_EQ(node->getAttr("missing"), "");
    EXPECT_EQ(node->toHtml(false), "<div zeta=\"3\" alpha=\"2\" />");
    EXPECT_TRUE(node->removeAttr("Zeta"));
    EXPECT_FALSE(node->hasAttr("zeta"));
    // The return value tells whether something was removed, so a second removal gives false.
    EXPECT_FALSE(node->removeAttr("zeta"));
    EXPECT_TRUE(node->classList.empty());
}

// Several groups can set the same property. Inline wins over the "styles" group, which wins over
// the state groups, and the test adds them from weakest to strongest.
TEST(HtmlNodeTree, StyleLookupPrefersInlineThenStylesThenStatesByName)
{
    auto node = element("div");
    // Among states the group name decides: "!" sorts before "h", so $!disabled beats $hover. Width
    // is written to $hover first and height to $!disabled first, which shows that the order of
    // writing has no influence.
    node->styleGroups["$hover"]["width"] = { "1", "", false };
    node->styleGroups["$!disabled"]["width"] = { "2", "", false };
    node->styleGroups["$!disabled"]["height"] = { "5", "", false };
    node->styleGroups["$hover"]["height"] = { "6", "", false };
    EXPECT_EQ(node->getStyle("width"), "2");
    EXPECT_EQ(node->getStyle("height"), "5");
    node->styleGroups["styles"]["width"] = { "3", "", false };
    EXPECT_EQ(node->getStyle("width"), "3");
    node->inlineStyle["width"] = "4";
    EXPECT_EQ(node->getStyle("width"), "4");
    EXPECT_EQ(node->getStyle("color"), "");
}

// Inserting a child that is already in the list moves it, which changes the links on both sides of
// the old and the new place.
TEST(HtmlNodeTree, MovesWithinAListRelinkEveryNeighbour)
{
    auto root = parseHtml("<div><a></a><b></b><c></c></div>");
    auto div = root->children[0];
    auto a = div->children[0], b = div->children[1], c = div->children[2];
    // Fills the cached position of c with 3 before the move. If the move did not reset it, the
    // later check for 1 would see the old value.
    EXPECT_EQ(c->getElementIndex(), 3);
    div->insertChildAt(c, 0);
    EXPECT_EQ(dump(*root), "div(c a b)");
    EXPECT_TRUE(c->prevSibling.expired());
    EXPECT_EQ(c->nextSibling.lock(), a);
    EXPECT_EQ(a->prevSibling.lock(), c);
    EXPECT_TRUE(b->nextSibling.expired());
    EXPECT_EQ(c->getElementIndex(), 1);
    expectConsistent(root, "move to 0");

    // An index past the end is taken as the end, so a becomes the last child.
    div->insertChild(a, 99);
    EXPECT_EQ(dump(*root), "div(c b a)");
    div->removeChild(c);
    EXPECT_EQ(b->getElementIndex(), 1);
    EXPECT_TRUE(c->parent.expired());
    expectConsistent(root, "remove");
}

// The item is appended to the new list without being removed first. appendChild must take it out
// of its old parent and carry its tag, class and id entries, and those of its subtree, to the
// other top node.
TEST(HtmlNodeTree, MovingAcrossTreesUpdatesBothTables)
{
    auto first = parseHtml("<ul><li id=x class=k>1</li><li>2</li></ul>");
    auto second = parseHtml("<ol></ol>");
    auto item = first->children[0]->children[0];
    second->children[0]->appendChild(item);
    EXPECT_EQ(dump(*first), "ul(li(\"2\"))");
    EXPECT_EQ(dump(*second), "ol(li[id=x,class=k].k(\"1\"))");
    EXPECT_EQ(first->querySelector("#x"), nullptr);
    EXPECT_EQ(second->querySelector("#x"), item);
    expectConsistent(first, "old tree");
    expectConsistent(second, "new tree");
}

// The id table has room for one node per id, and the one registered later takes it.
TEST(HtmlNodeTree, DuplicateIdsKeepTheLastRegistered)
{
    auto root = parseHtml("<p id=x>1</p><p id=x>2</p>");
    auto earlier = root->children[0], later = root->children[1];
    EXPECT_EQ(root->indexes().idIndex.at("x").lock(), later);
    // Removing the earlier paragraph must leave the entry alone, because it belongs to the other
    // node by now. Erasing by id without comparing nodes would lose it.
    root->removeChild(earlier);
    EXPECT_EQ(root->indexes().idIndex.at("x").lock(), later);
    root->removeChild(later);
    EXPECT_FALSE(root->indexes().idIndex.contains("x"));
}

// Two ways of counting meet here: element positions start at 1 and skip text and comments, while
// indexInParent starts at 0 and counts every child.
TEST(HtmlNodeTree, SiblingPositionsAndTestsCountElementsOnly)
{
    auto root = parseHtml("<div><p>1</p> x <div></div> y <p>2</p><span></span> z <p id=last>3</p></div><section>t<p id=only></p><!--c--></section>");
    auto list = root->children[0];
    std::vector<HtmlNodePtr> elements;
    for (const auto& child : list->children)
        if (child->type == HtmlNodeType::Element)
            elements.push_back(child);
    ASSERT_EQ(elements.size(), 5u);
    // Index into elements, expected position among elements, and expected position among those
    // with the same tag. The row {2, 3, 2} is the second p: third element, but second of its tag,
    // because a div stands before it.
    const struct
    {
        size_t element;
        int32_t position;
        int32_t sameTag;
    } rows[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(elements[row.element]->tag + std::to_string(row.position));
        EXPECT_EQ(elements[row.element]->getElementIndex(), row.position);
        // The computed and the cached route must agree, so both are asked.
        EXPECT_EQ(elements[row.element]->computeTypeIndex(), row.sameTag);
        EXPECT_EQ(elements[row.element]->getTypeIndex(), row.sameTag);
    }

    auto last = root->querySelector("#last");
    EXPECT_TRUE(last->isLastChild());
    EXPECT_FALSE(last->isOnlyChild());
    EXPECT_FALSE(elements[0]->isLastChild());
    EXPECT_EQ(last->indexInParent(), static_cast<int64_t>(list->children.size()) - 1);

    // Text before and a comment after: still the only and the last child.
    auto only = root->querySelector("#only");
    EXPECT_EQ(only->indexInParent(), 1);
    EXPECT_TRUE(only->isOnlyChild());
    EXPECT_TRUE(only->isLastChild());

    // Without a parent there is no position: 0 for the counts from 1, -1 for the index from 0.
    // Such a node is neither an only nor a last child.
    auto lone = element("p");
    EXPECT_EQ(lone->getElementIndex(), 0);
    EXPECT_EQ(lone->computeTypeIndex(), 0);
    EXPECT_EQ(lone->indexInParent(), -1);
    EXPECT_FALSE(lone->isOnlyChild());
    EXPECT_FALSE(lone->isLastChild());

    // A node counts as its own descendant here, and null is accepted and gives false.
    EXPECT_TRUE(only->isSelfOrDescendantOf(only.get()));
    EXPECT_TRUE(only->isSelfOrDescendantOf(root.get()));
    EXPECT_FALSE(only->isSelfOrDescendantOf(list.get()));
    EXPECT_FALSE(only->isSelfOrDescendantOf(nullptr));
}

// Covers the four states of a table entry. One that was never set, one whose node is gone and one
// for the node being removed can be dropped; one for another living node must stay.
TEST(HtmlNodeTree, StaleIndexEntriesAreEmptyGoneOrTheLeavingNode)
{
    auto kept = element("p");
    auto leaving = element("p");
    // Outlives the block below, in which the node it refers to is destroyed, so that it is expired
    // and not merely empty.
    HtmlNodeWeakPtr gone;
    {
        auto temporary = element("p");
        gone = temporary;
    }
    EXPECT_TRUE(isStaleIndexEntry(HtmlNodeWeakPtr(), kept.get()));
    EXPECT_TRUE(isStaleIndexEntry(gone, kept.get()));
    EXPECT_TRUE(isStaleIndexEntry(leaving, leaving.get()));
    EXPECT_FALSE(isStaleIndexEntry(kept, leaving.get()));
}

// Putting an ancestor below its descendant would close a cycle: the subtree would hang on itself,
// and walks over it would not end. Such inserts change nothing, as the dump shows.
TEST(HtmlNodeTree, RefusesToInsertANodeUnderItself)
{
    auto root = parseHtml("<div><span><b></b></span></div>");
    auto div = root->children[0];
    auto b = div->children[0]->children[0];
    b->appendChild(div);
    div->appendChild(div);
    b->insertChildAt(root, 0);
    EXPECT_EQ(dump(*root), "div(span(b))");
    EXPECT_EQ(b->getRoot(), root);
    // Null arguments and a node that is not a child are accepted and have no effect.
    div->appendChild(nullptr);
    div->removeChild(nullptr);
    div->removeChild(root);
    expectConsistent(root, "refused inserts");
}

// A clone is the top of a tree of its own, with no parent and with its own tables. Hover state and
// styles are copied, while the processed mark is not, so a clone starts out unprocessed.
TEST(HtmlNodeTree, ClonesAreTreesOfTheirOwn)
{
    auto root = parseHtml("<div id=d class=c><p>t<i>x</i></p></div>");
    auto div = root->children[0];
    div->hovered = true;
    div->styleGroups["styles"]["color"] = { "red", "", false };
    div->processed = true;

    auto shallow = div->clone(false);
    EXPECT_TRUE(shallow->children.empty());
    EXPECT_EQ(shallow->getAttr("id"), "d");
    EXPECT_TRUE(shallow->hovered);
    EXPECT_FALSE(shallow->processed);
    EXPECT_EQ(shallow->getStyle("color"), "red");
    // The shallow copy has one tag in its table; p and i stay with the original because they were
    // not copied.
    EXPECT_EQ(shallow->indexes().tagIndex.size(), 1u);
    EXPECT_EQ(shallow->indexes().idIndex.at("d").lock(), shallow);

    auto deep = div->clone(true);
    EXPECT_EQ(dump(*deep), dump(*div));
    EXPECT_TRUE(deep->parent.expired());
    // The dumps are equal, so this checks that the children are copies and not nodes shared with
    // the original.
    EXPECT_NE(deep->children[0], div->children[0]);
    expectConsistent(deep, "deep clone");
}

// Applies 1500 random changes to two trees and a pool of loose nodes, checking both trees after
// each one. Nodes wander between trees and in and out of them, which brings up combinations that
// the fixed tests do not spell out.
TEST(HtmlNodeTree, RandomMutationsKeepLinksPositionsAndTables)
{
    auto first = parseHtml("<div id=a1 class=k><p class=k>x</p><span></span></div><ul><li id=a2>1</li><li>2</li></ul>");
    auto second = parseHtml("<section id=b1 class=m><p>y</p></section>");
    std::vector<HtmlNodePtr> nodes;
    for (const auto& top : { first, second }) {
        std::vector<HtmlNodePtr> all;
        collectElements(top, all);
        nodes.insert(nodes.end(), all.begin(), all.end());
    }
    const char* tags[] = { "div", "p", "li", "span" };
    // Adds nine elements and three text nodes without parents. Their ids n0, n1 and so on differ
    // from those in the markup, as expectConsistent needs unique ids.
    for (int i = 0; i < 12; ++i) {
        auto node = i % 4 == 3 ? textNode("t") : element(tags[i % 4]);
        if (node->type == HtmlNodeType::Element) {
            node->setAttr("id", "n" + std::to_string(i));
            node->classList = { i % 2 ? "k" : "m" };
        }
        nodes.push_back(node);
    }

    // The fixed seed makes each run the same, so a reported step can be reached again. The
    // standard fixes the numbers of mt19937, and the plain remainder below keeps the choice
    // independent of the library too.
    std::mt19937 random(43);
    // count must not be 0, so the cases that pick from a child list test it for being empty first.
    const auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
    for (int step = 0; step < 1500; ++step) {
        const HtmlNodePtr target = nodes[pick(nodes.size())];
        const HtmlNodePtr child = nodes[pick(nodes.size())];
        // The two tops stay tops, so their tables are the ones to check.
        if (target->type != HtmlNodeType::Element || child == first || child == second)
            continue;
        switch (pick(8)) {
            // Adding 1 to the size allows the position behind the last child. The child may also
            // be an ancestor of the target, in which case the insert must be refused.
            case 0: target->insertChildAt(child, pick(target->children.size() + 1)); break;
            case 1: target->insertChild(child, pick(6)); break;
            case 2: target->appendChild(child); break;
            case 3: target->prependChild(child); break;
            case 4:
                // Takes a child of the target itself, so this is a move within one list, where
                // taking the child out shifts the positions behind it.
                if (!target->children.empty())
                    target->insertChildAt(target->children[pick(target->children.size())], pick(target->children.size() + 1));
                break;
            case 5:
                if (!target->children.empty())
                    target->removeChild(target->children[pick(target->children.size())]);
                break;
            case 6: child->remove(); break;
            case 7:
                // Clears in one of four picks, since doing it more often would leave the trees
                // nearly empty and the other operations with little to work on.
                if (pick(4) == 0)
                    target->clearChildren();
                break;
        }
        // Fill some caches so that a missed reset shows.
        for (int k = 0; k < 3; ++k)
            nodes[pick(nodes.size())]->getElementIndex();
        expectConsistent(first, "first tree, step " + std::to_string(step));
        expectConsistent(second, "second tree, step " + std::to_string(step));
        // Stops at the first broken step. The following steps would work on a damaged tree and
        // bury the cause under further failures.
        if (testing::Test::HasFailure())
            return;
    }
}

// Many children taken out one by one from either end or the middle, with
// positions, nth-of-type and the tables read between removals as a page's
// selectors read them.
TEST(HtmlNodeTree, ChildrenRemovedOneByOneLeaveExactPositionsAndTables)
{
    enum class End { Front, Back, Middle };
    // Removing from the front shifts all positions, removing from the back shifts none, and
    // removing from the middle shifts half of them.
    for (const End end : { End::Front, End::Back, End::Middle }) {
        SCOPED_TRACE(static_cast<int>(end));
        const HtmlNodePtr top = element("root");
        const HtmlNodePtr list = element("ul");
        top->appendChild(list);
        constexpr int Count = 300;
        for (int i = 0; i < Count; ++i) {
            // Repeats p, li, text, so element positions, positions per tag and indexes in the list
            // all differ from one another.
            const HtmlNodePtr item = i % 3 == 2 ? textNode("t") : element(i % 3 ? "li" : "p");
            if (item->type == HtmlNodeType::Element)
                item->classList = { "c" };
            list->appendChild(item);
        }
        for (int removed = 0; !list->children.empty(); ++removed) {
            const size_t size = list->children.size();
            const size_t at = end == End::Front ? 0 : end == End::Back ? size - 1 : size / 2;
            // Alternates between removal through the parent and removal by the child itself, which
            // must leave the same state.
            if (removed % 2)
                list->removeChild(list->children[at]);
            else
                list->children[at]->remove();
            // Checking walks the whole tree, so it is done at every seventh removal and again near
            // the end, where the first and last child come close together.
            if (removed % 7 == 0 || list->children.size() < 5) {
                // Fills the caches of a few children and leaves the rest unset. With 299 left the
                // stride is 1 + 74 = 75, which touches 0, 75, 150 and 225, so cached and uncached
                // positions stand side by side.
                for (size_t i = 0; i < list->children.size(); i += 1 + list->children.size() / 4) {
                    list->children[i]->getElementIndex();
                    list->children[i]->getTypeIndex();
                }
                expectConsistent(top, "after " + std::to_string(removed + 1) + " removals");
                ASSERT_FALSE(testing::Test::HasFailure());
            }
        }
        // With the list empty, lookups must find nothing, even if entries for removed nodes have
        // not been swept from the tables yet.
        EXPECT_TRUE(top->getElementsByTagName("li").empty());
        EXPECT_TRUE(top->querySelectorAll(".c").empty());
    }
}

// The cases cover quotes in attributes, escaping in text, script content left as written, and the
// root tag, which is not printed. Script also moves in front of the div that held it. A textarea
// prints its child elements before its own text.
TEST(HtmlNodeTree, SerialisesAndEscapes)
{
    struct Case
    {
        const char* html;
        const char* serialised;
    };
    const Case cases[] = {
        { "<input disabled>", "<input disabled />" },
        { "<p title='say \"hi\" &amp; <go>'>a</p>", "<p title=\"say &quot;hi&quot; &amp; <go>\">a</p>" },
        { "<p>&lt;b&gt; &amp; x</p>", "<p>&lt;b&gt; &amp; x</p>" },
        { "<div><script>if (a < b) x();</script></div>", "<script>if (a < b) x();</script><div />" },
        { "<p>{{ name }}<!-- c --><!DOCTYPE x></p>", "<p>{{name}}<!-- c --><!DOCTYPE x></p>" },
        { "<textarea>own<b>child</b></textarea>", "<textarea><b>child</b>own</textarea>" },
        { "<root><i>x</i></root>", "<i>x</i>" },
        { "<title>&lt;b&gt; &amp;</title><option>&lt;/option&gt;", "<title>&lt;b&gt; &amp;</title><option>&lt;/option&gt;</option>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHtml(c.html)->outerHtml(), c.serialised) << c.html;

    auto div = parseHtml("<div><p>a</p></div>")->children[0];
    // With false the children are left out. This div has some, so it gets a start and an end tag;
    // an element without children would be written in the self-closing form.
    EXPECT_EQ(div->toHtml(false), "<div></div>");
    EXPECT_EQ(div->innerHtml(), "<p>a</p>");
    auto textarea = parseHtml("<textarea>own<b>child</b></textarea>")->children[0];
    // Here the textarea's own text comes before that of its child, the reverse of the order used
    // when writing HTML.
    EXPECT_EQ(textarea->textContent(), "ownchild");
}

// Parsing, writing and parsing again must give the same tree. If text decoded to "<b>" were
// written without escaping, the second parse would make an element of it.
TEST(HtmlNodeTree, DecodedTextNeverComesBackAsMarkup)
{
    const std::string pages[] = {
        "<p>&lt;b&gt;bold&lt;/b&gt;</p>",
        "<p title=\"&quot; onclick=&quot;x\">&lt;script&gt;</p>",
        "<p>&amp;lt;</p>",
        "<textarea>&lt;/textarea&gt;&lt;b&gt;</textarea>",
    };
    for (const auto& page : pages) {
        const auto first = parseHtml(page);
        const auto again = parseHtml(first->outerHtml());
        // The dump compares the trees and the next check compares the text, so a second round trip
        // changes nothing either.
        EXPECT_EQ(dump(*again), dump(*first)) << page;
        EXPECT_EQ(again->outerHtml(), first->outerHtml()) << page;
    }
    EXPECT_EQ(dump(*parseHtml(parseHtml("<p>&lt;b&gt;</p>")->outerHtml())), "p(\"<b>\")");
}

// Each walk over the tree, whether for text, HTML, cloning or destruction, has to work without one
// call per level. At 100000 levels recursion could exhaust the stack.
TEST(HtmlNodeTree, DeepTreesAreWalkedWithoutRecursion)
{
    // Linked by hand: the mutators would take quadratic time to build it.
    constexpr int depth = 100000;
    auto top = element("div");
    HtmlNodePtr bottom = top;
    for (int i = 1; i < depth; ++i) {
        auto child = element("div");
        child->parent = bottom;
        bottom->children.push_back(child);
        bottom = child;
    }
    bottom->children.push_back(textNode("x"));
    bottom->children.back()->parent = bottom;
    EXPECT_EQ(top->textContent(), "x");
    // "<div></div>" has 11 characters, so 100000 levels and the one "x" give 1100001.
    EXPECT_EQ(top->outerHtml().size(), depth * std::string("<div></div>").size() + 1);
    auto copy = top->clone(true);
    EXPECT_EQ(copy->indexes().tagIndex.at("div").size(), static_cast<size_t>(depth));
    // Destruction is part of the test: releasing children from within each destructor would nest
    // 100000 calls. The hand-linked tree is freed in two steps, as bottom still holds the deepest
    // div when top is released.
    copy.reset();
    top.reset();
    bottom.reset();
}

// A child list asserts its positions, including after it has dropped entries
// off its front, where the storage beyond size() still holds slots.
TEST(HtmlNodeListDeathTest, PositionsPastTheChildrenAssert)
{
    HtmlNodeList list;
    // EXPECT_DEATH runs its statement in a child process and matches the second argument against
    // the error output, so the list in this process is unchanged afterwards.
    EXPECT_DEATH((void)list.front(), "!empty");
    for (int i = 0; i < 4; ++i)
        list.push_back(std::make_shared<HtmlNode>());
    // Three entries are left, at positions 0 to 2. Position 2 must still be readable, while 3 and
    // the end iterator must be refused.
    list.erase(list.begin());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[2]);
    EXPECT_DEATH((void)list[3], "i < size");
    EXPECT_DEATH(list.erase(list.end()), "index < size");
}
