#pragma once

#include <memory>

#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"

// The create() of a class whose objects scripts make: drops every argument
// (so the colon form and stray arguments work) and returns one new object.
template<class T>
LuaCppFunction luaObjectFactory()
{
    return luabinder::withSignature("() -> " + luabinder::classNameOf<T>(), [](LuaInterface* lua) {
        lua->pop(lua->stackSize());
        lua->pushObject(std::make_shared<T>());
        return 1;
    });
}
