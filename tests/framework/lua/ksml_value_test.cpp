/*
 * Checks the conversion between KSML node trees and Lua values in both directions. Towards Lua,
 * treeOf and chainOf build a tree, luavalue_push puts it on the stack and eval reads it back as
 * text. From Lua, an evaluated expression is cast to a node with luavalue_cast, and render turns
 * that into comparable text. The failing cases fix the limits: values that are no table, cycles
 * and excessive nesting are refused.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_value_casts.h"
#include "lua_test_helpers.h"

namespace {

struct Child
{
    const char* tag;
    // Null leaves the node without a value; the tests use such a child as an empty one.
    const char* value;
    bool unique;
};

KSMLNodePtr treeOf(const char* tag, const std::vector<Child>& children)
{
    KSMLNodePtr node = KSMLNode::create(tag, true);
    for (const Child& child : children) {
        KSMLNodePtr n = KSMLNode::create(child.tag, child.unique);
        if (child.value)
            n->setValue(child.value);
        node->addChild(n);
    }
    return node;
}

// A node tree as text, children sorted by tag: a table's keys come back in
// no fixed order.
std::string render(const KSMLNodePtr& node)
{
    // An empty table therefore renders as empty text, not as "{}".
    if (!node->hasChildren())
        return node->rawValue();
    std::vector<std::string> parts;
    // The "=" of a unique child and the "~" of any other let one comparison check uniqueness at
    // each level too.
    for (const KSMLNodePtr& child : node->children())
        parts.push_back(child->tag() + (child->isUnique() ? "=" : "~") + render(child));
    std::sort(parts.begin(), parts.end());
    std::string text = "{";
    for (const std::string& part : parts)
        text += (text.size() > 1 ? "," : "") + part;
    return text + "}";
}

// levels nested unique nodes "next" below the root, a value at the bottom.
KSMLNodePtr chainOf(int levels)
{
    KSMLNodePtr root = KSMLNode::create("root", true);
    KSMLNodePtr node = root;
    // chainOf(2) gives root, next, next, leaf: the number counts the steps by "next", not the
    // leaf.
    for (int i = 0; i < levels; ++i) {
        KSMLNodePtr next = KSMLNode::create("next", true);
        node->addChild(next);
        node = next;
    }
    node->addChild(KSMLNode::create("leaf", "bottom"));
    return root;
}

class KSMLLuaValue : public LuaTest
{};

} // namespace

// The text alone picks the Lua type. "007" is a number and loses its zeros, "-.5" is a number
// without a leading digit, while "3." with nothing after the point stays a string.
TEST_F(KSMLLuaValue, UniqueScalarsGoToLuaTyped)
{
    const struct
    {
        const char* value;
        const char* lua;  // type and text of the value in Lua
    } cases[] = {
        {"true", "boolean true"},   {"false", "boolean false"}, {"-12", "number -12"},       {"007", "number 7"},
        {"-", "number 0"},          {"1-2", "string 1-2"},      {"3.25", "number 3.25"},      {"-.5", "number -0.5"},
        {"3.", "string 3."},        {"1.2.3", "string 1.2.3"},  {"abc", "string abc"},        {"\"q\"", "string \"q\""},
        {"99999999999", "number 2147483647"},  // beyond 32 bits: the nearest end
    };
    for (const auto& c : cases) {
        luavalue_push(treeOf("root", {{"k", c.value, true}}));
        g_lua.setGlobal("v");
        EXPECT_EQ(eval("type(v.k) .. ' ' .. tostring(v.k)"), c.lua) << c.value;
    }
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(KSMLLuaValue, ListsNestingAndNullsKeepTheirPlaces)
{
    // In nested no named child comes before "x", yet it sits at 2 as well, so the offset does not
    // come from "word".
    KSMLNodePtr root = treeOf("root", {{"word", "abc", true}, {"", "a", false}, {"hole", nullptr, false}, {"", "b", false}});
    root->addChild(treeOf("nested", {{"", "x", false}, {"gone", nullptr, false}, {"", "y", false}, {"k", "v", true}}));
    root->addChild(treeOf("allEmpty", {{"e", nullptr, false}}));
    KSMLNodePtr null = KSMLNode::create("null", true);
    null->setNull(true);
    root->addChild(null);
    luavalue_push(root);
    g_lua.setGlobal("v");

    const struct
    {
        const char* expression;
        const char* expected;
        const char* why;
    } cases[] = {
        {"tostring(v[1]) .. v[2] .. tostring(v[3]) .. v[4]", "nilanilb", "the list starts at 2; an empty top-level child leaves a hole"},
        {"tostring(v.nested[1]) .. v.nested[2] .. v.nested[3] .. v.nested.k", "nilxyv", "nested empty children take no place"},
        {"v.allEmpty", "nil", "a node of empty children is no table"},
        {"v.null", "nil", "a null node is nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.why;

    // A null pointer still pushes one value, a nil, which has to be popped.
    luavalue_push(KSMLNodePtr());
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(KSMLLuaValue, TablesComeBackAsUniqueNodeTrees)
{
    const struct
    {
        const char* setup;
        const char* expression;
        const char* tree;
    } cases[] = {
        {"", "{name = 'x', size = 3, flag = true, sub = {1, 2}, 'item'}", "{1=item,flag=true,name=x,size=3,sub={1=1,2=2}}"},
        {"shared = {v = 1}", "{a = shared, b = shared}", "{a={v=1},b={v=1}}"},  // reached twice, no cycle
        {"", "{}", ""},
    };
    for (const auto& c : cases) {
        // The setup runs as a chunk of its own, since the expression can hold no statements.
        run(c.setup);
        g_lua.evaluateExpression(c.expression);
        KSMLNodePtr node;
        // The cast leaves the table on the stack, so popValue below can convert it a second time
        // and remove it.
        ASSERT_TRUE(luavalue_cast(-1, node)) << c.expression;
        EXPECT_TRUE(node->isUnique());
        EXPECT_EQ(render(node), c.tree) << c.expression;
        EXPECT_EQ(render(g_lua.popValue<KSMLNodePtr>()), c.tree);
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
}

TEST_F(KSMLLuaValue, WhatIsNoTreeFailsCleanly)
{
    const struct
    {
        const char* setup;
        const char* expression;
    } cases[] = {
        {"", "5"},
        {"", "'text'"},
        {"", "nil"},
        {"loop = {a = 1}; loop.self = loop", "loop"},
        {"cyc = {a = 1, inner = {}}; cyc.inner.back = cyc", "cyc"},
        {"deep = {}; local t = deep; for i = 1, 300 do t.next = {}; t = t.next end", "deep"},
        {"deeper = {}; local t = deeper; for i = 1, 1000 do t.next = {}; t = t.next end", "deeper"},
    };
    for (const auto& c : cases) {
        run(c.setup);
        g_lua.evaluateExpression(c.expression);
        KSMLNodePtr node;
        EXPECT_FALSE(luavalue_cast(-1, node)) << c.expression;
        ASSERT_TRUE(node) << "a failed cast leaves a root";
        // For a table the test leaves the contents of the root open, as the failure may come after
        // some children were added.
        if (!g_lua.isTable()) {
            EXPECT_FALSE(node->hasChildren()) << c.expression;
        }
        // castValue reports the same failure by throwing, and does not pop.
        EXPECT_THROW(g_lua.castValue<KSMLNodePtr>(-1), LuaBadValueCastException) << c.expression;
        EXPECT_EQ(g_lua.stackSize(), 1) << "the value stays where it was";
        g_lua.pop();
    }
}

// Markup may nest without bound: a tree deeper than Lua is given fails as a
// whole with an error the script sees, never as a table cut short.
TEST_F(KSMLLuaValue, ATreeTooDeepForLuaRaisesAnError)
{
    // The push happens inside a function called from Lua, so its error travels up to the script's
    // pcall.
    g_lua.registerGlobalFunction("chain", [](LuaInterface* lua) { return luavalue_push(chainOf(lua->castValue<int>(1))); });
    run("function depth(t) local d = 0 while type(t) == 'table' and t.next do d = d + 1 t = t.next end return d, t.leaf end");
    // select(1, ...) yields both results, but tostring uses just the first, the depth.
    EXPECT_EQ(eval("select(1, depth(chain(256)))"), "256");
    EXPECT_EQ(eval("select(2, depth(chain(256)))"), "bottom");
    // 257 is the first depth refused, one above the 256 that passed.
    for (const int levels : {257, 5000}) {
        run("ok, err = pcall(chain, " + std::to_string(levels) + ")");
        EXPECT_EQ(eval("ok"), "false") << levels;
        EXPECT_NE(eval("err").find("KSML tree too deep for Lua (more than 256 levels)"), std::string::npos) << levels;
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
}
