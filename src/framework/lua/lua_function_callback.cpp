#include "framework/lua/lua_function_callback.h"

#include <algorithm>
#include <vector>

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

// The callback functions of the current state. Each Lua function handed to
// the engine takes one slot of a weak-valued table, numbered densely from 1
// so that a call reads it from the table's array part; a weak-keyed index
// from the function to its slot lets a function scheduled again and again
// keep that one slot. A slot whose function was collected is given out
// again with its generation raised, so that its old holders find their
// function expired rather than the new one.
struct CallbackSlots
{
    uint32_t stateSerial = 0;
    int functionsRef = LUA_NOREF;
    int indexRef = LUA_NOREF;
    // Per slot; slot 0 is never given out.
    std::vector<uint32_t> generations{0};
    std::vector<uint8_t> isFree{0};
    std::vector<int> freeSlots;
    // Slots given out since the last look for collected functions, and how
    // many were in use after it: the next look comes once as many again
    // were given out, so the looks cost a constant share of the handovers
    // and the table stays within twice what is in use.
    int givenSinceSweep = 0;
    int inUseAfterSweep = 0;
};
CallbackSlots g_slots;
// g_slots.generations.data(), read by every call.
const uint32_t* g_slotGenerations = g_slots.generations.data();

constexpr int MinSlotsBetweenSweeps = 64;

int newWeakTable(lua_State* L, const char* mode)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// The slots of the current state, made with its first callback.
CallbackSlots& currentSlots(lua_State* L)
{
    if (g_slots.stateSerial != g_lua.getStateSerial()) {
        g_slots = {};
        g_slots.stateSerial = g_lua.getStateSerial();
        g_slots.functionsRef = newWeakTable(L, "v");
        g_slots.indexRef = newWeakTable(L, "k");
        g_slotGenerations = g_slots.generations.data();
    }
    return g_slots;
}

void pushSlotFunctions(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, currentSlots(L).functionsRef); }

// Frees the slots whose functions were collected; the table of functions
// is on top.
void sweepSlots(lua_State* L, CallbackSlots& slots)
{
    const int count = static_cast<int>(slots.generations.size());
    for (int slot = 1; slot < count; ++slot) {
        if (slots.isFree[slot])
            continue;
        lua_rawgeti(L, -1, slot);
        const bool collected = lua_isnil(L, -1);
        lua_pop(L, 1);
        // A slot whose generation would wrap is retired, so that no holder
        // ever meets its own generation again on another function.
        if (!collected || slots.generations[slot] == UINT32_MAX)
            continue;
        ++slots.generations[slot];
        slots.isFree[slot] = 1;
        slots.freeSlots.push_back(slot);
    }
    slots.inUseAfterSweep = count - 1 - static_cast<int>(slots.freeSlots.size());
    slots.givenSinceSweep = 0;
}

// A slot for a function that has none; the table of functions is on top.
int takeSlot(lua_State* L, CallbackSlots& slots)
{
    if (slots.freeSlots.empty() && slots.givenSinceSweep >= std::max(MinSlotsBetweenSweeps, slots.inUseAfterSweep))
        sweepSlots(L, slots);
    ++slots.givenSinceSweep;
    if (!slots.freeSlots.empty()) {
        const int slot = slots.freeSlots.back();
        slots.freeSlots.pop_back();
        slots.isFree[slot] = 0;
        return slot;
    }
    slots.generations.push_back(0);
    slots.isFree.push_back(0);
    g_slotGenerations = slots.generations.data();
    return static_cast<int>(slots.generations.size()) - 1;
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

// What one open scope keeps: the traceback handler at base and the table
// of callback functions above it, on that state's stack. A scope opened
// where Lua may not run keeps nothing (state null).
struct KeptCall
{
    lua_State* state = nullptr;
    uint32_t stateSerial = 0;
    uint16_t thread = 0;
    int base = 0;
    const void* functions = nullptr;
    bool owned = false;
};

// Every thread that polls a dispatcher opens scopes; only the Lua thread
// keeps anything in them. Plain data, so a callback reads it without a
// thread-local constructor check; scopes nested deeper keep nothing.
constexpr int MaxScopeDepth = 16;
// The stack slots a kept call takes above the table of functions: the function and its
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
    return lua_topointer(L, top) == kept.functions ? &kept : nullptr;
}

[[gnu::cold, gnu::noinline]] void reportExpired()
{
    const LuaException error("attempt to call an expired lua function from C++,did you forget to hold a reference for that function?", 0);
    g_logger.error("Lua function callback failed: {}", error.what());
}

// Logs a failed call, or the expired function that made it fail; the
// error on top stays for the caller to drop.
[[gnu::cold, gnu::noinline]] void reportFailure(int slot)
{
    lua_State* L = g_lua.getLuaState();
    pushSlotFunctions(L);
    lua_rawgeti(L, -1, slot);
    const bool expired = lua_type(L, -1) != LUA_TFUNCTION;
    lua_pop(L, 2);
    if (expired)
        return reportExpired();
    try {
        g_lua.raiseCallError();
    } catch (const LuaException& e) {
        g_logger.error("Lua function callback failed: {}", e.what());
    }
}

// A failed call: the error took the function's place, and reporting may
// use it up; either way it goes.
[[gnu::cold, gnu::noinline]] void reportCallFailure(lua_State* L, int slot)
{
    const int top = lua_gettop(L) - 1;
    reportFailure(slot);
    lua_settop(L, top);
}

// Outside a kept set-up the call makes its own: the traceback handler, the
// table of functions and what the slot holds (nil once the function was
// collected), then the arguments, called and dropped again. The stack is
// put back by counting what was pushed, so its height is never asked. With
// the reason logged and nothing pushed when the call cannot be made.
template<typename PushArgs>
[[gnu::noinline]] void callOutsideScope(int slot, uint32_t generation, uint32_t stateSerial, int numArgs, const PushArgs& pushArgs)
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
    if (g_slotGenerations[slot] != generation)
        return reportExpired();
    if (!lua_checkstack(L, 7)) {
        g_logger.error("Lua function callback failed: {}", "stack overflow");
        return;
    }
    g_lua.pushErrorHandler();
    pushSlotFunctions(L);
    lua_rawgeti(L, -1, slot);
    pushArgs();
    // An expired function is found out by the failed call, so that a live
    // one costs no test of its own.
    if (lua_pcall(L, numArgs, 0, -(numArgs + 3)) != 0) [[unlikely]]
        reportCallFailure(L, slot);
    lua_pop(L, 2);
}

} // namespace

LuaFunctionCallback::LuaFunctionCallback(int index)
{
    m_stateSerial = g_lua.getStateSerial();
    lua_State* L = g_lua.getLuaState();
    const int function = index > 0 ? index : lua_gettop(L) + index + 1;
    CallbackSlots& slots = currentSlots(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slots.functionsRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slots.indexRef);
    lua_pushvalue(L, function);
    lua_rawget(L, -2);
    if (lua_isnumber(L, -1)) {
        const int slot = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        // Still its own slot: the index entry goes with the function, so
        // this holds, and it costs little to be sure.
        lua_rawgeti(L, -2, slot);
        const bool same = lua_rawequal(L, -1, function);
        lua_pop(L, 1);
        if (same) {
            lua_pop(L, 2);
            m_slot = slot;
            m_generation = slots.generations[slot];
            return;
        }
    } else {
        lua_pop(L, 1);
    }
    lua_insert(L, -2);
    const int slot = takeSlot(L, slots);
    lua_pushvalue(L, function);
    lua_rawseti(L, -2, slot);
    lua_pushvalue(L, function);
    lua_pushinteger(L, slot);
    lua_rawset(L, -4);
    lua_pop(L, 2);
    m_slot = slot;
    m_generation = slots.generations[slot];
}

int LuaFunctionCallback::slotCount()
{
    return g_slots.stateSerial == g_lua.getStateSerial() ? static_cast<int>(g_slots.generations.size()) - 1 : 0;
}

namespace {

// Inside a dispatch that keeps its set-up the function is read from the
// kept table of functions and called with the kept handler; nothing is left
// on success. The kept values need not be on top: the function and its
// arguments go above whatever lies there, and LuaJIT's pushes grow the
// stack as they need (the room made when the scope opened usually spares
// that). The table must still be where the scope pushed it in the current
// frame, whatever ran since: a positive index past the top reads as none,
// so the test looks at nothing outside the frame. False when there is no
// such set-up to use.
template<typename PushArgs>
[[gnu::always_inline]] inline bool callKept(int slot, uint32_t generation, uint32_t stateSerial, int numArgs, const PushArgs& pushArgs)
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
    if (g_slotGenerations[slot] != generation) [[unlikely]] {
        reportExpired();
        return true;
    }
    // Read again after each call into Lua rather than kept in registers
    // across it: fewer registers to save on the way in.
    if (lua_topointer(L, kept->base + 1) != kept->functions)
        return false;
    lua_rawgeti(g_lua.getLuaState(), kept->base + 1, slot);
    pushArgs();
    if (lua_pcall(g_lua.getLuaState(), numArgs, 0, kept->base) != 0) [[unlikely]]
        reportCallFailure(g_lua.getLuaState(), slot);
    return true;
}

} // namespace

// Inlined into the std::function that holds the callback (made only in this
// file), one call less on the way into Lua.
[[gnu::always_inline]] inline void LuaFunctionCallback::operator()() const
{
    const auto pushArgs = [] {};
    if (!callKept(m_slot, m_generation, m_stateSerial, 0, pushArgs))
        callOutsideScope(m_slot, m_generation, m_stateSerial, 0, pushArgs);
}

void LuaFunctionCallback::operator()(Fw::LogLevel level, std::string_view message, int64_t time) const
{
    const auto pushArgs = [&] {
        g_lua.pushInteger(static_cast<uint8_t>(level));
        g_lua.pushString(message);
        g_lua.pushNumber(static_cast<double>(time));
    };
    if (!callKept(m_slot, m_generation, m_stateSerial, 3, pushArgs))
        callOutsideScope(m_slot, m_generation, m_stateSerial, 3, pushArgs);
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
            pushSlotFunctions(L);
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
    if (lua_gettop(L) >= kept.base + 1 && lua_topointer(L, kept.base + 1) == kept.functions) {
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
