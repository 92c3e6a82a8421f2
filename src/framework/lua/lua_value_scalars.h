#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "framework/lua/lua_value.h"

// Casts of the integer, floating-point and enumeration types beyond int32
// and double. Narrow types keep the low bits of the integer read, without a
// range check; unsigned 32-bit values go through the number read so that
// numbers above 2^31 keep their value; 64-bit values must be exact.

bool luavalue_cast(int index, float& f);
bool luavalue_cast_uint32(int index, uint32_t& v);
bool luavalue_cast_uint64(int index, uint64_t& v);
bool luavalue_cast_int64(int index, int64_t& v);

template<typename T>
    requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, int32_t>)
bool luavalue_cast(int index, T& v)
{
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) {
        int32_t i = 0;
        if (!luavalue_cast(index, i))
            return false;
        v = static_cast<T>(i);
        return true;
    } else if constexpr (sizeof(T) == 4) {
        uint32_t u = 0;
        if (!luavalue_cast_uint32(index, u))
            return false;
        v = static_cast<T>(u);
        return true;
    } else if constexpr (std::is_unsigned_v<T>) {
        uint64_t u = 0;
        if (!luavalue_cast_uint64(index, u))
            return false;
        v = static_cast<T>(u);
        return true;
    } else {
        int64_t i = 0;
        if (!luavalue_cast_int64(index, i))
            return false;
        v = static_cast<T>(i);
        return true;
    }
}

// Enumerations read as integers and keep the bits of their storage width.
template<typename T>
    requires std::is_enum_v<T>
bool luavalue_cast(int index, T& v)
{
    int32_t i = 0;
    if (!luavalue_cast(index, i))
        return false;
    v = static_cast<T>(static_cast<std::underlying_type_t<T>>(i));
    return true;
}
