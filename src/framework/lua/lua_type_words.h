/*
 * Builds the text of a function signature from its C++ types alone, without needing a value of
 * them. signature joins the words of the arguments and appends that of the result. word picks one
 * branch per type and recurses into the elements of sets, maps and lists, while tuples go through
 * tupleWords and joined. A type that no branch claims falls through to plainName.
 */
#pragma once

// The words in which the registration manifest writes a bound function's
// signature: "uint16", "string view", "list of string", "map of string to
// uint32", "Lua function", an engine class by its Lua name, an enumeration
// by its engine name.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace luatypewords {

// The demangled name without its template arguments ("TSize<int>" is
// TSize) and, but for Fw:: and Ksc::, without its scope.
std::string plainName(const std::type_info& type);

// Partial specialisations recognise the library templates; the primary answers false to each
// question, so word can ask it about any type. Element exists only in the shared_ptr case and may
// be named only behind the sharedPtr test.
template<typename T>
struct Is
{
    static constexpr bool sharedPtr = false;
    static constexpr bool function = false;
    static constexpr bool tuple = false;
    static constexpr bool set = false;
};
template<typename T>
struct Is<std::shared_ptr<T>>
{
    static constexpr bool sharedPtr = true;
    static constexpr bool function = false;
    static constexpr bool tuple = false;
    static constexpr bool set = false;
    using Element = T;
};
template<typename F>
struct Is<std::function<F>>
{
    static constexpr bool sharedPtr = false;
    static constexpr bool function = true;
    static constexpr bool tuple = false;
    static constexpr bool set = false;
};
template<typename... T>
struct Is<std::tuple<T...>>
{
    static constexpr bool sharedPtr = false;
    static constexpr bool function = false;
    static constexpr bool tuple = true;
    static constexpr bool set = false;
};
template<typename T, typename P, typename A>
struct Is<std::set<T, P, A>>
{
    static constexpr bool sharedPtr = false;
    static constexpr bool function = false;
    static constexpr bool tuple = false;
    static constexpr bool set = true;
};
template<typename T, typename H, typename E, typename A>
struct Is<std::unordered_set<T, H, E, A>>
{
    static constexpr bool sharedPtr = false;
    static constexpr bool function = false;
    static constexpr bool tuple = false;
    static constexpr bool set = true;
};

// Declared ahead of joined, because the two call each other and a call without function arguments
// finds only templates already declared.
template<typename T>
std::string word();

template<typename... T>
std::string joined()
{
    // The comma depends on out already holding text: for string and int32_t it grows from "" to
    // "string" to "string, int32". An empty pack gives "", which signature shows as "()".
    std::string out;
    ((out += (out.empty() ? "" : ", ") + word<T>()), ...);
    return out;
}

template<typename T>
std::string tupleWords(std::type_identity<T>);
// Passing the tuple inside type_identity lets overload resolution deduce its element types without
// constructing a tuple.
template<typename... T>
std::string tupleWords(std::type_identity<std::tuple<T...>>)
{
    return "tuple of " + joined<T...>();
}

template<typename T>
std::string word()
{
    using U = std::remove_cvref_t<T>;
    // The order of the tests matters. bool is also integral and would read "uint8" further down on
    // common platforms; sets and maps also have a value_type and would read "list of" if the list
    // test came first. An int32_t reaches the integral branch and gives "int" plus 4 * 8, so
    // "int32".
    if constexpr (std::is_void_v<U>)
        return "nothing";
    else if constexpr (std::is_same_v<U, bool>)
        return "bool";
    else if constexpr (std::is_same_v<U, std::string>)
        return "string";
    else if constexpr (std::is_same_v<U, std::string_view>)
        return "string view";
    else if constexpr (std::is_enum_v<U>)
        return plainName(typeid(U));
    else if constexpr (std::is_integral_v<U>)
        return std::string(std::is_signed_v<U> ? "int" : "uint") + std::to_string(sizeof(U) * 8);
    else if constexpr (std::is_same_v<U, float>)
        return "float";
    else if constexpr (std::is_same_v<U, double>)
        return "double";
    else if constexpr (Is<U>::sharedPtr)
        return plainName(typeid(typename Is<U>::Element));
    else if constexpr (Is<U>::function)
        return "Lua function";
    else if constexpr (Is<U>::tuple)
        return tupleWords(std::type_identity<U>{});
    else if constexpr (Is<U>::set)
        return "set of " + word<typename U::value_type>();
    else if constexpr (requires { typename U::key_type; typename U::mapped_type; })
        return "map of " + word<typename U::key_type>() + " to " + word<typename U::mapped_type>();
    else if constexpr (requires { typename U::value_type; } && !std::is_convertible_v<const U&, std::string_view>)
        return "list of " + word<typename U::value_type>();
    else
        return plainName(typeid(U));
}

// "(string, int32) -> bool"
template<typename R, typename... A>
std::string signature()
{
    return "(" + joined<A...>() + ") -> " + word<R>();
}

} // namespace luatypewords
