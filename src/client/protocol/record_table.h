#pragma once

#include <optional>
#include <string_view>

#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"

// Builds one keyed table on top of the Lua stack for a record's Lua form:
// each field pushes its value and stores it under its name. Include it after
// the declarations of the conversions its fields use.
class RecordTable
{
public:
    explicit RecordTable(int fields) { g_lua.createTable(0, fields); }

    template<typename T>
    RecordTable& field(std::string_view name, const T& value)
    {
        luavalue_push(value);
        g_lua.setField(name);
        return *this;
    }

    template<typename T>
    RecordTable& optional(std::string_view name, const std::optional<T>& value)
    {
        if (value)
            field(name, *value);
        return *this;
    }

    int done() const { return 1; }
};
