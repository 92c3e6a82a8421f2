/*
 * Wraps the Lua C API for the state in L: testing and reading stack slots, pushing values, table
 * access, registry references and calls. Operands and results travel on the Lua stack, so callers
 * push them in order, and a negative index counts from the top as it stands when the method is
 * called. The pop methods that return a value read the top slot and remove it, while the to
 * methods leave it in place. The last two functions work on a state passed in and leave its stack
 * as they found it.
 */
#include "framework/lua/lua_interface.h"

#include <string>

#include <lua.hpp>

namespace {

// A negative stack index moves down by the values pushed since it was taken;
// pseudo-indexes do not.
int shifted(int index, int pushed) { return index < 0 && index > LUA_REGISTRYINDEX ? index - pushed : index; }

// A field or global name is the text up to its first zero byte.
std::string_view luaName(std::string_view name) { return name.substr(0, name.find('\0')); }

} // namespace

int LuaInterface::stackSize() { return lua_gettop(L); }

// A negative top keeps everything up to that slot: with three values, pop(2) sets the top to -3
// and leaves one, while pop(3) or more empties the frame. Zero or less does nothing.
void LuaInterface::pop(int n)
{
    // Never below the frame: a bridge function popping more than it was
    // given would otherwise move the top under the caller's values.
    if (n > 0)
        lua_settop(L, n < lua_gettop(L) ? -n - 1 : 0);
}

void LuaInterface::insert(int index) { lua_insert(L, index); }
void LuaInterface::remove(int index) { lua_remove(L, index); }
void LuaInterface::pushValue(int index) { lua_pushvalue(L, index); }
// Takes the key from the top and pushes the following key and its value; at the end it pushes
// nothing and returns false. A nil key starts the walk.
bool LuaInterface::next(int index) { return lua_next(L, index) != 0; }
std::string_view LuaInterface::typeName(int index) { return lua_typename(L, lua_type(L, index)); }

bool LuaInterface::isNil(int index) { return lua_type(L, index) == LUA_TNIL; }
bool LuaInterface::isBoolean(int index) { return lua_type(L, index) == LUA_TBOOLEAN; }
// Also true for a string that converts to a number, just as isString is true for a number.
bool LuaInterface::isNumber(int index) { return lua_isnumber(L, index) != 0; }
bool LuaInterface::isString(int index) { return lua_isstring(L, index) != 0; }
bool LuaInterface::isTable(int index) { return lua_type(L, index) == LUA_TTABLE; }
bool LuaInterface::isFunction(int index) { return lua_type(L, index) == LUA_TFUNCTION; }
bool LuaInterface::isCFunction(int index) { return lua_iscfunction(L, index) != 0; }
bool LuaInterface::isUserdata(int index) { return lua_isuserdata(L, index) != 0; }

// Only nil and false read as false, so the number 0 and an empty string are true.
bool LuaInterface::toBoolean(int index) { return lua_toboolean(L, index) != 0; }
int64_t LuaInterface::toInteger(int index) { return lua_tointeger(L, index); }
double LuaInterface::toNumber(int index) { return lua_tonumber(L, index); }

// The view points into memory Lua owns, so it must not outlive the value. It ends at the first
// zero byte, whereas toString keeps the full length. Both turn a number into a string in its slot,
// which would confuse next if done to a key during a walk.
std::string_view LuaInterface::toStringView(int index)
{
    const char* text = lua_tolstring(L, index, nullptr);
    return text ? std::string_view(text) : std::string_view();
}

std::string LuaInterface::toString(int index)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string(text, length) : std::string();
}

void* LuaInterface::toUserdata(int index) { return lua_touserdata(L, index); }

int LuaInterface::popInteger()
{
    // Keeps the low 32 bits instead of clamping, so 4294967295 comes back as -1. A value that is
    // not a number gives 0.
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(lua_tointeger(L, -1))));
    pop();
    return value;
}

double LuaInterface::popNumber()
{
    const double value = lua_tonumber(L, -1);
    pop();
    return value;
}

bool LuaInterface::popBoolean()
{
    const bool value = lua_toboolean(L, -1) != 0;
    pop();
    return value;
}

void* LuaInterface::popUserdata()
{
    void* value = lua_touserdata(L, -1);
    pop();
    return value;
}

std::string LuaInterface::popString()
{
    // The text is copied before the pop, since Lua may collect the string once it is off the
    // stack.
    std::string value = toString(-1);
    pop();
    return value;
}

void LuaInterface::pushNil() { lua_pushnil(L); }
void LuaInterface::pushInteger(int32_t v) { lua_pushinteger(L, v); }
void LuaInterface::pushNumber(double v) { lua_pushnumber(L, v); }
void LuaInterface::pushBoolean(bool v) { lua_pushboolean(L, v); }
void LuaInterface::pushString(std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
void LuaInterface::pushLightUserdata(void* p) { lua_pushlightuserdata(L, p); }
int LuaInterface::pushThread() { return lua_pushthread(L); }

void LuaInterface::newTable() { lua_createtable(L, 0, 0); }
void LuaInterface::createTable(int narr, int nrec) { lua_createtable(L, narr, nrec); }
void* LuaInterface::newUserdata(int size) { return lua_newuserdata(L, size); }

// Names go to Lua with their length, so a view need not be terminated; a
// name ends at its first zero byte, as a terminated text would.
void LuaInterface::getField(std::string_view key, int index)
{
    key = luaName(key);
    lua_pushlstring(L, key.data(), key.size());
    // The key now lies on top of the stack, so a table the caller gave as -1 is found at -2.
    lua_gettable(L, shifted(index, 1));
}

void LuaInterface::setField(std::string_view key, int index)
{
    key = luaName(key);
    lua_pushlstring(L, key.data(), key.size());
    // lua_settable wants the key below the value, but the value was already on top. With the extra
    // key, a table given as -2 is at -3; both key and value are popped.
    lua_insert(L, -2);
    lua_settable(L, shifted(index, 1));
}

void LuaInterface::getTable(int index) { lua_gettable(L, index); }
void LuaInterface::setTable(int index) { lua_settable(L, index); }
void LuaInterface::rawGet(int index) { lua_rawget(L, index); }
void LuaInterface::rawSet(int index) { lua_rawset(L, index); }
void LuaInterface::rawGeti(int n, int index) { lua_rawgeti(L, index, n); }
void LuaInterface::rawSeti(int n, int index) { lua_rawseti(L, index, n); }
// The globals index is a pseudo-index, so shifted leaves it alone.
void LuaInterface::getGlobal(std::string_view key) { getField(key, LUA_GLOBALSINDEX); }
void LuaInterface::setGlobal(std::string_view key) { setField(key, LUA_GLOBALSINDEX); }

void LuaInterface::getGlobalField(std::string_view globalKey, std::string_view fieldKey)
{
    getGlobal(globalKey);
    // A global that cannot be indexed (a script stored a number over an
    // event table) holds no handler; indexing it would raise unprotected.
    const int type = lua_type(L, -1);
    // Either way exactly one value is left on the stack, the field or nil. A missing global takes
    // this path too.
    if (type != LUA_TTABLE && type != LUA_TUSERDATA) {
        pop();
        pushNil();
        return;
    }
    getField(fieldKey);
    remove(-2);
}

// Clearing an existing field while next walks the table is allowed, so
// each key is removed right after next hands it out.
void LuaInterface::clearTable(int index)
{
    // The index must be negative, as the offsets below count from the top: for a table at -1, the
    // key puts it at -2.
    pushNil();
    while (next(index - 1)) {
        pop();
        pushValue();
        pushNil();
        // The key stays below a copy of itself and a nil, so a table first at -1 is at -4 here.
        // rawSet pops the copy and the nil, leaving the key for next.
        rawSet(index - 3);
    }
}

// Returns 0 and pushes nothing when there is no metatable, so pop only after a nonzero result.
int LuaInterface::getMetatable(int index) { return lua_getmetatable(L, index); }
int LuaInterface::setMetatable(int index) { return lua_setmetatable(L, index); }
void LuaInterface::getEnv(int index) { lua_getfenv(L, index); }
int LuaInterface::setEnv(int index) { return lua_setfenv(L, index); }

// Pops the top value and returns its registry key; a nil yields -1, which unref ignores.
int LuaInterface::ref() { return luaL_ref(L, LUA_REGISTRYINDEX); }

void LuaInterface::unref(int ref)
{
    if (ref >= 0 && L)
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::getRef(int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

// Level 0 is the running function and level 1 its caller. A level deeper than the call stack
// pushes nil, so one value is always added.
void LuaInterface::getStackFunction(int level)
{
    lua_Debug ar{};
    if (lua_getstack(L, level, &ar))
        lua_getinfo(L, "f", &ar);
    else
        lua_pushnil(L);
}

void* LuaInterface::getUpvalueUserdata() { return lua_touserdata(L, lua_upvalueindex(1)); }

// Returns 0 on success; on failure the function and arguments are replaced by one error value. An
// errorFuncIndex of 0 means no handler. Errors under call propagate to the caller instead.
int LuaInterface::pcall(int numArgs, int numRets, int errorFuncIndex) { return lua_pcall(L, numArgs, numRets, errorFuncIndex); }
void LuaInterface::call(int numArgs, int numRets) { lua_call(L, numArgs, numRets); }

void LuaInterface::createGlobalTable(lua_State* L, std::string_view name)
{
    name = luaName(name);
    lua_pushlstring(L, name.data(), name.size());
    lua_newtable(L);
    lua_settable(L, LUA_GLOBALSINDEX);
}

// The table must already exist, for instance from createGlobalTable, because indexing a nil global
// raises an error.
void LuaInterface::setGlobalTableFunction(lua_State* L, std::string_view tableName, std::string_view name, LuaCFunction func)
{
    tableName = luaName(tableName);
    name = luaName(name);
    lua_pushlstring(L, tableName.data(), tableName.size());
    lua_gettable(L, LUA_GLOBALSINDEX);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushcfunction(L, func);
    // The stack holds table, name, function, so the table is at -3; the final pop removes it.
    lua_settable(L, -3);
    lua_pop(L, 1);
}
