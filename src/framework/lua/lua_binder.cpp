/*
 * Joins the binding templates to g_lua: a BoundCall is either wrapped as a LuaCppFunction or
 * registered under a class, a table or a global name. The argument readers and member callers come
 * here when a value does not convert or the object is nil. Class names and signature words both
 * start from the demangled type name.
 */
#include "framework/lua/lua_binder.h"

#include "framework/core/logger.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface_internal.h"

namespace luabinder {

LuaCppFunction makeFunction(const BoundCall& call) { return call; }

void registerClassMember(std::string_view className, std::string_view functionName, const BoundCall& call)
{
    g_lua.registerBoundFunction(className, functionName, call, false);
}

void registerTableFunction(std::string_view table, std::string_view functionName, const BoundCall& call)
{
    g_lua.registerBoundFunction(table, functionName, call, true);
}

void registerGlobal(std::string_view functionName, const BoundCall& call) { g_lua.registerBoundGlobal(functionName, call); }

void throwBadCast(int index, const std::type_info& type)
{
    // The slot must still hold the rejected value, since its Lua type is read here.
    throw LuaBadValueCastException(g_lua.typeName(index), luavalue_type_name(type));
}

void warnNilObject() { g_logger.warning("Lua warning: member function call skipped because the passed object is nil"); }

std::string className(const std::type_info& type) { return lua_interface_detail::demangledTypeName(type); }

} // namespace luabinder

std::string luatypewords::plainName(const std::type_info& type)
{
    std::string name = lua_interface_detail::demangledTypeName(type);
    // Template arguments go first, or a "::" inside them would mislead rfind below: A::B<C::D>
    // becomes A::B, then B.
    const size_t open = name.find('<');
    if (open != std::string::npos)
        name.erase(open);
    // The API writes the Fw:: and Ksc:: enumerations with their namespace
    // and a type nested in a class (Platform::DeviceType) by its own name.
    if (name.starts_with("Fw::") || name.starts_with("Ksc::"))
        return name;
    const size_t scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
}
