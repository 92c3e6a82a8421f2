#pragma once

// Containers and object pointers as Lua tables: lists become sequences
// (1..n, pre-sized, a nil element leaves a hole), maps become keyed tables
// (an entry whose key or value is nil is left out), pairs and tuples become
// positional tables. Casts read a table in lua_next order and skip the
// elements their element type cannot read. Every store is raw.

#include <concepts>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/lua/lua_object.h"
#include "framework/lua/lua_value.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"

// Non-template steps of the container conversions, so that each instance
// stays a short loop.
namespace luacontainer {

// Makes room for n more stack slots or throws LuaException.
void reserve(int n);
void createTable(int narr, int nrec);
// t[i] = top, t just below the top; pops the value.
void storeIndex(int i);
// t[key] = value with key and value on top; pops both. A nil key is dropped.
void storeKeyed();
bool isTable(int index);
// Starts a walk of the table at index; returns the index to pass to next.
int beginWalk(int index);
// Moves to the next pair (key at -2, value at -1); false when done.
bool next(int tableIndex);
// Pops the value, keeping the key for the next step.
void popValue();
// Pushes a copy of the key (at -2), so that reading it never changes the key
// lua_next continues from; the caller pops it with popKeyCopy.
void pushKeyCopy();
void popKeyCopy();

} // namespace luacontainer

template<typename T>
concept LuaScriptObject = std::derived_from<T, LuaObject> && !std::same_as<T, LuaObject>;

template<typename C>
concept LuaMapLike = requires(const C& c) {
    typename C::key_type;
    typename C::mapped_type;
    c.begin();
    c.end();
};

template<typename C>
concept LuaListLike = !LuaMapLike<C> && !std::convertible_to<const C&, std::string_view> && requires(const C& c) {
    typename C::value_type;
    c.begin();
    c.end();
    c.size();
};

// Declarations first: nested containers call each other's overloads.
template<LuaScriptObject T>
int luavalue_push(const std::shared_ptr<T>& obj);
template<LuaListLike C>
int luavalue_push(const C& list);
template<LuaMapLike C>
int luavalue_push(const C& map);
template<typename A, typename B>
int luavalue_push(const std::pair<A, B>& pair);
template<typename... T>
int luavalue_push(const std::tuple<T...>& tuple);

template<LuaScriptObject T>
bool luavalue_cast(int index, std::shared_ptr<T>& ptr);
template<typename T, typename A>
bool luavalue_cast(int index, std::vector<T, A>& list);
template<typename T, typename P, typename A>
bool luavalue_cast(int index, std::set<T, P, A>& set);
template<typename K, typename V, typename P, typename A>
bool luavalue_cast(int index, std::map<K, V, P, A>& map);
template<typename K, typename V, typename H, typename E, typename A>
bool luavalue_cast(int index, std::unordered_map<K, V, H, E, A>& map);

template<LuaScriptObject T>
int luavalue_push(const std::shared_ptr<T>& obj)
{
    // Lists of objects scripts already hold are common (spectators, tiles):
    // those need no reference count of their own.
    if (obj && luavalue_pushCached(obj.get()))
        return 1;
    return luavalue_push(LuaObjectPtr(obj));
}

template<LuaListLike C>
int luavalue_push(const C& list)
{
    luacontainer::reserve(3);
    luacontainer::createTable(static_cast<int>(list.size()), 0);
    int i = 1;
    for (const auto& element : list) {
        luavalue_push(element);
        luacontainer::storeIndex(i++);
    }
    return 1;
}

template<LuaMapLike C>
int luavalue_push(const C& map)
{
    luacontainer::reserve(4);
    luacontainer::createTable(0, 0);
    for (const auto& [key, value] : map) {
        luavalue_push(key);
        luavalue_push(value);
        luacontainer::storeKeyed();
    }
    return 1;
}

template<typename A, typename B>
int luavalue_push(const std::pair<A, B>& pair)
{
    luacontainer::reserve(3);
    luacontainer::createTable(0, 0);
    luavalue_push(pair.second);
    luacontainer::storeIndex(2);
    luavalue_push(pair.first);
    luacontainer::storeIndex(1);
    return 1;
}

template<typename... T>
int luavalue_push(const std::tuple<T...>& tuple)
{
    luacontainer::reserve(3);
    luacontainer::createTable(0, 0);
    // Fields are stored from the last to the first.
    [&]<size_t... I>(std::index_sequence<I...>) {
        constexpr size_t N = sizeof...(T);
        ((luavalue_push(std::get<N - 1 - I>(tuple)), luacontainer::storeIndex(static_cast<int>(N - I))), ...);
    }(std::index_sequence_for<T...>{});
    return 1;
}

// A script object cast to the class asked for: nil and objects of other
// classes give null; anything but an object or nil fails.
template<LuaScriptObject T>
bool luavalue_cast(int index, std::shared_ptr<T>& ptr)
{
    LuaObjectPtr obj;
    if (!luavalue_cast(index, obj))
        return false;
    ptr = obj ? std::dynamic_pointer_cast<T>(obj) : nullptr;
    return true;
}

namespace luacontainer {

// Calls step() for each pair of the table at index, value at -1, key at -2.
template<typename Step>
bool walk(int index, Step&& step)
{
    if (!isTable(index))
        return false;
    const int table = beginWalk(index);
    while (next(table)) {
        step();
        popValue();
    }
    return true;
}

// Reads the key through a copy of it.
template<typename K>
bool castKey(K& key)
{
    pushKeyCopy();
    const bool ok = luavalue_cast(-1, key);
    popKeyCopy();
    return ok;
}

template<typename M>
bool castMap(int index, M& map)
{
    return walk(index, [&] {
        typename M::mapped_type value{};
        if (!luavalue_cast(-1, value))
            return;
        typename M::key_type key{};
        if (!castKey(key))
            return;
        map.insert_or_assign(std::move(key), std::move(value));
    });
}

} // namespace luacontainer

template<typename T, typename A>
bool luavalue_cast(int index, std::vector<T, A>& list)
{
    return luacontainer::walk(index, [&] {
        T value{};
        if (luavalue_cast(-1, value))
            list.push_back(std::move(value));
    });
}

template<typename T, typename P, typename A>
bool luavalue_cast(int index, std::set<T, P, A>& set)
{
    return luacontainer::walk(index, [&] {
        T value{};
        if (luavalue_cast(-1, value))
            set.insert(std::move(value));
    });
}

template<typename K, typename V, typename P, typename A>
bool luavalue_cast(int index, std::map<K, V, P, A>& map)
{
    return luacontainer::castMap(index, map);
}

template<typename K, typename V, typename H, typename E, typename A>
bool luavalue_cast(int index, std::unordered_map<K, V, H, E, A>& map)
{
    return luacontainer::castMap(index, map);
}
