#include "framework/lua/lua_callouts.h"

#include <array>
#include <cstring>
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
// Slots beyond the arguments: the traceback handler, the keys, the callee,
// the object, a protected lookup and the first level of a converted table.
constexpr int StackMargin = 12;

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

// Whether two texts hold the same bytes; inline, since the names compared
// here are short and a library call would cost more than the comparison.
bool sameText(const char* a, const char* b, size_t size)
{
    for (; size >= 8; size -= 8, a += 8, b += 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
    }
    for (; size > 0; --size, ++a, ++b) {
        if (*a != *b)
            return false;
    }
    return true;
}

} // namespace

// What a call-out needs of its two names, kept per thread by where the
// names live (the firing sites pass literals, or class names kept per
// type): the timing row of "owner:field", and the names as Lua strings in
// the registry, so that the lookup neither joins nor hashes them again.
// The text is compared too, so a name at a reused address never counts or
// looks up as another.
struct LuaCallFrame::Names
{
    std::string text;  // owner ":" field
    size_t ownerSize = 0;
    const char* owner = nullptr;
    const char* field = nullptr;
    Stats::LocalRow* row = nullptr;
    uint32_t stateSerial = 0;
    int ownerRef = LUA_NOREF;
    int fieldRef = LUA_NOREF;

    bool holds(std::string_view o, std::string_view f) const
    {
        return owner == o.data() && field == f.data() && ownerSize == o.size() && text.size() == o.size() + 1 + f.size()
            && sameText(text.data(), o.data(), o.size()) && sameText(text.data() + o.size() + 1, f.data(), f.size());
    }

    void reset(std::string_view o, std::string_view f)
    {
        if (stateSerial == g_lua.getStateSerial()) {
            g_lua.unref(ownerRef);
            g_lua.unref(fieldRef);
        }
        ownerRef = fieldRef = LUA_NOREF;
        text.assign(o).append(1, ':').append(f);
        ownerSize = o.size();
        owner = o.data();
        field = f.data();
        row = g_stats.localRow(LuaCallStats, text);
    }

    // Pushes a name as a Lua string. The references are given up when the
    // slot takes other names, which a call-out fired by Lua code run in
    // between may make it do: after a protected lookup, a frame asks for
    // its names again.
    void pushKey(lua_State* L, bool ownerName)
    {
        if (stateSerial != g_lua.getStateSerial()) {
            ownerRef = fieldRef = LUA_NOREF;
            stateSerial = g_lua.getStateSerial();
        }
        int& ref = ownerName ? ownerRef : fieldRef;
        if (ref == LUA_NOREF) {
            const std::string_view name = ownerName ? std::string_view(text).substr(0, ownerSize) : std::string_view(text).substr(ownerSize + 1);
            lua_pushlstring(L, name.data(), name.size());
            ref = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    }
};

LuaCallFrame::Names& LuaCallFrame::namesOf(std::string_view owner, std::string_view field)
{
    constexpr size_t SlotCount = 256;
    thread_local std::array<Names, SlotCount> slots;
    const auto key = reinterpret_cast<uintptr_t>(owner.data()) * 31 + reinterpret_cast<uintptr_t>(field.data());
    Names& names = slots[(key ^ (key >> 9)) % SlotCount];
    if (!names.row || !names.holds(owner, field))
        names.reset(owner, field);
    return names;
}

LuaCallFrame::Names& LuaCallFrame::openTiming(std::string_view owner, std::string_view field)
{
    Names& names = namesOf(owner, field);
    m_timingRow = names.row;
    m_start = StatsClock::now();
    return names;
}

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
    Names* names = &openTiming(global, field);
    m_base = lua_gettop(L);
    if (!lua_checkstack(L, numArgs + StackMargin)) {
        g_logger.error("Protected lua call failed: {}", "stack overflow");
        return;
    }
    // traceback handler, holder, value; the value takes the holder's place
    g_lua.pushErrorHandler();
    bool ranLua = false;
    if (!lookUp(LUA_GLOBALSINDEX, *names, true, ranLua))
        return;
    if (ranLua)
        names = &namesOf(global, field);
    if (!lookUp(m_base + 2, *names, false, ranLua))
        return;
    lua_replace(L, m_base + 2);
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
    Names& names = openTiming(classNameOf(object), field);
    m_base = lua_gettop(L);
    if (!lua_checkstack(L, numArgs + StackMargin)) {
        g_logger.error("Protected lua call failed: {}", "stack overflow");
        return;
    }
    // traceback handler, object, value; the value goes below the object
    g_lua.pushErrorHandler();
    g_lua.pushObject(m_self);
    bool ranLua = false;
    if (!lookUp(m_base + 2, names, false, ranLua))
        return;
    lua_insert(L, m_base + 2);
    m_hasObject = true;
    m_outcome = Ready;
}

LuaCallFrame::~LuaCallFrame()
{
    if (m_timingRow)
        g_stats.add(static_cast<Stats::LocalRow*>(m_timingRow), StatsClock::microsBetween(m_start, StatsClock::now()));
    lua_State* L = g_lua.getLuaState();
    if (!L || m_outcome == OffThread || m_outcome == Unowned)
        return;
    if (m_outcome == Called && m_keepResults) {
        // The results move down into the traceback handler's place.
        lua_remove(L, m_base + 1);
        return;
    }
    // Results are dropped; values pushed before a conversion threw go too.
    if (lua_gettop(L) > m_base)
        lua_settop(L, m_base);
}

// Pushes holder[key] for the owner's or the field's name; the holder is
// an absolute index or the globals. A holder that cannot be indexed holds
// nothing; one with a metatable is indexed in a protected call (ranLua),
// so that a metamethod that raises (a strict globals table, a failing
// engine getter) is logged as a handler error would be. False when the
// value is nil or the lookup failed; the destructor then clears the stack.
bool LuaCallFrame::lookUp(int holderIndex, Names& names, bool ownerKey, bool& ranLua)
{
    lua_State* L = g_lua.getLuaState();
    const int type = holderIndex == LUA_GLOBALSINDEX ? LUA_TTABLE : lua_type(L, holderIndex);
    if (type == LUA_TTABLE && !lua_getmetatable(L, holderIndex)) {
        names.pushKey(L, ownerKey);
        lua_rawget(L, holderIndex);
    } else if (type == LUA_TTABLE || type == LUA_TUSERDATA) {
        if (type == LUA_TTABLE)
            lua_pop(L, 1);
        g_lua.pushIndexFunction();
        lua_pushvalue(L, holderIndex);
        names.pushKey(L, ownerKey);
        ranLua = true;
        if (lua_pcall(L, 2, 1, 0) != 0) {
            size_t length = 0;
            const char* error = lua_tolstring(L, -1, &length);
            g_logger.error("Protected lua call failed: {}", std::string_view(error ? error : "", error ? length : 0));
            m_outcome = Failed;
            return false;
        }
    } else {
        m_outcome = Absent;
        return false;
    }
    if (lua_isnil(L, -1)) {
        m_outcome = Absent;
        return false;
    }
    return true;
}

int LuaCallFrame::call(int numArgs)
{
    m_outcome = Called;
    return g_lua.signalCall(numArgs + (m_hasObject ? 1 : 0), -1, true);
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
