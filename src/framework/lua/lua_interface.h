#pragma once

#include <string>

// The wrapper of the embedded Lua engine. The Lua issue completes this class
// in place; until then no script is ever running.
class LuaInterface
{
public:
    // The directory of the Lua function running at the given stack level;
    // empty when no script runs.
    std::string getCurrentSourcePath(int level = 0);
};

extern LuaInterface g_lua;
