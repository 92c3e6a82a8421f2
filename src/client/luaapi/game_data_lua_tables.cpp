// The game data's singleton tables (g_things, g_sprites,
// g_spriteAppearances), and with them the map's, which come next in the
// order. Their functions are called with a dot (g_things.loadDat(name)).
#include <string>
#include <string_view>

#include "client/luaapi/client_lua_registration.h"
#include "client/luaapi/thing_lua_values.h"
#include "client/things/sprite_appearances.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_scalars.h"
// After every conversion it instantiates: their overloads are looked up
// where the templates are defined.
#include "framework/lua/lua_binder.h"

namespace {

// Registration and bindings share these constants, so the names cannot drift apart. A binding into
// a table that was not registered would stop the start-up registration with a fatal log entry.
constexpr std::string_view ThingsTable = "g_things";
constexpr std::string_view SpritesTable = "g_sprites";
constexpr std::string_view SpriteAppearancesTable = "g_spriteAppearances";

// The readers resolve the file name in place; the script's text is not theirs.
bool loadDat(const std::string& file)
{
    // loadDat is given this local copy to change. The resolved name is lost on return, so the
    // script learns only whether the load succeeded.
    std::string name = file;
    return g_things.loadDat(name);
}

bool loadKsml(const std::string& file)
{
    // A local copy for the same reason as in loadDat above.
    std::string name = file;
    return g_things.loadKsml(name);
}

// Fills two tables, each registered before its own functions. The first works on g_sprites and the
// second on g_spriteAppearances, so the table name and the object must be changed together.
void registerSpriteTables()
{
    g_lua.registerSingletonClass(SpritesTable);
    g_lua.bindSingletonFunction(SpritesTable, "loadSpr", &SpriteManager::loadSpr, &g_sprites);
    g_lua.bindSingletonFunction(SpritesTable, "unload", &SpriteManager::unload, &g_sprites);
    g_lua.bindSingletonFunction(SpritesTable, "isLoaded", &SpriteManager::isLoaded, &g_sprites);
    g_lua.bindSingletonFunction(SpritesTable, "getSprSignature", &SpriteManager::getSprSignature, &g_sprites);
    g_lua.bindSingletonFunction(SpritesTable, "getSpritesCount", &SpriteManager::getSpritesCount, &g_sprites);

    g_lua.registerSingletonClass(SpriteAppearancesTable);
    g_lua.bindSingletonFunction(SpriteAppearancesTable, "saveSpriteToFile", &SpriteAppearances::saveSpriteToFile, &g_spriteAppearances);
    g_lua.bindSingletonFunction(SpriteAppearancesTable, "saveSheetToFileBySprite", &SpriteAppearances::saveSheetToFileBySprite, &g_spriteAppearances);
}

template<typename M>
void bindThings(std::string_view name, M member)
{
    // Fixes both the table and the object, which limits it to methods callable on g_things. The
    // member's type is deduced, so methods with different signatures can share it.
    g_lua.bindSingletonFunction(ThingsTable, name, member, &g_things);
}

} // namespace

// The table has to be registered first, since every binding below goes into it.
void registerGameDataTables()
{
    g_lua.registerSingletonClass(ThingsTable);
    bindThings("loadAppearances", &ThingTypeManager::loadAppearances);
    bindThings("loadStaticData", &ThingTypeManager::loadStaticData);
    bindThings("resolveProficienciesFile", &ThingTypeManager::resolveProficienciesFile);
    // loadDat and loadKsml are the free functions above, not methods, so they cannot go through
    // bindThings and are bound without an object.
    g_lua.bindClassStaticFunction(ThingsTable, "loadDat", &loadDat);
    g_lua.bindClassStaticFunction(ThingsTable, "loadKsml", &loadKsml);
    bindThings("isDatLoaded", &ThingTypeManager::isDatLoaded);
    bindThings("getDatSignature", &ThingTypeManager::getDatSignature);
    bindThings("getContentRevision", &ThingTypeManager::getContentRevision);
    bindThings("getThingType", &ThingTypeManager::getThingType);
    bindThings("getThingTypes", &ThingTypeManager::getThingTypes);
    bindThings("findThingTypeByAttr", &ThingTypeManager::findThingTypeByAttr);
    bindThings("getProficiencyThings", &ThingTypeManager::getProficiencyThings);
    bindThings("getCyclopediaItemName", &ThingTypeManager::getCyclopediaItemName);
    bindThings("getRaceData", &ThingTypeManager::getRaceData);
    bindThings("getRacesByName", &ThingTypeManager::getRacesByName);
    bindThings("getProficienciesFile", &ThingTypeManager::getProficienciesFile);
}

// Runs as the first unit, in a fixed order: things, sprites, map, minimap, satellite map. The try
// block in Client::registerLuaFunctions surrounds its whole loop, so a stdext::exception thrown by
// one of these steps skips the remaining steps and all later units.
void registerGameDataAndMapTables()
{
    registerGameDataTables();
    registerSpriteTables();
    registerMapTable();
    registerMinimapTable();
    registerSatelliteMapTable();
}
