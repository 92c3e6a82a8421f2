#pragma once

#include <memory>

// The base of every object that scripts can hold. Always owned through shared
// pointers; the weak self reference is what callbacks lock to keep the object
// alive. This is the least form the network needs; the Lua interface gives it
// its field table and call-outs.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject() = default;
    virtual ~LuaObject() = default;

    // Owners not counting the reference this query takes; 0 without an owner.
    int getUseCount()
    {
        const auto self = weak_from_this().lock();
        return self ? static_cast<int>(self.use_count()) - 1 : 0;
    }

    // Throws std::bad_weak_ptr when no shared pointer owns the object.
    template<typename T>
    std::shared_ptr<T> static_self_cast() { return std::static_pointer_cast<T>(shared_from_this()); }

    std::shared_ptr<LuaObject> asLuaObject() { return shared_from_this(); }
};

using LuaObjectPtr = std::shared_ptr<LuaObject>;
