/*
 * Forward declarations let other headers name these Lua types without including their definitions.
 */
#pragma once

#include <functional>
#include <memory>

struct lua_State;
using LuaCFunction = int (*)(lua_State*);

class LuaInterface;
class LuaObject;

using LuaCppFunction = std::function<int(LuaInterface*)>;
using LuaObjectPtr = std::shared_ptr<LuaObject>;
