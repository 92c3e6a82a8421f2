#include "framework/lua/lua_interface.h"

LuaInterface g_lua;

std::string LuaInterface::getCurrentSourcePath(int) { return {}; }
