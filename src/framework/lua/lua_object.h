#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/lua/declarations.h"
#include "framework/lua/lua_field_cache.h"

// The base of every engine object that scripts can hold. Objects are owned
// through shared pointers; each may own a Lua table of its own (its fields
// table) kept in the Lua registry until the object goes away.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject();
    // A copy starts without a weak self reference and without a fields
    // table; shareLuaFieldsTable makes it a sharer of the source's table.
    LuaObject(const LuaObject& other);
    LuaObject& operator=(const LuaObject& other);
    // A move hands the fields table over, so only one object releases it.
    LuaObject(LuaObject&& other) noexcept;
    LuaObject& operator=(LuaObject&& other) noexcept;
    virtual ~LuaObject();

    std::string getClassName() const;

    bool hasLuaField(std::string_view key) const;
    void releaseLuaFieldsTable();
    void clearLuaField(std::string_view key);
    // Pops the top value into the fields table under key.
    void luaSetField(std::string_view key);
    // Pushes the entry for key, or nil.
    void luaGetField(std::string_view key) const;
    // Pushes the fields table, or nil.
    void luaGetFieldsTable() const;

    int getFieldsTableRef() const { return m_fieldsTable ? m_fieldsTable->ref : -1; }
    // Whether the object has had a fields table since it was made (or last
    // reset): until then every userdata of it wears its class metatable's
    // twin.
    bool hadFieldsTable() const { return m_fieldCache.hadFieldsTable(); }

    // From now on this object and source use one fields table (created on
    // the source first when a Lua state is up), with the source's
    // field-existence cache. The table is released when its last sharer
    // goes, so no sharer is left with a registry reference Lua may reuse.
    void shareLuaFieldsTable(LuaObject& source);

    // Owners of the object, not counting the reference this call takes.
    int32_t getUseCount();

    LuaObjectPtr asLuaObject() { return shared_from_this(); }

    template<typename T>
    std::shared_ptr<T> static_self_cast() { return std::static_pointer_cast<T>(shared_from_this()); }
    template<typename T>
    std::shared_ptr<T> dynamic_self_cast() { return std::dynamic_pointer_cast<T>(shared_from_this()); }

    // Fire a Lua field of this object: the first form leaves the results on
    // the stack and returns their count (-1 when no handler is there), the
    // second skips fields known to be absent and drops the results. Defined
    // in lua_callouts.h, which firing units include.
    template<typename... T>
    int luaCallLuaField(std::string_view field, const T&... args);
    template<typename... T>
    void callLuaField(std::string_view field, const T&... args);

    // Which Lua event fields of this object were seen present or absent.
    void markLuaField(std::string_view key, bool present);
    LuaFieldCache& luaFieldCache() { return m_fieldCache; }
    const LuaFieldCache& luaFieldCache() const { return m_fieldCache; }
    int32_t luaFieldCacheGeneration() const { return m_fieldCache.generation(); }
    void setLuaFieldCacheGeneration(int32_t generation) { m_fieldCache.setGeneration(generation); }

protected:
    // Back to what a new object has, for an object kept for reuse after its
    // last owner let go: no fields table and no cached field lookups.
    void resetLuaState() noexcept
    {
        m_fieldsTable.reset();
        m_fieldCache.reset();
    }
    void createFieldsTableIfNeeded();
    // Takes ownership of a registry reference as this object's fields table.
    void adoptFieldsTableRef(int32_t ref);
    // After the fields table was set: once there is one, the object's
    // lookups no longer end in its class.
    void noteFieldsTableSet();

    // A registry reference held by every object that shares it.
    struct FieldsTable
    {
        explicit FieldsTable(int32_t ref) : ref(ref) {}
        ~FieldsTable();
        FieldsTable(const FieldsTable&) = delete;
        FieldsTable& operator=(const FieldsTable&) = delete;
        int32_t ref;
    };

    // Null while there is no fields table.
    std::shared_ptr<FieldsTable> m_fieldsTable;
    LuaFieldCache m_fieldCache;
};
