#include "framework/lua/lua_function_callback.h"

#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/thread.h"

namespace {

bool onLuaThread()
{
    const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
    return luaThread < 0 || luaThread == static_cast<int16_t>(stdext::getThreadId());
}

// The registry key of a weak-keyed table from each Lua function handed to
// the engine to its slot in the weak table (epoch * 2^31 + id): a function
// scheduled again and again keeps one slot instead of filling the table.
char g_callbackSlotsKey;

constexpr double EpochFactor = 2147483648.0;

void pushCallbackSlots(lua_State* L)
{
    lua_pushlightuserdata(L, &g_callbackSlotsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, &g_callbackSlotsKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

template<typename F>
bool castCallback(int index, F& callback)
{
    lua_State* L = g_lua.getLuaState();
    if (lua_isfunction(L, index)) {
        callback = LuaFunctionCallback(index);
        return true;
    }
    if (lua_isnil(L, index)) {
        callback = nullptr;
        return true;
    }
    return false;
}

} // namespace

LuaFunctionCallback::LuaFunctionCallback(int index)
{
    m_stateSerial = g_lua.getStateSerial();
    lua_State* L = g_lua.getLuaState();
    const int function = index > 0 ? index : lua_gettop(L) + index + 1;
    pushCallbackSlots(L);
    lua_pushvalue(L, function);
    lua_rawget(L, -2);
    if (lua_isnumber(L, -1)) {
        const double slot = lua_tonumber(L, -1);
        lua_pop(L, 1);
        const auto epoch = static_cast<uint32_t>(slot / EpochFactor);
        const auto id = static_cast<int>(slot - epoch * EpochFactor);
        // Still its own slot: the id was not given to another value meanwhile.
        g_lua.getWeakRef(id, epoch);
        const bool same = lua_rawequal(L, -1, function);
        lua_pop(L, 1);
        if (same) {
            lua_pop(L, 1);
            m_weakRef = id;
            m_epoch = epoch;
            return;
        }
    } else {
        lua_pop(L, 1);
    }
    g_lua.pushValue(function);
    m_weakRef = g_lua.weakRef();
    m_epoch = LuaInterface::weakRefEpoch();
    lua_pushvalue(L, function);
    lua_pushnumber(L, m_epoch * EpochFactor + m_weakRef);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool LuaFunctionCallback::prepare(int& base) const
{
    if (!onLuaThread()) {
        g_logger.warning("A Lua function callback is being called outside the context of the lua call.");
        return false;
    }
    lua_State* L = g_lua.getLuaState();
    if (!L || g_lua.getStateSerial() != m_stateSerial) {
        g_logger.warning("A Lua function callback was called after its Lua state was closed.");
        return false;
    }
    if (!lua_checkstack(L, 7)) {
        g_logger.error("Lua function callback failed: {}", "stack overflow");
        return false;
    }
    base = lua_gettop(L);
    g_lua.pushErrorHandler();
    g_lua.getWeakRef(m_weakRef, m_epoch);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_settop(L, base);
        const LuaException expired("attempt to call an expired lua function from C++,did you forget to hold a reference for that function?", 0);
        g_logger.error("Lua function callback failed: {}", expired.what());
        return false;
    }
    return true;
}

void LuaFunctionCallback::call(int base, int numArgs) const
{
    // The results go with the handler, also after a failure.
    lua_State* L = g_lua.getLuaState();
    if (lua_pcall(L, numArgs, 0, base + 1) != 0) {
        try {
            g_lua.raiseCallError();
        } catch (const LuaException& e) {
            g_logger.error("Lua function callback failed: {}", e.what());
        }
    }
    lua_settop(L, base);
}

void LuaFunctionCallback::operator()() const
{
    int base = 0;
    if (prepare(base))
        call(base, 0);
}

void LuaFunctionCallback::operator()(Fw::LogLevel level, std::string_view message, int64_t time) const
{
    int base = 0;
    if (!prepare(base))
        return;
    g_lua.pushInteger(static_cast<uint8_t>(level));
    g_lua.pushString(message);
    g_lua.pushNumber(static_cast<double>(time));
    call(base, 3);
}

bool luavalue_cast(int index, std::function<void()>& callback) { return castCallback(index, callback); }

bool luavalue_cast(int index, std::function<void(Fw::LogLevel, std::string_view, int64_t)>& callback)
{
    return castCallback(index, callback);
}
