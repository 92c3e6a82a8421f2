#pragma once

// Open around a run of Lua callbacks, as each dispatcher poll is: they
// share the traceback handler and the table of callback functions it keeps
// on the stack. Scopes nest: an inner one shares what the outer keeps while
// nothing lies above it. Only the thread that may run Lua keeps anything.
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
