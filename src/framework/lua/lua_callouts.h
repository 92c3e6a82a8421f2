#pragma once

// The call-outs through which engine code fires Lua event fields. Include
// this header only where events are fired: each argument list instantiates
// a short template around the non-template frame below.

#include <cstdint>
#include <string_view>
#include <utility>

#include "framework/lua/lua_field_cache.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_object.h"
#include "framework/lua/lua_value_casts.h"

// An argument made only when the call-out runs: a page element's serialised
// subtree costs a walk of that subtree, wasted on every widget whose class
// has no handler for the event.
template<typename F>
struct LuaLazyArgument
{
    F make;
};

template<typename F>
LuaLazyArgument<F> luaLazyArgument(F make)
{
    return {std::move(make)};
}

template<typename F>
int luavalue_push(const LuaLazyArgument<F>& argument)
{
    return luavalue_push(argument.make());
}

// One call-out from the guards to the protected call. Constructing it runs
// the thread guard, opens the timing sample, makes room on the stack and
// looks the field up (protected, so a failing metamethod is logged rather
// than raised); when ready() the value to call is on the stack, the object
// above it for an object call-out, and the traceback handler of the call
// below it (below the holder too, for a global's field). Destroying it
// records the sample and puts the stack back where it was, except for the
// results of a call whose results are kept.
class LuaCallFrame
{
public:
    enum Outcome : uint8_t
    {
        Ready,        // a value was found and waits for its arguments
        Called,       // the value was called
        Absent,       // the holder or the field is nil
        Failed,       // the lookup raised an error, which was logged
        OffThread,    // refused: not the Lua thread
        Unowned,      // refused: the object is not owned by a shared pointer yet
        NoRoom        // refused: no state, or the stack cannot grow
    };

    LuaCallFrame(std::string_view global, std::string_view field, int numArgs);
    LuaCallFrame(LuaObject& object, std::string_view field, int numArgs);
    ~LuaCallFrame();

    LuaCallFrame(const LuaCallFrame&) = delete;
    LuaCallFrame& operator=(const LuaCallFrame&) = delete;

    Outcome outcome() const { return m_outcome; }
    bool ready() const { return m_outcome == Ready; }

    // Calls the value with the object (for an object call-out) and the
    // numArgs values pushed since; returns the number of results.
    int call(int numArgs);
    // The same for a caller that drops the results.
    void callDroppingResults(int numArgs);
    // Leaves the results of the call for the caller.
    void keepResults() { m_keepResults = true; }

    // The result luaCallLuaField reports for an outcome other than Called.
    int refusalResult() const { return m_outcome == OffThread || m_outcome == NoRoom || m_outcome == Failed ? 0 : -1; }

    // Pushes the arguments in order; returns how many values they pushed.
    template<typename... T>
    static int pushArguments(const T&... args)
    {
        int count = 0;
        ((count += luavalue_push(args)), ...);
        return count;
    }

    // The cached call-out's steps before and after its frame: the first
    // gives the field's id, or SkipCall when the call is refused or the
    // field is known absent.
    static constexpr uint32_t SkipCall = NoLuaFieldId;
    static uint32_t beginCachedCall(LuaObject& object, std::string_view field);
    static void endCachedCall(LuaObject& object, uint32_t fieldId, const LuaCallFrame& frame);

private:
    struct Names;

    static Names& namesOf(std::string_view owner, std::string_view field);
    Names& openTiming(std::string_view owner, std::string_view field);
    int lookUp(int holderIndex, int holderType, Names& names, bool ownerKey, bool& ranLua);
    int lookUpFurther(int holderIndex, int holderType, Names& names, bool ownerKey, bool& ranLua);
    int callGeneral(int numArgs);
    void restoreStack();

    int m_base = 0;
    int m_callee = 0;
    int8_t m_calleeType = -1; // LUA_TNONE until a value is found
    Outcome m_outcome = NoRoom;
    bool m_keepResults = false;
    bool m_hasObject = false;
    LuaObjectPtr m_self;
    // The statistics row of the sample (a Stats::LocalRow, kept opaque to
    // spare the firing units the statistics header); null while untimed.
    void* m_timingRow = nullptr;
    int64_t m_start = 0;
};

template<typename... T>
void LuaInterface::callGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    LuaCallFrame frame(global, field, static_cast<int>(sizeof...(T)));
    if (frame.ready())
        frame.callDroppingResults(LuaCallFrame::pushArguments(args...));
}

template<typename R>
R LuaInterface::callGlobalField(std::string_view global, std::string_view field)
{
    LuaCallFrame frame(global, field, 0);
    if (!frame.ready() || frame.call(0) <= 0)
        return R{};
    return castValue<R>(-1);
}

template<typename... T>
int LuaObject::luaCallLuaField(std::string_view field, const T&... args)
{
    LuaCallFrame frame(*this, field, static_cast<int>(sizeof...(T)));
    if (!frame.ready())
        return frame.refusalResult();
    const int results = frame.call(LuaCallFrame::pushArguments(args...));
    frame.keepResults();
    return results;
}

template<typename... T>
void LuaObject::callLuaField(std::string_view field, const T&... args)
{
    const uint32_t fieldId = LuaCallFrame::beginCachedCall(*this, field);
    if (fieldId == LuaCallFrame::SkipCall)
        return;
    LuaCallFrame frame(*this, field, static_cast<int>(sizeof...(T)));
    if (frame.ready())
        frame.callDroppingResults(LuaCallFrame::pushArguments(args...));
    LuaCallFrame::endCachedCall(*this, fieldId, frame);
}
