// The client's own singleton tables, after g_game: g_gameConfig, g_client,
// g_attachedEffects and g_paperdolls. Their functions are called with a dot;
// arguments start at index 1.
#include <string>

#include "client/luaapi/client_lua_registration.h"
#include "client/things/thing_category.h"
#include "client/world/attached_effect.h"
#include "client/world/attached_effect_manager.h"
#include "client/world/client.h"
#include "client/world/paperdoll.h"
#include "client/world/paperdoll_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_scalars.h"

namespace {

template<typename F>
void bindTable(std::string_view table, std::string_view name, F function)
{
    g_lua.registerClassStaticFunction(table, name, [function](LuaInterface* lua) { return function(lua); });
}

bool optionalBool(LuaInterface* lua, int index, bool fallback)
{
    return lua->stackSize() >= index && !lua->isNil(index) ? lua->castValue<bool>(index) : fallback;
}

void registerClientTable()
{
    g_lua.registerSingletonClass("g_client");
    const std::pair<const char*, int> effectSetters[] = {{"setEffectAlpha", 0},
                                                         {"setOwnSpellEffectAlpha", 1},
                                                         {"setOtherPlayerSpellEffectAlpha", 2},
                                                         {"setCreatureSpellEffectAlpha", 3},
                                                         {"setBossAreaCreatureEffectAlpha", 4}};
    for (const auto& [name, kind] : effectSetters) {
        const int k = kind;
        bindTable("g_client", name, [k](LuaInterface* lua) {
            g_client.setEffectAlpha(k, lua->castValue<float>(1));
            return 0;
        });
    }
    bindTable("g_client", "setMissileAlpha", [](LuaInterface* lua) {
        g_client.setMissileAlpha(lua->castValue<float>(1));
        return 0;
    });
}

void registerAttachedEffectsTable()
{
    constexpr std::string_view table = "g_attachedEffects";
    g_lua.registerSingletonClass(table);
    bindTable(table, "registerByThing", [](LuaInterface* lua) {
        return luavalue_push(g_attachedEffects.registerByThing(lua->castValue<uint16_t>(1), lua->castValue<std::string>(2), lua->castValue<uint16_t>(3),
                                                               lua->castValue<ThingCategory>(4)));
    });
    bindTable(table, "registerByImage", [](LuaInterface* lua) {
        return luavalue_push(g_attachedEffects.registerByImage(lua->castValue<uint16_t>(1), lua->castValue<std::string>(2),
                                                               lua->castValue<std::string>(3), optionalBool(lua, 4, false)));
    });
    bindTable(table, "getById", [](LuaInterface* lua) { return luavalue_push(g_attachedEffects.getById(lua->castValue<uint16_t>(1))); });
    bindTable(table, "remove", [](LuaInterface* lua) {
        g_attachedEffects.remove(lua->castValue<uint16_t>(1));
        return 0;
    });
    bindTable(table, "clear", [](LuaInterface*) {
        g_attachedEffects.clear();
        return 0;
    });
}

void registerPaperdollsTable()
{
    constexpr std::string_view table = "g_paperdolls";
    g_lua.registerSingletonClass(table);
    bindTable(table, "register", [](LuaInterface* lua) {
        return luavalue_push(g_paperdolls.registerPaperdoll(lua->castValue<uint16_t>(1), lua->castValue<uint16_t>(2)));
    });
    bindTable(table, "getById", [](LuaInterface* lua) { return luavalue_push(g_paperdolls.getById(lua->castValue<uint16_t>(1))); });
    bindTable(table, "remove", [](LuaInterface* lua) {
        g_paperdolls.remove(lua->castValue<uint16_t>(1));
        return 0;
    });
    bindTable(table, "clear", [](LuaInterface*) {
        g_paperdolls.clear();
        return 0;
    });
}

} // namespace

void registerClientTables()
{
    registerGameConfigTable();
    registerClientTable();
    registerAttachedEffectsTable();
    registerPaperdollsTable();
}
