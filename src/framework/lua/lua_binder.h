#pragma once

// The member-binding template. Include it only in the translation units that
// register functions: every instance compiles a call adapter.

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <fmt/format.h>

#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_object.h"
#include "framework/lua/lua_value.h"
#include "framework/stdext/demangle.h"

namespace luabinder {

template<typename T>
std::string typeName()
{
    const char* name = typeid(T).name();
    if (*name == '*')
        ++name;
    return stdext::demangle_name(name);
}

template<typename T>
T castArgument(LuaInterface* lua, int index)
{
    T value{};
    if (!luavalue_cast(index, value))
        throw LuaBadValueCastException(lua->typeName(index), typeName<T>());
    return value;
}

template<class C>
std::shared_ptr<C> castSelf(LuaInterface* lua, const std::string& functionName)
{
    std::shared_ptr<C> self;
    if constexpr (std::is_same_v<C, LuaObject>)
        self = lua->toObject(1);
    else
        self = std::dynamic_pointer_cast<C>(lua->toObject(1));
    // A released object, nil or an object of another class as self.
    if (!self)
        throw stdext::exception("attempt to call method '{}' on a null or wrong object", functionName);
    return self;
}

template<class C, typename R, typename Method, typename... A, size_t... I>
int callMember(LuaInterface* lua, const std::string& functionName, Method method, std::index_sequence<I...>)
{
    const std::shared_ptr<C> self = castSelf<C>(lua, functionName);
    std::tuple<std::remove_cvref_t<A>...> args{castArgument<std::remove_cvref_t<A>>(lua, static_cast<int>(I) + 2)...};
    if constexpr (std::is_void_v<R>) {
        ((*self).*method)(std::get<I>(args)...);
        return 0;
    } else {
        return luavalue_push(((*self).*method)(std::get<I>(args)...));
    }
}

template<class C, typename R, typename Method, typename... A>
LuaCppFunction bindMember(std::string_view functionName, Method method)
{
    return [name = std::string(functionName), method](LuaInterface* lua) {
        return callMember<C, R, Method, A...>(lua, name, method, std::index_sequence_for<A...>{});
    };
}

} // namespace luabinder

template<class C, typename R, typename... A>
void LuaInterface::bindClassMemberFunction(std::string_view functionName, R (C::*function)(A...))
{
    registerClassMemberFunction(luabinder::typeName<C>(), functionName, luabinder::bindMember<C, R, decltype(function), A...>(functionName, function));
}

template<class C, typename R, typename... A>
void LuaInterface::bindClassMemberFunction(std::string_view functionName, R (C::*function)(A...) const)
{
    registerClassMemberFunction(luabinder::typeName<C>(), functionName, luabinder::bindMember<C, R, decltype(function), A...>(functionName, function));
}
