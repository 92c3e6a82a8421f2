/*
 * Carries a platform device between C++ and Lua as a table of two integer fields, named the same
 * in both directions so that a pushed device can be cast back.
 */
#include "framework/luaapi/device_lua_value.h"

#include <lua.hpp>

#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_records.h"

int luavalue_push(const Platform::Device& device)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, static_cast<int32_t>(device.type));
    lua_setfield(L, -2, "type");
    lua_pushinteger(L, static_cast<int32_t>(device.os));
    lua_setfield(L, -2, "os");
    return 1;
}

bool luavalue_cast(int index, Platform::Device& device)
{
    if (g_lua.isTable(index)) {
        // A missing or non-numeric field reads as 0, so even an empty table casts successfully.
        device.type = static_cast<Platform::DeviceType>(static_cast<int32_t>(luavalue_read_integer_field(index, "type")));
        device.os = static_cast<Platform::OperatingSystem>(static_cast<int32_t>(luavalue_read_integer_field(index, "os")));
        return true;
    }
    if (g_lua.isNil(index)) {
        device = {};
        return true;
    }
    // Other Lua types fail, leaving device unchanged.
    return false;
}
