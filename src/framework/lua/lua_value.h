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
//
// Every type has exactly one push, and a value is pushed only as its own
// type: the scalar pushes take nothing but their exact type, so a pointer
// never arrives as a boolean, an unsigned value never goes through the
// signed one, and a type without a push of its own does not compile.

int luavalue_push_boolean(bool b);
int luavalue_push_integer(int32_t i);
int luavalue_push_number(double d);

template<typename T>
    requires std::same_as<T, bool>
int luavalue_push(T b)
{
    return luavalue_push_boolean(b);
}

int luavalue_push(const char* cstr);
int luavalue_push(std::string_view str);
int luavalue_push(const std::string& str);
int luavalue_push(const LuaCppFunction& func);
int luavalue_push(const LuaObjectPtr& obj);
// The object's userdata when Lua already holds it; false, with nothing
// pushed, otherwise.
bool luavalue_pushCached(const LuaObject* obj);

// Integers of up to 32 signed bits reach Lua as integers (narrower ones
// sign- or zero-extended by their own type); unsigned 32-bit and all
// 64-bit values as the nearest number, unsigned ones kept positive.
template<typename T>
    requires(std::integral<T> && !std::same_as<T, bool>)
int luavalue_push(T v)
{
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
        return luavalue_push_integer(static_cast<int32_t>(v));
    else
        return luavalue_push_number(static_cast<double>(v));
}

// Enumerations reach Lua by their storage: a one- or two-byte unsigned
// storage zero-extended, 32 bits signed (also an implicit unsigned storage).
template<typename T>
    requires std::is_enum_v<T>
int luavalue_push(T v)
{
    using U = std::underlying_type_t<T>;
    if constexpr (sizeof(U) <= 4)
        return luavalue_push_integer(static_cast<int32_t>(static_cast<U>(v)));
    else
        return luavalue_push(static_cast<U>(v));
}

// A float widens exactly.
template<typename T>
    requires(std::same_as<T, double> || std::same_as<T, float>)
int luavalue_push(T v)
{
    return luavalue_push_number(static_cast<double>(v));
}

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
