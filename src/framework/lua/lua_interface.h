#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "framework/lua/declarations.h"

// The stdext id of the one thread that may run Lua; -1 while none is set.
// The logic task stores its id here when it starts.
extern std::atomic<int16_t> g_luaThreadId;

namespace luabinder {
struct BoundCall;
}

// The engine's one way into the Lua state. Every operation acts on the
// current state: the main state, or the coroutine that is calling into the
// engine while it does. Lua thread only.
//
// Lua errors and C++ exceptions cross each other's frames on this platform
// (LuaJIT unwinds with DWARF): a Lua error runs the destructors of the C++
// frames it leaves, and engine code that catches everything must rethrow a
// foreign exception (std::current_exception() is empty for it), which is a
// Lua error in flight.
class LuaInterface
{
public:
    void init();
    void terminate();

    void collectGarbage();
    // One full collection, skipped when one is already running (a "__gc"
    // handler may end up here).
    void collectGarbageNow();

    // registration of engine functions and classes
    void registerSingletonClass(std::string_view className);
    void registerClass(std::string_view className, std::string_view baseClass = "LuaObject");
    void registerClassStaticFunction(std::string_view className, std::string_view functionName, const LuaCppFunction& function);
    // A class or table that is not registered makes these throw.
    void registerClassMemberFunction(std::string_view className, std::string_view functionName, const LuaCppFunction& function);
    void registerClassMemberField(std::string_view className, std::string_view field, const LuaCppFunction& getFunction, const LuaCppFunction& setFunction);
    void registerGlobalFunction(std::string_view functionName, const LuaCppFunction& function);
    // The same for adapters of the binding templates (lua_binder.h).
    void registerBoundFunction(std::string_view className, std::string_view functionName, const luabinder::BoundCall& call, bool isStatic);
    void registerBoundGlobal(std::string_view functionName, const luabinder::BoundCall& call);

    // The binding templates, defined in lua_binder.h, which only
    // registration units include. Names are literals. A member of class B
    // is bound in the table of C, which is B or derives from it.
    template<class C>
    void registerClassMemberFunction(std::string_view functionName, const LuaCppFunction& function);
    template<class C, class B, typename R, typename... A>
    void bindClassMemberFunction(std::string_view functionName, R (B::*function)(A...));
    template<class C, class B, typename R, typename... A>
    void bindClassMemberFunction(std::string_view functionName, R (B::*function)(A...) const);
    template<class C, typename R, typename... A>
    void bindSingletonFunction(std::string_view global, std::string_view functionName, R (C::*function)(A...), std::type_identity_t<C>* instance);
    template<class C, typename R, typename... A>
    void bindSingletonFunction(std::string_view global, std::string_view functionName, R (C::*function)(A...) const, std::type_identity_t<C>* instance);
    template<typename R, typename... A>
    void bindGlobalFunction(std::string_view functionName, R (*function)(A...));
    template<typename R, typename... A>
    void bindClassStaticFunction(std::string_view className, std::string_view functionName, R (*function)(A...));

    // Typed reads of stack values; throw LuaBadValueCastException for a value
    // of the wrong kind. Defined in lua_value_casts.h.
    template<typename T>
    T castValue(int index = -1);
    template<typename T>
    T popValue();

    // Fire the Lua field of a global table; the second form returns the
    // handler's reply. Defined in lua_callouts.h, which firing units include.
    template<typename... T>
    void callGlobalField(std::string_view global, std::string_view field, const T&... args);
    template<typename R>
    R callGlobalField(std::string_view global, std::string_view field);

    // object handlers, reachable from scripts through every class metatable
    static int luaObjectGetEvent(LuaInterface* lua);
    static int luaObjectSetEvent(LuaInterface* lua);
    static int luaObjectEqualEvent(LuaInterface* lua);
    static int luaObjectCollectEvent(LuaInterface* lua);

    // sandboxes and weak references
    int newSandboxEnv();
    void setGlobalEnvironment(int env);
    // Ids are never those of a slot that still holds a value.
    int weakRef();
    void getWeakRef(int weakRef);
    // The value stored under the id in that epoch of the counter; nil once
    // it was collected, also when the id was given to a newer value since.
    void getWeakRef(int weakRef, uint32_t epoch);

    // script loading
    void loadBuffer(std::string_view buffer, std::string_view source);
    void loadScript(const std::string& fileName);
    int runScript(const std::string& fileName);
    bool safeRunScript(const std::string& fileName);
    int runBuffer(std::string_view buffer, std::string_view source);
    void loadFunction(std::string_view buffer, std::string_view source = "lua function buffer");
    void evaluateExpression(std::string_view expression, std::string_view source = "lua expression");
    void loadFiles(const std::string& directory, bool recursive = false, const std::string& contains = "");

    std::string getCurrentSourcePath(int level = 0);
    std::string functionSourcePath();

    // errors and calls
    std::string traceback(std::string_view errorMessage = "", int level = 0);
    std::string getSource(int level = 2);
    [[noreturn]] void throwError(std::string_view message);
    [[noreturn]] void error();
    int safeCall(int numArgs = 0, int numRets = -1);
    // With handlerBelow, the caller has put the traceback handler
    // (pushErrorHandler) right below the callee and removes it after.
    int signalCall(int numArgs = 0, int numRets = -1, bool handlerBelow = false);
    // Pushes a function that returns its first argument indexed by its
    // second, for lookups run in a protected call.
    void pushIndexFunction();
    // Pushes the traceback handler of protected calls.
    void pushErrorHandler();
    // safeCall for a function whose traceback handler is right below it;
    // the caller removes the handler.
    int callAboveHandler(int numArgs, int numRets);
    // Logs the error of a failed protected call, on top of the stack, pops
    // it and throws it as a LuaException.
    [[noreturn]] void raiseCallError();

    void pushCFunction(LuaCFunction func, int n = 0);
    void pushCppFunction(const LuaCppFunction& func);
    // The same for an adapter of the binding templates, kept by value in the
    // function's userdata and called without a std::function between.
    void pushBoundCall(const luabinder::BoundCall& call);

    // objects
    void pushObject(const LuaObjectPtr& obj);
    // Pushes the userdata of an earlier push that Lua still holds and says
    // so; pushes nothing otherwise. Needs no reference of its own.
    bool pushCachedObject(const LuaObject* obj);
    // The same for a caller that pushes many objects: it pushes the table
    // of the objects Lua holds once (pushObjectCache) and names its
    // absolute index here.
    void pushObjectCache();
    bool pushCachedObject(const LuaObject* obj, int cacheIndex);
    void pushClassMetatable(const LuaObject* obj);
    // What indexing the object's userdata with the key on top gives, found
    // without pushing the object when that index reads nothing but tables:
    // the userdata Lua holds, or the one a push would make, wears its class
    // metatable's twin, whose "__index" chain is tables all the way. Found:
    // the key is replaced by the value and the held userdata above it.
    // Absent: the key is popped. Unknown (a function or another value on the
    // way, an object with its own fields, no userdata held for a value that
    // was found): the key is left for the general lookup.
    enum class ClassFieldLookup : uint8_t
    {
        Found,
        Absent,
        Unknown
    };
    ClassFieldLookup lookUpClassField(const LuaObject& obj);
    LuaObjectPtr popObject();
    LuaObjectPtr toObject(int index = -1);
    bool isObject(int index = -1);
    // The owner held by the object userdata at index, without a copy of it;
    // null for any other value. Empty for an object released by hand.
    const LuaObjectPtr* objectHolder(int index);
    // Marks the object userdata at index as in use by a bound call and gives
    // its object (null when released); a release asked for meanwhile waits
    // for the unpin. Nil gives no pin and a null object; any other value
    // throws LuaBadValueCastException naming the wanted type.
    void* pinObject(int index, const std::type_info& wanted, LuaObject*& object);
    static void unpinObject(void* pinned);

    // stack operations
    int stackSize();
    void pop(int n = 1);
    void insert(int index);
    void remove(int index);
    void pushValue(int index = -1);
    bool next(int index = -2);
    std::string_view typeName(int index = -1);

    bool isNil(int index = -1);
    bool isBoolean(int index = -1);
    bool isNumber(int index = -1);
    bool isString(int index = -1);
    bool isTable(int index = -1);
    bool isFunction(int index = -1);
    bool isCFunction(int index = -1);
    bool isUserdata(int index = -1);

    bool toBoolean(int index = -1);
    int64_t toInteger(int index = -1);
    double toNumber(int index = -1);
    std::string_view toStringView(int index = -1);
    std::string toString(int index = -1);
    void* toUserdata(int index = -1);

    int popInteger();
    double popNumber();
    bool popBoolean();
    void* popUserdata();
    std::string popString();

    void pushNil();
    void pushInteger(int32_t v);
    void pushNumber(double v);
    void pushBoolean(bool v);
    void pushString(std::string_view v);
    void pushLightUserdata(void* p);
    int pushThread();

    void newTable();
    void createTable(int narr, int nrec);
    void* newUserdata(int size);

    void getField(std::string_view key, int index = -1);
    void setField(std::string_view key, int index = -2);
    void getTable(int index = -2);
    void setTable(int index = -3);
    void rawGet(int index = -1);
    void rawSet(int index = -3);
    void rawGeti(int n, int index = -1);
    void rawSeti(int n, int index = -2);
    void getGlobal(std::string_view key);
    void setGlobal(std::string_view key);
    void getGlobalField(std::string_view globalKey, std::string_view fieldKey);
    void clearTable(int index = -1);

    int getMetatable(int index = -1);
    int setMetatable(int index = -2);
    void getEnv(int index = -1);
    int setEnv(int index = -2);

    int ref();
    void unref(int ref);
    void getRef(int ref);
    void getStackFunction(int level = 0);
    void* getUpvalueUserdata();

    int pcall(int numArgs = 0, int numRets = 0, int errorFuncIndex = 0);
    void call(int numArgs = 0, int numRets = 0);

    static void createGlobalTable(lua_State* L, std::string_view name);
    static void setGlobalTableFunction(lua_State* L, std::string_view tableName, std::string_view name, LuaCFunction func);

    // Registry references released off the Lua thread wait here until the
    // Lua thread drains them.
    void postRefRelease(int ref);
    void releasePendingRefs();

    bool hasState() const { return L != nullptr; }
    // Changes with every new state, so that what is kept about one state
    // (registry references) is never used with the next.
    uint32_t getStateSerial() const { return m_stateSerial; }
    lua_State* getLuaState() const { return L; }
    int getGlobalEnvironment() const { return m_globalEnv; }
    int getCppCallbackDepth() const { return m_cppCallbackDepth; }
    int getLiveObjectCount() const { return m_totalObjRefs; }
    int getLiveFunctionCount() const { return m_totalFuncRefs; }

    // The counter behind weak-reference ids; the next id is one above it.
    static int weakRefIdCounter();
    static void setWeakRefIdCounter(int counter);
    // How often that counter wrapped around.
    static uint32_t weakRefEpoch();

private:
    struct StateScope;

    void createLuaState();
    void closeLuaState();
    void storeTableFunction(std::string_view className, std::string_view functionName, const LuaCppFunction& function, bool isStatic);
    // Pushes the class or table to store a function in; throws when it is
    // not registered.
    void openTableForStore(std::string_view className, std::string_view functionName, bool isStatic);

    bool isOnLuaThread() const;
    // Throws the error of a failed call; otherwise fits the results that
    // start at firstResult to numRets (-1: as many as there are).
    int finishCall(int status, int firstResult, int numRets);
    // Runs a bound engine function. Its exceptions leave their error text
    // on top and give a negative count: the caller raises it once every C++
    // object of the call is gone.
    template<typename Call>
    int guardedCall(lua_State* L, const Call& body);
    void pushCallFailure(lua_State* L, std::string_view prefix, const char* what);
    // A failed call's message keeps at most this many bytes of its text.
    static constexpr size_t MaxCallFailureBytes = 4096;

    static int luaScriptLoader(lua_State* L);
    static int lua_dofile(lua_State* L);
    static int lua_dofiles(lua_State* L);
    static int lua_loadfile(lua_State* L);
    static int luaErrorHandler(lua_State* L);
    static int luaIndexFunction(lua_State* L);
    static int luaCppFunctionCallback(lua_State* L);
    static int indexObject(lua_State* L);
    static int newIndexObject(lua_State* L);
    static int setField(lua_State* L, const void* objectBlock, std::string_view key);
    static int callFieldMethod(lua_State* L, int numArgs, int numRets);
    static int luaObjectIndex(lua_State* L);
    static int luaObjectNewIndex(lua_State* L);
    static int luaCollectCppFunction(lua_State* L);
    static int luaBoundCallCallback(lua_State* L);
    static int luaCollectBoundCall(lua_State* L);

    // Zero at start, as every field of the static instance.
    lua_State* L;
    int m_weakTableRef;
    int m_cppCallbackDepth;
    int m_totalObjRefs;
    int m_totalFuncRefs;
    int m_globalEnv;
    // The traceback message handler, made once per state: a closure pushed
    // per protected call would be a garbage-collected allocation each time.
    int m_errorHandlerRef;
    // The same for the protected lookup of call-outs.
    int m_indexFunctionRef;
    // Weak-valued table from an object's address to its userdata, so that
    // pushing an object again pushes the same value.
    int m_objectCacheRef;
    int m_weakEpochsRef;
    uint32_t m_stateSerial;
};

extern LuaInterface g_lua;

// Reads an engine object at the index: true with the object for an object
// userdata, true with null for nil, false for anything else. Never pops.
bool luavalue_cast(int index, LuaObjectPtr& obj);
