/*
 * Moves single values between C++ and the stack of the interpreter that g_lua holds. Pushes put
 * the value on top, while casts read a slot and write through a reference. The boolean and string
 * casts accept whatever the slot holds; the two number casts can refuse it.
 */
#include "framework/lua/lua_value.h"

#include <lua.hpp>

#include "framework/lua/lua_interface.h"

// The scalar pushes go straight to the library: they run for every argument
// of every call-out and every result of a bound call.

int luavalue_push_boolean(bool b)
{
    lua_pushboolean(g_lua.getLuaState(), b);
    return 1;
}

int luavalue_push_integer(int32_t i)
{
    lua_pushinteger(g_lua.getLuaState(), i);
    return 1;
}

int luavalue_push_number(double d)
{
    lua_pushnumber(g_lua.getLuaState(), d);
    return 1;
}

int luavalue_push(const char* cstr)
{
    if (cstr)
        g_lua.pushString(cstr);
    else
        g_lua.pushNil();
    return 1;
}

int luavalue_push(std::string_view str)
{
    lua_pushlstring(g_lua.getLuaState(), str.data(), str.size());
    return 1;
}

int luavalue_push(const std::string& str)
{
    lua_pushlstring(g_lua.getLuaState(), str.data(), str.size());
    return 1;
}

int luavalue_push(const LuaCppFunction& func)
{
    g_lua.pushCppFunction(func);
    return 1;
}

int luavalue_push(const LuaObjectPtr& obj)
{
    g_lua.pushObject(obj);
    return 1;
}

bool luavalue_pushCached(const LuaObject* obj) { return g_lua.pushCachedObject(obj); }

bool luavalue_cast(int index, bool& b)
{
    b = g_lua.toBoolean(index);
    return true;
}

bool luavalue_cast(int index, int32_t& i)
{
    // Keeps the low 32 bits, so 4294967295 becomes -1 instead of being refused.
    i = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(g_lua.toInteger(index))));
    // A zero may be a real 0 or an unreadable value, so only then is the kind checked. On failure
    // i has already been set to 0.
    return i != 0 || g_lua.isNumber(index) || g_lua.isNil(index);
}

bool luavalue_cast(int index, double& d)
{
    d = g_lua.toNumber(index);
    return d != 0.0 || g_lua.isNumber(index) || g_lua.isNil(index);
}

bool luavalue_cast(int index, std::string& str)
{
    str = g_lua.toString(index);
    return true;
}
