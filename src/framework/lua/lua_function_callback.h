#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "framework/core/const.h"

// A Lua function held by the engine as a callback. It keeps only an id into
// the state's weak table, so the function lives as long as Lua refers to it;
// calling it afterwards logs that it expired. Calls are made on the Lua
// thread; a call from another thread, or once the state that made it is
// gone, does nothing but warn.
class LuaFunctionCallback
{
public:
    // Takes the function at index (the caller checked it is one).
    explicit LuaFunctionCallback(int index);

    void operator()() const;
    void operator()(Fw::LogLevel level, std::string_view message, int64_t time) const;

private:
    // Where a call stands on the stack: the height to put back after it, the
    // traceback handler, and the weak table when the dispatch keeps it (0
    // otherwise).
    struct CallSite
    {
        int base = 0;
        int handler = 0;
        int weakTable = 0;
    };

    // Pushes what the function's id holds (nil once it expired), with the
    // traceback handler below it unless the dispatch keeps one, and room for
    // the arguments; false, with the reason logged and the stack as it was,
    // when the call cannot be made.
    bool prepare(CallSite& site) const;
    bool prepareBare(CallSite& site) const;
    void call(const CallSite& site, int numArgs) const;
    // Logs a failed call, or the expired function that made it fail, and
    // pops the error.
    void reportFailure(const CallSite& site) const;

    int m_weakRef;
    uint32_t m_epoch;
    uint32_t m_stateSerial;
};

// Open around a run of Lua callbacks, as each dispatcher poll is: they
// share the traceback handler and the weak table it keeps on the stack.
// Scopes nest: an inner one shares what the outer keeps while nothing lies
// above it. Only the thread that may run Lua keeps anything.
class LuaCallbackScope
{
public:
    LuaCallbackScope();
    ~LuaCallbackScope();
    LuaCallbackScope(const LuaCallbackScope&) = delete;
    LuaCallbackScope& operator=(const LuaCallbackScope&) = delete;

    // The same, opened and closed in pairs by hand (the dispatcher's hooks).
    static void open();
    static void close();
};

// A Lua function becomes a callback, nil an empty callback; any other value fails.
bool luavalue_cast(int index, std::function<void()>& callback);
bool luavalue_cast(int index, std::function<void(Fw::LogLevel, std::string_view, int64_t)>& callback);
