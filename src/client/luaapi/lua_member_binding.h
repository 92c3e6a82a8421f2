#pragma once

// Helpers of the client's class registration units. Include after every
// conversion the registered members use, and after "lua_binder.h".

#include <memory>
#include <string_view>

#include "framework/lua/lua_interface.h"
#include "framework/stdext/exception.h"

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

// The object a hand-written member was called on, of class C.
template<class C>
std::shared_ptr<C> self(LuaInterface* lua)
{
    auto object = std::dynamic_pointer_cast<C>(lua->toObject(1));
    if (!object)
        throw stdext::exception("attempt to call a method on a null or wrong object");
    return object;
}

} // namespace luamembers
