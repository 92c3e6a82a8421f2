/*
 * Parses small KSML texts and pins what variables and repeated tags turn into. The first test runs
 * a table of texts, each under its own log capture, and compares the values found by tag paths and
 * the logged warnings. The second parses one long text, checks the order of its children, then
 * edits that same document, so its later checks depend on the earlier edits.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "ksml_test_helpers.h"

namespace {

// A file read as a layout or settings file is, the values it ends with
// (by a path of tags) and the lines it logs, in order.
struct ScopeCase
{
    std::string name;
    std::string text;
    std::vector<std::pair<std::vector<std::string>, std::string>> values;
    std::vector<std::string> logged;
};

// Goes one tag down per step from the root; an empty path gives the root's own raw value.
std::string valueAtPath(const KSMLNodePtr& root, const std::vector<std::string>& path)
{
    KSMLNodePtr node = root;
    for (const auto& tag : path)
        node = node->at(tag);
    return node->rawValue();
}

} // namespace

TEST(KSMLVariableScopes, ChainEndsFollowWhatEachScopeBindsThemTo)
{
    // References are followed again at each use, not fixed at the definition. In the first case
    // &a: $b logs b and &b: $c logs c, since neither is bound yet, but x: $a then reaches top
    // without a warning. Inside s the rebound &c makes u later, and v is top again once s has
    // closed.
    const std::vector<ScopeCase> cases = {
        {"end bound to a reference whose target comes later in the scope",
         "&a: $b\n&b: $c\n&c: top\nx: $a\ns\n  &c: $q\n  &q: later\n  u: $a\nv: $a\n",
         {{{"x"}, "top"}, {{"s", "u"}, "later"}, {{"v"}, "top"}},
         {"Undefined KSML variable: b", "Undefined KSML variable: c", "Undefined KSML variable: q"}},
        {"end bound only inside a scope: unbound again once it closes",
         "&a: $b\n&b: $end\ns\n  &end: inside\n  u: $a\nw: $a\nt\n  x: $a\n",
         {{{"s", "u"}, "inside"}, {{"w"}, "$a"}, {{"t", "x"}, "$a"}},
         {"Undefined KSML variable: b", "Undefined KSML variable: end", "Undefined KSML variable: end", "Undefined KSML variable: end"}},
        {"end bound to a text, then into a cycle deeper down, then the text again",
         "&a: $b\n&b: $c\n&c: top\ns\n  &c: one\n  p: $a\n  inner\n    &c: $d\n    &d: $a\n    q: $a\n  r: $a\nz: $a\n",
         {{{"s", "p"}, "one"}, {{"s", "inner", "q"}, "$a"}, {{"s", "r"}, "one"}, {{"z"}, "top"}},
         {"Undefined KSML variable: b", "Undefined KSML variable: c", "Undefined KSML variable: d", "Undefined KSML variable: d",
          "Circular KSML variable reference: a"}},
        {"end bound to a text in quotes and to a text naming a variable in quotes",
         "&a: $b\n&b: top\ns\n  &b: \"'two'\"\n  u: $a\nt\n  &b: '\"$x\"'\n  u: $a\nv: $a\n",
         {{{"s", "u"}, "two"}, {{"t", "u"}, "$a"}, {{"v"}, "top"}},
         {"Undefined KSML variable: b", "Undefined KSML variable: x"}},
        {"a chain used, its end's scope closed, a sibling scope rebinding it, then used at the top",
         "&a: $b\n&b: $c\n&c: top\nx: $a\ns1\n  &c: one\n  u: $a\ns2\n  &b: $e\n  &e: two\n  u: $a\n  w: $c\nlast: $a\n",
         {{{"x"}, "top"}, {{"s1", "u"}, "one"}, {{"s2", "u"}, "two"}, {{"s2", "w"}, "top"}, {{"last"}, "top"}},
         {"Undefined KSML variable: b", "Undefined KSML variable: c", "Undefined KSML variable: e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const auto doc = parseText(c.text);
        for (const auto& [path, value] : c.values)
            EXPECT_EQ(valueAtPath(doc, path), value) << path.back();
        // Comparing whole lists pins order and repeats: the cycle case expects d twice, at &c: $d
        // and again at &d: $a.
        EXPECT_EQ(log.lines(), c.logged);
    }
}

TEST(KSMLVariableScopes, KeysAfterRepeatsKeepTheirFirstPlaceThroughEveryForm)
{
    // Twenty tags written twice each, past the length at which the
    // children are indexed, then one tag keyed again and again: as a
    // value, as a bare line, as null and as a value once more.
    std::string text;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 20; ++i)
            text += "t" + std::to_string(i) + "\n";
    text += "t3: k\nt3\nt3: ~\nt3: back\nt7: ~\nt19: last\n- item\n";
    const auto doc = parseText(text);
    const auto& all = doc->allChildren();
    // Two rounds give 40 children; keying t3, t7 and t19 folds two entries into one for each,
    // leaving 37, and the untagged item makes 38.
    ASSERT_EQ(all.size(), 38u);
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back("t" + std::to_string(i));
    for (int i = 0; i < 20; ++i)
        if (i != 3 && i != 7 && i != 19)
            expected.push_back("t" + std::to_string(i));
    expected.push_back("");
    std::vector<std::string> tags;
    for (const auto& child : all)
        tags.push_back(child->tag());
    EXPECT_EQ(tags, expected);
    EXPECT_EQ(all[3]->rawValue(), "back");
    EXPECT_TRUE(all[3]->isUnique());
    EXPECT_FALSE(all[3]->isNull());
    EXPECT_TRUE(all[7]->isNull());
    // A null child keeps its place in the list, yet a lookup by tag reports it as absent.
    EXPECT_EQ(doc->get("t7"), nullptr);
    EXPECT_EQ(all[19]->rawValue(), "last");
    EXPECT_FALSE(all[4]->isUnique());
    EXPECT_EQ(all.back()->rawValue(), "item");
    // Taking out and putting back children after the keys.
    ASSERT_TRUE(doc->removeChild(doc->getIndex(0)));
    // With t0 gone the later children move down by one, so t3 is now at index 2.
    EXPECT_EQ(doc->getIndex(2)->rawValue(), "back");
    const auto replacement = KSMLNode::create("t3", std::string("again"));
    ASSERT_TRUE(doc->replaceChild(doc->getIndex(2), replacement));
    doc->addChild(KSMLNode::create("t3", std::string("once more")));
    // Replacing t3 and adding it once more both reuse its place, so removing t0 accounts for the
    // whole difference from 38.
    EXPECT_EQ(doc->size(), 37u);
    EXPECT_EQ(doc->getIndex(2)->rawValue(), "once more");
    EXPECT_EQ(doc->at("t3")->rawValue(), "once more");
}
