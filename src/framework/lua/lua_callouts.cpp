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
#include "framework/lua/lua_exception.h"
#include "framework/stdext/thread.h"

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

// Whether two texts of one size hold the same bytes; inline, since the
// names compared here are short and a library call would cost more than the
// comparison. Overlapping loads cover every size without a byte loop.
[[gnu::always_inline]] inline bool sameText(const char* a, const char* b, size_t size)
{
    const auto load8 = [](const char* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    const auto load4 = [](const char* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    if (size >= 8) {
        for (size_t i = 0; i + 8 < size; i += 8) {
            if (load8(a + i) != load8(b + i))
                return false;
        }
        return load8(a + size - 8) == load8(b + size - 8);
    }
    if (size >= 4)
        return load4(a) == load4(b) && load4(a + size - 4) == load4(b + size - 4);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The traceback handler of call-outs, pushed from a registry reference of
// their own, taken once per state, so that pushing it is one library call.
// Lua thread only, as every call-out.
struct CalloutHandler
{
    uint32_t stateSerial = 0;
    int ref = LUA_NOREF;
};
CalloutHandler g_calloutHandler;

[[gnu::noinline]] void keepCalloutHandler(lua_State* L)
{
    g_lua.pushErrorHandler();
    lua_pushvalue(L, -1);
    g_calloutHandler = {g_lua.getStateSerial(), luaL_ref(L, LUA_REGISTRYINDEX)};
}

[[gnu::always_inline]] inline void pushCalloutHandler(lua_State* L)
{
    if (g_calloutHandler.stateSerial == g_lua.getStateSerial() && g_calloutHandler.ref != LUA_NOREF) [[likely]]
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_calloutHandler.ref);
    else
        keepCalloutHandler(L);
}

// A failed handler is logged as the engine's signal calls log it.
[[gnu::cold, gnu::noinline]] void logFailedCall()
{
    const std::string error = g_lua.toString(-1);
    g_logger.error("Lua exception: {}", error);
    g_logger.error("Protected lua call failed: {}", LuaException(error).what());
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

    [[gnu::always_inline]] bool holds(std::string_view o, std::string_view f) const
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
    [[gnu::always_inline]] void pushKey(lua_State* L, bool ownerName)
    {
        const int ref = ownerName ? ownerRef : fieldRef;
        if (stateSerial == g_lua.getStateSerial() && ref != LUA_NOREF) [[likely]]
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        else
            makeKey(L, ownerName);
    }

    [[gnu::noinline]] void makeKey(lua_State* L, bool ownerName)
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

[[gnu::always_inline]] inline LuaCallFrame::Names& LuaCallFrame::namesOf(std::string_view owner, std::string_view field)
{
    constexpr size_t SlotCount = 256;
    thread_local std::array<Names, SlotCount> slots;
    const auto key = reinterpret_cast<uintptr_t>(owner.data()) * 31 + reinterpret_cast<uintptr_t>(field.data());
    Names& names = slots[(key ^ (key >> 9)) % SlotCount];
    if (!names.row || !names.holds(owner, field)) [[unlikely]]
        names.reset(owner, field);
    return names;
}

[[gnu::always_inline]] inline LuaCallFrame::Names& LuaCallFrame::openTiming(std::string_view owner, std::string_view field)
{
    Names& names = namesOf(owner, field);
    m_timingRow = names.row;
    m_start = StatsClock::now();
    return names;
}

namespace {

[[gnu::cold, gnu::noinline]] void warnGlobalOffThread(std::string_view global, std::string_view field)
{
    g_logger.warning(fmt::format("CallGlobalField({}, {}) is being called outside the context of the lua call.", global, field));
}

[[gnu::cold, gnu::noinline]] void warnObjectOffThread(std::string_view field)
{
    g_logger.warning(fmt::format("LuaCallLuaField({}) is being called outside the context of the lua call.", field));
}

[[gnu::cold, gnu::noinline]] void logNoRoom() { g_logger.error("Protected lua call failed: {}", "stack overflow"); }

} // namespace

LuaCallFrame::LuaCallFrame(std::string_view global, std::string_view field, int numArgs)
{
    if (!onLuaThread()) [[unlikely]] {
        m_outcome = OffThread;
        warnGlobalOffThread(global, field);
        return;
    }
    lua_State* L = g_lua.getLuaState();
    if (!L)
        return;
    Names* names = &openTiming(global, field);
    m_base = lua_gettop(L);
    if (!lua_checkstack(L, numArgs + StackMargin)) [[unlikely]] {
        logNoRoom();
        return;
    }
    // traceback handler, holder, value; the holder stays, so that nothing
    // moves on the way to the call
    pushCalloutHandler(L);
    bool ranLua = false;
    const int holderType = lookUp(LUA_GLOBALSINDEX, LUA_TTABLE, *names, true, ranLua);
    if (holderType == LUA_TNONE)
        return;
    if (ranLua)
        names = &namesOf(global, field);
    m_calleeType = static_cast<int8_t>(lookUp(m_base + 2, holderType, *names, false, ranLua));
    if (m_calleeType == LUA_TNONE)
        return;
    m_callee = m_base + 3;
    m_outcome = Ready;
}

LuaCallFrame::LuaCallFrame(LuaObject& object, std::string_view field, int numArgs)
{
    if (!onLuaThread()) [[unlikely]] {
        m_outcome = OffThread;
        warnObjectOffThread(field);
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
    if (!lua_checkstack(L, numArgs + StackMargin)) [[unlikely]] {
        logNoRoom();
        return;
    }
    // traceback handler, value, object. A field the object's class lacks
    // is found absent without pushing the object, which would make its
    // userdata again each time a collection took it.
    pushCalloutHandler(L);
    names.pushKey(L, false);
    switch (g_lua.lookUpClassField(object)) {
        case LuaInterface::ClassFieldLookup::Absent:
            m_outcome = Absent;
            return;
        case LuaInterface::ClassFieldLookup::Found:
            m_calleeType = static_cast<int8_t>(lua_type(L, m_base + 2));
            m_callee = m_base + 2;
            m_hasObject = true;
            m_outcome = Ready;
            return;
        case LuaInterface::ClassFieldLookup::Unknown:
            lua_pop(L, 1);
            break;
    }
    // the general lookup: the value goes below the object
    g_lua.pushObject(m_self);
    bool ranLua = false;
    m_calleeType = static_cast<int8_t>(lookUp(m_base + 2, lua_type(L, m_base + 2), names, false, ranLua));
    if (m_calleeType == LUA_TNONE)
        return;
    lua_insert(L, m_base + 2);
    m_callee = m_base + 2;
    m_hasObject = true;
    m_outcome = Ready;
}

[[gnu::always_inline]] inline void LuaCallFrame::restoreStack()
{
    if (m_outcome == OffThread || m_outcome == Unowned)
        return;
    lua_State* L = g_lua.getLuaState();
    if (!L)
        return;
    if (m_outcome == Called && m_keepResults) {
        // The results move down into the traceback handler's place.
        lua_remove(L, m_base + 1);
        return;
    }
    // Results are dropped; values pushed before a conversion threw go too.
    // Nothing in the frame goes below its base.
    lua_settop(L, m_base);
}

LuaCallFrame::~LuaCallFrame()
{
    // The clock is read first and its reading used last, so that putting
    // the stack back runs while the counter's answer is on its way.
    const int64_t end = m_timingRow ? StatsClock::now() : 0;
    restoreStack();
    if (m_timingRow)
        g_stats.add(static_cast<Stats::LocalRow*>(m_timingRow), StatsClock::microsBetween(m_start, end));
}

// Pushes holder[key] for the owner's or the field's name; the holder is
// an absolute index or the globals, of the given type. A holder that cannot
// be indexed holds nothing; a table without the key but with a metatable,
// and userdata, are indexed in a protected call (ranLua), so that a metamethod that raises (a strict globals table,
// a failing engine getter) is logged as a handler error would be. Gives the
// type of the value, or LUA_TNONE when it is nil or the lookup failed; the
// destructor then clears the stack.
[[gnu::always_inline]] inline int LuaCallFrame::lookUp(int holderIndex, int holderType, Names& names, bool ownerKey, bool& ranLua)
{
    if (holderType == LUA_TTABLE) [[likely]] {
        // A table's metatable is asked only for a key it does not hold
        // itself, so a hit costs no metatable test.
        lua_State* L = g_lua.getLuaState();
        names.pushKey(L, ownerKey);
        lua_rawget(L, holderIndex);
        const int type = lua_type(L, -1);
        if (type != LUA_TNIL) [[likely]]
            return type;
    }
    return lookUpFurther(holderIndex, holderType, names, ownerKey, ranLua);
}

// A table that lacks the key (its nil pushed), or a holder of another kind.
int LuaCallFrame::lookUpFurther(int holderIndex, int holderType, Names& names, bool ownerKey, bool& ranLua)
{
    lua_State* L = g_lua.getLuaState();
    if (holderType == LUA_TTABLE) {
        if (!lua_getmetatable(L, holderIndex)) {
            m_outcome = Absent;
            return LUA_TNONE;
        }
        lua_pop(L, 2);
    } else if (holderType != LUA_TUSERDATA) {
        m_outcome = Absent;
        return LUA_TNONE;
    }
    g_lua.pushIndexFunction();
    lua_pushvalue(L, holderIndex);
    names.pushKey(L, ownerKey);
    ranLua = true;
    if (lua_pcall(L, 2, 1, 0) != 0) {
        size_t length = 0;
        const char* error = lua_tolstring(L, -1, &length);
        g_logger.error("Protected lua call failed: {}", std::string_view(error ? error : "", error ? length : 0));
        m_outcome = Failed;
        return LUA_TNONE;
    }
    const int type = lua_type(L, -1);
    if (type == LUA_TNIL) {
        m_outcome = Absent;
        return LUA_TNONE;
    }
    return type;
}

// Tables of handlers and values that cannot be called take the engine's
// general path, which wants the handler right below.
int LuaCallFrame::callGeneral(int numArgs)
{
    const int args = numArgs + (m_hasObject ? 1 : 0);
    if (!m_hasObject)
        lua_remove(g_lua.getLuaState(), m_base + 2);
    return g_lua.signalCall(args, -1, true);
}

int LuaCallFrame::call(int numArgs)
{
    m_outcome = Called;
    if (m_calleeType != LUA_TFUNCTION) [[unlikely]]
        return callGeneral(numArgs);
    // A function is called here at once, as the general path would call it.
    g_lua.releasePendingRefs();
    lua_State* L = g_lua.getLuaState();
    if (lua_pcall(L, numArgs + (m_hasObject ? 1 : 0), LUA_MULTRET, m_base + 1) != 0) [[unlikely]] {
        logFailedCall();
        lua_settop(L, m_callee - 1);
        return 0;
    }
    return lua_gettop(L) - (m_callee - 1);
}

void LuaCallFrame::callDroppingResults(int numArgs)
{
    m_outcome = Called;
    if (m_calleeType != LUA_TFUNCTION) [[unlikely]] {
        callGeneral(numArgs);
        return;
    }
    g_lua.releasePendingRefs();
    // No results are asked for: the destructor puts the stack back.
    if (lua_pcall(g_lua.getLuaState(), numArgs + (m_hasObject ? 1 : 0), 0, m_base + 1) != 0) [[unlikely]]
        logFailedCall();
}

namespace {

// The ids of the field names call-outs pass, kept per thread by where the
// names live (the firing sites pass literals), so that a call-out neither
// hashes its name nor takes the table's lock. The text is compared too, so
// a name at a reused address never takes another's id.
struct FieldIdSlot
{
    const char* data = nullptr;
    size_t size = SIZE_MAX; // no name matches an empty slot
    const char* text = nullptr;
    uint32_t id = NoLuaFieldId;
};

[[gnu::noinline]] uint32_t fillFieldIdSlot(FieldIdSlot& slot, std::string_view field)
{
    const uint32_t id = luaFieldId(field);
    // A name past the table's end is never cached, so it keeps no slot.
    if (id != UncachedLuaFieldId) [[likely]]
        slot = {field.data(), field.size(), luaFieldName(id).data(), id};
    return id;
}

[[gnu::always_inline]] inline uint32_t fieldIdOf(std::string_view field)
{
    constexpr size_t SlotCount = 128;
    thread_local std::array<FieldIdSlot, SlotCount> slots;
    const auto key = reinterpret_cast<uintptr_t>(field.data());
    FieldIdSlot& slot = slots[(key ^ (key >> 7)) % SlotCount];
    if (slot.data == field.data() && slot.size == field.size() && sameText(slot.text, field.data(), field.size())) [[likely]]
        return slot.id;
    return fillFieldIdSlot(slot, field);
}

} // namespace

uint32_t LuaCallFrame::beginCachedCall(LuaObject& object, std::string_view field)
{
    // The thread is checked before the cache, which belongs to the Lua thread.
    if (!onLuaThread()) [[unlikely]] {
        warnObjectOffThread(field);
        return SkipCall;
    }
    LuaFieldCache& cache = object.luaFieldCache();
    if (cache.generation() != g_luaFieldCacheGeneration) {
        cache.clear();
        cache.setGeneration(g_luaFieldCacheGeneration);
    }
    const uint32_t id = fieldIdOf(field);
    return cache.absent(id) ? SkipCall : id;
}

void LuaCallFrame::endCachedCall(LuaObject& object, uint32_t fieldId, const LuaCallFrame& frame)
{
    // Only what was really looked up is recorded: a refusal says nothing
    // about the field. The handler may have marked it meanwhile.
    LuaFieldCache& cache = object.luaFieldCache();
    if (cache.known(fieldId))
        return;
    if (frame.outcome() == Absent)
        cache.set(fieldId, false);
    else if (frame.outcome() == Called || frame.outcome() == Failed)
        cache.set(fieldId, true);
}
