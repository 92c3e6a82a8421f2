/*
 * Converts positions, lights and outfits between C++ objects and Lua tables on the stack of the
 * shared g_lua state. Each push leaves one value on top and returns 1, the count of values pushed.
 * Each cast checks for a table first and returns false with its target untouched otherwise, then
 * narrows the fields to the target's widths. The outfit pair tests the same game features on both
 * sides, so a feature switched between push and cast changes which keys are used.
 */
#include "client/world/world_lua_values.h"

#include <string>

#include <lua.hpp>

#include "client/game/game.h"
#include "client/things/light.h"
#include "client/world/outfit.h"
#include "client/world/position.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_records.h"

namespace {

// Expects the target table on top of the stack. Pushing the value moves the table to -2, and
// lua_setfield pops the value, so the table is on top again for the next call.
void setIntegerField(lua_State* L, const char* name, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
}

} // namespace

int luavalue_push(const Position& position)
{
    lua_State* L = g_lua.getLuaState();
    // The nil pushed here is no table, so casting it back returns false instead of restoring an
    // unset position.
    if (position.isUnset()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 3);
    setIntegerField(L, "x", position.x);
    setIntegerField(L, "y", position.y);
    setIntegerField(L, "z", position.z);
    return 1;
}

bool luavalue_cast(int index, Position& position)
{
    if (!g_lua.isTable(index))
        return false;
    // Going through uint32_t keeps the low 32 bits: 4294967295 comes out as -1.
    position.x = static_cast<int32_t>(static_cast<uint32_t>(luavalue_read_integer_field(index, "x")));
    position.y = static_cast<int32_t>(static_cast<uint32_t>(luavalue_read_integer_field(index, "y")));
    position.z = static_cast<uint8_t>(luavalue_read_integer_field(index, "z"));
    return true;
}

int luavalue_push(const Light& light)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 2);
    setIntegerField(L, "intensity", light.intensity);
    setIntegerField(L, "color", light.color);
    return 1;
}

bool luavalue_cast(int index, Light& light)
{
    if (!g_lua.isTable(index))
        return false;
    // Values wrap instead of clamping: 300 is stored as 44.
    light.intensity = static_cast<uint8_t>(luavalue_read_integer_field(index, "intensity"));
    light.color = static_cast<uint8_t>(luavalue_read_integer_field(index, "color"));
    return true;
}

namespace {

bool outfitFeature(Ksc::GameFeature feature) { return g_game.getFeature(feature); }

std::string readStringField(int index, const char* name)
{
    lua_State* L = g_lua.getLuaState();
    lua_getfield(L, index, name);
    std::string text;
    // lua_isstring also accepts numbers; lua_tolstring then converts the stack copy, leaving the
    // table's field as it was. Other types give an empty string.
    if (lua_isstring(L, -1)) {
        size_t length = 0;
        const char* data = lua_tolstring(L, -1, &length);
        // Copied before the pop, since Lua may free the string once it is off the stack. The
        // explicit length keeps embedded zero bytes.
        text.assign(data, length);
    }
    lua_pop(L, 1);
    return text;
}

} // namespace

int luavalue_push(const Outfit& outfit)
{
    lua_State* L = g_lua.getLuaState();
    // The 8 is only a size hint: with every feature on, 13 fields are written and the table grows.
    lua_createtable(L, 0, 8);
    setIntegerField(L, "type", outfit.getId());
    setIntegerField(L, "auxType", outfit.getAuxId());
    if (outfitFeature(Ksc::GamePlayerAddons))
        setIntegerField(L, "addons", outfit.getAddons());
    setIntegerField(L, "head", outfit.getHead());
    setIntegerField(L, "body", outfit.getBody());
    setIntegerField(L, "legs", outfit.getLegs());
    setIntegerField(L, "feet", outfit.getFeet());
    if (outfitFeature(Ksc::GamePlayerMounts))
        setIntegerField(L, "mount", outfit.getMount());
    if (outfitFeature(Ksc::GamePlayerFamiliars))
        setIntegerField(L, "familiar", outfit.getFamiliar());
    if (outfitFeature(Ksc::GameWingsAurasEffectsShader)) {
        setIntegerField(L, "wings", outfit.getWing());
        setIntegerField(L, "effects", outfit.getEffect());
        setIntegerField(L, "auras", outfit.getAura());
        lua_pushlstring(L, outfit.getShader().data(), outfit.getShader().size());
        lua_setfield(L, -2, "shaders");
    }
    return 1;
}

bool luavalue_cast(int index, Outfit& outfit)
{
    if (!g_lua.isTable(index))
        return false;
    lua_State* L = g_lua.getLuaState();
    // Makes a relative index absolute, so it still names the table after pushes: with 5 values on
    // the stack, -1 becomes 5. The lambdas below copy index, so this must come first.
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    const auto u16 = [index](const char* name) { return static_cast<uint16_t>(luavalue_read_integer_field(index, name)); };
    const auto u8 = [index](const char* name) { return static_cast<uint8_t>(luavalue_read_integer_field(index, name)); };
    outfit.setId(u16("type"));
    outfit.setAuxId(u16("auxType"));
    // With the feature off the setter is skipped and the outfit keeps its previous addons.
    if (outfitFeature(Ksc::GamePlayerAddons))
        outfit.setAddons(u8("addons"));
    outfit.setHead(u8("head"));
    outfit.setBody(u8("body"));
    outfit.setLegs(u8("legs"));
    outfit.setFeet(u8("feet"));
    if (outfitFeature(Ksc::GamePlayerMounts))
        outfit.setMount(u16("mount"));
    if (outfitFeature(Ksc::GamePlayerFamiliars))
        outfit.setFamiliar(u16("familiar"));
    if (outfitFeature(Ksc::GameWingsAurasEffectsShader)) {
        outfit.setWing(u16("wings"));
        outfit.setEffect(u16("effects"));
        outfit.setAura(u16("auras"));
        outfit.setShader(readStringField(index, "shaders"));
    }
    return true;
}
