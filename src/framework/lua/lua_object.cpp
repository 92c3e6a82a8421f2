#include "framework/lua/lua_object.h"

#include <utility>

LuaObject::LuaObject() = default;

LuaObject::LuaObject(const LuaObject& other)
    : std::enable_shared_from_this<LuaObject>()
    , m_fieldsTableRef(other.m_fieldsTableRef)
    , m_fieldCache(other.m_fieldCache)
    , m_fieldCacheGeneration(other.m_fieldCacheGeneration)
{
}

LuaObject& LuaObject::operator=(const LuaObject& other)
{
    // The weak self reference stays with the object it describes.
    m_fieldsTableRef = other.m_fieldsTableRef;
    m_fieldCache = other.m_fieldCache;
    m_fieldCacheGeneration = other.m_fieldCacheGeneration;
    return *this;
}

LuaObject::LuaObject(LuaObject&& other) noexcept
    : std::enable_shared_from_this<LuaObject>()
    , m_fieldsTableRef(std::exchange(other.m_fieldsTableRef, -1))
    , m_fieldCache(std::move(other.m_fieldCache))
    , m_fieldCacheGeneration(other.m_fieldCacheGeneration)
{
}

LuaObject& LuaObject::operator=(LuaObject&& other) noexcept
{
    if (this != &other) {
        m_fieldsTableRef = std::exchange(other.m_fieldsTableRef, -1);
        m_fieldCache = std::move(other.m_fieldCache);
        m_fieldCacheGeneration = other.m_fieldCacheGeneration;
    }
    return *this;
}

LuaObject::~LuaObject()
{
    // No Lua state exists yet to hold a field table, so there is nothing to
    // release beyond the members themselves.
    m_fieldCache.clear();
}

int32_t LuaObject::getUseCount()
{
    const std::shared_ptr<LuaObject> self = weak_from_this().lock();
    if (!self)
        return 0;
    return static_cast<int32_t>(self.use_count() - 1);
}
