#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/ksml/declarations.h"
#include "framework/lua/declarations.h"

// The two families through which values cross: a push adds exactly one Lua
// value and returns 1; a cast reads the value at an index and returns false
// for a kind the engine type does not accept, never popping or throwing.

int luavalue_push(bool b);
int luavalue_push(int32_t i);
int luavalue_push(double d);
int luavalue_push(const char* cstr);
int luavalue_push(std::string_view str);
int luavalue_push(const std::string& str);
int luavalue_push(const LuaCppFunction& func);
int luavalue_push(const LuaObjectPtr& obj);

// Integers whose type fits a 32-bit signed integer reach Lua as integers;
// unsigned 32-bit and all 64-bit values as numbers.
template<typename T>
    requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, int32_t>)
int luavalue_push(T v)
{
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
        return luavalue_push(static_cast<int32_t>(v));
    else
        return luavalue_push(static_cast<double>(v));
}

template<typename T>
    requires std::is_enum_v<T>
int luavalue_push(T v)
{
    return luavalue_push(static_cast<std::underlying_type_t<T>>(v));
}

inline int luavalue_push(float f) { return luavalue_push(static_cast<double>(f)); }

bool luavalue_cast(int index, bool& b);
bool luavalue_cast(int index, int32_t& i);
bool luavalue_cast(int index, double& d);
bool luavalue_cast(int index, std::string& str);
bool luavalue_cast(int index, LuaObjectPtr& obj);

// A node goes to Lua as a table of its children (keys under their tags, the
// others from index 2 on); a table comes back as a node tree. A table that
// contains itself, or nests deeper than a file ever does, fails the cast.
int luavalue_push(const KSMLNodePtr& node);
bool luavalue_cast(int index, KSMLNodePtr& node);
