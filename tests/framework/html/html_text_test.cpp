#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/html/html_node.h"
#include "framework/html/html_text_utils.h"

namespace {

HtmlNodePtr element(const std::string& tag)
{
    auto node = std::make_shared<HtmlNode>();
    node->type = HtmlNodeType::Element;
    node->tag = tag;
    return node;
}

HtmlNodePtr leaf(HtmlNodeType type, const std::string& text)
{
    auto node = std::make_shared<HtmlNode>();
    node->type = type;
    node->text = text;
    return node;
}

// Appends in order, with the sibling links a parser would set.
void adopt(const HtmlNodePtr& parent, std::initializer_list<HtmlNodePtr> children)
{
    for (const auto& child : children) {
        if (!parent->children.empty()) {
            child->prevSibling = parent->children.back();
            parent->children.back()->nextSibling = child;
        }
        child->parent = parent;
        parent->children.push_back(child);
    }
}

} // namespace

TEST(HtmlEntities, DecodesTheTableAndLeavesTheRest)
{
    const std::pair<std::string, std::string> cases[] = {
        { "&lt;&gt;&amp;&quot;&apos;", "<>&\"'" },
        { "&amp;amp;", "&amp;" },
        { "&#65;&#x42;&#X43;", "ABC" },
        { "&#x1F600;", "\xF0\x9F\x98\x80" },
        { "&#xE9;&#x20AC;", "\xC3\xA9\xE2\x82\xAC" },
        { "&#65abc;", "A" },
        { "&nbsp; &#0; &#; &#x; &#x110000; &#99999999999;", "&nbsp; &#0; &#; &#x; &#x110000; &#99999999999;" },
        { "&LT; &Amp;", "&LT; &Amp;" },
        { "a & b", "a & b" },
        { "&&lt;", "&<" },
        { "fish & chips; &lt;", "fish & chips; <" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(decodeHtmlEntities(input), expected) << input;
}

TEST(HtmlEntities, TextFullOfAmpersandsStaysText)
{
    const std::string text(100000, '&');
    EXPECT_EQ(decodeHtmlEntities(text), text);
    EXPECT_EQ(decodeHtmlEntities(text + ";"), text + ";");
}

TEST(CssText, SplitsSelectorListsOutsideNesting)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(css::splitSelectorArguments("a, b"), (Pieces{ "a", " b" }));
    EXPECT_EQ(css::splitSelectorArguments(",a,,b,"), (Pieces{ "a", "b" }));
    EXPECT_EQ(css::splitSelectorArguments(":is(a, b), c"), (Pieces{ ":is(a, b)", " c" }));
    EXPECT_EQ(css::splitSelectorArguments("[x=\"1,2\"],p"), (Pieces{ "[x=\"1,2\"]", "p" }));
    EXPECT_EQ(css::splitSelectorArguments("a),b"), (Pieces{ "a),b" }));
    EXPECT_TRUE(css::splitSelectorArguments("").empty());
}

TEST(CssText, MatchesAnPlusBForms)
{
    struct Case
    {
        const char* expression;
        std::vector<int> matching;
        std::vector<int> other;
    };
    const Case cases[] = {
        { "odd", { 1, 3, 5 }, { 0, 2, 4, -1 } },
        { "even", { 0, 2, 4 }, { 1, 3 } },
        { "2n+1", { 1, 3, 5 }, { 0, 2, -1 } },
        { "-n+3", { 1, 2, 3 }, { 4, 5 } },
        { "n", { 0, 1, 7 }, { -1 } },
        { "3", { 3 }, { 1, 2, 4 } },
        { "0n+2", { 2 }, { 0, 4 } },
        { " 2N + 1 ", { 1, 3 }, { 2 } },
        { "+n-2", { 0, 1 }, { -3 } },
        { "-2n+6", { 2, 4, 6 }, { 8, 3 } },
    };
    for (const auto& c : cases) {
        for (const int index : c.matching)
            EXPECT_TRUE(css::matchesNth(index, c.expression)) << c.expression << " " << index;
        for (const int index : c.other)
            EXPECT_FALSE(css::matchesNth(index, c.expression)) << c.expression << " " << index;
    }
    EXPECT_THROW(css::matchesNth(1, ""), std::invalid_argument);
    EXPECT_THROW(css::matchesNth(1, "2n+"), std::invalid_argument);
    EXPECT_THROW(css::matchesNth(1, "first"), std::invalid_argument);
    EXPECT_THROW(css::matchesNth(1, "99999999999"), std::out_of_range);
}

TEST(HtmlNodeTree, AttributesAndEmptiness)
{
    auto div = element("div");
    div->attributes["id"] = "main";
    EXPECT_TRUE(div->removeAttr("ID"));
    EXPECT_FALSE(div->removeAttr("id"));

    auto comment = element("p");
    adopt(comment, { leaf(HtmlNodeType::Comment, "c") });
    auto blank = element("p");
    adopt(blank, { leaf(HtmlNodeType::Text, "") });
    auto space = element("p");
    adopt(space, { leaf(HtmlNodeType::Text, " ") });
    EXPECT_TRUE(comment->isEmpty());
    EXPECT_TRUE(blank->isEmpty());
    EXPECT_FALSE(space->isEmpty());
}

TEST(HtmlNodeTree, PositionsAmongSiblings)
{
    auto parent = element("section");
    auto p1 = element("p"), div = element("div"), p2 = element("p"), span = element("span"), p3 = element("p");
    adopt(parent, { p1, leaf(HtmlNodeType::Text, "t"), div, p2, leaf(HtmlNodeType::Text, "t"), span, p3 });
    EXPECT_EQ(p3->getElementIndex(), 5);
    EXPECT_EQ(p3->getTypeIndex(), 3);
    EXPECT_EQ(div->getElementIndex(), 2);
    EXPECT_EQ(div->computeTypeIndex(), 1);
    auto orphan = element("p");
    EXPECT_EQ(orphan->getElementIndex(), 0);
    EXPECT_EQ(orphan->getTypeIndex(), 0);

    auto list = element("ul");
    auto only = element("li");
    adopt(list, { leaf(HtmlNodeType::Text, "x"), only, leaf(HtmlNodeType::Comment, "end") });
    EXPECT_EQ(only->indexInParent(), 1);
    EXPECT_TRUE(only->isOnlyChild());
    EXPECT_TRUE(only->isLastChild());
    EXPECT_EQ(orphan->indexInParent(), -1);
    EXPECT_FALSE(orphan->isOnlyChild());
    EXPECT_FALSE(orphan->isLastChild());
}

TEST(HtmlNodeTree, DetachRelinksNeighboursAndForgetsPositions)
{
    auto root = element("root");
    auto parent = element("div");
    auto a = element("a"), b = element("b"), c = element("c");
    adopt(root, { parent });
    adopt(parent, { a, b, c });
    EXPECT_EQ(c->getElementIndex(), 3);
    parent->getElementIndex();

    HtmlNode::detachFromParent(b);
    EXPECT_EQ(parent->children, (std::vector<HtmlNodePtr>{ a, c }));
    EXPECT_EQ(a->nextSibling.lock(), c);
    EXPECT_EQ(c->prevSibling.lock(), a);
    EXPECT_TRUE(b->parent.expired() && b->prevSibling.expired() && b->nextSibling.expired());
    EXPECT_EQ(parent->cachedElementIndex, -1);
    EXPECT_EQ(root->cachedElementIndex, -1);
    // The sibling after the gap moved up.
    EXPECT_EQ(c->getElementIndex(), 2);

    EXPECT_TRUE(HtmlNode::isSelfOrDescendantOf(c, root.get()));
    EXPECT_TRUE(HtmlNode::isSelfOrDescendantOf(c, c.get()));
    EXPECT_FALSE(HtmlNode::isSelfOrDescendantOf(b, root.get()));
    HtmlNode::detachFromParent(b);
    HtmlNode::detachFromParent(nullptr);

    HtmlNodeWeakPtr gone;
    {
        auto temporary = element("i");
        gone = temporary;
    }
    EXPECT_TRUE(isStaleIndexEntry(gone, a.get()));
    EXPECT_TRUE(isStaleIndexEntry(HtmlNodeWeakPtr(a), a.get()));
    EXPECT_FALSE(isStaleIndexEntry(HtmlNodeWeakPtr(c), a.get()));
}

TEST(HtmlNodeTree, SerialisesBackToMarkup)
{
    auto root = element("root");
    auto p = element("p");
    p->attributes["title"] = "say \"hi\" & go";
    auto input = element("input");
    input->attributes["disabled"] = "";
    auto expression = leaf(HtmlNodeType::Text, "name");
    expression->isExpression = true;
    auto script = element("script");
    script->text = "if (a < b) x();";
    adopt(p, { leaf(HtmlNodeType::Text, "&lt;b&gt; is text"), expression });
    adopt(root, { leaf(HtmlNodeType::Declaration, "DOCTYPE html"), p, input, leaf(HtmlNodeType::Comment, " c "), script });

    EXPECT_EQ(root->outerHtml(), "<!DOCTYPE html><p title=\"say &quot;hi&quot; &amp; go\">&amp;lt;b&amp;gt; is text{{name}}</p><input disabled />"
                                 "<!-- c --><script>if (a < b) x();</script>");
    EXPECT_EQ(p->toHtml(false), "<p title=\"say &quot;hi&quot; &amp; go\"></p>");
    EXPECT_EQ(p->innerHtml(), "&amp;lt;b&amp;gt; is text{{name}}");
    EXPECT_EQ(script->innerHtml(), "if (a < b) x();");
    EXPECT_EQ(expression->innerHtml(), "{{name}}");
}

TEST(HtmlNames, TextEventsVoidAndBlockElements)
{
    EXPECT_EQ(htmlTextEventOf("text-click"), 1);
    EXPECT_EQ(htmlTextEventOf("text-hover"), 2);
    EXPECT_EQ(htmlTextEventOf("click"), 0);
    for (const char* tag : { "area", "br", "img", "input", "wbr" })
        EXPECT_TRUE(isHtmlVoidElement(tag)) << tag;
    EXPECT_FALSE(isHtmlVoidElement("div"));
    for (const char* tag : { "address", "div", "h6", "hr", "ul" })
        EXPECT_TRUE(isHtmlBlockElement(tag)) << tag;
    EXPECT_FALSE(isHtmlBlockElement("span"));
}
