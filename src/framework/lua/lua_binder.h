#pragma once

// The binding templates: engine members, singleton members and plain
// functions become Lua functions. Include this header only in the units
// that register functions, a few per API: every bound signature compiles
// its call adapter there.
//
// Every adapter these templates make is one type, BoundCall, so the
// std::function behind every LuaCppFunction is instantiated once (in
// lua_binder.cpp). A BoundCall holds two plain function pointers: the entry,
// one per decayed signature, which fits the stack, converts the arguments
// from the last to the first, calls and pushes; and the caller, one per
// member or function type, which reaches the engine function kept in the
// target bytes (a member pointer, an instance, a function pointer). The
// entry of a member or member adapter is made for its caller and calls it
// inline; its pointer is then null.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <lua.hpp>

#include "framework/ksml/declarations.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_object.h"
#include "framework/lua/lua_object_block.h"
#include "framework/lua/lua_registration_manifest.h"
#include "framework/lua/lua_type_words.h"
#include "framework/lua/lua_value_casts.h"

namespace luabinder {

struct BoundCall
{
    // Takes the running state, which the interface also holds for the
    // call: a register instead of a load after every library call.
    using Entry = int (*)(lua_State*, const BoundCall&);

    Entry entry;
    void (*caller)();
    // A member pointer (two words) and an instance, or a function pointer.
    alignas(void*) unsigned char target[3 * sizeof(void*)];

    int operator()(LuaInterface* lua) const { return entry(lua->getLuaState(), *this); }
};
static_assert(std::is_trivially_copyable_v<BoundCall>);

// The out-of-line halves: the std::function made once here, the cold paths.
LuaCppFunction makeFunction(const BoundCall& call);
void registerClassMember(std::string_view className, std::string_view functionName, const BoundCall& call);
void registerTableFunction(std::string_view table, std::string_view functionName, const BoundCall& call);
void registerGlobal(std::string_view functionName, const BoundCall& call);
[[noreturn]] void throwBadCast(int index, const std::type_info& type);
void warnNilObject();
std::string className(const std::type_info& type);

// Tells an open manifest capture the signature of the next registration.
template<typename R, typename... A>
void noteSignature()
{
    if (luamanifest::capturing())
        luamanifest::noteSignature(luatypewords::signature<std::remove_cvref_t<R>, std::remove_cvref_t<A>...>());
}
template<typename R, typename Tuple>
struct TupleSignature;
template<typename R, typename... A>
struct TupleSignature<R, std::tuple<A...>>
{
    static void note() { noteSignature<R, A...>(); }
};

// A hand-written adapter under the signature it implements, in the
// manifest's words: withSignature("() -> Lua table", adapter).
inline LuaCppFunction withSignature(std::string_view signature, LuaCppFunction function)
{
    if (luamanifest::capturing())
        luamanifest::noteSignature(std::string(signature));
    return function;
}

// The Lua class name of C, demangled once.
template<class C>
const std::string& classNameOf()
{
    static const std::string name = className(typeid(C));
    return name;
}

// What a member called on nil returns: the value-initialised result, except
// a size, whose nil form is -1 x -1.
template<typename R>
struct NilResult
{
    static R get() { return R{}; }
};
template<typename T>
struct NilResult<TSize<T>>
{
    static TSize<T> get() { return TSize<T>(-1, -1); }
};

// The class C part of an object whose dynamic class was seen before is found
// by its fixed offset: dynamic_cast runs once per dynamic class (and thread)
// instead of once per call. The complete object's layout is fixed, so the
// offset from its LuaObject base to its C base is too.
template<class T>
T* objectCast(LuaObject* base)
{
    if constexpr (std::is_same_v<T, LuaObject>) {
        return base;
    } else {
        if (!base)
            return nullptr;
        constexpr ptrdiff_t Unrelated = PTRDIFF_MIN;
        struct Seen
        {
            const std::type_info* type;
            ptrdiff_t offset;
        };
        static thread_local Seen seen{nullptr, 0};
        const std::type_info* type = &typeid(*base);
        if (type != seen.type) [[unlikely]] {
            T* cast = dynamic_cast<T*>(base);
            seen = {type, cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(base) : Unrelated};
        }
        return seen.offset == Unrelated ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(base) + seen.offset);
    }
}

// One converted argument, read at its own stack slot. The slots stay until
// the call returns, so a string view or an object argument stays valid
// through a collection inside the call.
template<typename T>
struct Arg
{
    using Passed = T;
    T value{};
    void read(lua_State*, int index)
    {
        if (!luavalue_cast(index, value))
            throwBadCast(index, typeid(T));
    }
    const T& get() const { return value; }
};

// A value that converts to a number other than zero, the usual case, is
// read in place with the conversion luavalue_cast makes; luavalue_cast
// decides about every other value.
template<>
struct Arg<int32_t>
{
    using Passed = int32_t;
    int32_t value = 0;
    void read(lua_State* L, int index)
    {
        value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(lua_tointeger(L, index))));
        // A slot past the top is a missing argument, which reads as nil.
        if (value == 0 && !luavalue_cast(index, value) && lua_type(L, index) != LUA_TNONE)
            throwBadCast(index, typeid(int32_t));
    }
    const int32_t& get() const { return value; }
};

template<>
struct Arg<bool>
{
    using Passed = bool;
    bool value = false;
    void read(lua_State* L, int index) { value = lua_toboolean(L, index) != 0; }
    const bool& get() const { return value; }
};

// The text up to its first zero byte; a number becomes its text in its
// slot, any other value the empty view.
template<>
struct Arg<std::string_view>
{
    using Passed = std::string_view;
    std::string_view value;
    void read(lua_State* L, int index)
    {
        const char* text = lua_tolstring(L, index, nullptr);
        if (text)
            value = text;
    }
    const std::string_view& get() const { return value; }
};

// nil and an object of another class give null; any other value fails.
template<class T>
    requires(!std::is_same_v<T, KSMLNode> && std::derived_from<T, LuaObject>)
struct Arg<std::shared_ptr<T>>
{
    using Passed = std::shared_ptr<T>;
    std::shared_ptr<T> value;
    void read(lua_State* L, int index)
    {
        const LuaObjectPtr* holder = g_lua.objectHolder(index);
        if (!holder) {
            if (lua_type(L, index) != LUA_TNIL)
                throwBadCast(index, typeid(std::shared_ptr<T>));
            return;
        }
        if (T* object = objectCast<T>(holder->get()))
            value = std::shared_ptr<T>(*holder, object);
    }
    const std::shared_ptr<T>& get() const { return value; }
};

// The object a member is called on. It reaches the member caller as a
// plain pointer: the object userdata stays in its slot and pinned for the
// call, so no reference count changes on the way.
template<class B>
struct Self
{};

template<class B>
struct Arg<Self<B>>
{
    using Passed = B*;
    B* value = nullptr;
    luaobjects::ObjectBlock* pin = nullptr;

    Arg() = default;
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    ~Arg()
    {
        if (!pin)
            return;
        // Only the last unpin can owe a release.
        if (pin->pins > 1 || !pin->releaseWhenUnpinned)
            --pin->pins;
        else
            LuaInterface::unpinObject(pin);
    }

    // An object userdata is pinned here, every call; anything else takes
    // the general path, which gives nil no pin and throws for the rest.
    void read(lua_State* L, int index)
    {
        LuaObject* object = nullptr;
        if (luaobjects::ObjectBlock* block = luaobjects::objectBlock(L, index)) {
            ++block->pins;
            pin = block;
            object = block->object.get();
        } else if (lua_type(L, index) != LUA_TNONE) {
            pin = static_cast<luaobjects::ObjectBlock*>(g_lua.pinObject(index, typeid(std::shared_ptr<B>), object));
        }
        // A slot past the top (no object passed) is taken as nil.
        value = objectCast<B>(object);
    }
    B* const& get() const { return value; }
};

template<typename R>
int pushResult(lua_State*, const R& result)
{
    return luavalue_push(result);
}

inline int pushResult(lua_State* L, int32_t result)
{
    lua_pushinteger(L, result);
    return 1;
}

// A tuple returned as a whole gives one result per element.
template<typename... T>
int pushResult(lua_State*, const std::tuple<T...>& results)
{
    return std::apply(
        [](const T&... each) {
            int count = 0;
            ((count += luavalue_push(each)), ...);
            return count;
        },
        results);
}

// Arguments whose reading only looks at their slot: a slot past the top
// reads as nil and a surplus argument is never looked at, so a call taking
// only these needs no stack height of its own.
template<typename T>
inline constexpr bool ReadsSlotOnly = std::is_same_v<T, int32_t> || std::is_same_v<T, bool>;
template<class B>
inline constexpr bool ReadsSlotOnly<Self<B>> = true;

// Direct is the caller itself when the entry is made for one member type,
// or null when the entry reaches it through the adapter's pointer.
template<auto Direct, typename R, typename... A, size_t... I>
int invoke(lua_State* L, const BoundCall& call, std::index_sequence<I...>)
{
    constexpr int N = sizeof...(A);
    // Missing arguments become nil, surplus ones go.
    if constexpr (!(ReadsSlotOnly<A> && ...)) {
        if (lua_gettop(L) != N)
            lua_settop(L, N);
    }
    std::tuple<Arg<A>...> args;
    (std::get<N - 1 - I>(args).read(L, N - static_cast<int>(I)), ...);

    const auto caller = [&call](const typename Arg<A>::Passed&... values) -> R {
        if constexpr (std::is_null_pointer_v<decltype(Direct)>) {
            using Caller = R (*)(const void*, const typename Arg<A>::Passed&...);
            return reinterpret_cast<Caller>(call.caller)(call.target, values...);
        } else {
            return Direct(call.target, values...);
        }
    };
    if constexpr (std::is_void_v<R>) {
        caller(std::get<I>(args).get()...);
        return 0;
    } else {
        // Pushed while the arguments live: a view result may point into them.
        return pushResult(L, caller(std::get<I>(args).get()...));
    }
}

// The entry of every adapter with this decayed signature, or of one
// caller: a member's decayed signature names its class, so an entry per
// member caller costs no more entries, and the member call is inline.
template<auto Direct, typename R, typename... A>
int entry(lua_State* L, const BoundCall& call)
{
    return invoke<Direct, R, A...>(L, call, std::index_sequence_for<A...>{});
}

template<typename T>
T loadTarget(const unsigned char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Inline: its entry is made for it alone.
template<typename M, class B, typename R, typename... A>
inline R memberCaller(const void* target, B* const& object, const A&... args)
{
    if (!object) {
        warnNilObject();
        if constexpr (!std::is_void_v<R>)
            return NilResult<R>::get();
        else
            return;
    }
    const M member = loadTarget<M>(static_cast<const unsigned char*>(target));
    return (object->*member)(args...);
}

template<typename F, class B, typename R, typename... A>
inline R adapterCaller(const void* target, B* const& object, const A&... args)
{
    if (!object) {
        warnNilObject();
        if constexpr (!std::is_void_v<R>)
            return NilResult<R>::get();
        else
            return;
    }
    return loadTarget<F>(static_cast<const unsigned char*>(target))(*object, args...);
}

template<typename M, class C, typename R, typename... A>
R singletonCaller(const void* target, const A&... args)
{
    const auto* bytes = static_cast<const unsigned char*>(target);
    const M member = loadTarget<M>(bytes);
    C* const instance = loadTarget<C*>(bytes + sizeof(M));
    return (instance->*member)(args...);
}

template<typename F, typename R, typename... A>
R functionCaller(const void* target, const A&... args)
{
    return loadTarget<F>(static_cast<const unsigned char*>(target))(args...);
}

template<typename F, typename R, typename... A>
R objectCaller(const void* target, const A&... args)
{
    return (*loadTarget<const F*>(static_cast<const unsigned char*>(target)))(args...);
}

template<typename T>
using Plain = std::remove_cvref_t<T>;

template<typename T>
concept NoOutParameter = !std::is_lvalue_reference_v<T> || std::is_const_v<std::remove_reference_t<T>>;

template<auto Direct, typename R, typename... A, typename Caller, typename... Targets>
BoundCall makeCallWith(Caller caller, const Targets&... targets)
{
    static_assert((sizeof(Targets) + ... + 0) <= sizeof(BoundCall::target));
    BoundCall call{&entry<Direct, R, A...>, reinterpret_cast<void (*)()>(caller), {}};
    size_t offset = 0;
    ((std::memcpy(call.target + offset, &targets, sizeof(Targets)), offset += sizeof(Targets)), ...);
    return call;
}

// An adapter whose entry, shared by its decayed signature, calls through
// the caller pointer.
template<typename R, typename... A, typename Caller, typename... Targets>
BoundCall makeCall(Caller caller, const Targets&... targets)
{
    return makeCallWith<nullptr, R, A...>(caller, targets...);
}

// An adapter whose entry calls its caller inline.
template<auto Caller, typename R, typename... A, typename... Targets>
BoundCall makeDirectCall(const Targets&... targets)
{
    return makeCallWith<Caller, R, A...>(static_cast<void (*)()>(nullptr), targets...);
}

template<class C, typename M, class B, typename R, typename... P>
BoundCall memberCall(M member)
{
    static_assert(std::is_base_of_v<LuaObject, B> && std::is_base_of_v<B, C>, "the member must be of the class or of one of its bases");
    static_assert((NoOutParameter<P> && ...), "a bound member cannot take a non-const reference");
    return makeDirectCall<&memberCaller<M, B, Plain<R>, Plain<P>...>, Plain<R>, Self<B>, Plain<P>...>(member);
}

template<class C, typename M, typename R, typename... P>
BoundCall singletonCall(M member, C* instance)
{
    static_assert((NoOutParameter<P> && ...), "a bound member cannot take a non-const reference");
    return makeCall<Plain<R>, Plain<P>...>(&singletonCaller<M, C, Plain<R>, Plain<P>...>, member, instance);
}

template<typename R, typename... P>
BoundCall functionCall(R (*function)(P...))
{
    static_assert((NoOutParameter<P> && ...), "a bound function cannot take a non-const reference");
    return makeCall<Plain<R>, Plain<P>...>(&functionCaller<R (*)(P...), Plain<R>, Plain<P>...>, function);
}

// A member entry whose engine side is a plain function of the object, for
// entries whose Lua types differ from the engine member's: called on nil or
// on an object of another class it warns and returns the nil result, as a
// bound member does.
template<class C, typename R, typename... P>
void bindMemberAdapter(std::string_view functionName, R (*function)(C&, P...))
{
    static_assert(std::is_base_of_v<LuaObject, C>);
    static_assert((NoOutParameter<P> && ...), "a bound function cannot take a non-const reference");
    noteSignature<R, P...>();
    registerClassMember(classNameOf<C>(), functionName,
                        makeDirectCall<&adapterCaller<R (*)(C&, P...), C, Plain<R>, Plain<P>...>, Plain<R>, Self<C>, Plain<P>...>(function));
}

// A typed callable (a std::function of the registration code, or a lambda
// with captures) as an adapter owning its copy of it.
template<typename R, typename F, typename... A>
struct CallableAdapter
{
    F callable;
    int operator()(LuaInterface* lua) const
    {
        const F* held = &callable;
        return makeCall<R, A...>(&objectCaller<F, R, A...>, held)(lua);
    }
};

template<typename R, typename F, typename Tuple>
struct FunSpecializer;
template<typename R, typename F, typename... A>
struct FunSpecializer<R, F, std::tuple<A...>>
{
    static LuaCppFunction make(const F& f) { return CallableAdapter<R, F, A...>{f}; }
};

// The adapter of a typed callable: R is its result and A... its parameters,
// const and reference removed. An empty std::function fails when called,
// once its arguments were read.
template<typename R, typename F, typename Tuple>
LuaCppFunction bind_fun_specializer(const F& f)
{
    TupleSignature<R, Tuple>::note();
    return FunSpecializer<R, Plain<F>, Tuple>::make(f);
}

template<typename T>
struct CallSignature;
template<typename C, typename R, typename... P>
struct CallSignature<R (C::*)(P...) const>
{
    using Result = Plain<R>;
    using Params = std::tuple<Plain<P>...>;
};
template<typename C, typename R, typename... P>
struct CallSignature<R (C::*)(P...)>
{
    using Result = Plain<R>;
    using Params = std::tuple<Plain<P>...>;
};

// The adapter of a plain function, or of a callable with one call operator
// (a lambda of the registration code).
template<typename R, typename... P>
LuaCppFunction bind_fun(R (*function)(P...))
{
    noteSignature<R, P...>();
    return makeFunction(functionCall(function));
}
template<typename F>
    requires requires { &F::operator(); }
LuaCppFunction bind_fun(F callable)
{
    using Signature = CallSignature<decltype(&F::operator())>;
    return bind_fun_specializer<typename Signature::Result, F, typename Signature::Params>(callable);
}

// The member wrappers as typed callables, for registration code that
// composes its own adapters. A wrapper called on a null object logs the
// warning and returns the nil result; a reference result then refers to one
// shared default instance.
template<typename R, class C, typename M, typename... A>
std::function<R(const std::shared_ptr<C>&, const Plain<A>&...)> memberWrapper(M member)
{
    return [member](const std::shared_ptr<C>& object, const Plain<A>&... args) -> R {
        if (!object) {
            warnNilObject();
            if constexpr (std::is_reference_v<R>) {
                static const Plain<R> instance = NilResult<Plain<R>>::get();
                return instance;
            } else if constexpr (!std::is_void_v<R>) {
                return NilResult<R>::get();
            } else {
                return;
            }
        }
        return (object.get()->*member)(args...);
    };
}
template<typename R, class C, typename... A>
std::function<R(const std::shared_ptr<C>&, const Plain<A>&...)> make_mem_func(R (C::*member)(A...))
{
    return memberWrapper<R, C, decltype(member), A...>(member);
}
template<typename R, class C, typename... A>
std::function<R(const std::shared_ptr<C>&, const Plain<A>&...)> make_mem_func(R (C::*member)(A...) const)
{
    return memberWrapper<R, C, decltype(member), A...>(member);
}

template<typename R, class C, typename... A>
std::function<R(const Plain<A>&...)> make_mem_func_singleton(R (C::*member)(A...), std::type_identity_t<C>* instance)
{
    return [member, instance](const Plain<A>&... args) -> R { return (instance->*member)(args...); };
}
template<typename R, class C, typename... A>
std::function<R(const Plain<A>&...)> make_mem_func_singleton(R (C::*member)(A...) const, std::type_identity_t<C>* instance)
{
    return [member, instance](const Plain<A>&... args) -> R { return (instance->*member)(args...); };
}

// A member that reads its arguments and pushes its results itself: the
// object comes from the first slot, which is removed before the member runs.
// A null object (nil, another class, a released object) skips the call with
// the nil warning.
template<class C>
LuaCppFunction bind_mem_fun(int (C::*member)(LuaInterface*))
{
    return [member](LuaInterface* lua) -> int {
        const std::shared_ptr<C> object = lua->castValue<std::shared_ptr<C>>(1);
        if (!object) {
            warnNilObject();
            return 0;
        }
        lua->remove(1);
        return (object.get()->*member)(lua);
    };
}

} // namespace luabinder

template<class C>
void LuaInterface::registerClassMemberFunction(std::string_view functionName, const LuaCppFunction& function)
{
    registerClassMemberFunction(luabinder::classNameOf<C>(), functionName, function);
}

template<class C, class B, typename R, typename... A>
void LuaInterface::bindClassMemberFunction(std::string_view functionName, R (B::*function)(A...))
{
    luabinder::noteSignature<R, A...>();
    luabinder::registerClassMember(luabinder::classNameOf<C>(), functionName, luabinder::memberCall<C, decltype(function), B, R, A...>(function));
}

template<class C, class B, typename R, typename... A>
void LuaInterface::bindClassMemberFunction(std::string_view functionName, R (B::*function)(A...) const)
{
    luabinder::noteSignature<R, A...>();
    luabinder::registerClassMember(luabinder::classNameOf<C>(), functionName, luabinder::memberCall<C, decltype(function), B, R, A...>(function));
}

template<class C, typename R, typename... A>
void LuaInterface::bindSingletonFunction(std::string_view global, std::string_view functionName, R (C::*function)(A...), std::type_identity_t<C>* instance)
{
    luabinder::noteSignature<R, A...>();
    luabinder::registerTableFunction(global, functionName, luabinder::singletonCall<C, decltype(function), R, A...>(function, instance));
}

template<class C, typename R, typename... A>
void LuaInterface::bindSingletonFunction(std::string_view global, std::string_view functionName, R (C::*function)(A...) const, std::type_identity_t<C>* instance)
{
    luabinder::noteSignature<R, A...>();
    luabinder::registerTableFunction(global, functionName, luabinder::singletonCall<C, decltype(function), R, A...>(function, instance));
}

template<typename R, typename... A>
void LuaInterface::bindGlobalFunction(std::string_view functionName, R (*function)(A...))
{
    luabinder::noteSignature<R, A...>();
    luabinder::registerGlobal(functionName, luabinder::functionCall(function));
}

template<typename R, typename... A>
void LuaInterface::bindClassStaticFunction(std::string_view className, std::string_view functionName, R (*function)(A...))
{
    luabinder::noteSignature<R, A...>();
    luabinder::registerTableFunction(className, functionName, luabinder::functionCall(function));
}
