/*
 * Small stack steps from which the container templates build and walk tables. They rely on the
 * caller keeping table, key and value in the expected slots, and a walk alternates next and
 * popValue until next returns false.
 */
#include "framework/lua/lua_value_containers.h"

#include <lua.hpp>

#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface.h"

namespace luacontainer {

namespace {
lua_State* state() { return g_lua.getLuaState(); }
} // namespace

void reserve(int n)
{
    if (!lua_checkstack(state(), n))
        throw LuaException("stack overflow while converting a value");
}

void createTable(int narr, int nrec) { lua_createtable(state(), narr, nrec); }

void storeIndex(int i) { lua_rawseti(state(), -2, i); }

void storeKeyed()
{
    lua_State* L = state();
    // A key that converts to nil (the unset position) or NaN cannot key a table.
    if (lua_isnil(L, -2) || (lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) != lua_tonumber(L, -2))) {
        // Both slots go even when the entry is dropped, so the table is on top again for the next
        // one.
        lua_pop(L, 2);
        return;
    }
    lua_rawset(L, -3);
}

bool isTable(int index) { return lua_istable(state(), index); }

int beginWalk(int index)
{
    lua_pushnil(state());
    // The nil start key moves a table at -1 to -2; positive and pseudo-indices stay put.
    return index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index;
}

bool next(int tableIndex) { return lua_next(state(), tableIndex) != 0; }

void popValue() { lua_pop(state(), 1); }

void pushKeyCopy() { lua_pushvalue(state(), -2); }

void popKeyCopy() { lua_pop(state(), 1); }

} // namespace luacontainer
