/*
 * Pins the exact text the emitter writes and checks that parsing this text gives the same tree
 * again. The first tests compare small hand-made trees with literal text. The later ones go
 * through emit and parseText, first with chosen block values and then with trees from
 * TreeGenerator, which expectSameTree compares node by node.
 */
#include <gtest/gtest.h>

#include <random>

#include "framework/ksml/ksml_emitter.h"
#include "ksml_test_helpers.h"

namespace {

KSMLNodePtr node(const std::string& tag, bool unique, const std::string& value = {})
{
    auto n = KSMLNode::create(tag, unique);
    n->setValue(value);
    return n;
}

} // namespace

TEST(KSMLEmitter, DocumentGolden)
{
    auto doc = KSMLDocument::create();
    doc->addChild(node("a", true, "1"));
    auto b = node("b", false);
    b->addChild(node("c", true, "2"));
    doc->addChild(b);
    // The document's own emit ends with a line feed, which emitDocument leaves out; an empty
    // document therefore gives a lone line feed.
    EXPECT_EQ(doc->emit(), "a: 1\nb\n  c: 2\n");
    EXPECT_EQ(KSMLEmitter::emitDocument(doc), "a: 1\nb\n  c: 2");
    EXPECT_EQ(KSMLDocument::create()->emit(), "\n");
}

TEST(KSMLEmitter, NodeLineForms)
{
    auto nullK = node("k", false);
    nullK->setNull(true);
    auto nullItem = node("", false);
    nullItem->setNull(true);
    auto item = node("", false);
    item->addChild(node("x", true, "1"));
    // A unique node has its colon even without a value, other nodes only with a value or null, and
    // a node without a tag starts with a dash. Quoted values are written decoded, and a line feed
    // in the decoded text turns the value into a block.
    const std::pair<KSMLNodePtr, std::string> cases[] = {
        {node("size", true), "size:"},
        {node("Panel", false), "Panel"},
        {node("Panel", false, "v"), "Panel: v"},
        {nullK, "k: ~"},
        {nullItem, "- ~"},
        {node("", false, "x"), "- x"},
        {item, "-\n  x: 1"},
        {node("t", true, "\"a\\tb\""), "t: a\tb"},
        {node("t", true, "\"l1\\nl2\""), "t: |-\n  l1\n  l2"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(n->emit(), text);
}

TEST(KSMLEmitter, BlockIndicatorsFollowTheFinalLineFeeds)
{
    // "|" stands for one final line feed, "|-" for none and "|+" for more than one. At depth 1 the
    // key is indented by two spaces and the block's lines by four.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\n", "  t: |\n    a\n    b"},
        {"a\nb", "  t: |-\n    a\n    b"},
        {"a\nb\n\n", "  t: |+\n    a\n    b\n    "},
        {"\n", "  t: |\n    "},
        {"\na", "  t: |-\n    \n    a"},
        {"a\n\nb", "  t: |-\n    a\n    \n    b"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(KSMLEmitter::emitNode(node("t", true, value), 1), text) << value;
}

TEST(KSMLEmitter, BlocksReadBackAsTheyWere)
{
    for (const std::string value : {"a\nb\n", "a\nb", "a\n\nb\n\n", "\na", "x\n\n\ny"}) {
        auto doc = KSMLDocument::create();
        doc->addChild(node("t", true, value));
        // The key that follows shows that the block ends where it should and doesn't swallow the
        // next line.
        doc->addChild(node("after", true, "1"));
        const auto back = parseText(doc->emit());
        EXPECT_EQ(back->at("t")->rawValue(), value);
        EXPECT_EQ(back->at("after")->rawValue(), "1");
    }
}

namespace {

// Random trees of the forms the reader itself produces, with values that
// have no special meaning and no white space at their ends.
class TreeGenerator
{
public:
    explicit TreeGenerator(uint32_t seed) : m_rng(seed) {}

    void fill(const KSMLNodePtr& parent, int depth)
    {
        const int count = pick(0, depth == 0 ? 6 : 4);
        for (int i = 0; i < count; ++i) {
            KSMLNodePtr child;
            // On average one child in five has no tag, one has a tag but no unique flag, and three
            // are keys.
            const int kind = pick(0, 4);
            if (kind == 0) {
                child = KSMLNode::create({}, false);
                child->setValue(word());
            } else {
                // Keys get a per-parent number so that the unique rule keeps
                // every one of them.
                // A key without the unique flag is written without a colon,
                // so it has no value to write.
                const bool unique = kind != 1;
                child = KSMLNode::create(tagWord() + std::to_string(i), unique);
                if (unique && pick(0, 2) > 0)
                    child->setValue(pick(0, 3) == 0 ? word() + "\n\n" + word() + "\n" : word() + " " + word());
            }
            // A value with a line feed is written as indented lines, the same place where child
            // lines would stand, so such a node gets no children. The depth limit ends the
            // recursion.
            if (depth < 3 && child->rawValue().find('\n') == std::string::npos && pick(0, 2) == 0)
                fill(child, depth + 1);
            parent->addChild(child);
        }
    }

private:
    // The sequence for a seed is fixed with one standard library, but the distribution may give
    // other numbers with another.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    std::string word()
    {
        static const char* words[] = {"red", "10", "-3", "a.b", "x_y", "Label", "1 2", "@onLoad", "q'", "#00ff00", "s/t", "(1)"};
        // The bound is the last index of the 12 words and must follow changes to the list.
        return words[pick(0, 11)];
    }
    std::string tagWord()
    {
        static const char* words[] = {"Label", "size", "x_y", "a.b", "Panel", "@onLoad", "id", "k-1"};
        return words[pick(0, 7)];
    }
    std::mt19937 m_rng;
};

void expectSameTree(const KSMLNodePtr& a, const KSMLNodePtr& b, const std::string& path)
{
    // A fatal failure leaves this call, so the loop below never indexes past the end of the
    // shorter list.
    ASSERT_EQ(a->size(), b->size()) << path;
    for (size_t i = 0; i < a->size(); ++i) {
        const auto& x = a->allChildren()[i];
        const auto& y = b->allChildren()[i];
        const std::string here = path + "/" + x->tag();
        EXPECT_EQ(x->tag(), y->tag()) << here;
        EXPECT_EQ(x->rawValue(), y->rawValue()) << here;
        EXPECT_EQ(x->isUnique(), y->isUnique()) << here;
        EXPECT_EQ(x->isNull(), y->isNull()) << here;
        expectSameTree(x, y, here);
    }
}

} // namespace

TEST(KSMLEmitter, ParseOfEmitGivesTheTreeBack)
{
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        // Adds the seed to failure messages, so that the failing tree can be built again.
        SCOPED_TRACE(seed);
        TreeGenerator generator(seed);
        auto doc = KSMLDocument::create();
        generator.fill(doc, 0);
        const std::string text = doc->emit();
        const auto back = parseText(text);
        expectSameTree(doc, back, "");
        EXPECT_EQ(back->emit(), text);
    }
}
