#pragma once

#include <memory>

// The base of every object that scripts can hold; owned through shared
// pointers.
//
// Least version: the Lua interface gives it its field table and weak self
// reference in place.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject() = default;
    virtual ~LuaObject() = default;
};
