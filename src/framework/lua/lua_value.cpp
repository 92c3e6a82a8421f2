#include "framework/lua/lua_value.h"

#include "framework/lua/lua_interface.h"

int luavalue_push_boolean(bool b)
{
    g_lua.pushBoolean(b);
    return 1;
}

int luavalue_push_integer(int32_t i)
{
    g_lua.pushInteger(i);
    return 1;
}

int luavalue_push_number(double d)
{
    g_lua.pushNumber(d);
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
    g_lua.pushString(str);
    return 1;
}

int luavalue_push(const std::string& str)
{
    g_lua.pushString(str);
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
    i = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(g_lua.toInteger(index))));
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
