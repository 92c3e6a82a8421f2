#include "framework/lua/lua_interface.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface_internal.h"
#include "framework/stdext/string.h"

namespace {

// The heap side of a bound engine function, whose address is the function
// userdata's one word. A call in progress pins it, as a member call pins
// its object: a script that reaches the userdata through the debug library
// and calls "__gc" by hand in the middle of the call cannot free the
// function under it; the free waits for the last unpin.
struct BoundFunction
{
    explicit BoundFunction(const LuaCppFunction& f) : function(f) {}
    LuaCppFunction function;
    uint32_t pins = 0;
    bool released = false;
};

class BoundFunctionPin
{
public:
    explicit BoundFunctionPin(BoundFunction* bound) : m_bound(bound)
    {
        if (m_bound)
            ++m_bound->pins;
    }
    ~BoundFunctionPin()
    {
        if (m_bound && --m_bound->pins == 0 && m_bound->released)
            const std::unique_ptr<BoundFunction> owner(m_bound);
    }
    BoundFunctionPin(const BoundFunctionPin&) = delete;
    BoundFunctionPin& operator=(const BoundFunctionPin&) = delete;

private:
    BoundFunction* m_bound;
};

// The userdata of a bound adapter: the adapter itself, trivially copyable,
// so that its memory needs no release of its own. Its size and tag tell it
// from every other userdata a script could hand the finaliser.
struct BoundCallBlock
{
    luabinder::BoundCall call;
    uint64_t tag;
    bool released;
};
static_assert(sizeof(BoundCallBlock) != sizeof(void*));
constexpr uint64_t BoundCallTag = 0x7a6172657466756eULL;

// The registry key of the metatable every bound adapter's userdata shares.
char g_boundCallMetatableKey;

void pushBoundCallMetatable(lua_State* L, lua_CFunction collect)
{
    lua_pushlightuserdata(L, &g_boundCallMetatableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, collect);
    lua_setfield(L, -2, "__gc");
    lua_pushlightuserdata(L, &g_boundCallMetatableKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

struct TracebackRequest
{
    const char* message;
    int level;
    std::string result;
    bool ok;
};

// Runs under lua_cpcall, so a missing or failing debug.traceback comes back
// as a status instead of ending the process.
int callDebugTraceback(lua_State* L)
{
    auto* request = static_cast<TracebackRequest*>(lua_touserdata(L, 1));
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    lua_pushstring(L, request->message);
    // One level more: this function runs between the caller and the traceback.
    lua_pushinteger(L, request->level > 0 ? request->level + 1 : request->level);
    lua_call(L, 2, 1);
    size_t length = 0;
    if (const char* text = lua_tolstring(L, -1, &length)) {
        request->result.assign(text, length);
        request->ok = true;
    }
    return 0;
}

} // namespace

std::string LuaInterface::traceback(std::string_view errorMessage, int level)
{
    // Off the Lua thread, or with no state, there is no stack to describe.
    if (!L || !isOnLuaThread())
        return std::string(errorMessage);

    const std::string message(errorMessage);
    TracebackRequest request{message.c_str(), level, {}, false};
    if (lua_cpcall(L, &callDebugTraceback, &request) != 0)
        lua_pop(L, 1);
    if (request.ok)
        return request.result;

    // A script removed or broke debug.traceback: build the same text here.
    luaL_traceback(L, L, message.c_str(), level > 0 ? level - 1 : 0);
    return popString();
}

std::string LuaInterface::getSource(int level)
{
    lua_Debug ar{};
    if (lua_getstack(L, level, &ar))
        lua_getinfo(L, "Sl", &ar);
    return fmt::format("{}:{}", ar.short_src, ar.currentline);
}

void LuaInterface::throwError(std::string_view message)
{
    if (m_cppCallbackDepth) {
        pushString(message);
        error();
    }
    throw stdext::exception(message);
}

void LuaInterface::error()
{
    lua_error(L);
    __builtin_unreachable();
}

int LuaInterface::luaErrorHandler(lua_State* L)
{
    StateScope scope(L);
    const std::string error = g_lua.popString();
    if (error.find("stack traceback:") != std::string::npos)
        g_lua.pushString(error);
    else
        g_lua.pushString(g_lua.traceback(error, 1));
    return 1;
}

int LuaInterface::luaIndexFunction(lua_State* L)
{
    lua_settop(L, 2);
    lua_gettable(L, 1);
    return 1;
}

void LuaInterface::pushIndexFunction()
{
    if (m_indexFunctionRef > 0)
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_indexFunctionRef);
    else
        pushCFunction(&LuaInterface::luaIndexFunction);
}

void LuaInterface::pushErrorHandler()
{
    if (m_errorHandlerRef > 0)
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_errorHandlerRef);
    else
        pushCFunction(&LuaInterface::luaErrorHandler);
}

int LuaInterface::safeCall(int numArgs, int numRets)
{
    const int functionIndex = stackSize() - numArgs;
    pushErrorHandler();
    insert(functionIndex);
    const int status = pcall(numArgs, LUA_MULTRET, functionIndex);
    remove(functionIndex);
    return finishCall(status, functionIndex, numRets);
}

int LuaInterface::callAboveHandler(int numArgs, int numRets)
{
    const int functionIndex = stackSize() - numArgs;
    return finishCall(pcall(numArgs, LUA_MULTRET, functionIndex - 1), functionIndex, numRets);
}

void LuaInterface::raiseCallError()
{
    const std::string error = popString();
    g_logger.error("Lua exception: {}", error);
    throw LuaException(error);
}

int LuaInterface::finishCall(int status, int firstResult, int numRets)
{
    if (status != 0)
        raiseCallError();

    const int rets = stackSize() - firstResult + 1;
    if (numRets == -1)
        return rets;
    if (rets < numRets)
        lua_checkstack(L, numRets - rets);
    for (int n = rets; n < numRets; ++n)
        pushNil();
    if (rets > numRets)
        pop(rets - numRets);
    return numRets;
}

int LuaInterface::signalCall(int numArgs, int numRets, bool handlerBelow)
{
    releasePendingRefs();

    // Every way out leaves the stack at this depth plus the results.
    const int calleeIndex = stackSize() - numArgs;
    const auto leaveNils = [&] {
        lua_settop(L, calleeIndex - 1);
        const int count = numRets < 0 ? 0 : numRets;
        lua_checkstack(L, count);
        for (int i = 0; i < count; ++i)
            pushNil();
        return count;
    };

    try {
        if (isFunction(calleeIndex)) {
            const int rets = handlerBelow ? callAboveHandler(numArgs, -1) : safeCall(numArgs, -1);
            if (numRets != -1 && rets != numRets)
                throw LuaException("function call didn't return the expected number of results", 0);
            return rets;
        }
        if (isTable(calleeIndex)) {
            // Take the handlers out of the table first: a handler that
            // connects or disconnects others would otherwise break the walk.
            const int firstHandler = stackSize() + 1;
            pushNil();
            while (next(calleeIndex)) {
                insert(-2);
                if (!lua_checkstack(L, numArgs + 4))
                    throw LuaException("stack overflow while calling event handlers", 0);
            }
            const int lastHandler = stackSize();

            bool done = false;
            for (int handler = firstHandler; handler <= lastHandler && !done; ++handler) {
                if (!isFunction(handler))
                    throw LuaException("attempt to call a non function", 0);
                pushValue(handler);
                for (int arg = 1; arg <= numArgs; ++arg)
                    pushValue(calleeIndex + arg);
                const int rets = safeCall(numArgs, -1);
                if (rets == 1)
                    done = popBoolean();
                else if (rets > 1)
                    throw LuaException("function call didn't return the expected number of results", 0);
            }

            lua_settop(L, calleeIndex - 1);
            if (numRets == 0)
                return 0;
            pushBoolean(done);
            if (numRets < 0)
                return 1;
            for (int i = 1; i < numRets; ++i)
                pushNil();
            return numRets;
        }

        if (isNil(calleeIndex))
            return leaveNils();

        throw LuaException("attempt to call a non function value", 0);
    } catch (const stdext::exception& e) {
        g_logger.error("Protected lua call failed: {}", e.what());
        return leaveNils();
    }
}

void LuaInterface::pushCFunction(LuaCFunction func, int n) { lua_pushcclosure(L, func, n); }

void LuaInterface::pushCppFunction(const LuaCppFunction& func)
{
    auto** block = static_cast<BoundFunction**>(lua_newuserdata(L, sizeof(BoundFunction*)));
    *block = nullptr;
    *block = std::make_unique<BoundFunction>(func).release();
    ++m_totalFuncRefs;

    newTable();
    pushCFunction(&LuaInterface::luaCollectCppFunction);
    setField("__gc");
    setMetatable();

    pushCFunction(&LuaInterface::luaCppFunctionCallback, 1);
}

// The body runs inline in the closure's own function, so the success path
// costs the state and depth bookkeeping alone; the failure text is built out
// of line.
template<typename Call>
[[gnu::always_inline]] inline int LuaInterface::guardedCall(lua_State* L, const Call& body)
{
    StateScope scope(L);
    struct DepthScope
    {
        int& depth;
        explicit DepthScope(int& d) : depth(d) { ++depth; }
        ~DepthScope() { --depth; }
    } depth(m_cppCallbackDepth);

    try {
        return body();
    } catch (const stdext::exception& e) {
        pushCallFailure(L, "C++ call failed: ", e.what());
    } catch (const std::exception& e) {
        pushCallFailure(L, "C++ std::exception: ", e.what());
    } catch (...) {
        // A Lua error in flight is LuaJIT's own unwind, a foreign exception
        // of which the C++ runtime keeps no pointer: let it go on.
        if (!std::current_exception())
            throw;
        pushCallFailure(L, {}, "Unknown C++ exception");
    }
    return -1;
}

[[gnu::cold, gnu::noinline]] void LuaInterface::pushCallFailure(lua_State* L, std::string_view prefix, const char* what)
{
    // A message that quotes a huge argument is cut to a prefix and its
    // length: what a script sees stays short.
    std::string error(prefix);
    error += traceback(stdext::excerpt(what ? std::string_view(what) : std::string_view(), MaxCallFailureBytes), 0);
    lua_settop(L, 0);
    lua_pushlstring(L, error.data(), error.size());
}

int LuaInterface::luaCppFunctionCallback(lua_State* L)
{
    BoundFunction* const bound = *static_cast<BoundFunction**>(lua_touserdata(L, lua_upvalueindex(1)));
    int rets = 0;
    {
        const BoundFunctionPin pin(bound);
        rets = g_lua.guardedCall(L, [bound] {
            if (!bound)
                throw std::bad_function_call();
            return bound->function(&g_lua);
        });
    }
    // Raised here, once every C++ object of the call is gone.
    return rets >= 0 ? rets : lua_error(L);
}

void LuaInterface::pushBoundCall(const luabinder::BoundCall& call)
{
    new (lua_newuserdata(L, sizeof(BoundCallBlock))) BoundCallBlock{call, BoundCallTag, false};
    ++m_totalFuncRefs;
    pushBoundCallMetatable(L, &LuaInterface::luaCollectBoundCall);
    setMetatable();
    pushCFunction(&LuaInterface::luaBoundCallCallback, 1);
}

int LuaInterface::luaBoundCallCallback(lua_State* L)
{
    // The running closure holds the block, so it outlives the call; a
    // release by hand meanwhile only marks it.
    const auto* block = static_cast<const BoundCallBlock*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int rets = g_lua.guardedCall(L, [L, block] {
        if (block->released) [[unlikely]]
            throw std::bad_function_call();
        return block->call.entry(L, block->call);
    });
    // Raised here, once every C++ object of the call is gone.
    return rets >= 0 ? rets : lua_error(L);
}

int LuaInterface::luaCollectBoundCall(lua_State* L)
{
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) != sizeof(BoundCallBlock))
        return 0;
    auto* block = static_cast<BoundCallBlock*>(lua_touserdata(L, -1));
    if (block->tag == BoundCallTag && !block->released) {
        block->released = true;
        --g_lua.m_totalFuncRefs;
    }
    return 0;
}

int LuaInterface::luaCollectCppFunction(lua_State* L)
{
    StateScope scope(L);
    // A script can reach this through the debug library with any value.
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) != sizeof(BoundFunction*))
        return 0;
    auto** block = static_cast<BoundFunction**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (BoundFunction* bound = *block) {
        *block = nullptr;
        --g_lua.m_totalFuncRefs;
        if (bound->pins > 0)
            bound->released = true;
        else
            const std::unique_ptr<BoundFunction> owner(bound);
    }
    return 0;
}
