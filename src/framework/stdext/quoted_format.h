#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/core.h>

#include "framework/stdext/string.h"

namespace stdext {

// A text argument as a message quotes it: longer than Limit bytes, its
// first bytes and its length (excerpt); other arguments as they are.
template<size_t Limit, typename T>
decltype(auto) quotedArgument(const T& argument)
{
    if constexpr (std::is_pointer_v<T> && std::is_convertible_v<const T&, std::string_view>)
        return argument ? excerpt(std::string_view(argument), Limit) : std::string("(null)");
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return excerpt(std::string_view(argument), Limit);
    else
        return (argument);
}

// fmt::format, with every text argument quoted so: a huge argument never
// makes a huge message.
template<size_t Limit, typename... T>
std::string formatQuoted(fmt::string_view format, const T&... arguments)
{
    return fmt::vformat(format, fmt::make_format_args(quotedArgument<Limit>(arguments)...));
}

} // namespace stdext
