/*
 * Checks the conversion between KSML node trees and Lua tables in both directions. Pushing a node
 * gives a table whose scalars are typed from their text, while casting a table builds a tree whose
 * values are text again. List positions are not symmetric: pushed lists start at index 2, while a
 * table's own indices become the tags of its children. The failure cases also check the Lua stack,
 * since a cast walks nested tables on it and must leave just the value it was given.
 */
#include <string>

#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_value_casts.h"
#include "lua_test_helpers.h"

namespace {

KSMLNodePtr valueNode(const std::string& tag, const std::string& value, bool unique)
{
    KSMLNodePtr node = KSMLNode::create(tag, unique);
    node->setValue(value);
    return node;
}

class KsmlConversionTest : public LuaTest
{};

TEST_F(KsmlConversionTest, NodesBecomeTablesWithTypedScalars)
{
    const KSMLNodePtr root = KSMLNode::create("root", true);
    // Text decides the type: "007" becomes 7 and a lone "-" becomes 0, while "1-2", "3." and
    // "1.2.3" stay strings because they do not fit the accepted number forms.
    for (const auto& [tag, value] : std::vector<std::pair<std::string, std::string>>{
             {"t", "true"}, {"f", "false"}, {"neg", "-12"}, {"lead", "007"}, {"minus", "-"}, {"dash", "1-2"}, {"num", "3.25"},
             {"half", "-.5"}, {"trail", "3."}, {"dots", "1.2.3"}, {"word", "abc"}, {"big", "99999999999"}})
        root->addChild(valueNode(tag, value, true));
    root->addChild(valueNode("", "a", false));
    root->addChild(KSMLNode::create("empty", false));  // no value, no children: a hole
    root->addChild(valueNode("", "b", false));

    const KSMLNodePtr nested = KSMLNode::create("nested", true);
    nested->addChild(valueNode("", "x", false));
    // Unlike the empty child of the root, this one is skipped without using an index, so "y"
    // follows "x" directly at 3.
    nested->addChild(KSMLNode::create("gone", false));
    nested->addChild(valueNode("", "y", false));
    nested->addChild(valueNode("k", "v", true));
    root->addChild(nested);
    // A node whose only child is empty has nothing to store, so its key reads as nil rather than
    // as an empty table.
    const KSMLNodePtr allEmpty = KSMLNode::create("allEmpty", true);
    allEmpty->addChild(KSMLNode::create("e", false));
    root->addChild(allEmpty);

    luavalue_push(root);
    g_lua.setGlobal("v");
    EXPECT_EQ(eval("type(v.t) .. tostring(v.t) .. tostring(v.f)"), "booleantruefalse");
    EXPECT_EQ(eval("v.neg + 0 == -12 and v.lead == 7 and v.minus == 0"), "true");
    EXPECT_EQ(eval("type(v.dash) .. type(v.num) .. v.num .. v.half .. type(v.trail) .. type(v.dots) .. v.word"), "stringnumber3.25-0.5stringstringabc");
    EXPECT_EQ(eval("v.big"), "2147483647") << "integers beyond 32 bits keep the nearest end";
    EXPECT_EQ(eval("tostring(v[1]) .. v[2] .. tostring(v[3]) .. v[4]"), "nilanilb") << "the list starts at 2; an empty top-level child leaves a hole";
    EXPECT_EQ(eval("tostring(v.nested[1]) .. v.nested[2] .. v.nested[3] .. v.nested.k"), "nilxyv") << "nested nils take no place";
    EXPECT_EQ(eval("v.allEmpty"), "nil");

    luavalue_push(KSMLNodePtr());
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

TEST_F(KsmlConversionTest, TablesBecomeNodeTrees)
{
    g_lua.evaluateExpression("{name = 'x', size = 3, flag = true, sub = {1, 2}}");
    const KSMLNodePtr node = g_lua.popValue<KSMLNodePtr>();
    ASSERT_TRUE(node && node->isUnique());
    // Collected into a map because Lua does not define the order in which it walks string keys.
    std::map<std::string, std::string> values;
    KSMLNodePtr sub;
    for (const KSMLNodePtr& child : node->children()) {
        EXPECT_TRUE(child->isUnique()) << child->tag();
        if (child->tag() == "sub")
            sub = child;
        else
            values[child->tag()] = child->rawValue();
    }
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"name", "x"}, {"size", "3"}, {"flag", "true"}}));
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->children().size(), 2u);
    EXPECT_EQ(sub->children()[0]->tag(), "1");
    EXPECT_EQ(sub->children()[1]->rawValue(), "2");

    g_lua.pushNumber(5);
    // Starts out null, so a non-null pointer afterwards shows that the failing cast itself
    // assigned the root.
    KSMLNodePtr failed;
    EXPECT_FALSE(luavalue_cast(-1, failed));
    ASSERT_TRUE(failed) << "a failed cast leaves an empty root";
    EXPECT_FALSE(failed->hasChildren());
    EXPECT_THROW(g_lua.popValue<KSMLNodePtr>(), LuaBadValueCastException);
    g_lua.pop();
}

TEST_F(KsmlConversionTest, SelfReferencingAndDeepTablesFailCleanly)
{
    // The cycle closes two levels down, through cyc.inner.back, so comparing a table with its
    // direct parent would not find it.
    run("cyc = {a = 1, inner = {}} cyc.inner.back = cyc");
    g_lua.getGlobal("cyc");
    EXPECT_THROW(g_lua.castValue<KSMLNodePtr>(-1), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();

    // No table repeats here, so it is the nesting of 1000 levels alone that must make the cast
    // fail.
    run("deep = {} local t = deep for i = 1, 1000 do t.next = {} t = t.next end");
    g_lua.getGlobal("deep");
    EXPECT_THROW(g_lua.castValue<KSMLNodePtr>(-1), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();

    // The same table twice, side by side, is no cycle.
    run("shared = {1} twice = {a = shared, b = shared}");
    g_lua.getGlobal("twice");
    EXPECT_EQ(g_lua.popValue<KSMLNodePtr>()->children().size(), 2u);
}

} // namespace
