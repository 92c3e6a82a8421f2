#include <gtest/gtest.h>

#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value.h"
#include "lua_test_helpers.h"

namespace {

KSMLNodePtr node(const std::string& tag, bool unique, const std::string& value = {})
{
    auto n = KSMLNode::create(tag, unique);
    n->setValue(value);
    return n;
}

class KSMLLuaValue : public LuaTest
{
protected:
    void pushAs(const std::string& global, const KSMLNodePtr& n)
    {
        luavalue_push(n);
        g_lua.setGlobal(global);
    }
    bool castFrom(const std::string& expression, KSMLNodePtr& out)
    {
        g_lua.evaluateExpression(expression);
        const bool ok = luavalue_cast(-1, out);
        g_lua.pop();
        return ok;
    }
};

} // namespace

TEST_F(KSMLLuaValue, NodesGoToLuaAsTablesOfTheirChildren)
{
    auto root = KSMLNode::create("root");
    root->addChild(node("flag", true, "true"));
    root->addChild(node("n", true, "-12"));
    root->addChild(node("range", true, "1-2"));
    root->addChild(node("f", true, "3.25"));
    root->addChild(node("dot", true, "3."));
    root->addChild(node("word", true, "abc"));
    root->addChild(node("", false, "a"));
    root->addChild(node("hole", false));
    root->addChild(node("", false, "b"));
    auto nested = node("nested", true);
    nested->addChild(node("", false, "x"));
    nested->addChild(node("empty", false));
    nested->addChild(node("", false, "y"));
    nested->addChild(node("k", true, "\"q\""));
    root->addChild(nested);
    auto nullChild = node("gone", true);
    nullChild->setNull(true);
    root->addChild(nullChild);
    pushAs("t", root);

    EXPECT_EQ(eval("t.flag"), "true");
    EXPECT_EQ(eval("type(t.n) .. t.n"), "number-12");
    EXPECT_EQ(eval("type(t.range)"), "string");
    EXPECT_EQ(eval("t.f"), "3.25");
    EXPECT_EQ(eval("type(t.dot)"), "string");
    EXPECT_EQ(eval("t.word"), "abc");
    EXPECT_EQ(eval("t[1]"), "nil");
    EXPECT_EQ(eval("t[2]"), "a");
    EXPECT_EQ(eval("t[3]"), "nil");
    EXPECT_EQ(eval("t[4]"), "b");
    EXPECT_EQ(eval("t.nested[2] .. t.nested[3]"), "xy");
    EXPECT_EQ(eval("t.nested.k"), "\"q\"");
    EXPECT_EQ(eval("t.gone"), "nil");

    luavalue_push(KSMLNodePtr());
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(KSMLLuaValue, TablesComeBackAsNodeTrees)
{
    KSMLNodePtr n;
    ASSERT_TRUE(castFrom("{name = 'x', size = 3, flag = true, sub = {1, 2}, 'item'}", n));
    EXPECT_TRUE(n->isUnique());
    EXPECT_EQ(n->at("name")->rawValue(), "x");
    EXPECT_EQ(n->at("size")->rawValue(), "3");
    EXPECT_EQ(n->at("flag")->rawValue(), "true");
    EXPECT_TRUE(n->at("flag")->isUnique());
    const auto sub = n->at("sub");
    EXPECT_TRUE(sub->isUnique());
    EXPECT_EQ(sub->at("1")->rawValue(), "1");
    EXPECT_EQ(sub->at("2")->rawValue(), "2");
    EXPECT_EQ(n->at("1")->rawValue(), "item");

    ASSERT_FALSE(castFrom("5", n));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->size(), 0u);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(KSMLLuaValue, SelfContainingAndTooDeepTablesFailCleanly)
{
    KSMLNodePtr n;
    run("loop = {a = 1}; loop.self = loop");
    EXPECT_FALSE(castFrom("loop", n));
    run("deep = {}; local t = deep; for i = 1, 300 do t.next = {}; t = t.next end");
    EXPECT_FALSE(castFrom("deep", n));
    EXPECT_EQ(g_lua.stackSize(), 0);

    // The same table reached twice without a cycle is fine.
    run("shared = {v = 1}; dag = {a = shared, b = shared}");
    ASSERT_TRUE(castFrom("dag", n));
    EXPECT_EQ(n->at("a")->at("v")->rawValue(), "1");
    EXPECT_EQ(n->at("b")->at("v")->rawValue(), "1");
}
