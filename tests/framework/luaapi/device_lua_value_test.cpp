/*
 * Checks how a Platform::Device crosses to Lua and back: as a table with type and os, with nil
 * read as the default device and a string refused.
 */
#include <gtest/gtest.h>

#include "framework/lua/lua_value_casts.h"
#include "framework/luaapi/device_lua_value.h"

namespace {

TEST(DeviceLuaValue, RoundTripsAsATableAndReadsNilAsUnknown)
{
    g_lua.init();
    luavalue_push(Platform::Device{Platform::Desktop, Platform::Linux});
    g_lua.setGlobal("v");
    // Type 1 and os 2 give 1 * 10 + 2 = 12; swapped fields would give 21.
    g_lua.evaluateExpression("v.type * 10 + v.os");
    EXPECT_EQ(g_lua.popInteger(), 12);

    g_lua.evaluateExpression("{type = 2}");
    EXPECT_EQ(g_lua.popValue<Platform::Device>(), (Platform::Device{Platform::Mobile, Platform::OsUnknown}));
    g_lua.pushNil();
    EXPECT_EQ(g_lua.popValue<Platform::Device>(), Platform::Device{});
    g_lua.pushString("desktop");
    EXPECT_THROW(g_lua.popValue<Platform::Device>(), LuaBadValueCastException) << "there is no text form";
    g_lua.terminate();
}

} // namespace
