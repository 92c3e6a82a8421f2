#include <string>
#include <string_view>

#include "client/luaapi/client_lua_registration.h"
#include "client/luaapi/thing_lua_values.h"
#include "client/things/sprite_appearances.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_scalars.h"

// The game data's singleton tables (g_things, g_sprites,
// g_spriteAppearances), and with them the map's, which come next in the
// order. Their functions are called with a dot (g_things.loadDat(name));
// arguments start at index 1.
namespace {

constexpr std::string_view ThingsTable = "g_things";

template<typename F>
void bindThings(std::string_view name, F function)
{
    g_lua.registerClassStaticFunction(ThingsTable, name, [function](LuaInterface* lua) { return function(lua); });
}

} // namespace

void registerGameDataTables()
{
    g_lua.registerSingletonClass(ThingsTable);
    bindThings("loadDat", [](LuaInterface* lua) {
        std::string file = lua->castValue<std::string>(1);
        return luavalue_push(g_things.loadDat(file));
    });
    bindThings("loadKsml", [](LuaInterface* lua) {
        std::string file = lua->castValue<std::string>(1);
        return luavalue_push(g_things.loadKsml(file));
    });
    bindThings("isDatLoaded", [](LuaInterface*) { return luavalue_push(g_things.isDatLoaded()); });
    bindThings("getDatSignature", [](LuaInterface*) { return luavalue_push(g_things.getDatSignature()); });
    bindThings("getContentRevision", [](LuaInterface*) { return luavalue_push(g_things.getContentRevision()); });
    bindThings("getThingType", [](LuaInterface* lua) {
        const auto id = lua->castValue<uint16_t>(1);
        const auto category = lua->castValue<ThingCategory>(2);
        return luavalue_push(g_things.getThingType(id, category));
    });
    bindThings("getThingTypes", [](LuaInterface* lua) { return luavalue_push(g_things.getThingTypes(lua->castValue<ThingCategory>(1))); });
    bindThings("findThingTypeByAttr", [](LuaInterface* lua) {
        const auto attr = lua->castValue<ThingAttr>(1);
        const auto category = lua->castValue<ThingCategory>(2);
        return luavalue_push(g_things.findThingTypeByAttr(attr, category));
    });
    bindThings("loadAppearances", [](LuaInterface* lua) { return luavalue_push(g_things.loadAppearances(lua->castValue<std::string>(1))); });
    bindThings("loadStaticData", [](LuaInterface* lua) { return luavalue_push(g_things.loadStaticData(lua->castValue<std::string>(1))); });
    bindThings("getRaceData", [](LuaInterface* lua) { return luavalue_push(g_things.getRaceData(lua->castValue<uint32_t>(1))); });
    bindThings("getRacesByName", [](LuaInterface* lua) { return luavalue_push(g_things.getRacesByName(lua->castValue<std::string>(1))); });
    bindThings("resolveProficienciesFile",
               [](LuaInterface* lua) { return luavalue_push(g_things.resolveProficienciesFile(lua->castValue<std::string>(1))); });
    bindThings("getProficienciesFile", [](LuaInterface*) { return luavalue_push(g_things.getProficienciesFile()); });
    bindThings("getProficiencyThings", [](LuaInterface*) { return luavalue_push(g_things.getProficiencyThings()); });
    bindThings("getCyclopediaItemName",
               [](LuaInterface* lua) { return luavalue_push(g_things.getCyclopediaItemName(lua->castValue<uint16_t>(1))); });
}

namespace {

void registerSpriteTables()
{
    const auto bind = [](std::string_view table, std::string_view name, auto function) {
        g_lua.registerClassStaticFunction(table, name, [function](LuaInterface* lua) { return function(lua); });
    };
    g_lua.registerSingletonClass("g_sprites");
    bind("g_sprites", "loadSpr", [](LuaInterface* lua) { return luavalue_push(g_sprites.loadSpr(lua->castValue<std::string>(1))); });
    bind("g_sprites", "unload", [](LuaInterface*) {
        g_sprites.unload();
        return 0;
    });
    bind("g_sprites", "isLoaded", [](LuaInterface*) { return luavalue_push(g_sprites.isLoaded()); });
    bind("g_sprites", "getSprSignature", [](LuaInterface*) { return luavalue_push(g_sprites.getSprSignature()); });
    bind("g_sprites", "getSpritesCount", [](LuaInterface*) { return luavalue_push(g_sprites.getSpritesCount()); });

    g_lua.registerSingletonClass("g_spriteAppearances");
    bind("g_spriteAppearances", "saveSpriteToFile", [](LuaInterface* lua) {
        g_spriteAppearances.saveSpriteToFile(lua->castValue<int>(1), lua->castValue<std::string>(2));
        return 0;
    });
    bind("g_spriteAppearances", "saveSheetToFileBySprite", [](LuaInterface* lua) {
        g_spriteAppearances.saveSheetToFileBySprite(lua->castValue<int>(1), lua->castValue<std::string>(2));
        return 0;
    });
}

} // namespace

void registerGameDataAndMapTables()
{
    registerGameDataTables();
    registerSpriteTables();
    registerMapTable();
    registerMinimapTable();
    registerSatelliteMapTable();
}
