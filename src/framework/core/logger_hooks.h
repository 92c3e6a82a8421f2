#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the logger asks of the Lua interface, which installs itself when it
// starts. Without it trace lines carry no Lua traceback.
class LoggerLuaHooks
{
public:
    virtual ~LoggerLuaHooks() = default;
    // How many bound engine functions Lua is running right now.
    virtual int32_t getCallbackDepth() const = 0;
    virtual std::string traceback(std::string_view message, int32_t level) const = 0;
};

// What the logger asks of the platform layer, which installs itself when it
// starts. Without it the logger writes the C++ frame itself and sends the
// fatal box to standard error.
class LoggerPlatformHooks
{
public:
    virtual ~LoggerPlatformHooks() = default;
    virtual std::string traceback(std::string_view function, int32_t level, int32_t maxDepth) const = 0;
    // Must return: a headless run never waits on a box.
    virtual void displayFatalError(std::string_view message) const = 0;
};
