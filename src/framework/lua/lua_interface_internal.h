#pragma once

// What the files of LuaInterface share among themselves; no other file
// includes this.

#include <string>
#include <typeinfo>

#include "framework/lua/lua_interface.h"

// Makes a state current for the life of the scope; the previous one comes
// back on every exit, a Lua error unwinding through included.
struct LuaInterface::StateScope
{
    explicit StateScope(lua_State* state) : previous(g_lua.L) { g_lua.L = state; }
    ~StateScope() { g_lua.L = previous; }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

    lua_State* previous;
};

namespace lua_interface_detail {

// The Lua class name of an engine type.
std::string demangledTypeName(const std::type_info& type);

// Forgets what the object pushes cached about the closing state.
void forgetObjectTypes();

} // namespace lua_interface_detail
