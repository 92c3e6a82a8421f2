/*
 * Checks how positions, lights and position-keyed maps cross between C++ and Lua. A test pushes a
 * C++ value, stores it as the Lua global v and reads it back as text, or evaluates a Lua
 * expression and pops it as a C++ value. The fixture starts the global Lua state before a test and
 * ends it afterwards.
 */
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "client/things/light.h"
#include "client/world/position.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_callouts.h"

class TWorldItem : public LuaObject
{};

namespace {

class WorldLuaValuesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_lua.registerClass("TWorldItem");
    }
    void TearDown() override { g_lua.terminate(); }

    std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression("tostring(" + expression + ")");
        return g_lua.popString();
    }
    template<typename T>
    void pushAsV(const T& value)
    {
        EXPECT_EQ(luavalue_push(value), 1);
        g_lua.setGlobal("v");
    }
};

TEST_F(WorldLuaValuesTest, PositionsAndLights)
{
    pushAsV(Position(100, -2, 7));
    EXPECT_EQ(eval("v.x .. ',' .. v.y .. ',' .. v.z"), "100,-2,7");
    pushAsV(Position());
    EXPECT_EQ(eval("v"), "nil") << "the unset position";

    g_lua.evaluateExpression("{x = 5, y = 2^32 + 3, z = 300}");
    const Position p = g_lua.popValue<Position>();
    // Numbers wrap to the field's width: 2^32 + 3 leaves 3 in y, and 300 - 256 leaves 44 in z.
    EXPECT_EQ(p, Position(5, 3, 44));
    g_lua.evaluateExpression("{}");
    EXPECT_EQ(g_lua.popValue<Position>(), Position(0, 0, 0)) << "missing fields read as 0";
    for (const char* notTable : {"nil", "5", "'1 2 3'"}) {
        g_lua.evaluateExpression(notTable);
        EXPECT_THROW(g_lua.popValue<Position>(), LuaBadValueCastException) << notTable;
        // The failed cast leaves its value on the stack, so it is popped here.
        g_lua.pop();
    }

    pushAsV(Light{200, 12});
    EXPECT_EQ(eval("v.color .. ',' .. v.intensity"), "12,200");
    g_lua.evaluateExpression("{color = 257}");
    // Color 257 wraps to 1, and the missing intensity reads as 0.
    EXPECT_EQ(g_lua.popValue<Light>(), (Light{0, 1}));
    g_lua.pushNil();
    EXPECT_THROW(g_lua.popValue<Light>(), LuaBadValueCastException);
    g_lua.pop();
}

TEST_F(WorldLuaValuesTest, PositionKeyedMapsSkipTheUnsetPosition)
{
    const auto item = std::make_shared<TWorldItem>();
    pushAsV(std::unordered_map<Position, std::shared_ptr<TWorldItem>>{{Position(1, 2, 3), item}, {Position(), item}});
    g_lua.runBuffer("n = 0 for k, i in pairs(v) do n = n + 1 key = k.x .. k.y .. k.z end", "=test");
    // Two entries go in but the loop counts one, because nil cannot be a table key in Lua.
    EXPECT_EQ(eval("n .. '|' .. key"), "1|123");
}

TEST_F(WorldLuaValuesTest, AnUnsetPositionArgumentKeepsTheOthersInPlace)
{
    g_lua.runBuffer("g_game = {} function g_game.onTeleport(player, from, to) got = tostring(player) .. tostring(from) .. to.x end", "=test");
    // The null item and the unset position each still fill an argument slot as nil, so to.x is 9.
    g_lua.callGlobalField("g_game", "onTeleport", std::shared_ptr<TWorldItem>(), Position(), Position(9, 9, 7));
    EXPECT_EQ(eval("got"), "nilnil9");

    g_lua.runBuffer("function g_game.onWorldLightChange(a, b) got = a.intensity .. b.color end", "=test");
    g_lua.callGlobalField("g_game", "onWorldLightChange", Light{1, 2}, Light{3, 4});
    EXPECT_EQ(eval("got"), "14");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

} // namespace
