#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "framework/core/const.h"

// A Lua function held by the engine as a callback. It keeps only the number
// of the function's slot in a weak table of callback functions and the
// generation of that slot, so the function lives as long as Lua refers to
// it; calling it afterwards logs that it expired. Calls are made on the Lua
// thread; a call from another thread, or once the state that made it is
// gone, does nothing but warn.
class LuaFunctionCallback
{
public:
    // Takes the function at index (the caller checked it is one).
    explicit LuaFunctionCallback(int index);

    void operator()() const;
    void operator()(Fw::LogLevel level, std::string_view message, int64_t time) const;

    // How many slots the current state's callback functions take, free ones
    // included: what a function handed over again and again must not grow.
    static int slotCount();

private:
    int m_slot;
    uint32_t m_generation;
    uint32_t m_stateSerial;
};

// A Lua function becomes a callback, nil an empty callback; any other value fails.
bool luavalue_cast(int index, std::function<void()>& callback);
bool luavalue_cast(int index, std::function<void(Fw::LogLevel, std::string_view, int64_t)>& callback);
