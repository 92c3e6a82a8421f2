#pragma once

#include <optional>

#include <lua.hpp>

#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"

// Builds one keyed table on top of the Lua stack for a record's Lua form:
// each field pushes its value and stores it under its name. The table is
// made presized for the keys the form can hold, and the stack room is
// claimed before anything is pushed, so a conversion either completes or
// throws before its table is handed on. Include it after the declarations
// of the conversions its fields use.
class RecordTable
{
public:
    explicit RecordTable(int fields) : L(g_lua.getLuaState())
    {
        // the table, a nested table and its value
        luacontainer::reserve(4);
        lua_createtable(L, 0, fields);
    }

    // Keys are string literals: the names of the record's form.
    template<typename T>
    RecordTable& field(const char* name, const T& value)
    {
        luavalue_push(value);
        lua_setfield(L, -2, name);
        return *this;
    }

    template<typename T>
    RecordTable& optional(const char* name, const std::optional<T>& value)
    {
        if (value)
            field(name, *value);
        return *this;
    }

    // A sequence whose elements take a form of their own: push(element)
    // pushes exactly one value.
    template<typename List, typename Push>
    RecordTable& list(const char* name, const List& items, Push&& push)
    {
        lua_createtable(L, static_cast<int>(items.size()), 0);
        int index = 1;
        for (const auto& item : items) {
            push(item);
            lua_rawseti(L, -2, index++);
        }
        lua_setfield(L, -2, name);
        return *this;
    }

    // A map from a small index to values, stored under index + 1: absent
    // indices leave holes, so the keys keep the wire's positions.
    // push(index, value) pushes exactly one value.
    template<typename Map, typename Push>
    RecordTable& sparse(const char* name, const Map& entries, Push&& push)
    {
        lua_createtable(L, 0, static_cast<int>(entries.size()));
        for (const auto& [index, value] : entries) {
            push(index, value);
            lua_rawseti(L, -2, static_cast<int>(index) + 1);
        }
        lua_setfield(L, -2, name);
        return *this;
    }

    template<typename Map>
    RecordTable& sparse(const char* name, const Map& entries)
    {
        return sparse(name, entries, [](const auto&, const auto& value) { luavalue_push(value); });
    }

    // A nested keyed table filled by fill(RecordTable&).
    template<typename Fill>
    RecordTable& table(const char* name, int fields, Fill&& fill)
    {
        RecordTable nested(fields);
        fill(nested);
        lua_setfield(L, -2, name);
        return *this;
    }

    int done() const { return 1; }

private:
    lua_State* L;
};
