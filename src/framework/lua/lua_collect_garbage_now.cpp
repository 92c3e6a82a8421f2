#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"

namespace {

// Lua thread only, like the state it guards.
bool g_collectingNow = false;

int collectOnce(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

} // namespace

void LuaInterface::collectGarbageNow()
{
    if (g_collectingNow || !L)
        return;
    struct Guard
    {
        Guard() { g_collectingNow = true; }
        ~Guard() { g_collectingNow = false; }
    } guard;
    releasePendingRefs();
    // Protected: a script's own "__gc" may raise.
    if (lua_cpcall(L, &collectOnce, nullptr) != 0)
        g_logger.error("Lua garbage collection failed: {}", popString());
}
