#include "framework/lua/lua_function_callback.h"

#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/lua/lua_callback_scope.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_interface_internal.h"
#include "framework/stdext/thread.h"

namespace {

bool callbackOnLuaThread()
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

// What one open scope keeps: the traceback handler at base and the weak
// table above it, on that state's stack. A scope opened where Lua may not
// run keeps nothing (state null).
struct KeptCall
{
    lua_State* state = nullptr;
    uint32_t stateSerial = 0;
    uint16_t thread = 0;
    int base = 0;
    const void* weakTable = nullptr;
    bool owned = false;
};

// Every thread that polls a dispatcher opens scopes; only the Lua thread
// keeps anything in them. Plain data, so a callback reads it without a
// thread-local constructor check; scopes nested deeper keep nothing.
constexpr int MaxScopeDepth = 16;
// The slots a kept call takes above the weak table: the function and its
// arguments, at most three.
constexpr int KeptCallRoom = 4;
thread_local KeptCall t_scopes[MaxScopeDepth];
thread_local int t_scopeDepth = 0;
// The innermost scope when it keeps anything, for the callbacks to test in
// one load; null otherwise.
thread_local const KeptCall* t_kept = nullptr;

void keepInnermost()
{
    const bool keeps = t_scopeDepth > 0 && t_scopeDepth <= MaxScopeDepth && t_scopes[t_scopeDepth - 1].state;
    t_kept = keeps ? &t_scopes[t_scopeDepth - 1] : nullptr;
}

// The innermost scope when its values are in place on top of the current
// frame. Anything may have run since it opened: a nested frame has other
// slots, code may have emptied the frame and pushed other values.
[[gnu::always_inline]] inline const KeptCall* keptOnTop(lua_State* L, int top)
{
    if (t_scopeDepth == 0 || t_scopeDepth > MaxScopeDepth)
        return nullptr;
    const KeptCall& kept = t_scopes[t_scopeDepth - 1];
    if (kept.state != L || top != kept.base + 1 || kept.stateSerial != g_lua.getStateSerial())
        return nullptr;
    const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
    if (luaThread >= 0 && luaThread != static_cast<int16_t>(kept.thread))
        return nullptr;
    return lua_topointer(L, top) == kept.weakTable ? &kept : nullptr;
}

// Logs a failed call, or the expired function that made it fail; the
// error on top stays for the caller to drop.
[[gnu::cold, gnu::noinline]] void reportFailure(int weakRef, uint32_t epoch)
{
    lua_State* L = g_lua.getLuaState();
    g_lua.getWeakRef(weakRef, epoch);
    const bool expired = lua_type(L, -1) != LUA_TFUNCTION;
    lua_pop(L, 1);
    if (expired) {
        const LuaException error("attempt to call an expired lua function from C++,did you forget to hold a reference for that function?", 0);
        g_logger.error("Lua function callback failed: {}", error.what());
        return;
    }
    try {
        g_lua.raiseCallError();
    } catch (const LuaException& e) {
        g_logger.error("Lua function callback failed: {}", e.what());
    }
}

// A failed call: the error took the function's place, and reporting may
// use it up; either way it goes.
[[gnu::cold, gnu::noinline]] void reportCallFailure(lua_State* L, int weakRef, uint32_t epoch)
{
    const int top = lua_gettop(L) - 1;
    reportFailure(weakRef, epoch);
    lua_settop(L, top);
}

// Outside a kept set-up the call makes its own: the traceback handler, the
// weak table and what the function's id holds (nil once it expired), then
// the arguments, called and dropped again. The stack is put back by counting
// what was pushed, so its height is never asked. With the reason logged and
// nothing pushed when the call cannot be made.
template<typename PushArgs>
[[gnu::noinline]] void callOutsideScope(int weakRef, uint32_t epoch, uint32_t stateSerial, int numArgs, const PushArgs& pushArgs)
{
    if (!callbackOnLuaThread()) {
        g_logger.warning("A Lua function callback is being called outside the context of the lua call.");
        return;
    }
    lua_State* L = g_lua.getLuaState();
    if (!L || g_lua.getStateSerial() != stateSerial) {
        g_logger.warning("A Lua function callback was called after its Lua state was closed.");
        return;
    }
    if (!lua_checkstack(L, 7)) {
        g_logger.error("Lua function callback failed: {}", "stack overflow");
        return;
    }
    g_lua.pushErrorHandler();
    lua_interface_detail::pushWeakTable();
    if (lua_interface_detail::g_weakRefEpoch == 0) {
        lua_rawgeti(L, -1, weakRef);
    } else {
        g_lua.getWeakRef(weakRef, epoch);
    }
    pushArgs();
    // An expired function is found out by the failed call, so that a live
    // one costs no test of its own.
    if (lua_pcall(L, numArgs, 0, -(numArgs + 3)) != 0) [[unlikely]]
        reportCallFailure(L, weakRef, epoch);
    lua_pop(L, 2);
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

namespace {

// Inside a dispatch that keeps its set-up the function is read from the
// kept weak table and called with the kept handler; nothing is left on
// success. The kept values need not be on top: the function and its
// arguments go above whatever lies there, and LuaJIT's pushes grow the
// stack as they need (the room made when the scope opened usually spares
// that). The weak table must still be where the scope pushed it in the
// current frame, whatever ran since: a positive index past the top reads
// as none, so the test looks at nothing outside the frame. False when there
// is no such set-up to use.
template<typename PushArgs>
[[gnu::always_inline]] inline bool callKept(int weakRef, uint32_t epoch, uint32_t stateSerial, int numArgs, const PushArgs& pushArgs)
{
    const KeptCall* kept = t_kept;
    if (!kept)
        return false;
    lua_State* L = g_lua.getLuaState();
    if (kept->state != L || kept->stateSerial != stateSerial || g_lua.getStateSerial() != stateSerial)
        return false;
    const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
    if (luaThread >= 0 && luaThread != static_cast<int16_t>(kept->thread))
        return false;
    const int base = kept->base;
    if (lua_topointer(L, base + 1) != kept->weakTable)
        return false;
    if (lua_interface_detail::g_weakRefEpoch == 0) [[likely]]
        lua_rawgeti(L, base + 1, weakRef);
    else
        g_lua.getWeakRef(weakRef, epoch);
    pushArgs();
    if (lua_pcall(L, numArgs, 0, base) != 0) [[unlikely]]
        reportCallFailure(L, weakRef, epoch);
    return true;
}

} // namespace

// Inlined into the std::function that holds the callback (made only in this
// file), one call less on the way into Lua.
[[gnu::always_inline]] inline void LuaFunctionCallback::operator()() const
{
    const auto pushArgs = [] {};
    if (!callKept(m_weakRef, m_epoch, m_stateSerial, 0, pushArgs))
        callOutsideScope(m_weakRef, m_epoch, m_stateSerial, 0, pushArgs);
}

void LuaFunctionCallback::operator()(Fw::LogLevel level, std::string_view message, int64_t time) const
{
    const auto pushArgs = [&] {
        g_lua.pushInteger(static_cast<uint8_t>(level));
        g_lua.pushString(message);
        g_lua.pushNumber(static_cast<double>(time));
    };
    if (!callKept(m_weakRef, m_epoch, m_stateSerial, 3, pushArgs))
        callOutsideScope(m_weakRef, m_epoch, m_stateSerial, 3, pushArgs);
}

LuaCallbackScope::LuaCallbackScope() { open(); }
LuaCallbackScope::~LuaCallbackScope() { close(); }

namespace {

void openScope()
{
    if (++t_scopeDepth > MaxScopeDepth)
        return;
    KeptCall& kept = t_scopes[t_scopeDepth - 1];
    kept = {};
    const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
    const uint16_t thread = stdext::getThreadId();
    // Another thread's poll reads nothing of the interpreter: the Lua thread
    // switches its current state during calls.
    if (!(luaThread >= 0 ? luaThread == static_cast<int16_t>(thread) : thread == lua_interface_detail::stateThread()))
        return;
    lua_State* L = g_lua.getLuaState();
    if (L) {
        const int top = lua_gettop(L);
        // The outer scope is looked at before this one counts.
        --t_scopeDepth;
        const KeptCall* outer = keptOnTop(L, top);
        ++t_scopeDepth;
        if (outer) {
            kept = *outer;
            kept.owned = false;
        } else if (lua_checkstack(L, 2 + KeptCallRoom)) {
            g_lua.pushErrorHandler();
            lua_interface_detail::pushWeakTable();
            kept = {L, g_lua.getStateSerial(), thread, top + 1, lua_topointer(L, -1), true};
        }
    }
}

void closeScope()
{
    if (t_scopeDepth == 0)
        return;
    if (t_scopeDepth-- > MaxScopeDepth)
        return;
    const KeptCall kept = t_scopes[t_scopeDepth];
    if (!kept.owned)
        return;
    lua_State* L = g_lua.getLuaState();
    if (kept.state != L || kept.stateSerial != g_lua.getStateSerial())
        return;
    // Only what this scope pushed goes, wherever the stack ends now.
    if (lua_gettop(L) >= kept.base + 1 && lua_topointer(L, kept.base + 1) == kept.weakTable) {
        lua_remove(L, kept.base);
        lua_remove(L, kept.base);
    }
}

} // namespace

void LuaCallbackScope::open()
{
    openScope();
    keepInnermost();
}

void LuaCallbackScope::close()
{
    closeScope();
    keepInnermost();
}

bool luavalue_cast(int index, std::function<void()>& callback) { return castCallback(index, callback); }

bool luavalue_cast(int index, std::function<void(Fw::LogLevel, std::string_view, int64_t)>& callback)
{
    return castCallback(index, callback);
}
