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
    int m_weakRef;
    uint32_t m_epoch;
    uint32_t m_stateSerial;
};

// A Lua function becomes a callback, nil an empty callback; any other value fails.
bool luavalue_cast(int index, std::function<void()>& callback);
bool luavalue_cast(int index, std::function<void(Fw::LogLevel, std::string_view, int64_t)>& callback);
