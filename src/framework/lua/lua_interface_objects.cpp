#include "framework/lua/lua_interface.h"

#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/lua/lua_interface_internal.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/demangle.h"
#include "framework/stdext/exception.h"

namespace {

// Dynamic type of a pushed object to the registry reference of its class
// metatable. Filled on first push of a type; emptied when the state closes,
// since the references belong to that state.
absl::flat_hash_map<const std::type_info*, int> g_classMetatables;
const std::type_info* g_lastPushedType = nullptr;
int g_lastPushedMetatable = LUA_REFNIL;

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

// The text of a field key, as toString reads it: a number becomes its text
// in place, any other value that is no string the empty text.
std::string_view keyText(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string_view(text, length) : std::string_view();
}

// Pushes prefix and name as one string, joined without a heap string for
// names of usual length.
void pushPrefixed(lua_State* L, std::string_view prefix, std::string_view name)
{
    char buffer[128];
    if (prefix.size() + name.size() > sizeof(buffer)) {
        const std::string joined = std::string(prefix).append(name);
        lua_pushlstring(L, joined.data(), joined.size());
        return;
    }
    std::memcpy(buffer, prefix.data(), prefix.size());
    std::memcpy(buffer + prefix.size(), name.data(), name.size());
    lua_pushlstring(L, buffer, prefix.size() + name.size());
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
}

using lua_interface_detail::demangledTypeName;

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

int LuaInterface::luaObjectGetEvent(LuaInterface* lua)
{
    lua_State* const L = lua->L;
    lua_settop(L, 2);
    const LuaObjectPtr obj = lua->toObject(1);
    if (!obj) {
        lua_pushnil(L);
        return 1;
    }
    // The key stays at 2, which keeps the text alive.
    const std::string_view key = keyText(L, 2);

    // A getter shadows the object's own fields, which shadow the methods.
    lua_getmetatable(L, 1);
    lua->getField("fieldmethods");
    pushPrefixed(L, "get_", key);
    lua_gettable(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_insert(L, 1);
        lua_settop(L, 2);
        return lua->signalCall(1, 1);
    }
    lua_settop(L, 3);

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
    const std::string_view key = keyText(L, 2);

    // An event handler assigned by a script is known present at once.
    if (key.size() >= 2 && key[0] == 'o' && key[1] == 'n')
        obj->markLuaField(key, true);

    lua_getmetatable(L, 1);
    lua->getField("fieldmethods");
    pushPrefixed(L, "set_", key);
    lua_gettable(L, -2);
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

void LuaInterface::pushObject(const LuaObjectPtr& obj)
{
    if (!obj) {
        pushNil();
        return;
    }
    // The userdata of an earlier push, while anything in Lua still holds
    // it; one released by a script's own call of "__gc" is not reused.
    void* const key = obj.get();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_objectCacheRef);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, -2);
    if (const ObjectBlock* block = objectBlock(L, -1); block && block->object == obj) {
        lua_replace(L, -2);
        return;
    }
    lua_pop(L, 1);

    new (lua_newuserdata(L, sizeof(ObjectBlock))) ObjectBlock{obj, ObjectBlockTag};
    ++m_totalObjRefs;

    pushClassMetatable(obj.get());
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        std::destroy_at(static_cast<ObjectBlock*>(lua_touserdata(L, -1)));
        --m_totalObjRefs;
        lua_pop(L, 2);
        lua_pushnil(L);
        g_logger.fatal("Metatable for class '{}' not found, did you bind the C++ class?", demangledTypeName(typeid(*obj)));
        return;
    }
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_replace(L, -2);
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
