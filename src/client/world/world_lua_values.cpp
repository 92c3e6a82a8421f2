#include "client/world/world_lua_values.h"

#include <lua.hpp>

#include "client/things/light.h"
#include "client/world/position.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_records.h"

namespace {

void setIntegerField(lua_State* L, const char* name, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
}

} // namespace

int luavalue_push(const Position& position)
{
    lua_State* L = g_lua.getLuaState();
    if (!position.isValid()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 3);
    setIntegerField(L, "x", position.x);
    setIntegerField(L, "y", position.y);
    setIntegerField(L, "z", position.z);
    return 1;
}

bool luavalue_cast(int index, Position& position)
{
    if (!g_lua.isTable(index))
        return false;
    position.x = static_cast<int32_t>(static_cast<uint32_t>(luavalue_read_integer_field(index, "x")));
    position.y = static_cast<int32_t>(static_cast<uint32_t>(luavalue_read_integer_field(index, "y")));
    position.z = static_cast<uint8_t>(luavalue_read_integer_field(index, "z"));
    return true;
}

int luavalue_push(const Light& light)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 2);
    setIntegerField(L, "color", light.color);
    setIntegerField(L, "intensity", light.intensity);
    return 1;
}

bool luavalue_cast(int index, Light& light)
{
    if (!g_lua.isTable(index))
        return false;
    light.color = static_cast<uint8_t>(luavalue_read_integer_field(index, "color"));
    light.intensity = static_cast<uint8_t>(luavalue_read_integer_field(index, "intensity"));
    return true;
}
