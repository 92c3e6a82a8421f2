#include "client/world/client.h"

#include "client/things/sprite_appearances.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type.h"
#include "client/world/outfit.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "client/luaapi/client_lua_registration.h"

// The client's Lua API in its fixed order: the singleton tables, the global
// functions, then the classes, each after its Lua base. Parts of it arrive
// as the client grows; each keeps its place in the order.
void Client::registerLuaFunctions()
{
    registerGameDataTables();
    registerSatelliteMapTable();
    registerAttachedEffectsTable();
    registerMapTables();
    registerGameTable();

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

    g_lua.registerSingletonClass("g_client");
    const std::pair<const char*, int> effectSetters[] = {{"setEffectAlpha", 0},
                                                         {"setOwnSpellEffectAlpha", 1},
                                                         {"setOtherPlayerSpellEffectAlpha", 2},
                                                         {"setCreatureSpellEffectAlpha", 3},
                                                         {"setBossAreaCreatureEffectAlpha", 4}};
    for (const auto& [name, kind] : effectSetters) {
        const int k = kind;
        bind("g_client", name, [k](LuaInterface* lua) {
            g_client.setEffectAlpha(k, lua->castValue<float>(1));
            return 0;
        });
    }
    bind("g_client", "setMissileAlpha", [](LuaInterface* lua) {
        g_client.setMissileAlpha(lua->castValue<float>(1));
        return 0;
    });

    registerPositionFunctions();
    g_lua.registerGlobalFunction("getOutfitColor", [](LuaInterface* lua) { return luavalue_push(Outfit::getColor(lua->castValue<int32_t>(1))); });

    g_lua.registerClass("ThingType");
    g_lua.registerClassStaticFunction("ThingType", "create", [](LuaInterface* lua) {
        // Also the class table of the colon form: every argument goes.
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<ThingType>());
    });
    registerThingTypeMembers();
    registerWorldObjectClasses();
    registerMapObjectClasses();
    registerGameClasses();
    registerPaperdolls();
}
