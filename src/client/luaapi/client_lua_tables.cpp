// The client's own singleton tables, after g_game: g_gameConfig, g_client,
// g_attachedEffects and g_paperdolls. Their functions are called with a dot.
#include <string>
#include <string_view>

#include "client/luaapi/client_lua_registration.h"
#include "client/things/thing_category.h"
#include "client/world/attached_effect.h"
#include "client/world/attached_effect_manager.h"
#include "client/world/client.h"
#include "client/world/paperdoll.h"
#include "client/world/paperdoll_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_scalars.h"
#include "framework/lua/lua_binder.h"

namespace {

// One opacity per effect source (0 to 4), then the missiles'; stored as
// given, unclamped.
template<int Source>
void setSourceAlpha(float alpha)
{
    // The source is a template argument, so each instance is a plain function of one number that
    // can be bound on its own: g_client.setOwnSpellEffectAlpha(0.5) arrives here as
    // setEffectAlpha(1, 0.5).
    g_client.setEffectAlpha(Source, alpha);
}

// The table is registered before anything is bound into it. Binding into a table that does not
// exist is an error that ends the whole registration in Client::registerLuaFunctions.
void registerClientTable()
{
    constexpr std::string_view table = "g_client";
    g_lua.registerSingletonClass(table);
    g_lua.bindClassStaticFunction(table, "setEffectAlpha", &setSourceAlpha<0>);
    g_lua.bindClassStaticFunction(table, "setOwnSpellEffectAlpha", &setSourceAlpha<1>);
    g_lua.bindClassStaticFunction(table, "setOtherPlayerSpellEffectAlpha", &setSourceAlpha<2>);
    g_lua.bindClassStaticFunction(table, "setCreatureSpellEffectAlpha", &setSourceAlpha<3>);
    g_lua.bindClassStaticFunction(table, "setBossAreaCreatureEffectAlpha", &setSourceAlpha<4>);
    // A member function, so it is bound together with the object it runs on. The setters above are
    // free functions and need none.
    g_lua.bindSingletonFunction(table, "setMissileAlpha", &Client::setMissileAlpha, &g_client);
}

// The registry keeps its own copies of the names and paths.
AttachedEffectPtr registerByThing(uint16_t id, std::string_view name, uint16_t thingId, ThingCategory category)
{
    return g_attachedEffects.registerByThing(id, std::string(name), thingId, category);
}

// Both views are turned into strings before the call, so what is passed on does not depend on the
// lifetime of the caller's text.
AttachedEffectPtr registerByImage(uint16_t id, std::string_view name, std::string_view path, bool smooth)
{
    return g_attachedEffects.registerByImage(id, std::string(name), std::string(path), smooth);
}

void registerAttachedEffectsTable()
{
    constexpr std::string_view table = "g_attachedEffects";
    g_lua.registerSingletonClass(table);
    g_lua.bindSingletonFunction(table, "getById", &AttachedEffectManager::getById, &g_attachedEffects);
    // The two register functions go through the wrappers above and so are bound as static
    // functions. The others are bound straight to the manager's methods.
    g_lua.bindClassStaticFunction(table, "registerByThing", &registerByThing);
    g_lua.bindClassStaticFunction(table, "registerByImage", &registerByImage);
    g_lua.bindSingletonFunction(table, "remove", &AttachedEffectManager::remove, &g_attachedEffects);
    g_lua.bindSingletonFunction(table, "clear", &AttachedEffectManager::clear, &g_attachedEffects);
}

void registerPaperdollsTable()
{
    constexpr std::string_view table = "g_paperdolls";
    g_lua.registerSingletonClass(table);
    g_lua.bindSingletonFunction(table, "getById", &PaperdollManager::getById, &g_paperdolls);
    // The Lua name differs from the method's because register is a reserved word in C++.
    g_lua.bindSingletonFunction(table, "register", &PaperdollManager::registerPaperdoll, &g_paperdolls);
    g_lua.bindSingletonFunction(table, "remove", &PaperdollManager::remove, &g_paperdolls);
    g_lua.bindSingletonFunction(table, "clear", &PaperdollManager::clear, &g_paperdolls);
}

} // namespace

// Runs as the unit "client_tables". A function added to or removed from one of these four tables
// changes the registrations that tests compare with that unit's manifest, so the manifest has to
// change with it.
void registerClientTables()
{
    registerGameConfigTable();
    registerClientTable();
    registerAttachedEffectsTable();
    registerPaperdollsTable();
}
