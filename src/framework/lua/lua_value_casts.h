#pragma once

// The typed reads of stack values. Include this header (or lua_callouts.h)
// where a typed cast is needed; it brings every conversion overload.

#include <string>
#include <typeinfo>

#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_function_callback.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"

// The demangled engine type name that cast errors report.
std::string luavalue_type_name(const std::type_info& type);

template<typename T>
T LuaInterface::castValue(int index)
{
    T value{};
    if (!luavalue_cast(index, value))
        throw LuaBadValueCastException(typeName(index), luavalue_type_name(typeid(T)));
    return value;
}

template<typename T>
T LuaInterface::popValue()
{
    T value = castValue<T>(-1);
    pop();
    return value;
}
