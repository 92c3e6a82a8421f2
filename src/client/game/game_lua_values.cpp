/*
 * Carries UnjustifiedPoints between C++ and Lua as a table of seven integers. Both directions walk
 * the same list of names and members, so the key written is also the key read.
 */
#include "client/game/game_lua_values.h"

#include <lua.hpp>

#include "client/game/game.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_records.h"

namespace {

struct PointField
{
    const char* name;
    uint8_t UnjustifiedPoints::*member;
};

constexpr PointField PointFields[] = {
    {"killsDay", &UnjustifiedPoints::killsDay},
    {"killsDayRemaining", &UnjustifiedPoints::killsDayRemaining},
    {"killsWeek", &UnjustifiedPoints::killsWeek},
    {"killsWeekRemaining", &UnjustifiedPoints::killsWeekRemaining},
    {"killsMonth", &UnjustifiedPoints::killsMonth},
    {"killsMonthRemaining", &UnjustifiedPoints::killsMonthRemaining},
    {"skullTime", &UnjustifiedPoints::skullTime},
};

} // namespace

int luavalue_push(const UnjustifiedPoints& points)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 7);
    for (const PointField& field : PointFields) {
        lua_pushinteger(L, points.*field.member);
        // lua_setfield pops the integer, so the table is back on top for the next field and at the
        // end.
        lua_setfield(L, -2, field.name);
    }
    return 1;
}

bool luavalue_cast(int index, UnjustifiedPoints& points)
{
    // Anything but a table is refused before a member is written, leaving points untouched.
    if (!g_lua.isTable(index))
        return false;
    for (const PointField& field : PointFields)
        points.*field.member = static_cast<uint8_t>(luavalue_read_integer_field(index, field.name));
    return true;
}
