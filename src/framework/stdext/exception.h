#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "framework/stdext/quoted_format.h"

namespace stdext {

// The engine's exception: its text is the log line a loader writes when it
// catches it at its boundary.
class exception : public std::exception
{
public:
    exception() = default;
    explicit exception(std::string_view what) : m_what(what) {}

    // Each text argument is quoted by at most its first QuotedBytes bytes
    // and its length.
    static constexpr size_t QuotedBytes = 256;
    template<typename A, typename... Args>
    exception(fmt::format_string<A, Args...> format, A&& a, Args&&... args)
        : m_what(formatQuoted<QuotedBytes>(format, a, args...)) {}

    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

// Thrown by the text functions on bad input.
class string_error : public exception
{
public:
    using exception::exception;
};

// Thrown by failed typed conversions, always with "failed to cast value".
class cast_exception : public exception
{
public:
    cast_exception() : exception("failed to cast value") {}
};

[[noreturn]] void throwCastException();

} // namespace stdext
