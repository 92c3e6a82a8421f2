/*
 * Converts market data, NPC trade lists and races between C++ structs and Lua tables on the stack
 * of g_lua's state. Each push leaves one new table on top and returns 1, the number of values
 * pushed. The casts check for a table first, fix its stack position and then read it field by
 * field; races can be pushed but not cast. The list forms build on the single ones: a race list
 * pushes race by race, and an NPC list is read back through readNpc.
 */
#include "client/luaapi/thing_lua_values.h"

#include <lua.hpp>

#include "client/things/market_data.h"
#include "client/things/race_type.h"
#include "client/world/outfit.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_records.h"

namespace {

// The table must be on top of the stack when this is called. The pushed value moves it to -2, and
// lua_setfield pops that value again, so calls can follow one another. setUnsigned and setString
// work the same way.
void setInteger(lua_State* L, const char* key, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void setUnsigned(lua_State* L, const char* key, uint32_t value)
{
    // Numbers, so that values from 2^31 on stay positive.
    lua_pushnumber(L, static_cast<lua_Number>(value));
    lua_setfield(L, -2, key);
}

void setString(lua_State* L, const char* key, const std::string& value)
{
    // Passing the length keeps text with zero bytes inside whole.
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

// The text of field key of the table at index: a string or a number's text,
// else empty.
std::string readString(lua_State* L, int index, const char* key)
{
    lua_getfield(L, index, key);
    std::string text;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        size_t length = 0;
        // lua_tolstring turns a number into a string in place, but here in the stack's copy, so
        // the table keeps its number. The text is copied out before the pop because the memory
        // belongs to Lua.
        const char* data = lua_tolstring(L, -1, &length);
        text.assign(data, length);
    }
    lua_pop(L, 1);
    return text;
}

NPCData readNpc(lua_State* L, int index)
{
    NPCData npc;
    npc.name = readString(L, index, "name");
    npc.location = readString(L, index, "location");
    npc.salePrice = static_cast<uint32_t>(luavalue_read_integer_field(index, "salePrice"));
    npc.buyPrice = static_cast<uint32_t>(luavalue_read_integer_field(index, "buyPrice"));
    npc.currencyObjectTypeId = static_cast<uint32_t>(luavalue_read_integer_field(index, "currencyObjectTypeId"));
    npc.currencyQuestFlagDisplayName = readString(L, index, "currencyQuestFlagDisplayName");
    return npc;
}

} // namespace

int luavalue_push(const MarketData& market)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 6);
    setString(L, "name", market.name);
    setInteger(L, "category", market.category);
    setInteger(L, "requiredLevel", market.requiredLevel);
    setInteger(L, "restrictVocation", market.restrictVocation);
    setInteger(L, "showAs", market.showAs);
    setInteger(L, "tradeAs", market.tradeAs);
    return 1;
}

bool luavalue_cast(int index, MarketData& market)
{
    lua_State* L = g_lua.getLuaState();
    if (!lua_istable(L, index))
        return false;
    // Turns a relative index into an absolute one, so that it still names the table after further
    // pushes: with 5 values on the stack, -1 becomes 5. Pseudo-indices, from LUA_REGISTRYINDEX
    // down, stay as they are.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    market.name = readString(L, index, "name");
    // The narrowing keeps the low 8 bits, so 300 is stored as 44; the 16-bit fields below wrap at
    // 65536 in the same way.
    market.category = static_cast<uint8_t>(luavalue_read_integer_field(index, "category"));
    market.requiredLevel = static_cast<uint16_t>(luavalue_read_integer_field(index, "requiredLevel"));
    market.restrictVocation = static_cast<uint16_t>(luavalue_read_integer_field(index, "restrictVocation"));
    market.showAs = static_cast<uint16_t>(luavalue_read_integer_field(index, "showAs"));
    market.tradeAs = static_cast<uint16_t>(luavalue_read_integer_field(index, "tradeAs"));
    return true;
}

int luavalue_push(const std::vector<NPCData>& npcs)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, static_cast<int>(npcs.size()), 0);
    int i = 1;
    for (const NPCData& npc : npcs) {
        lua_createtable(L, 0, 6);
        setString(L, "name", npc.name);
        setString(L, "location", npc.location);
        setUnsigned(L, "salePrice", npc.salePrice);
        setUnsigned(L, "buyPrice", npc.buyPrice);
        setUnsigned(L, "currencyObjectTypeId", npc.currencyObjectTypeId);
        setString(L, "currencyQuestFlagDisplayName", npc.currencyQuestFlagDisplayName);
        // Lua arrays start at 1. lua_rawseti pops the finished element, which puts the list back
        // on top for the next round.
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

bool luavalue_cast(int index, std::vector<NPCData>& npcs)
{
    lua_State* L = g_lua.getLuaState();
    if (!lua_istable(L, index))
        return false;
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_pushnil(L);
    // Visits string keys as well as numbers, in an order Lua does not promise, and appends to
    // whatever npcs already holds. The absolute index matters here, since the key and value lie
    // above the table.
    while (lua_next(L, index) != 0) {
        if (lua_istable(L, -1))
            npcs.push_back(readNpc(L, lua_gettop(L)));
        // Drops the value but leaves the key, from which lua_next finds the following entry.
        lua_pop(L, 1);
    }
    return true;
}

int luavalue_push(const RaceType& race)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 6);
    setUnsigned(L, "raceId", race.raceId);
    setString(L, "name", race.name);
    // The outfit form every outfit has, with its keys as the features say.
    Outfit outfit;
    outfit.setId(race.outfit.type);
    outfit.setAuxId(race.outfit.auxType);
    outfit.setAddons(race.outfit.addons);
    outfit.setHead(race.outfit.head);
    outfit.setBody(race.outfit.body);
    outfit.setLegs(race.outfit.legs);
    outfit.setFeet(race.outfit.feet);
    // Leaves the outfit's own table on top, with the race table below it, so the next line can
    // store it as a field.
    luavalue_push(outfit);
    lua_setfield(L, -2, "outfit");
    setUnsigned(L, "category", race.category);
    lua_pushboolean(L, race.hasCategory);
    lua_setfield(L, -2, "hasCategory");
    lua_pushboolean(L, race.boss);
    lua_setfield(L, -2, "boss");
    return 1;
}

int luavalue_push(const std::vector<RaceType>& races)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, static_cast<int>(races.size()), 0);
    int i = 1;
    for (const RaceType& race : races) {
        luavalue_push(race);
        lua_rawseti(L, -2, i++);
    }
    return 1;
}
