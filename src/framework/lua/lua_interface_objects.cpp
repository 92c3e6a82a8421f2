#include "framework/lua/lua_interface.h"

#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface_internal.h"
#include "framework/lua/lua_object.h"
#include "framework/lua/lua_object_block.h"
#include "framework/lua/lua_registration_manifest.h"
#include "framework/stdext/demangle.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/thread.h"

namespace {

// Dynamic type of a pushed object to the registry reference of its class
// metatable. Filled on first push of a type; emptied when the state closes,
// since the references belong to that state.
//
// Beside each class metatable N_mt there is a twin that objects without
// fields of their own wear: its "__index" is the class table itself, so such
// a lookup is Lua's own walk of the class chain, which the JIT compiles, and
// it sees every method scripts add or replace anywhere in the chain. The
// twin answers getmetatable with N_mt. Once a script gives any class a
// getter, the twins index through the handler as N_mt does, since a getter
// shadows the methods.
struct ClassMetatables
{
    int metatable = LUA_REFNIL;
    int twin = LUA_REFNIL;
    // The twin's "__index" while it is the class table (until getters are
    // seen): where a class-chain lookup starts.
    int methods = LUA_REFNIL;
};
absl::flat_hash_map<const std::type_info*, ClassMetatables> g_classMetatables;
const std::type_info* g_lastPushedType = nullptr;
ClassMetatables g_lastPushedMetatables;

using luaobjects::ObjectBlock;
using luaobjects::ObjectBlockTag;
using luaobjects::objectBlock;

// The text of a field key, as toString reads it: a number becomes its text
// in place, any other value that is no string the empty text.
std::string_view keyText(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string_view(text, length) : std::string_view();
}

// Pushes prefix and name as one string, joined without a heap string.
void pushPrefixed(lua_State* L, std::string_view prefix, std::string_view name)
{
    char buffer[128];
    if (prefix.size() + name.size() > sizeof(buffer)) {
        lua_pushlstring(L, prefix.data(), prefix.size());
        lua_pushlstring(L, name.data(), name.size());
        lua_concat(L, 2);
        return;
    }
    std::memcpy(buffer, prefix.data(), prefix.size());
    std::memcpy(buffer + prefix.size(), name.data(), name.size());
    lua_pushlstring(L, buffer, prefix.size() + name.size());
}

// What the object handlers look up without interning anything: the names of
// the two metatable fields, and the caches of the "get_" and "set_" forms of
// every key seen, each form made once.
enum HandlerName
{
    FieldMethodsName,
    MethodsName,
    GetterKeys,
    SetterKeys,
    // {class metatable = its twin}
    TwinOf,
    IndexName,
    HandlerNameCount
};

struct HandlerState
{
    int refs[HandlerNameCount] = {LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF};
    int getterKeyCount = 0;
    int setterKeyCount = 0;
    // Every registered class metatable with its twin, for the switch to
    // getters.
    std::vector<ClassMetatables> registered;
    bool gettersSeen = false;
};
HandlerState g_handlers;

// A script that indexes objects with ever new keys starts a cache over
// rather than growing it without end.
constexpr int MaxCachedKeys = 4096;

void pushRef(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

void setUpHandlerState(lua_State* L)
{
    if (g_handlers.refs[FieldMethodsName] != LUA_NOREF)
        return;
    lua_pushliteral(L, "fieldmethods");
    g_handlers.refs[FieldMethodsName] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushliteral(L, "methods");
    g_handlers.refs[MethodsName] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    g_handlers.refs[GetterKeys] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    g_handlers.refs[SetterKeys] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    g_handlers.refs[TwinOf] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushliteral(L, "__index");
    g_handlers.refs[IndexName] = luaL_ref(L, LUA_REGISTRYINDEX);
}

// From now on every twin indexes as its class metatable does.
void indexTwinsThroughHandlers(lua_State* L)
{
    if (g_handlers.gettersSeen)
        return;
    g_handlers.gettersSeen = true;
    for (const ClassMetatables& classMetatables : g_handlers.registered) {
        pushRef(L, classMetatables.twin);
        lua_pushliteral(L, "__index");
        pushRef(L, classMetatables.metatable);
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        lua_remove(L, -2);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

// An object userdata at index that wears a twin takes its class metatable,
// which the twin names under "__metatable".
void wearClassMetatable(lua_State* L, int index)
{
    if (!lua_getmetatable(L, index))
        return;
    pushRef(L, g_handlers.refs[TwinOf]);
    lua_pushliteral(L, "__metatable");
    lua_rawget(L, -3);
    if (lua_istable(L, -1)) {
        // Only a twin of ours: its class metatable maps back to it.
        lua_pushvalue(L, -1);
        lua_rawget(L, -3);
        const bool twin = lua_rawequal(L, -1, -4);
        lua_pop(L, 1);
        if (twin) {
            lua_setmetatable(L, index < 0 ? index - 3 : index);
            lua_pop(L, 2);
            return;
        }
    }
    lua_pop(L, 3);
}

// The upvalues of the lookup closures in a class metatable: the metatable,
// the class's field-method and method tables, and the key cache.
constexpr int MetatableUpvalue = 1;
constexpr int FieldMethodsUpvalue = 2;
constexpr int MethodsUpvalue = 3;
constexpr int KeyCacheUpvalue = 4;
constexpr int TwinUpvalue = 5;

// Whether the metatable at index is the one of the closure's class or its twin.
bool ownClassMetatable(lua_State* L, int index)
{
    return lua_rawequal(L, index, lua_upvalueindex(MetatableUpvalue)) || lua_rawequal(L, index, lua_upvalueindex(TwinUpvalue));
}

// The key at index 2 as a string in place, as keyText reads it.
void keyAsString(lua_State* L)
{
    switch (lua_type(L, 2)) {
        case LUA_TSTRING: return;
        case LUA_TNUMBER: lua_tolstring(L, 2, nullptr); return;
        default:
            lua_pushliteral(L, "");
            lua_replace(L, 2);
    }
}

// Pushes prefix .. the string key at index 2, from the cache table on top,
// which it replaces.
void prefixedKeyFromCache(lua_State* L, std::string_view prefix, int& count)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    if (count >= MaxCachedKeys) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, -4);
        }
        count = 0;
    }
    pushPrefixed(L, prefix, keyText(L, 2));
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    ++count;
    lua_remove(L, -2);
}

// The class metatable of the object's dynamic type and its twin, looked up
// by name on the first push of the type.
const ClassMetatables& classMetatablesOf(lua_State* L, const LuaObject& obj)
{
    const std::type_info* type = &typeid(obj);
    if (type == g_lastPushedType)
        return g_lastPushedMetatables;
    auto it = g_classMetatables.find(type);
    if (it == g_classMetatables.end()) {
        const std::string global = lua_interface_detail::demangledTypeName(*type) + "_mt";
        lua_getfield(L, LUA_GLOBALSINDEX, global.c_str());
        // A table a script put in place of the class metatable has no twin.
        pushRef(L, g_handlers.refs[TwinOf]);
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        ClassMetatables found;
        if (lua_istable(L, -1)) {
            lua_pushliteral(L, "__index");
            lua_rawget(L, -2);
            if (lua_istable(L, -1))
                found.methods = luaL_ref(L, LUA_REGISTRYINDEX);
            else
                lua_pop(L, 1);
            found.twin = luaL_ref(L, LUA_REGISTRYINDEX);
        } else {
            lua_pop(L, 1);
        }
        found.metatable = luaL_ref(L, LUA_REGISTRYINDEX);
        it = g_classMetatables.emplace(type, found).first;
    }
    g_lastPushedType = type;
    g_lastPushedMetatables = it->second;
    return it->second;
}

// The __newindex of every field-method table: a getter stored anywhere
// sends the twins through the handlers.
int luaWatchFieldMethods(lua_State* L)
{
    lua_settop(L, 3);
    const bool getter = lua_type(L, 2) == LUA_TSTRING && !lua_isnil(L, 3) && keyText(L, 2).starts_with("get_");
    lua_rawset(L, 1);
    if (getter)
        indexTwinsThroughHandlers(L);
    return 0;
}

} // namespace

std::string lua_interface_detail::demangledTypeName(const std::type_info& type)
{
    const char* name = type.name();
    if (*name == '*')
        ++name;
    return stdext::demangle_name(name);
}

void lua_interface_detail::forgetObjectTypes()
{
    g_classMetatables.clear();
    g_lastPushedType = nullptr;
    g_handlers = {};
}

using lua_interface_detail::demangledTypeName;

void LuaInterface::registerSingletonClass(std::string_view className)
{
    luamanifest::record("table", className);
    newTable();
    setGlobal(className);
}

void LuaInterface::registerClass(std::string_view className, std::string_view baseClass)
{
    setUpHandlerState(L);
    luamanifest::record("class", className, {}, baseClass);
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
    newTable();
    const int twin = stackSize();

    // The two lookups run on every method call: plain C closures that hold
    // the tables they read, not bound engine functions.
    for (const HandlerName keys : {GetterKeys, SetterKeys}) {
        pushValue(metatable);
        pushValue(fieldMethods);
        pushValue(klass);
        pushRef(L, g_handlers.refs[keys]);
        pushValue(twin);
        lua_pushcclosure(L, keys == GetterKeys ? &LuaInterface::luaObjectIndex : &LuaInterface::luaObjectNewIndex, 5);
        setField(keys == GetterKeys ? "__index" : "__newindex", metatable);
    }
    pushCppFunction(&LuaInterface::luaObjectEqualEvent);
    setField("__eq", metatable);
    pushCppFunction(&LuaInterface::luaObjectCollectEvent);
    setField("__gc", metatable);
    pushValue(klass);
    setField("methods", metatable);
    pushValue(fieldMethods);
    setField("fieldmethods", metatable);

    // The twin shares every handler, so objects wearing either compare
    // equal and are collected alike.
    pushNil();
    while (next(metatable)) {
        pushValue(-2);
        insert(-2);
        rawSet(twin);
    }
    pushString("__index");
    if (g_handlers.gettersSeen)
        getField("__index", metatable);
    else
        pushValue(klass);
    rawSet(twin);
    pushValue(metatable);
    setField("__metatable", twin);
    pushRef(L, g_handlers.refs[TwinOf]);
    pushValue(metatable);
    pushValue(twin);
    rawSet();
    pop();
    pushValue(twin);
    pushValue(metatable);
    // Braced initialisers run in order: the metatable is on top.
    g_handlers.registered.push_back({.metatable = ref(), .twin = ref()});

    // Field methods are watched for getters; their table starts empty, so
    // every new name passes the watch.
    const bool derived = !name.empty() && name != "LuaObject";
    if (derived) {
        pushValue(klass);
        newTable();
        getGlobal(base);
        setField("__index");
        setMetatable();
        pop();
    }
    pushValue(fieldMethods);
    newTable();
    if (derived) {
        getGlobal(base + "_fieldmethods");
        setField("__index");
    }
    pushCFunction(&luaWatchFieldMethods);
    setField("__newindex");
    setMetatable();
    pop();

    pop(4);
}

void LuaInterface::registerClassStaticFunction(std::string_view className, std::string_view functionName, const LuaCppFunction& function)
{
    storeTableFunction(className, functionName, function, true);
}

void LuaInterface::registerClassMemberFunction(std::string_view className, std::string_view functionName, const LuaCppFunction& function)
{
    storeTableFunction(className, functionName, function, false);
}

void LuaInterface::openTableForStore(std::string_view className, std::string_view functionName, bool isStatic)
{
    getGlobal(className);
    if (!isTable()) {
        pop();
        throw stdext::exception("class '{}' is not registered (binding '{}')", std::string(className), std::string(functionName));
    }
    if (luamanifest::capturing()) {
        // A class table carries its name; a singleton table does not.
        getField("__name");
        const bool isClass = !isNil();
        pop();
        luamanifest::record(!isStatic ? "member" : isClass ? "static" : "function", className, functionName);
    }
}

void LuaInterface::storeTableFunction(std::string_view className, std::string_view functionName, const LuaCppFunction& function, bool isStatic)
{
    openTableForStore(className, functionName, isStatic);
    pushCppFunction(function);
    setField(functionName);
    pop();
}

void LuaInterface::registerBoundFunction(std::string_view className, std::string_view functionName, const luabinder::BoundCall& call, bool isStatic)
{
    openTableForStore(className, functionName, isStatic);
    pushBoundCall(call);
    setField(functionName);
    pop();
}

void LuaInterface::registerBoundGlobal(std::string_view functionName, const luabinder::BoundCall& call)
{
    luamanifest::record("global", functionName);
    pushBoundCall(call);
    setGlobal(functionName);
}

void LuaInterface::registerClassMemberField(std::string_view className, std::string_view field, const LuaCppFunction& getFunction, const LuaCppFunction& setFunction)
{
    getGlobal(std::string(className) + "_fieldmethods");
    if (!isTable()) {
        pop();
        throw stdext::exception("class '{}' is not registered (binding '{}')", std::string(className), std::string(field));
    }
    luamanifest::record("field", className, field);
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
    luamanifest::record("global", functionName);
    pushCppFunction(function);
    setGlobal(functionName);
}

// A getter shadows the object's own fields, which shadow the methods of the
// class chain. The key is a string by then, interned once: its getter name
// comes from a cache. The object's owner is not copied; a lookup can run
// script code that releases it, so the holder is read again afterwards.
//
// The closure in a class metatable holds that class's tables and reads them
// for the objects of its class; a call by hand with an object of another
// class takes the general path, through the object's own metatable.
int LuaInterface::luaObjectIndex(lua_State* L)
{
    lua_settop(L, 2);
    const ObjectBlock* block = objectBlock(L, 1);
    if (!block || !block->object || !lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    if (!ownClassMetatable(L, 3)) {
        lua_settop(L, 2);
        return indexObject(L);
    }
    keyAsString(L);

    // 4: the getter name, then the getter
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(KeyCacheUpvalue));
    if (lua_type(L, 4) == LUA_TNIL) {
        lua_settop(L, 3);
        lua_pushvalue(L, lua_upvalueindex(KeyCacheUpvalue));
        prefixedKeyFromCache(L, "get_", g_handlers.getterKeyCount);
    }
    lua_gettable(L, lua_upvalueindex(FieldMethodsUpvalue));
    if (lua_type(L, 4) != LUA_TNIL) {
        lua_replace(L, 3);
        lua_settop(L, 3);
        lua_insert(L, 1);
        lua_settop(L, 2);
        return callFieldMethod(L, 1, 1);
    }

    if (!block->object) {
        lua_pushnil(L);
        return 1;
    }
    if (const int fields = block->object->getFieldsTableRef(); fields != -1) {
        pushRef(L, fields);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (lua_type(L, -1) != LUA_TNIL)
            return 1;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(MethodsUpvalue));
    return 1;
}

int LuaInterface::luaObjectNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    const ObjectBlock* block = objectBlock(L, 1);
    if (!block || !block->object || !lua_getmetatable(L, 1))
        return 0;
    const bool ownClass = ownClassMetatable(L, 4);
    lua_settop(L, 3);
    if (!ownClass)
        return newIndexObject(L);
    keyAsString(L);
    const std::string_view key = keyText(L, 2);
    if (key.size() >= 2 && key[0] == 'o' && key[1] == 'n')
        block->object->markLuaField(key, true);

    lua_pushvalue(L, lua_upvalueindex(KeyCacheUpvalue));
    prefixedKeyFromCache(L, "set_", g_handlers.setterKeyCount);
    lua_gettable(L, lua_upvalueindex(FieldMethodsUpvalue));
    return setField(L, block, key);
}

// The general lookups, for calls by hand and the engine's own calls: the
// tables come from the object's metatable.
int LuaInterface::indexObject(lua_State* L)
{
    lua_settop(L, 2);
    const ObjectBlock* block = objectBlock(L, 1);
    if (!block || !block->object || !lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    keyAsString(L);

    pushRef(L, g_handlers.refs[FieldMethodsName]);
    lua_gettable(L, 3);
    pushRef(L, g_handlers.refs[GetterKeys]);
    prefixedKeyFromCache(L, "get_", g_handlers.getterKeyCount);
    lua_gettable(L, 4);
    if (!lua_isnil(L, -1)) {
        lua_insert(L, 1);
        lua_settop(L, 2);
        return callFieldMethod(L, 1, 1);
    }
    lua_settop(L, 3);

    if (!block->object) {
        lua_pushnil(L);
        return 1;
    }
    if (const int fields = block->object->getFieldsTableRef(); fields != -1) {
        pushRef(L, fields);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1))
            return 1;
        lua_settop(L, 3);
    }
    pushRef(L, g_handlers.refs[MethodsName]);
    lua_gettable(L, 3);
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

int LuaInterface::newIndexObject(lua_State* L)
{
    lua_settop(L, 3);
    const ObjectBlock* block = objectBlock(L, 1);
    if (!block || !block->object)
        return 0;
    keyAsString(L);
    const std::string_view key = keyText(L, 2);
    // An event handler assigned by a script is known present at once.
    if (key.size() >= 2 && key[0] == 'o' && key[1] == 'n')
        block->object->markLuaField(key, true);

    if (!lua_getmetatable(L, 1))
        return 0;
    pushRef(L, g_handlers.refs[FieldMethodsName]);
    lua_gettable(L, 4);
    pushRef(L, g_handlers.refs[SetterKeys]);
    prefixedKeyFromCache(L, "set_", g_handlers.setterKeyCount);
    lua_gettable(L, 5);
    return setField(L, block, key);
}

// With the setter (or nil) on top: calls the setter with the object and the
// value, or stores the value in the object's own fields.
int LuaInterface::setField(lua_State* L, const void* objectBlockPointer, std::string_view key)
{
    const auto* block = static_cast<const ObjectBlock*>(objectBlockPointer);
    if (!lua_isnil(L, -1)) {
        lua_insert(L, 1);  // setter, object, key, value, ...
        lua_settop(L, 4);
        lua_remove(L, 3);  // setter, object, value
        callFieldMethod(L, 2, 0);
        return 0;
    }
    lua_settop(L, 3);
    if (block->object) {
        StateScope scope(L);
        block->object->luaSetField(key);
    }
    return 0;
}

// A getter or setter runs protected, as a call from the engine: its errors
// are logged, never raised into the lookup.
int LuaInterface::callFieldMethod(lua_State* L, int numArgs, int numRets)
{
    StateScope scope(L);
    return g_lua.signalCall(numArgs, numRets);
}

int LuaInterface::luaObjectGetEvent(LuaInterface* lua) { return indexObject(lua->L); }
int LuaInterface::luaObjectSetEvent(LuaInterface* lua) { return newIndexObject(lua->L); }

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
        // A release by hand leaves a userdata scripts still hold, which
        // must read as empty from now on: the handler's lookup says so.
        wearClassMetatable(L, 1);
        if (block->pins > 0) {
            block->releaseWhenUnpinned = true;
        } else {
            const LuaObjectPtr released = std::move(block->object);
            --lua->m_totalObjRefs;
        }
    }
    lua_settop(L, 0);
    return 0;
}

void LuaInterface::pushObject(const LuaObjectPtr& obj)
{
    if (!obj) {
        pushNil();
        return;
    }
    if (pushCachedObject(obj.get()))
        return;
    void* const key = obj.get();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_objectCacheRef);
    new (lua_newuserdata(L, sizeof(ObjectBlock))) ObjectBlock{obj, ObjectBlockTag, 0, false};
    ++m_totalObjRefs;

    const ClassMetatables& metatables = classMetatablesOf(L, *obj);
    getRef(metatables.twin != LUA_REFNIL && obj->getFieldsTableRef() == -1 ? metatables.twin : metatables.metatable);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        std::destroy_at(static_cast<ObjectBlock*>(lua_touserdata(L, -1)));
        --m_totalObjRefs;
        lua_pop(L, 2);
        lua_pushnil(L);
        const auto& object = *obj;
        g_logger.fatal("Metatable for class '{}' not found, did you bind the C++ class?", demangledTypeName(typeid(object)));
        return;
    }
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_replace(L, -2);
}

namespace {

// Pushes the userdata the object cache at cacheIndex holds for obj: the one
// of an earlier push, while anything in Lua still holds it; one released by
// a script's own call of "__gc" is not reused. Pushes nothing otherwise.
[[gnu::always_inline]] inline bool pushFromObjectCache(lua_State* L, int cacheIndex, const LuaObject* obj)
{
    lua_pushlightuserdata(L, const_cast<LuaObject*>(obj));
    lua_rawget(L, cacheIndex);
    if (const ObjectBlock* block = objectBlock(L, -1); block && block->object.get() == obj)
        return true;
    lua_pop(L, 1);
    return false;
}

} // namespace

LuaInterface::ClassFieldLookup LuaInterface::lookUpClassField(const LuaObject& obj)
{
    // Longer chains, which may loop, are left to the general lookup and the
    // error it raises.
    constexpr int MaxChainSteps = 32;
    // Until an object has had fields of its own, no userdata of it has
    // worn its class metatable; once getters are seen, the twins index
    // through the handler.
    if (obj.getFieldsTableRef() != -1 || obj.hadFieldsTable() || g_handlers.gettersSeen)
        return ClassFieldLookup::Unknown;
    const ClassMetatables& metatables = classMetatablesOf(L, obj);
    // A class without a twin has no methods kept either.
    if (metatables.methods == LUA_REFNIL)
        return ClassFieldLookup::Unknown;
    const int key = lua_gettop(L);
    const int indexName = key + 1;

    // Indexing the userdata reads the twin's "__index", the class table;
    // each table is read raw, then its metatable's "__index".
    pushRef(L, g_handlers.refs[IndexName]);
    pushRef(L, metatables.methods);
    for (int step = 1;; ++step) {
        lua_pushvalue(L, key);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
            break;
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1)) {
            lua_settop(L, key - 1);
            return ClassFieldLookup::Absent;
        }
        lua_pushvalue(L, indexName);
        lua_rawget(L, -2);
        if (const int type = lua_type(L, -1); type != LUA_TTABLE || step == MaxChainSteps) {
            if (type == LUA_TNIL) {
                lua_settop(L, key - 1);
                return ClassFieldLookup::Absent;
            }
            lua_settop(L, key);
            return ClassFieldLookup::Unknown;
        }
        lua_replace(L, -3);
        lua_pop(L, 1);
    }
    // Only a userdata Lua holds is pushed here: making one could run a
    // collection step, and with it script code, between this lookup and
    // the call, so the general path pushes first.
    if (!pushCachedObject(&obj)) {
        lua_settop(L, key);
        return ClassFieldLookup::Unknown;
    }
    // key, name, table, value, userdata -> value, userdata
    lua_replace(L, key + 1);
    lua_replace(L, key);
    lua_settop(L, key + 1);
    return ClassFieldLookup::Found;
}

bool LuaInterface::pushCachedObject(const LuaObject* obj)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_objectCacheRef);
    if (pushFromObjectCache(L, -2, obj)) {
        lua_replace(L, -2);
        return true;
    }
    lua_pop(L, 1);
    return false;
}

void LuaInterface::pushObjectCache() { lua_rawgeti(L, LUA_REGISTRYINDEX, m_objectCacheRef); }

bool LuaInterface::pushCachedObject(const LuaObject* obj, int cacheIndex) { return pushFromObjectCache(L, cacheIndex, obj); }

void LuaInterface::pushClassMetatable(const LuaObject* obj) { getRef(classMetatablesOf(L, *obj).metatable); }

void lua_interface_detail::useFieldLookup(const LuaObject* obj)
{
    const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
    if (!g_lua.hasState() || (luaThread >= 0 && luaThread != static_cast<int16_t>(stdext::getThreadId())))
        return;
    lua_State* L = g_lua.getLuaState();
    if (!g_lua.pushCachedObject(obj))
        return;
    wearClassMetatable(L, -1);
    lua_pop(L, 1);
}

bool LuaInterface::isObject(int index) { return objectBlock(L, index) != nullptr; }

const LuaObjectPtr* LuaInterface::objectHolder(int index)
{
    const ObjectBlock* block = objectBlock(L, index);
    return block ? &block->object : nullptr;
}

void* LuaInterface::pinObject(int index, const std::type_info& wanted, LuaObject*& object)
{
    ObjectBlock* block = objectBlock(L, index);
    if (!block) {
        if (lua_type(L, index) != LUA_TNIL)
            throw LuaBadValueCastException(typeName(index), demangledTypeName(wanted));
        object = nullptr;
        return nullptr;
    }
    ++block->pins;
    object = block->object.get();
    return block;
}

void LuaInterface::unpinObject(void* pinned)
{
    auto* block = static_cast<ObjectBlock*>(pinned);
    if (--block->pins > 0 || !block->releaseWhenUnpinned || !block->object)
        return;
    block->releaseWhenUnpinned = false;
    const LuaObjectPtr released = std::move(block->object);
    --g_lua.m_totalObjRefs;
}

LuaObjectPtr LuaInterface::toObject(int index)
{
    const ObjectBlock* block = objectBlock(L, index);
    return block ? block->object : nullptr;
}

LuaObjectPtr LuaInterface::popObject()
{
    if (lua_gettop(L) == 0)
        return nullptr;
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
