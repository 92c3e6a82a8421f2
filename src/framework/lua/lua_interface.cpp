#include "framework/lua/lua_interface.h"

#include <exception>
#include <mutex>
#include <new>
#include <typeinfo>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/logger_hooks.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/demangle.h"
#include "framework/stdext/spin_lock.h"
#include "framework/stdext/thread.h"

LuaInterface g_lua;
std::atomic<int16_t> g_luaThreadId{-1};

namespace {

int g_weakRefIdCounter = 0;
bool g_collecting = false;

// Dynamic type of a pushed object to the registry reference of its class
// metatable. Filled on first push of a type; emptied when the state closes,
// since the references belong to that state.
absl::flat_hash_map<const std::type_info*, int> g_classMetatables;
const std::type_info* g_lastPushedType = nullptr;
int g_lastPushedMetatable = LUA_REFNIL;

SpinLock g_pendingRefsLock;
std::vector<int> g_pendingRefs;
std::atomic<bool> g_hasPendingRefs{false};

// A negative stack index moves down by the values pushed since it was taken;
// pseudo-indexes do not.
int shifted(int index, int pushed) { return index < 0 && index > LUA_REGISTRYINDEX ? index - pushed : index; }

std::string demangledTypeName(const std::type_info& type)
{
    const char* name = type.name();
    if (*name == '*')
        ++name;
    return stdext::demangle_name(name);
}

// The block of an object userdata: the strong reference and a tag. Its size
// is taken by no other userdata a script can make (io files hold 16 bytes,
// newproxy none), and the tag is written only by pushObject, so neither a
// foreign userdata nor one dressed up with a copied metatable is ever read
// as an object.
struct ObjectBlock
{
    LuaObjectPtr object;
    uint64_t tag;
};
constexpr uint64_t ObjectBlockTag = 0x7a617265746f626aULL;

ObjectBlock* objectBlock(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ObjectBlock))
        return nullptr;
    auto* block = static_cast<ObjectBlock*>(lua_touserdata(L, index));
    return block->tag == ObjectBlockTag ? block : nullptr;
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

// Makes a state current for the life of the scope; the previous one comes
// back on every exit, a Lua error unwinding through included.
struct LuaInterface::StateScope
{
    explicit StateScope(lua_State* state) : previous(g_lua.L) { g_lua.L = state; }
    ~StateScope() { g_lua.L = previous; }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

    lua_State* previous;
};

void LuaInterface::init()
{
    createLuaState();
    g_logger.setLuaHooks(&g_loggerHooks);

    // The main global table, so sandboxes can fall through to it.
    pushThread();
    getEnv();
    m_globalEnv = ref();
    pop();

    const std::string root = demangledTypeName(typeid(LuaObject));
    registerClass(root, root);
    bindClassMemberFunction<LuaObject>("getClassName", &LuaObject::getClassName);
    registerClassMemberFunction(root, "getFieldsTable", [](LuaInterface* lua) {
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
    closeLuaState();
}

void LuaInterface::createLuaState()
{
    L = luaL_newstate();
    if (!L)
        g_logger.fatal("Unable to create lua state");

    luaL_openlibs(L);

    // Values of the weak table are weak, its integer keys are not.
    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    setMetatable();
    m_weakTableRef = ref();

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
    g_classMetatables.clear();
    g_lastPushedType = nullptr;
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

// ---- registration

void LuaInterface::registerSingletonClass(std::string_view className)
{
    newTable();
    setGlobal(className);
}

void LuaInterface::registerClass(std::string_view className, std::string_view baseClass)
{
    const std::string name(className);
    const std::string base(baseClass);

    const auto newNamedGlobalTable = [&](const std::string& global) {
        newTable();
        pushValue();
        setGlobal(global);
        const int index = stackSize();
        pushString(name);
        setField("__name", index);
        pushString(base);
        setField("__baseName", index);
        return index;
    };
    const int klass = newNamedGlobalTable(name);
    const int fieldMethods = newNamedGlobalTable(name + "_fieldmethods");
    const int metatable = newNamedGlobalTable(name + "_mt");

    pushCppFunction(&LuaInterface::luaObjectGetEvent);
    setField("__index", metatable);
    pushCppFunction(&LuaInterface::luaObjectSetEvent);
    setField("__newindex", metatable);
    pushCppFunction(&LuaInterface::luaObjectEqualEvent);
    setField("__eq", metatable);
    pushCppFunction(&LuaInterface::luaObjectCollectEvent);
    setField("__gc", metatable);
    pushValue(klass);
    setField("methods", metatable);
    pushValue(fieldMethods);
    setField("fieldmethods", metatable);

    if (!name.empty() && name != "LuaObject") {
        pushValue(klass);
        newTable();
        getGlobal(base);
        setField("__index");
        setMetatable();
        pop();

        pushValue(fieldMethods);
        newTable();
        getGlobal(base + "_fieldmethods");
        setField("__index");
        setMetatable();
        pop();
    }

    pop(3);
}

void LuaInterface::registerClassStaticFunction(std::string_view className, std::string_view functionName, const LuaCppFunction& function)
{
    registerClassMemberFunction(className, functionName, function);
}

void LuaInterface::registerClassMemberFunction(std::string_view className, std::string_view functionName, const LuaCppFunction& function)
{
    getGlobal(className);
    if (!isTable()) {
        pop();
        throw stdext::exception("unable to register '{}': class '{}' is not registered", std::string(functionName), std::string(className));
    }
    pushCppFunction(function);
    setField(functionName);
    pop();
}

void LuaInterface::registerClassMemberField(std::string_view className, std::string_view field, const LuaCppFunction& getFunction, const LuaCppFunction& setFunction)
{
    getGlobal(std::string(className) + "_fieldmethods");
    if (!isTable()) {
        pop();
        throw stdext::exception("unable to register field '{}': class '{}' is not registered", std::string(field), std::string(className));
    }
    if (getFunction) {
        pushCppFunction(getFunction);
        setField(fmt::format("get_{}", field));
    }
    if (setFunction) {
        pushCppFunction(setFunction);
        setField(fmt::format("set_{}", field));
    }
    pop();
}

void LuaInterface::registerGlobalFunction(std::string_view functionName, const LuaCppFunction& function)
{
    pushCppFunction(function);
    setGlobal(functionName);
}

// ---- object handlers

int LuaInterface::luaObjectGetEvent(LuaInterface* lua)
{
    lua_State* const L = lua->L;
    lua_settop(L, 2);
    const LuaObjectPtr obj = lua->toObject(1);
    if (!obj) {
        lua_pushnil(L);
        return 1;
    }
    const std::string key = lua->toString(2);
    lua_settop(L, 1);

    // A getter shadows the object's own fields, which shadow the methods.
    lua_getmetatable(L, 1);
    lua->getField("fieldmethods");
    lua->getField("get_" + key);
    if (!lua_isnil(L, -1)) {
        lua_insert(L, 1);
        lua_settop(L, 2);
        return lua->signalCall(1, 1);
    }
    lua_settop(L, 2);

    obj->luaGetField(key);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua->getField("methods");
        lua->getField(key);
    }
    return 1;
}

int LuaInterface::luaObjectSetEvent(LuaInterface* lua)
{
    lua_State* const L = lua->L;
    lua_settop(L, 3);
    const LuaObjectPtr obj = lua->toObject(1);
    if (!obj)
        return 0;
    const std::string key = lua->toString(2);

    // An event handler assigned by a script is known present at once.
    if (key.size() >= 2 && key[0] == 'o' && key[1] == 'n')
        obj->markLuaField(key, true);

    lua_getmetatable(L, 1);
    lua->getField("fieldmethods");
    lua->getField("set_" + key);
    if (!lua_isnil(L, -1)) {
        lua_insert(L, 1);  // setter, object, key, value, ...
        lua_settop(L, 4);
        lua_remove(L, 3);  // setter, object, value
        lua->signalCall(2, 0);
        return 0;
    }
    lua_settop(L, 3);
    obj->luaSetField(key);
    return 0;
}

int LuaInterface::luaObjectEqualEvent(LuaInterface* lua)
{
    lua_State* const L = lua->L;
    lua_settop(L, 2);
    bool equal = false;
    const ObjectBlock* a = objectBlock(L, 1);
    const ObjectBlock* b = objectBlock(L, 2);
    if (a && b)
        equal = a->object && a->object == b->object;
    lua_pushboolean(L, equal);
    return 1;
}

int LuaInterface::luaObjectCollectEvent(LuaInterface* lua)
{
    lua_State* const L = lua->L;
    // Also reachable by hand from scripts: only a live object userdata is
    // released, and only once.
    ObjectBlock* block = lua_gettop(L) >= 1 ? objectBlock(L, 1) : nullptr;
    if (block && block->object) {
        const LuaObjectPtr released = std::move(block->object);
        --lua->m_totalObjRefs;
    }
    lua_settop(L, 0);
    return 0;
}

// ---- objects

void LuaInterface::pushObject(const LuaObjectPtr& obj)
{
    if (!obj) {
        pushNil();
        return;
    }
    new (lua_newuserdata(L, sizeof(ObjectBlock))) ObjectBlock{obj, ObjectBlockTag};
    ++m_totalObjRefs;

    pushClassMetatable(obj.get());
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        std::destroy_at(static_cast<ObjectBlock*>(lua_touserdata(L, -1)));
        --m_totalObjRefs;
        lua_pop(L, 1);
        lua_pushnil(L);
        g_logger.fatal("Metatable for class '{}' not found, did you bind the C++ class?", demangledTypeName(typeid(*obj)));
        return;
    }
    lua_setmetatable(L, -2);
}

void LuaInterface::pushClassMetatable(const LuaObject* obj)
{
    const std::type_info* type = &typeid(*obj);
    if (type == g_lastPushedType) {
        getRef(g_lastPushedMetatable);
        return;
    }
    auto it = g_classMetatables.find(type);
    if (it == g_classMetatables.end()) {
        getGlobal(demangledTypeName(*type) + "_mt");
        it = g_classMetatables.emplace(type, ref()).first;
    }
    g_lastPushedType = type;
    g_lastPushedMetatable = it->second;
    getRef(it->second);
}

bool LuaInterface::isObject(int index) { return objectBlock(L, index) != nullptr; }

LuaObjectPtr LuaInterface::toObject(int index)
{
    const ObjectBlock* block = objectBlock(L, index);
    return block ? block->object : nullptr;
}

LuaObjectPtr LuaInterface::popObject()
{
    LuaObjectPtr obj = toObject(-1);
    pop();
    return obj;
}

bool luavalue_cast(int index, LuaObjectPtr& obj)
{
    if (g_lua.isObject(index)) {
        obj = g_lua.toObject(index);
        return true;
    }
    if (g_lua.isNil(index)) {
        obj = nullptr;
        return true;
    }
    return false;
}

// ---- sandboxes and weak references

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
    g_weakRefIdCounter = g_weakRefIdCounter >= 2147483646 ? 0 : g_weakRefIdCounter + 1;
    const int id = g_weakRefIdCounter;
    getRef(m_weakTableRef);
    insert(-2);
    rawSeti(id);
    pop();
    return id;
}

void LuaInterface::getWeakRef(int weakRef)
{
    getRef(m_weakTableRef);
    rawGeti(weakRef);
    remove(-2);
}

// ---- script loading

void LuaInterface::loadBuffer(std::string_view buffer, std::string_view source)
{
    const std::string chunkName(source);
    if (luaL_loadbuffer(L, buffer.data(), buffer.size(), chunkName.c_str()) != 0)
        throw LuaException(popString(), 0);
}

void LuaInterface::loadScript(const std::string& fileName)
{
    std::string filePath = fileName;
    if (fileName.empty() || fileName[0] != '/')
        filePath = getCurrentSourcePath(0) + "/" + fileName;
    filePath = ResourceManager::guessFilePath(filePath, "lua");
    const std::string buffer = g_resources.readFileContents(filePath);
    loadBuffer(buffer, "@" + filePath);
}

int LuaInterface::runScript(const std::string& fileName)
{
    loadScript(fileName);
    safeCall(0, 0);
    return 0;
}

bool LuaInterface::safeRunScript(const std::string& fileName)
{
    try {
        runScript(fileName);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load script '{}': {}", fileName, e.what());
        return false;
    }
}

int LuaInterface::runBuffer(std::string_view buffer, std::string_view source)
{
    loadBuffer(buffer, source);
    return safeCall(0, 0);
}

void LuaInterface::loadFunction(std::string_view buffer, std::string_view source)
{
    if (buffer.empty()) {
        pushNil();
        return;
    }
    std::string code;
    if (buffer.size() > 7 && buffer.substr(0, 8) == "function")
        code = fmt::format("__func = {}", buffer);
    else
        code = fmt::format("__func = function(self)\n{}\nend", buffer);
    loadBuffer(code, source);
    safeCall(0, 0);
    getGlobal("__func");
    pushNil();
    setGlobal("__func");
}

void LuaInterface::evaluateExpression(std::string_view expression, std::string_view source)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    loadBuffer(fmt::format("__exp = ({})", expression), source);
    safeCall(0, 0);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

void LuaInterface::loadFiles(const std::string& directory, bool recursive, const std::string& contains)
{
    const std::string dir = directory.c_str();
    for (const std::string& fileName : g_resources.listDirectoryFiles(dir)) {
        const std::string fullPath = dir + "/" + fileName;
        if (recursive && g_resources.directoryExists(fullPath)) {
            loadFiles(fullPath, true, contains);
            continue;
        }
        if (!ResourceManager::isFileType(fileName, "lua"))
            continue;
        if (!contains.empty() && fileName.find(contains) == std::string::npos)
            continue;

        bool failed = false;
        try {
            loadScript(fullPath);
        } catch (const stdext::exception& e) {
            pushString(e.what());
            failed = true;
        }
        if (failed)
            error();
        call(0, 0);
    }
}

std::string LuaInterface::getCurrentSourcePath(int level)
{
    if (!L)
        return {};
    if (!isOnLuaThread()) {
        g_logger.warning("GetCurrentSourcePath is being called outside the context of the lua call.");
        return {};
    }
    for (;; ++level) {
        getStackFunction(level);
        if (isNil()) {
            pop();
            return {};
        }
        if (!isCFunction())
            return functionSourcePath();
        pop();
    }
}

std::string LuaInterface::functionSourcePath()
{
    lua_Debug ar{};
    lua_getinfo(L, ">Sn", &ar);
    const std::string_view source = ar.source ? ar.source : "";
    if (!source.starts_with('@'))
        return {};
    std::string path(source.substr(1));
    if (const size_t slash = path.rfind('/'); slash != std::string::npos)
        path.resize(slash);
    if (const size_t colon = path.rfind(':'); colon != std::string::npos)
        path.resize(colon);
    return path;
}

// ---- Lua globals of script loading

int LuaInterface::lua_loadfile(lua_State* L)
{
    StateScope scope(L);
    // Arguments by position: extra ones are ignored.
    const std::string fileName = g_lua.toString(1);
    bool failed = false;
    try {
        g_lua.loadScript(fileName);
        return 1;
    } catch (const stdext::exception& e) {
        g_lua.pushString(e.what());
        failed = true;
    }
    if (failed)
        return lua_error(L);
    return 0;
}

int LuaInterface::lua_dofile(lua_State* L)
{
    StateScope scope(L);
    const std::string fileName = g_lua.toString(1);
    // Only the chunk's results go back to the caller.
    lua_settop(L, 0);
    bool failed = false;
    try {
        g_lua.loadScript(fileName);
    } catch (const stdext::exception& e) {
        g_lua.pushString(e.what());
        failed = true;
    }
    if (failed)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L);
}

int LuaInterface::lua_dofiles(lua_State* L)
{
    StateScope scope(L);
    const std::string directory = g_lua.toString(1);
    const bool recursive = lua_toboolean(L, 2);
    const std::string contains = lua_gettop(L) >= 3 ? g_lua.toString(3) : std::string();
    g_lua.loadFiles(directory, recursive, contains);
    return 0;
}

int LuaInterface::luaScriptLoader(lua_State* L)
{
    StateScope scope(L);
    const std::string fileName = g_lua.toString(1);
    try {
        g_lua.loadScript(fileName);
    } catch (const stdext::exception& e) {
        g_lua.pushString(fmt::format("\n\t{}", e.what()));
    }
    return 1;
}

// ---- errors and calls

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

int LuaInterface::safeCall(int numArgs, int numRets)
{
    const int functionIndex = stackSize() - numArgs;
    if (m_errorHandlerRef > 0)
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_errorHandlerRef);
    else
        pushCFunction(&LuaInterface::luaErrorHandler);
    insert(functionIndex);

    const int status = pcall(numArgs, LUA_MULTRET, functionIndex);
    remove(functionIndex);

    if (status != 0) {
        const std::string error = popString();
        g_logger.error("Lua exception: {}", error);
        throw LuaException(error);
    }

    const int rets = stackSize() - functionIndex + 1;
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

int LuaInterface::signalCall(int numArgs, int numRets)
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
            const int rets = safeCall(numArgs, -1);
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
    auto** block = static_cast<LuaCppFunction**>(lua_newuserdata(L, sizeof(LuaCppFunction*)));
    *block = nullptr;
    *block = std::make_unique<LuaCppFunction>(func).release();
    ++m_totalFuncRefs;

    newTable();
    pushCFunction(&LuaInterface::luaCollectCppFunction);
    setField("__gc");
    setMetatable();

    pushCFunction(&LuaInterface::luaCppFunctionCallback, 1);
}

int LuaInterface::callCppFunction(lua_State* L, bool& failed)
{
    StateScope scope(L);
    struct DepthScope
    {
        int& depth;
        explicit DepthScope(int& d) : depth(d) { ++depth; }
        ~DepthScope() { --depth; }
    } depth(m_cppCallbackDepth);

    LuaCppFunction* const function = *static_cast<LuaCppFunction**>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string error;
    try {
        if (!function)
            throw std::bad_function_call();
        return (*function)(this);
    } catch (const stdext::exception& e) {
        error = fmt::format("C++ call failed: {}", traceback(e.what(), 0));
    } catch (const std::exception& e) {
        error = fmt::format("C++ std::exception: {}", traceback(e.what(), 0));
    } catch (...) {
        // A Lua error in flight is LuaJIT's own unwind, a foreign exception
        // of which the C++ runtime keeps no pointer: let it go on.
        if (!std::current_exception())
            throw;
        error = traceback("Unknown C++ exception", 0);
    }
    lua_settop(L, 0);
    lua_pushlstring(L, error.data(), error.size());
    failed = true;
    return 0;
}

int LuaInterface::luaCppFunctionCallback(lua_State* L)
{
    bool failed = false;
    const int rets = g_lua.callCppFunction(L, failed);
    // Raised here, once every C++ object of the call is gone.
    if (failed)
        return lua_error(L);
    return rets;
}

int LuaInterface::luaCollectCppFunction(lua_State* L)
{
    StateScope scope(L);
    // A script can reach this through the debug library with any value.
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) != sizeof(LuaCppFunction*))
        return 0;
    auto** block = static_cast<LuaCppFunction**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (LuaCppFunction* function = *block) {
        *block = nullptr;
        const std::unique_ptr<LuaCppFunction> owner(function);
        --g_lua.m_totalFuncRefs;
    }
    return 0;
}

// ---- stack operations

int LuaInterface::stackSize() { return lua_gettop(L); }

void LuaInterface::pop(int n)
{
    if (n > 0)
        lua_settop(L, -n - 1);
}

void LuaInterface::insert(int index) { lua_insert(L, index); }
void LuaInterface::remove(int index) { lua_remove(L, index); }
void LuaInterface::pushValue(int index) { lua_pushvalue(L, index); }
bool LuaInterface::next(int index) { return lua_next(L, index) != 0; }
std::string_view LuaInterface::typeName(int index) { return lua_typename(L, lua_type(L, index)); }

bool LuaInterface::isNil(int index) { return lua_type(L, index) == LUA_TNIL; }
bool LuaInterface::isBoolean(int index) { return lua_type(L, index) == LUA_TBOOLEAN; }
bool LuaInterface::isNumber(int index) { return lua_isnumber(L, index) != 0; }
bool LuaInterface::isString(int index) { return lua_isstring(L, index) != 0; }
bool LuaInterface::isTable(int index) { return lua_type(L, index) == LUA_TTABLE; }
bool LuaInterface::isFunction(int index) { return lua_type(L, index) == LUA_TFUNCTION; }
bool LuaInterface::isCFunction(int index) { return lua_iscfunction(L, index) != 0; }
bool LuaInterface::isUserdata(int index) { return lua_isuserdata(L, index) != 0; }

bool LuaInterface::toBoolean(int index) { return lua_toboolean(L, index) != 0; }
int64_t LuaInterface::toInteger(int index) { return lua_tointeger(L, index); }
double LuaInterface::toNumber(int index) { return lua_tonumber(L, index); }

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

// Names go to Lua with their length, so a view need not be terminated.
void LuaInterface::getField(std::string_view key, int index)
{
    lua_pushlstring(L, key.data(), key.size());
    lua_gettable(L, shifted(index, 1));
}

void LuaInterface::setField(std::string_view key, int index)
{
    lua_pushlstring(L, key.data(), key.size());
    lua_insert(L, -2);
    lua_settable(L, shifted(index, 1));
}

void LuaInterface::getTable(int index) { lua_gettable(L, index); }
void LuaInterface::setTable(int index) { lua_settable(L, index); }
void LuaInterface::rawGet(int index) { lua_rawget(L, index); }
void LuaInterface::rawSet(int index) { lua_rawset(L, index); }
void LuaInterface::rawGeti(int n, int index) { lua_rawgeti(L, index, n); }
void LuaInterface::rawSeti(int n, int index) { lua_rawseti(L, index, n); }
void LuaInterface::getGlobal(std::string_view key) { getField(key, LUA_GLOBALSINDEX); }
void LuaInterface::setGlobal(std::string_view key) { setField(key, LUA_GLOBALSINDEX); }

void LuaInterface::getGlobalField(std::string_view globalKey, std::string_view fieldKey)
{
    getGlobal(globalKey);
    // A global that cannot be indexed (a script stored a number over an
    // event table) holds no handler; indexing it would raise unprotected.
    const int type = lua_type(L, -1);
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
    pushNil();
    while (next(index - 1)) {
        pop();
        pushValue();
        pushNil();
        rawSet(index - 3);
    }
}

int LuaInterface::getMetatable(int index) { return lua_getmetatable(L, index); }
int LuaInterface::setMetatable(int index) { return lua_setmetatable(L, index); }
void LuaInterface::getEnv(int index) { lua_getfenv(L, index); }
int LuaInterface::setEnv(int index) { return lua_setfenv(L, index); }

int LuaInterface::ref() { return luaL_ref(L, LUA_REGISTRYINDEX); }

void LuaInterface::unref(int ref)
{
    if (ref >= 0 && L)
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::getRef(int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

void LuaInterface::getStackFunction(int level)
{
    lua_Debug ar{};
    if (lua_getstack(L, level, &ar))
        lua_getinfo(L, "f", &ar);
    else
        lua_pushnil(L);
}

void* LuaInterface::getUpvalueUserdata() { return lua_touserdata(L, lua_upvalueindex(1)); }

int LuaInterface::pcall(int numArgs, int numRets, int errorFuncIndex) { return lua_pcall(L, numArgs, numRets, errorFuncIndex); }
void LuaInterface::call(int numArgs, int numRets) { lua_call(L, numArgs, numRets); }

void LuaInterface::createGlobalTable(lua_State* L, std::string_view name)
{
    lua_pushlstring(L, name.data(), name.size());
    lua_newtable(L);
    lua_settable(L, LUA_GLOBALSINDEX);
}

void LuaInterface::setGlobalTableFunction(lua_State* L, std::string_view tableName, std::string_view name, LuaCFunction func)
{
    lua_pushlstring(L, tableName.data(), tableName.size());
    lua_gettable(L, LUA_GLOBALSINDEX);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushcfunction(L, func);
    lua_settable(L, -3);
    lua_pop(L, 1);
}
