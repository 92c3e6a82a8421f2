#pragma once

// Helpers of the client's class registration units. Include after every
// conversion the registered members use, and after "lua_binder.h".

#include <string_view>
#include <type_traits>

#include "framework/lua/lua_interface.h"

namespace luamembers {

// A member of C or of one of its bases, published on C's class.
template<class C, class D, typename R, typename... A>
void bindMember(std::string_view name, R (D::*member)(A...))
{
    g_lua.bindClassMemberFunction<C>(name, member);
}

template<class C, class D, typename R, typename... A>
void bindMember(std::string_view name, R (D::*member)(A...) const)
{
    g_lua.bindClassMemberFunction<C>(name, member);
}

// An argument handed on to the engine member as whatever parameter type the
// member takes (a string view to a string, an int32 to a uint8).
template<typename V>
struct ArgAs
{
    const V& value;
    template<typename T>
    operator T() const
    {
        return T(value);
    }
};

template<class C, auto Member, typename R, typename... P>
R callAs(C& object, P... args)
{
    if constexpr (std::is_void_v<R>)
        (object.*Member)(ArgAs<P>{args}...);
    else
        return R((object.*Member)(ArgAs<P>{args}...));
}

// The engine member Member published on C with the Lua types R (P...)
// where they differ from the member's own.
template<class C, auto Member, typename R, typename... P>
void bindAs(std::string_view name)
{
    luabinder::bindMemberAdapter<C, R, P...>(name, &callAs<C, Member, R, P...>);
}

} // namespace luamembers
