#include "framework/lua/lua_value_scalars.h"

#include <cmath>
#include <string>
#include <typeinfo>

#include "framework/stdext/demangle.h"

namespace {

// 2^53: the largest integer up to which every integer is a double.
constexpr double MaxExactInteger = 9007199254740992.0;

} // namespace

bool luavalue_cast(int index, float& f)
{
    double d = 0.0;
    if (!luavalue_cast(index, d))
        return false;
    f = static_cast<float>(d);
    return true;
}

bool luavalue_cast_uint32(int index, uint32_t& v)
{
    double d = 0.0;
    if (!luavalue_cast(index, d))
        return false;
    // The low 32 bits of the value truncated toward zero, computed without
    // the undefined conversion of a non-finite or huge double.
    if (!std::isfinite(d)) {
        v = 0;
        return true;
    }
    double low = std::fmod(std::trunc(d), 4294967296.0);
    if (low < 0)
        low += 4294967296.0;
    v = static_cast<uint32_t>(low);
    return true;
}

bool luavalue_cast_uint64(int index, uint64_t& v)
{
    double d = 0.0;
    if (!luavalue_cast(index, d))
        return false;
    if (!std::isfinite(d) || d != std::trunc(d) || d < 0 || d > MaxExactInteger)
        return false;
    v = static_cast<uint64_t>(d);
    return true;
}

bool luavalue_cast_int64(int index, int64_t& v)
{
    double d = 0.0;
    if (!luavalue_cast(index, d))
        return false;
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > MaxExactInteger)
        return false;
    v = static_cast<int64_t>(d);
    return true;
}

std::string luavalue_type_name(const std::type_info& type)
{
    const char* name = type.name();
    if (*name == '*')
        ++name;
    return stdext::demangle_name(name);
}
