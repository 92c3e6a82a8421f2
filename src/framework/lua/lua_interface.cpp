#include "framework/lua/lua_interface.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <lua.hpp>

#include "framework/core/dispatcher_poll_hooks.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/logger_hooks.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_callback_scope.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface_internal.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/spin_lock.h"
#include "framework/stdext/thread.h"

LuaInterface g_lua;
std::atomic<int16_t> g_luaThreadId{-1};
// Ids repeat only from the first wrap.
uint32_t lua_interface_detail::g_weakRefEpoch = 0;

namespace {

// The thread that created the state: the one that may keep values on its
// stack between calls while no Lua thread is set, for the callback scopes
// (kept here rather than in the header every file includes).
uint16_t g_stateThread = 0;

const DispatcherPollHooks g_callbackScopeHooks{&LuaCallbackScope::open, &LuaCallbackScope::close};

int g_weakRefIdCounter = 0;
bool g_collecting = false;

SpinLock g_pendingRefsLock;
std::vector<int> g_pendingRefs;
std::atomic<bool> g_hasPendingRefs{false};

int collectAll(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// What the logger reads of the Lua side for its trace lines.
class LuaLoggerHooks : public LoggerLuaHooks
{
public:
    int32_t getCallbackDepth() const override { return g_lua.getCppCallbackDepth(); }
    std::string traceback(std::string_view message, int32_t level) const override { return g_lua.traceback(message, level); }
};
const LuaLoggerHooks g_loggerHooks;

} // namespace

void LuaInterface::init()
{
    createLuaState();
    g_logger.setLuaHooks(&g_loggerHooks);
    setDispatcherPollHooks(&g_callbackScopeHooks);

    // The main global table, so sandboxes can fall through to it.
    pushThread();
    getEnv();
    m_globalEnv = ref();
    pop();

    const std::string root = lua_interface_detail::demangledTypeName(typeid(LuaObject));
    registerClass(root, root);
    bindClassMemberFunction<LuaObject>("getClassName", &LuaObject::getClassName);
    registerClassMemberFunction(root, "getFieldsTable", [](LuaInterface* lua) {
        // The object is the first argument, as for every member: nil or no
        // object is skipped with the usual warning, any other value that is
        // no object is the cast error.
        while (lua->stackSize() > 1)
            lua->pop();
        if (lua->stackSize() == 0 || lua->isNil(1)) {
            luabinder::warnNilObject();
            lua->pop(lua->stackSize());
            lua->pushNil();
            return 1;
        }
        if (!lua->isObject(1))
            throw LuaBadValueCastException(lua->typeName(1), "std::shared_ptr<LuaObject>");
        // A userdata whose object was released reads as none.
        if (const LuaObjectPtr obj = lua->popObject())
            obj->luaGetFieldsTable();
        else
            lua->pushNil();
        return 1;
    });
}

void LuaInterface::terminate()
{
    g_logger.setLuaHooks(nullptr);
    setDispatcherPollHooks(nullptr);
    closeLuaState();
}

namespace {

// Registry references are read on every call-out, callback and object field
// access. The first ones are taken as one block when the state is made and
// given back at once, so that they sit in the registry's array part, where a
// read is an index, instead of the newest ones waiting in its hash part for
// the next rehash. The lowest is handed out first.
void reserveRegistryReferences(lua_State* L)
{
    constexpr int Reserved = 1024;
    std::vector<int> refs(Reserved);
    for (int& ref : refs) {
        lua_pushboolean(L, 1);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    for (auto it = refs.rbegin(); it != refs.rend(); ++it)
        luaL_unref(L, LUA_REGISTRYINDEX, *it);
}

} // namespace

void LuaInterface::createLuaState()
{
    L = luaL_newstate();
    if (!L)
        g_logger.fatal("Unable to create lua state");

    luaL_openlibs(L);
    ++m_stateSerial;
    g_stateThread = stdext::getThreadId();
    reserveRegistryReferences(L);

    // Values of the weak table are weak, its integer keys are not.
    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    setMetatable();
    m_weakTableRef = ref();

    // From a weakly held value to the epochs of the ids it was stored under
    // after a wrap ({[id] = epoch}); an entry goes with its value.
    newTable();
    newTable();
    pushString("k");
    setField("__mode");
    setMetatable();
    m_weakEpochsRef = ref();

    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    setMetatable();
    m_objectCacheRef = ref();

    pushCFunction(&LuaInterface::luaErrorHandler);
    m_errorHandlerRef = ref();
    pushCFunction(&LuaInterface::luaIndexFunction);
    m_indexFunctionRef = ref();

    getGlobalField("package", "loaders");
    pushCFunction(&LuaInterface::luaScriptLoader);
    rawSeti(5);
    pop();

    pushCFunction(&LuaInterface::lua_dofile);
    setGlobal("dofile");
    pushCFunction(&LuaInterface::lua_dofiles);
    setGlobal("dofiles");
    pushCFunction(&LuaInterface::lua_loadfile);
    setGlobal("loadfile");
}

void LuaInterface::closeLuaState()
{
    if (!L)
        return;
    lua_close(L);
    L = nullptr;
    m_errorHandlerRef = 0;
    m_indexFunctionRef = 0;
    m_objectCacheRef = 0;
    m_weakEpochsRef = 0;
    lua_interface_detail::forgetObjectTypes();
    std::lock_guard lock(g_pendingRefsLock);
    g_pendingRefs.clear();
    g_hasPendingRefs = false;
}

void LuaInterface::collectGarbage()
{
    if (g_collecting || !L)
        return;
    g_collecting = true;
    releasePendingRefs();
    // Protected: a script's own "__gc" may raise.
    if (lua_cpcall(L, &collectAll, nullptr) != 0)
        g_logger.error("Lua garbage collection failed: {}", popString());
    g_collecting = false;
}

bool LuaInterface::isOnLuaThread() const
{
    const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
    return luaThread < 0 || luaThread == static_cast<int16_t>(stdext::getThreadId());
}

void LuaInterface::postRefRelease(int ref)
{
    bool first = false;
    {
        std::lock_guard lock(g_pendingRefsLock);
        first = g_pendingRefs.empty();
        g_pendingRefs.push_back(ref);
        g_hasPendingRefs.store(true, std::memory_order_release);
    }
    // One drain per batch; signalCall and collectGarbage drain as well.
    if (first)
        g_dispatcher.addEvent([] { g_lua.releasePendingRefs(); });
}

void LuaInterface::releasePendingRefs()
{
    if (!g_hasPendingRefs.load(std::memory_order_acquire))
        return;
    std::vector<int> refs;
    {
        std::lock_guard lock(g_pendingRefsLock);
        refs.swap(g_pendingRefs);
        g_hasPendingRefs.store(false, std::memory_order_relaxed);
    }
    for (const int r : refs)
        unref(r);
}

int LuaInterface::weakRefIdCounter() { return g_weakRefIdCounter; }
void LuaInterface::setWeakRefIdCounter(int counter) { g_weakRefIdCounter = counter; }
uint32_t LuaInterface::weakRefEpoch() { return lua_interface_detail::g_weakRefEpoch; }

int LuaInterface::newSandboxEnv()
{
    newTable();
    newTable();
    getRef(m_globalEnv);
    setField("__index");
    setMetatable();
    return ref();
}

void LuaInterface::setGlobalEnvironment(int env)
{
    pushThread();
    getRef(env);
    setEnv();
    pop();
}

int LuaInterface::weakRef()
{
    getRef(m_weakTableRef);
    insert(-2);
    // An id whose slot still holds a value is passed over, so that once the
    // counter has wrapped a live callback never finds another function
    // under its id.
    int id = 0;
    do {
        if (g_weakRefIdCounter >= 2147483646) {
            g_weakRefIdCounter = 0;
            ++lua_interface_detail::g_weakRefEpoch;
        } else {
            ++g_weakRefIdCounter;
        }
        id = g_weakRefIdCounter;
        lua_rawgeti(L, -2, id);
        const bool used = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!used)
            break;
    } while (true);

    // A reused id may be one whose earlier value was collected: the epoch
    // tells its old holders the new value is not theirs.
    if (lua_interface_detail::g_weakRefEpoch > 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_weakEpochsRef);
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_createtable(L, 0, 1);
            lua_pushvalue(L, -3);
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_pushnumber(L, lua_interface_detail::g_weakRefEpoch);
        lua_rawseti(L, -2, id);
        lua_pop(L, 2);
    }
    rawSeti(id);
    pop();
    return id;
}

void LuaInterface::getWeakRef(int weakRef)
{
    getRef(m_weakTableRef);
    lua_rawgeti(L, -1, weakRef);
    lua_replace(L, -2);
}

void LuaInterface::getWeakRef(int weakRef, uint32_t epoch)
{
    getWeakRef(weakRef);
    if (lua_interface_detail::g_weakRefEpoch == 0 || lua_isnil(L, -1))
        return;
    // Stored before any wrap when it has no epoch entry.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_weakEpochsRef);
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    uint32_t stored = 0;
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, weakRef);
        stored = static_cast<uint32_t>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    if (stored != epoch) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

uint16_t lua_interface_detail::stateThread() { return g_stateThread; }
