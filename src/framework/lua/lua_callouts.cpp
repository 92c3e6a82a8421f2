#include "framework/lua/lua_callouts.h"

#include <array>
#include <memory>
#include <string>
#include <typeinfo>

#include <absl/container/node_hash_map.h>
#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/stdext/thread.h"

int32_t g_luaFieldCacheGeneration = 1;

void invalidateLuaFieldCache() { ++g_luaFieldCacheGeneration; }

namespace {

// Statistics type of Lua calls.
constexpr int32_t LuaCallStats = 4;
// Slots beyond the arguments: the callee, the object, the lookup and the
// first level of a converted table.
constexpr int StackMargin = 8;

bool onLuaThread()
{
    const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
    return luaThread < 0 || luaThread == static_cast<int16_t>(stdext::getThreadId());
}

// The class name of an object, demangled once per type and thread. The
// names stay where they are: frames keep views of them.
const std::string& classNameOf(const LuaObject& object)
{
    thread_local absl::node_hash_map<const std::type_info*, std::string> names;
    thread_local const std::type_info* lastType = nullptr;
    thread_local const std::string* lastName = nullptr;
    const std::type_info* type = &typeid(object);
    if (type == lastType)
        return *lastName;
    auto it = names.find(type);
    if (it == names.end())
        it = names.emplace(type, object.getClassName()).first;
    lastType = type;
    lastName = &it->second;
    return it->second;
}

// The timing row of a sample name, remembered per thread by where the two
// name parts live (the firing sites pass literals); the text is compared
// too, so a name part at a reused address never counts under another name.
Stats::LocalRow* timingRow(std::string_view owner, std::string_view field)
{
    struct Slot
    {
        const char* owner = nullptr;
        const char* field = nullptr;
        Stats::LocalRow* row = nullptr;
    };
    constexpr size_t SlotCount = 256;
    thread_local std::array<Slot, SlotCount> slots;
    const auto key = reinterpret_cast<uintptr_t>(owner.data()) * 31 + reinterpret_cast<uintptr_t>(field.data());
    Slot& slot = slots[(key ^ (key >> 9)) % SlotCount];
    if (slot.row && slot.owner == owner.data() && slot.field == field.data()) {
        const std::string_view name = Stats::nameOf(slot.row);
        if (name.size() == owner.size() + 1 + field.size() && name.starts_with(owner) && name[owner.size()] == ':' && name.ends_with(field))
            return slot.row;
    }
    thread_local std::string name;
    name.assign(owner).append(1, ':').append(field);
    slot = Slot{owner.data(), field.data(), g_stats.localRow(LuaCallStats, name)};
    return slot.row;
}

} // namespace

LuaCallFrame::LuaCallFrame(std::string_view global, std::string_view field, int numArgs)
{
    if (!onLuaThread()) {
        m_outcome = OffThread;
        g_logger.warning(fmt::format("CallGlobalField({}, {}) is being called outside the context of the lua call.", global, field));
        return;
    }
    lua_State* L = g_lua.getLuaState();
    if (!L)
        return;
    openTiming(global, field);
    m_base = lua_gettop(L);
    if (!lua_checkstack(L, numArgs + StackMargin)) {
        g_logger.error("Protected lua call failed: {}", "stack overflow");
        return;
    }
    if (!lookUp(LUA_GLOBALSINDEX, global))
        return;
    if (!lookUp(lua_gettop(L), field)) {
        lua_settop(L, m_base);
        return;
    }
    lua_remove(L, -2);
    m_outcome = Ready;
}

LuaCallFrame::LuaCallFrame(LuaObject& object, std::string_view field, int numArgs)
{
    if (!onLuaThread()) {
        m_outcome = OffThread;
        g_logger.warning(fmt::format("LuaCallLuaField({}) is being called outside the context of the lua call.", field));
        return;
    }
    m_self = object.weak_from_this().lock();
    if (!m_self) {
        m_outcome = Unowned;
        g_logger.warning("({}):luaCallLuaField: Calling lua during object construction is not allowed.", object.getClassName());
        return;
    }
    lua_State* L = g_lua.getLuaState();
    if (!L)
        return;
    openTiming(classNameOf(object), field);
    m_base = lua_gettop(L);
    if (!lua_checkstack(L, numArgs + StackMargin)) {
        g_logger.error("Protected lua call failed: {}", "stack overflow");
        return;
    }
    g_lua.pushObject(m_self);
    if (!lookUp(m_base + 1, field))
        return;
    lua_insert(L, -2);
    m_hasObject = true;
    m_outcome = Ready;
}

LuaCallFrame::~LuaCallFrame()
{
    if (m_timing) {
        const auto time = static_cast<uint64_t>((StatsScope::nowNanos() - m_start) / 1000);
        g_stats.add(timingRow(m_owner, m_field), time);
    }
    lua_State* L = g_lua.getLuaState();
    if (!L || m_outcome == OffThread || m_outcome == Unowned)
        return;
    if (m_outcome == Called && m_keepResults)
        return;
    // Results are dropped; values pushed before a conversion threw go too.
    if (lua_gettop(L) > m_base)
        lua_settop(L, m_base);
}

void LuaCallFrame::openTiming(std::string_view owner, std::string_view field)
{
    m_owner = owner;
    m_field = field;
    m_timing = true;
    m_start = StatsScope::nowNanos();
}

// Pushes holder[key]. A holder that cannot be indexed holds nothing; one
// with a metatable is indexed in a protected call, so that a metamethod
// that raises (a strict globals table, a failing engine getter) is logged
// as a handler error would be. False, with the stack as before, when the
// value is nil or the lookup failed.
bool LuaCallFrame::lookUp(int holderIndex, std::string_view key)
{
    lua_State* L = g_lua.getLuaState();
    const int type = lua_type(L, holderIndex);
    if (type == LUA_TTABLE && !lua_getmetatable(L, holderIndex)) {
        lua_pushlstring(L, key.data(), key.size());
        lua_rawget(L, holderIndex < 0 && holderIndex > LUA_REGISTRYINDEX ? holderIndex - 1 : holderIndex);
    } else if (type == LUA_TTABLE || type == LUA_TUSERDATA) {
        if (type == LUA_TTABLE)
            lua_pop(L, 1);
        g_lua.pushIndexFunction();
        lua_pushvalue(L, holderIndex < 0 && holderIndex > LUA_REGISTRYINDEX ? holderIndex - 1 : holderIndex);
        lua_pushlstring(L, key.data(), key.size());
        if (lua_pcall(L, 2, 1, 0) != 0) {
            size_t length = 0;
            const char* error = lua_tolstring(L, -1, &length);
            g_logger.error("Protected lua call failed: {}", std::string_view(error ? error : "", error ? length : 0));
            lua_pop(L, 1);
            m_outcome = Failed;
            return false;
        }
    } else {
        m_outcome = Absent;
        return false;
    }
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        m_outcome = Absent;
        return false;
    }
    return true;
}

int LuaCallFrame::call(int numArgs)
{
    m_outcome = Called;
    return g_lua.signalCall(numArgs + (m_hasObject ? 1 : 0), -1);
}

bool LuaCallFrame::beginCachedCall(LuaObject& object, std::string_view field)
{
    // The thread is checked before the cache, which belongs to the Lua thread.
    if (!onLuaThread()) {
        g_logger.warning(fmt::format("LuaCallLuaField({}) is being called outside the context of the lua call.", field));
        return false;
    }
    if (object.luaFieldCacheGeneration() != g_luaFieldCacheGeneration) {
        object.luaFieldCache().clear();
        object.setLuaFieldCacheGeneration(g_luaFieldCacheGeneration);
    }
    const auto& cache = object.luaFieldCache();
    const auto it = cache.find(field);
    return it == cache.end() || it->second;
}

void LuaCallFrame::endCachedCall(LuaObject& object, std::string_view field, const LuaCallFrame& frame)
{
    // Only what was really looked up is recorded: a refusal says nothing
    // about the field.
    auto& cache = object.luaFieldCache();
    if (cache.find(field) != cache.end())
        return;
    if (frame.outcome() == Absent)
        cache.emplace(std::string(field), false);
    else if (frame.outcome() == Called || frame.outcome() == Failed)
        cache.emplace(std::string(field), true);
}
