/*
 * Exception texts are put together in full at construction, so what() only hands out a finished
 * string; the constructors here all go through buildErrorMessage, which asks g_lua for a traceback
 * unless the level is negative.
 */
#include "framework/lua/lua_exception.h"

#include <fmt/format.h>

#include "framework/lua/lua_interface.h"

LuaException::LuaException(std::string_view error, int traceLevel) { buildErrorMessage(error, traceLevel); }

void LuaException::buildErrorMessage(std::string_view error, int traceLevel)
{
    if (traceLevel < 0)
        m_error = fmt::format("LUA ERROR:\n{}", error);
    else
        m_error = fmt::format("LUA ERROR: {}", g_lua.traceback(error, traceLevel));
}

LuaBadNumberOfArgumentsException::LuaBadNumberOfArgumentsException(int expected, int got)
{
    std::string error = "attempt to call a function with wrong number of arguments";
    // With either count left at -1 the general text stands alone; (2, 3) appends "(expected 2, but
    // got 3)".
    if (expected >= 0 && got >= 0)
        error = fmt::format("{} (expected {}, but got {})", error, expected, got);
    buildErrorMessage(error, 1);
}

LuaBadValueCastException::LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName)
{
    buildErrorMessage(fmt::format("attempt to cast a '{}' lua value to '{}'", luaTypeName, cppTypeName), 0);
}
