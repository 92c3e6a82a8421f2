#pragma once

// What the files of LuaInterface share among themselves, and with the
// object and callback files of the Lua layer; nothing outside it includes
// this.

#include <cstdint>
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

// The thread that created the current state.
uint16_t stateThread();
// How often the weak-reference id counter has wrapped.
extern uint32_t g_weakRefEpoch;

// The object has a fields table now: a userdata of it that Lua holds looks
// its fields up from now on.
void useFieldLookup(const LuaObject* obj);

} // namespace lua_interface_detail
