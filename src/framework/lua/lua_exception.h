#pragma once

#include <string>
#include <string_view>

#include "framework/stdext/exception.h"

// The bridge's exceptions. They carry only their text: building one never
// touches the Lua stack beyond the traceback it asks for.
class LuaException : public stdext::exception
{
public:
    LuaException(std::string_view error, int traceLevel = -1);
    ~LuaException() noexcept override = default;

    void buildErrorMessage(std::string_view error, int traceLevel);
    const char* what() const noexcept override { return m_error.c_str(); }

protected:
    LuaException() = default;

    std::string m_error;
};

class LuaBadNumberOfArgumentsException : public LuaException
{
public:
    LuaBadNumberOfArgumentsException(int expected = -1, int got = -1);
};

class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName);
};
