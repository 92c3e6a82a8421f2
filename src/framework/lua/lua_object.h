#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// The base of every object that scripts can hold. Such objects are owned
// through shared pointers; the weak self reference lets engine code hand the
// object to Lua as the shared object it already is. Each object may carry its
// own table of Lua fields, kept in the Lua registry.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject();
    // A copy shares the field table reference and the field cache but is a new
    // object: it has no weak self reference until it is made shared itself.
    LuaObject(const LuaObject& other);
    LuaObject& operator=(const LuaObject& other);
    // A move hands the field table over, so only one object releases it.
    LuaObject(LuaObject&& other) noexcept;
    LuaObject& operator=(LuaObject&& other) noexcept;
    virtual ~LuaObject();

    // Shared owners of this object, not counting the reference the query
    // takes; 0 once the object can no longer be locked.
    int32_t getUseCount();

    std::shared_ptr<LuaObject> asLuaObject() { return shared_from_this(); }

    int32_t getFieldsTableRef() const { return m_fieldsTableRef; }

protected:
    // Registry reference of the per-object field table; -1 while there is none.
    int32_t m_fieldsTableRef = -1;
    // Which Lua fields exist, remembered until the generation moves on.
    std::unordered_map<std::string, bool> m_fieldCache;
    uint32_t m_fieldCacheGeneration = 0;
};

using LuaObjectPtr = std::shared_ptr<LuaObject>;
