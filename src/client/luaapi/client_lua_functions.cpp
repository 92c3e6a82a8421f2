#include "client/world/client.h"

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
    registerAttachedEffectsTable();

    g_lua.registerGlobalFunction("getOutfitColor", [](LuaInterface* lua) { return luavalue_push(Outfit::getColor(lua->castValue<int32_t>(1))); });

    g_lua.registerClass("ThingType");
    g_lua.registerClassStaticFunction("ThingType", "create", [](LuaInterface* lua) {
        // Also the class table of the colon form: every argument goes.
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<ThingType>());
    });
    registerThingTypeMembers();
    registerWorldObjectClasses();
}
