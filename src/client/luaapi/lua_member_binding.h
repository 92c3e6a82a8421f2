#pragma once

// Helpers of the client's class registration units. Include after every
// conversion the registered members use, and after "lua_binder.h".

#include <memory>
#include <string_view>
#include <type_traits>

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

namespace luamembers {

// A hand-written member of class C under the signature it implements, in
// the manifest's words.
template<class C>
void bindCall(std::string_view name, std::string_view signature, LuaCppFunction function)
{
    g_lua.registerClassMemberFunction(luabinder::classNameOf<C>(), name, luabinder::withSignature(signature, std::move(function)));
}

// Whether argument index was given and is not nil.
inline bool given(LuaInterface* lua, int index) { return lua->stackSize() >= index && !lua->isNil(index); }

template<typename T>
T optionalArg(LuaInterface* lua, int index, T fallback)
{
    return given(lua, index) ? lua->castValue<T>(index) : fallback;
}

} // namespace luamembers

namespace luamembers {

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
