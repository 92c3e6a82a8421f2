// The client's global functions: the outfit palette and the bearing of one
// position from another.
#include "client/luaapi/client_lua_registration.h"
#include "client/world/outfit.h"
#include "client/world/position.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
#include "framework/lua/lua_binder.h"

void registerClientGlobalFunctions()
{
    g_lua.bindGlobalFunction("getOutfitColor", &Outfit::getColor);
    g_lua.bindGlobalFunction("getAngleFromPos", &Position::getAngleFromPositions);
    g_lua.bindGlobalFunction("getDirectionFromPos", &Position::getDirectionFromPositions);
}
