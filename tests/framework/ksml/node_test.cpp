/*
 * Checks how KSML nodes keep their children and convert their values. The central rule is that of
 * addChild: siblings with the same tag may repeat only while none of them is unique; otherwise the
 * new child takes the first fitting place and the others of that tag go. Clone, merge, copy and
 * absorb are tested against the same rule, and long lists are compared with a plain model of it.
 * The tests build trees with makeNode or parseText and mostly compare them through layout, which
 * turns one level of children into a line of text.
 */
#include <gtest/gtest.h>

#include <map>

#include "framework/ksml/ksml_exception.h"
#include "framework/ksml/style_declarations.h"
#include "framework/stdext/text_form.h"
#include "ksml_test_helpers.h"

namespace {

// The value is stored as raw text; quotes and escapes in it are decoded only when it is read as a
// string.
KSMLNodePtr makeNode(const std::string& tag, bool unique, const std::string& value = {})
{
    auto n = KSMLNode::create(tag, unique);
    n->setValue(value);
    return n;
}

// "!" marks a unique child and "=" comes before a raw value that isn't empty, so "size!=3" is the
// unique key size with the value 3. Null children are listed too, grandchildren are not.
std::string layout(const KSMLNodePtr& parent)
{
    std::string out;
    for (const auto& c : parent->allChildren())
        out += (out.empty() ? "" : " ") + c->tag() + (c->isUnique() ? "!" : "") + (c->rawValue().empty() ? "" : "=" + c->rawValue());
    return out;
}

} // namespace

TEST(KSMLNode, AddChildReplacesKeysAndKeepsRepeatedEntries)
{
    {
        auto parent = KSMLNode::create("p");
        parent->addChild(makeNode("Button", false));
        parent->addChild(makeNode("Button", false));
        EXPECT_EQ(layout(parent), "Button Button");
    }
    {
        auto parent = KSMLNode::create("p");
        parent->addChild(makeNode("size", false, "1"));
        parent->addChild(makeNode("id", true, "x"));
        parent->addChild(makeNode("size", false, "2"));
        // The two earlier entries could stand side by side as neither is unique. The key takes the
        // place of the first, before id, and removes the second.
        parent->addChild(makeNode("size", true, "3"));
        EXPECT_EQ(layout(parent), "size!=3 id!=x");
    }
    {
        // A unique null child is replaced by a later child of that tag,
        // unique or not.
        auto parent = KSMLNode::create("p");
        auto k = makeNode("k", true);
        k->setNull(true);
        parent->addChild(k);
        parent->addChild(makeNode("k", false, "v"));
        // The new child was not unique, but it becomes so by taking the place of a key.
        EXPECT_EQ(layout(parent), "k!=v");
        EXPECT_FALSE(parent->allChildren()[0]->isNull());
    }
    {
        // Tagless children are always appended.
        auto parent = KSMLNode::create("p");
        parent->writeIn("a");
        parent->writeIn("a");
        EXPECT_EQ(layout(parent), "=a =a");
    }
}

TEST(KSMLNode, AddChildMergesTheChildrenOfTwoKeys)
{
    auto parent = KSMLNode::create("p");
    auto oldA = makeNode("a", true, "1");
    oldA->setSource("old:1");
    oldA->addChild(makeNode("x", true, "1"));
    oldA->addChild(makeNode("shared", true, "old"));
    parent->addChild(makeNode("before", true));
    parent->addChild(oldA);

    auto newA = makeNode("a", true, "2");
    newA->setSource("new:9");
    newA->addChild(makeNode("y", true, "2"));
    newA->addChild(makeNode("shared", true, "new"));
    parent->addChild(newA);

    // Both nodes have children, so they are combined: the value stays "1" from the old node,
    // although the new one brought "2".
    EXPECT_EQ(layout(parent), "before! a!=1");
    const auto a = parent->at("a");
    // The object in the list is the new one, not the old one with changed contents.
    EXPECT_EQ(a, newA);
    EXPECT_EQ(a->source(), "new:9");
    // The old children come first; shared keeps its place with the new value, and y is appended.
    EXPECT_EQ(layout(a), "x!=1 shared!=new y!=2");
}

TEST(KSMLNode, CloneCopyAndMerge)
{
    auto n = KSMLNode::create("n");
    n->addChild(makeNode("k", false, "first"));
    n->addChild(makeNode("k", true, "second"));
    EXPECT_EQ(layout(n), "k!=second");

    // Clone passes the children through addChild, so a list that holds a
    // tag twice with one of them unique comes out with one.
    auto raw = KSMLNode::create("raw");
    raw->addChild(makeNode("k", false, "a"));
    raw->addChild(makeNode("k", false, "b"));
    // Setting the flag on the child directly bypasses addChild, so the list now holds a state that
    // addChild would not leave.
    raw->allChildren()[1]->setUnique(true);
    EXPECT_EQ(layout(raw->clone()), "k!=b");

    auto target = makeNode("t", false, "keep");
    target->setSource("t:1");
    auto other = makeNode("o", true, "other");
    other->setSource("o:2");
    other->addChild(makeNode("c", true, "1"));
    // Merge takes over the tag, the source and clones of the children, but leaves the target's
    // value and unique flag alone.
    target->merge(other);
    EXPECT_EQ(target->tag(), "o");
    EXPECT_EQ(target->source(), "o:2");
    EXPECT_EQ(target->rawValue(), "keep");
    EXPECT_FALSE(target->isUnique());
    EXPECT_EQ(layout(target), "c!=1");
    EXPECT_NE(target->allChildren()[0], other->allChildren()[0]);

    auto copied = KSMLNode::create("x");
    copied->addChild(makeNode("gone", true));
    // Unlike merge, copy also takes the unique flag and drops the children that were there.
    copied->copy(other);
    EXPECT_EQ(copied->tag(), "o");
    EXPECT_TRUE(copied->isUnique());
    EXPECT_EQ(layout(copied), "c!=1");
}

// Absorbing a node gives what merging it gives, keys replaced, nested keys
// combined and repeated entries kept, but moves the children over.
TEST(KSMLNode, AbsorbEndsAsMergeWithoutCopies)
{
    // Both lambdas build a new tree at each call, because absorb empties its argument and the two
    // results must not share nodes.
    const auto base = [] {
        auto n = makeNode("base", false);
        n->setSource("base:1");
        n->addChild(makeNode("width", true, "10"));
        auto hover = makeNode("$hover", true);
        hover->addChild(makeNode("color", true, "red"));
        n->addChild(hover);
        n->addChild(makeNode("item", false, "a"));
        return n;
    };
    const auto incoming = [] {
        auto n = makeNode("in", false);
        n->setSource("in:7");
        n->addChild(makeNode("width", true, "20"));
        auto hover = makeNode("$hover", true);
        hover->addChild(makeNode("opacity", true, "0.5"));
        n->addChild(hover);
        n->addChild(makeNode("item", false, "b"));
        n->addChild(makeNode("height", true, "4"));
        return n;
    };
    const auto merged = base();
    merged->merge(incoming());
    const auto absorbed = base();
    const auto given = incoming();
    // Kept to show below that absorb moves the very same node instead of a clone.
    const KSMLNodePtr givenWidth = given->get("width");
    absorbed->absorb(given);

    EXPECT_EQ(merged->emit(), absorbed->emit());
    EXPECT_EQ(layout(absorbed), "width!=20 $hover! item=a item=b height!=4");
    EXPECT_EQ(layout(absorbed->at("$hover")), "color!=red opacity!=0.5");
    EXPECT_EQ(absorbed->tag(), "in");
    EXPECT_EQ(absorbed->source(), "in:7");
    EXPECT_EQ(absorbed->get("width"), givenWidth);
    // The node that was absorbed is left without children.
    EXPECT_EQ(given->size(), 0u);

    // A node absorbing itself keeps its children, as a merge would.
    const auto self = base();
    self->absorb(self);
    // Keys replace themselves, but item is a repeated entry and is therefore appended once more.
    EXPECT_EQ(layout(self), "width!=10 $hover! item=a item=a");
}

// liveChildren reads the list at each step: null children are passed over
// and a body that removes or adds children neither crashes nor repeats one.
TEST(KSMLNode, LiveChildrenFollowTheListAsItChanges)
{
    auto parent = KSMLNode::create("p");
    for (const char* tag : {"a", "b", "c", "d"})
        parent->addChild(makeNode(tag, true));
    parent->allChildren()[1]->setNull(true);

    std::string seen;
    for (const KSMLNodePtr& child : parent->liveChildren())
        seen += child->tag();
    // The null child b is skipped.
    EXPECT_EQ(seen, "acd");

    seen.clear();
    for (const KSMLNodePtr& child : parent->liveChildren()) {
        seen += child->tag();
        // Removing the current child moves the later ones down by one place; c must still be seen,
        // and only once.
        if (child->tag() == "a")
            parent->removeChild(child);
        // The list grows while its last child is visited, and the loop must go on to the new one.
        if (child->tag() == "d")
            parent->addChild(makeNode("e", true));
    }
    EXPECT_EQ(seen, "acde");
    EXPECT_EQ(layout(parent), "b! c! d! e!");

    seen.clear();
    for (const KSMLNodePtr& child : parent->liveChildren()) {
        seen += child->tag();
        parent->clear();
    }
    // The first child b is null, so the loop starts at c and ends there because the list is then
    // empty.
    EXPECT_EQ(seen, "c");
    EXPECT_EQ(parent->size(), 0u);
}

TEST(KSMLNode, NullChildrenAreCountedButNotSeen)
{
    auto parent = KSMLNode::create("p");
    auto nullK = makeNode("k", false);
    nullK->setNull(true);
    parent->addChild(nullK);
    EXPECT_FALSE(parent->hasChildren());
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(parent->atIndex(0), nullK);
    // Neither k is unique, so this one is appended after the null one; get passes over the null
    // entry and finds it.
    auto k = makeNode("k", false, "v");
    parent->addChild(k);
    EXPECT_EQ(parent->get("k"), k);
    EXPECT_EQ(parent->children().size(), 1u);
    // With two children, 2 is the first index out of range. getIndex gives null there and for
    // negative indexes, whereas atIndex throws.
    EXPECT_EQ(parent->getIndex(2), nullptr);
    EXPECT_EQ(parent->getIndex(-1), nullptr);
}

TEST(KSMLNode, LookupErrorsNameTheNode)
{
    // The node's source is the document's name with the line number, while the document itself has
    // the bare name. A node without a source leaves that part out of the message.
    const auto doc = parseText("a: 1\n", "/data/setup");
    const auto a = doc->at("a");
    try {
        a->at("missing");
        ADD_FAILURE();
    } catch (const KSMLException& e) {
        EXPECT_STREQ(e.what(), "KSML error in '/data/setup:1': child node with tag 'missing' not found");
    }
    try {
        doc->atIndex(3);
        ADD_FAILURE();
    } catch (const KSMLException& e) {
        EXPECT_STREQ(e.what(), "KSML error in '/data/setup': child node with index '3' not found");
    }
    try {
        KSMLNode::create("x")->at("y");
        ADD_FAILURE();
    } catch (const KSMLException& e) {
        EXPECT_STREQ(e.what(), "KSML error: child node with tag 'y' not found");
    }
}

TEST(KSMLNode, RemoveReplaceAndClearWorkByIdentity)
{
    auto parent = KSMLNode::create("p");
    auto a = makeNode("a", true, "1");
    auto b = makeNode("b", true, "2");
    parent->addChild(a);
    parent->addChild(b);
    // The argument has the same tag and value but is another object, so nothing is removed.
    EXPECT_FALSE(parent->removeChild(makeNode("a", true, "1")));
    auto c = makeNode("c", true, "3");
    // The first argument must be a child already; c is not, so the list stays as it is.
    EXPECT_FALSE(parent->replaceChild(c, a));
    EXPECT_TRUE(parent->replaceChild(a, c));
    EXPECT_EQ(layout(parent), "c!=3 b!=2");
    EXPECT_TRUE(parent->removeChild(b));
    EXPECT_EQ(layout(parent), "c!=3");
    parent->setValue("v");
    // Only the children go, the value stays.
    parent->clear();
    EXPECT_EQ(parent->size(), 0u);
    EXPECT_EQ(parent->rawValue(), "v");
}

TEST(KSMLNode, TextValuesDecodeQuotedEscapes)
{
    // Escapes are decoded only in text within double quotes: "a\\tb" without them keeps its
    // backslash, and single quotes are ordinary characters. A lone double quote reads as empty.
    const std::pair<std::string, std::string> cases[] = {
        {"\"a\\tb\"", "a\tb"},
        {"\"\\\\n\"", "\n"},
        {"\"", ""},
        {"\"\"", ""},
        {"\"say \\\"hi\\\" it\\'s\"", "say \"hi\" it's"},
        {"a\\tb", "a\\tb"},
        {"'single'", "'single'"},
    };
    for (const auto& [raw, text] : cases) {
        auto n = makeNode("t", true, raw);
        EXPECT_EQ(n->value<std::string>(), text) << raw;
        // Reading a value doesn't change the stored text.
        EXPECT_EQ(n->rawValue(), raw);
    }
}

TEST(KSMLNode, TypedValuesAcceptExactlyTheirForms)
{
    // The target type is taken from the expected value, so the type of the second argument decides
    // which reader is tested: 0 is an int, 0.0 a double and 3.25f a float.
    auto check = [](const std::string& raw, auto expected) {
        using T = decltype(expected);
        auto n = makeNode("v", true, raw);
        EXPECT_EQ(n->value<T>(), expected) << raw;
    };
    check("-12", 0 - 12);
    // Empty text and a lone minus read as 0 for int, though both fail for uint8_t.
    check("", 0);
    check("-", 0);
    check("2147483647", 2147483647);
    check("-0.5", -0.5);
    check("", 0.0);
    check("3.25", 3.25f);
    check("true", true);
    check("false", false);
    check("255", uint8_t(255));
    // Negative input wraps around for the small unsigned types: -1 becomes 256 - 1 = 255, and
    // -65535 becomes 65536 - 65535 = 1.
    check("-1", uint8_t(255));
    // A leading space and a plus sign are accepted here, while "+1" fails as an int.
    check(" +7", uint8_t(7));
    check("65535", uint16_t(65535));
    check("-1", uint16_t(65535));
    check("-65535", uint16_t(1));
}

TEST(KSMLNode, FailedCastsNameTheValueAndTheType)
{
    // The type parameter only carries the type T; its value is not used.
    auto expectFailure = [](const std::string& raw, auto type, const std::string& typeName) {
        using T = decltype(type);
        const auto doc = parseText("v: " + raw + "\n", "/data/setup");
        const auto n = doc->at("v");
        // Puts the exact text back after parsing, so that the cast sees input such as "1 " with
        // its final space.
        n->setValue(raw);
        try {
            n->value<T>();
            ADD_FAILURE() << raw << " as " << typeName;
        } catch (const KSMLException& e) {
            EXPECT_EQ(std::string(e.what()), "KSML error in '/data/setup:1': failed to cast node value '" + raw + "' to type '" + typeName + "'");
        }
        EXPECT_EQ(n->rawValue(), raw);
    };
    // 2147483648 is one more than the largest 32-bit int.
    for (const char* raw : {"1-2", "--1", "+1", "1.5", "abc", "2147483648"})
        expectFailure(raw, int(), "int");
    // A decimal point needs digits on both sides, and exponents are not accepted.
    for (const char* raw : {".5", "5.", "1.2.3", "1e5", "1-"})
        expectFailure(raw, double(), "double");
    expectFailure("1e5", float(), "float");
    // Only the lower-case words true and false are read as bool; empty text is not taken as false.
    for (const char* raw : {"True", "1", "yes", ""})
        expectFailure(raw, bool(), "bool");
    for (const char* raw : {"256", "", "-", "1 ", "x"})
        expectFailure(raw, uint8_t(), "unsigned char");
    for (const char* raw : {"65536", "1x", ""})
        expectFailure(raw, uint16_t(), "unsigned short");
}

TEST(KSMLNode, ValueTypesReadWholeTexts)
{
    // The packed value holds red in the lowest byte, then green, and alpha in the highest: opaque
    // red is 0xFF0000FF and opaque green 0xFF00FF00.
    EXPECT_EQ(makeNode("c", true, "#ff0000")->value<Color>().rgba(), 0xFF0000FFu);
    EXPECT_EQ(makeNode("c", true, "rgb(0, 255, 0)")->value<Color>().rgba(), 0xFF00FF00u);
    EXPECT_EQ(makeNode("p", true, "10 -20")->value<TPoint<int>>(), TPoint<int>(10, -20));
    EXPECT_EQ(makeNode("p", true, " 1.5 -2")->value<TPoint<float>>(), TPoint<float>(1.5f, -2.0f));
    EXPECT_EQ(makeNode("s", true, "3 4")->value<TSize<int>>(), TSize<int>(3, 4));
    const TRect<int> rect = makeNode("r", true, "0 0 10 10")->value<TRect<int>>();
    // The right and bottom edges belong to the rectangle: 0 + 10 - 1 = 9.
    EXPECT_EQ(rect.right(), 9);
    EXPECT_EQ(rect.bottom(), 9);

    auto expectFailure = [](const std::string& raw, auto type, const std::string& typeName) {
        using T = decltype(type);
        auto n = makeNode("v", true, raw);
        n->setSource("/s:2");
        try {
            n->value<T>();
            ADD_FAILURE() << raw << " as " << typeName;
        } catch (const KSMLException& e) {
            EXPECT_EQ(std::string(e.what()), "KSML error in '/s:2': failed to cast node value '" + raw + "' to type '" + typeName + "'");
        }
    };
    for (const char* raw : {"nocolor", "#zz0000", "#ff0000 x", ""})
        expectFailure(raw, Color(), "Color");
    // The number of parts must be exact and they are separated by spaces. A space before the first
    // number is accepted above, but one after the last is not.
    for (const char* raw : {"10", "10 20 30", "10,20", "10 20 ", "a b"})
        expectFailure(raw, TPoint<int>(), "TPoint<int>");
    for (const char* raw : {"1.5", "1.5 2 3", "x 1"})
        expectFailure(raw, TPoint<float>(), "TPoint<float>");
    expectFailure("3", TSize<int>(), "TSize<int>");
    expectFailure("0 0 10", TRect<int>(), "TRect<int>");
}

TEST(KSMLNode, ValueAtAndWriteAt)
{
    auto n = KSMLNode::create("n");
    // The default stands in only for a missing child. A child whose value can't be converted
    // throws, as the last line of this test shows.
    EXPECT_EQ(n->valueAt<int>("missing", 7), 7);
    n->writeAt("flag", true);
    n->writeAt("name", "x");
    // Writing a tag again replaces the value in its place, so flag stays before name.
    n->writeAt("flag", false);
    EXPECT_EQ(layout(n), "flag!=false name!=x");
    EXPECT_FALSE(n->valueAt<bool>("flag", true));
    EXPECT_EQ(n->valueAt<std::string>("name", "d"), "x");
    // The quotes count as quoting when the value is read, so q comes back without them.
    n->writeAt("name", std::string("\"q\""));
    EXPECT_EQ(n->valueAt<std::string>("name", ""), "q");
    EXPECT_THROW(n->valueAt<int>("name", 0), KSMLException);
}

TEST(KSMLNode, ManyUniqueKeysKeepTheRule)
{
    // Past the size where the tag index takes over, the rule must hold the
    // same: replacing, retagging children in place and repeated entries.
    auto parent = KSMLNode::create("p");
    for (int i = 0; i < 100; ++i)
        parent->addChild(makeNode("k" + std::to_string(i), true, std::to_string(i)));
    // The child in place is unique, so even a non-unique newcomer replaces it and the size stays
    // 100.
    parent->addChild(makeNode("k50", false, "new"));
    EXPECT_EQ(parent->size(), 100u);
    EXPECT_EQ(parent->allChildren()[50]->rawValue(), "new");

    // The tag is changed on the child itself, without a call on the parent. The next addChild must
    // still find "renamed" at place 10, and k10 must count as a new tag afterwards.
    parent->allChildren()[10]->setTag("renamed");
    parent->addChild(makeNode("renamed", true, "again"));
    EXPECT_EQ(parent->size(), 100u);
    EXPECT_EQ(parent->allChildren()[10]->rawValue(), "again");
    parent->addChild(makeNode("k10", true, "fresh"));
    EXPECT_EQ(parent->size(), 101u);

    // With the flag gone, k20 can repeat, which makes 102 children. The unique k20 then takes
    // place 20 and removes the repeat, which brings the size back to 101.
    parent->allChildren()[20]->setUnique(false);
    parent->addChild(makeNode("k20", false, "repeat"));
    EXPECT_EQ(parent->size(), 102u);
    parent->addChild(makeNode("k20", true, "key"));
    EXPECT_EQ(parent->size(), 101u);
    EXPECT_EQ(parent->allChildren()[20]->rawValue(), "key");

    for (int i = 0; i < 3; ++i)
        parent->addChild(makeNode("Row", false));
    EXPECT_EQ(parent->size(), 104u);
}

TEST(KSMLStyleDeclarations, SplitsAtTheFirstColonOnly)
{
    std::map<std::string, std::string> declarations;
    // Empty parts and parts without a colon are dropped, and a later declaration of the same name
    // wins. The second colon in the background value stays part of it.
    parseStyleDeclarations("color: red; width:10px;; nocolon ; color: blue; background: url(http://x/y.png)", declarations);
    const std::map<std::string, std::string> expected = {{"color", "blue"}, {"width", "10px"}, {"background", "url(http://x/y.png)"}};
    EXPECT_EQ(declarations, expected);
}

namespace {

// The rule of adding a child, written out plainly: the first sibling of the
// same tag where either side is a key is replaced and every other sibling of
// that tag goes.
void addByTheRule(std::vector<std::pair<std::string, bool>>& children, const std::string& tag, bool unique)
{
    // Entries without a tag never replace one another.
    if (tag.empty()) {
        children.emplace_back(tag, unique);
        return;
    }
    // An index equal to the size means that no sibling has to give way.
    size_t at = children.size();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].first == tag && (children[i].second || unique)) {
            at = i;
            break;
        }
    if (at == children.size()) {
        children.emplace_back(tag, unique);
        return;
    }
    // The entry ends unique whichever side was the key. For a, b, a and a new key a, the result is
    // the key a followed by b.
    children[at] = {tag, true};
    std::vector<std::pair<std::string, bool>> kept;
    for (size_t i = 0; i < children.size(); ++i)
        if (i == at || children[i].first != tag)
            kept.push_back(children[i]);
    children = std::move(kept);
}

} // namespace

TEST(KSMLNode, LongSiblingListsKeepTheRuleThroughReplacesAndRemovals)
{
    // Lines of a few tags, keys and repeated entries mixed, in runs that
    // make the index replace, remove and move children: every step must end
    // as the plain rule does, whether the list is read after every line or
    // only now and then (displaced entries are closed up on reading).
    for (const int readEvery : {1, 97}) {
        // The real node and the model get the same steps; the values are left out of the
        // comparison.
        auto parent = KSMLNode::create("p");
        std::vector<std::pair<std::string, bool>> model;
        uint32_t state = 12345;
        // A linear congruential generator, so the sequence is the same on each run and platform.
        // Unsigned arithmetic wraps by definition, and the result is taken from the upper bits
        // because the low ones repeat after short periods. The comma makes the lambda return the
        // second expression.
        const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
        for (int step = 0; step < 3000; ++step) {
            const uint32_t r = next();
            // One number in 11 gives no tag, the others one of 23 tags, and the quotient makes
            // about a third unique. For r = 100: 100 % 23 = 8 gives "t8", and 100 / 23 = 4 with 4
            // % 3 = 1 gives a repeated entry.
            const std::string tag = r % 11 == 0 ? std::string() : "t" + std::to_string(r % 23);
            const bool unique = (r / 23) % 3 == 0;
            parent->addChild(makeNode(tag, unique, std::to_string(step)));
            addByTheRule(model, tag, unique);
            if (step % 500 == 499) {
                // The public removal and replacement move children too.
                parent->removeChild(parent->allChildren()[3]);
                model.erase(model.begin() + 3);
                // replaceChild puts the node in as it is, without the rule of addChild, so a
                // second t7 may stand in the list until a later step; the model does the same.
                parent->replaceChild(parent->allChildren()[5], makeNode("t7", false));
                model[5] = {"t7", false};
            }
            // size() counts as a reading, so this condition decides how many displaced entries
            // gather between two readings.
            if (step % readEvery == 0)
                ASSERT_EQ(parent->size(), model.size()) << "step " << step << ", read every " << readEvery;
        }
        ASSERT_EQ(parent->size(), model.size()) << "read every " << readEvery;
        for (size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(parent->allChildren()[i]->tag(), model[i].first) << i << ", read every " << readEvery;
            EXPECT_EQ(parent->allChildren()[i]->isUnique(), model[i].second) << i << ", read every " << readEvery;
        }
    }
}

TEST(KSMLNode, KeysAfterAllTheirRepeatsTakeTheirFirstPlaces)
{
    // 20,000 tags each twice, then each once as a key: every key stands at
    // its tag's first place and the second entries are gone, in order.
    constexpr int count = 20000;
    // The text has 60,003 lines, of which 20,003 children remain: the keys plus first, mid and
    // last.
    std::string text = "first\n";
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i)
            text += "t" + std::to_string(i) + "\n";
    text += "mid: ~\n";
    for (int i = 0; i < count; ++i)
        text += "t" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    text += "last\n";
    const auto doc = parseText(text);
    const auto& all = doc->allChildren();
    ASSERT_EQ(all.size(), size_t(count) + 3);
    EXPECT_EQ(all.front()->tag(), "first");
    for (int i = 0; i < count; ++i) {
        // The keys are shifted by one because "first" stands at index 0.
        ASSERT_EQ(all[i + 1]->tag(), "t" + std::to_string(i)) << i;
        EXPECT_EQ(all[i + 1]->rawValue(), std::to_string(i)) << i;
        EXPECT_TRUE(all[i + 1]->isUnique()) << i;
    }
    // mid was written before the keys but comes after them, since they moved up to the places of
    // the first pass.
    EXPECT_EQ(all[count + 1]->tag(), "mid");
    EXPECT_TRUE(all[count + 1]->isNull());
    EXPECT_EQ(all.back()->tag(), "last");
    // Read once: later entries still find their keys in place.
    doc->addChild(makeNode("t7", false, "again"));
    doc->addChild(makeNode("t9", true, "key"));
    EXPECT_EQ(doc->allChildren()[8]->rawValue(), "again");
    EXPECT_EQ(doc->allChildren()[10]->rawValue(), "key");
    EXPECT_EQ(doc->size(), size_t(count) + 3);
    EXPECT_EQ(doc->get("t9")->rawValue(), "key");
}

TEST(KSMLNode, AKeyAfterManyRepeatedEntriesTakesTheFirstPlace)
{
    // 40,000 repeated a, then the key a: one child is left, in the first
    // place, after the siblings before it.
    std::string text = "first\n";
    // Even steps write b and odd ones a, 20,000 of each, so the list starts with first, b, a, b.
    for (int i = 0; i < 40000; ++i)
        text += i % 2 ? "a\n" : "b\n";
    text += "a: 1\nlast\n";
    const auto doc = parseText(text);
    // These are first, the 20,000 b, the single a and last.
    ASSERT_EQ(doc->size(), 1u + 20000u + 1u + 1u);
    EXPECT_EQ(doc->allChildren()[2]->tag(), "a");
    EXPECT_EQ(doc->allChildren()[2]->rawValue(), "1");
    EXPECT_EQ(doc->allChildren()[1]->tag(), "b");
    EXPECT_EQ(doc->allChildren()[3]->tag(), "b");
    EXPECT_EQ(doc->allChildren().back()->tag(), "last");
    // The key now stands alone: a repeated a replaces it in its place.
    doc->addChild(makeNode("a", false, "2"));
    EXPECT_EQ(doc->allChildren()[2]->rawValue(), "2");
    EXPECT_EQ(doc->size(), 20003u);
}
