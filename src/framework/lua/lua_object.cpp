/*
 * Gives engine objects their own Lua fields, kept in a table that a registry reference holds
 * alive. The reference sits in a shared FieldsTable, so objects can share one table and the last
 * to let go releases it. The table is made on the first write, and until then reads yield nil.
 * Field access goes through the g_lua stack: the table is pushed, used and removed again.
 */
#include "framework/lua/lua_object.h"

#include <typeinfo>
#include <utility>

#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_interface_internal.h"
#include "framework/stdext/demangle.h"
#include "framework/stdext/thread.h"

LuaObject::LuaObject() = default;

LuaObject::LuaObject(const LuaObject& other)
    : std::enable_shared_from_this<LuaObject>(), m_fieldCache(other.m_fieldCache)
{}

// Only the field cache is copied; this object keeps the fields table it had.
LuaObject& LuaObject::operator=(const LuaObject& other)
{
    if (this != &other)
        m_fieldCache = other.m_fieldCache;
    return *this;
}

LuaObject::LuaObject(LuaObject&& other) noexcept
    : std::enable_shared_from_this<LuaObject>()
    , m_fieldsTable(std::move(other.m_fieldsTable))
    , m_fieldCache(std::move(other.m_fieldCache))
{}

LuaObject& LuaObject::operator=(LuaObject&& other) noexcept
{
    if (this != &other) {
        // Drops this object's hold on its previous table, which is released here if no other
        // object shares it.
        m_fieldsTable = std::move(other.m_fieldsTable);
        m_fieldCache = std::move(other.m_fieldCache);
        noteFieldsTableSet();
    }
    return *this;
}

LuaObject::~LuaObject() { releaseLuaFieldsTable(); }

std::string LuaObject::getClassName() const
{
    // LuaObject is polymorphic, so this names the dynamic type. A leading star is a marker some
    // compilers add, not part of the mangled name.
    const char* name = typeid(*this).name();
    if (*name == '*')
        ++name;
    return stdext::demangle_name(name);
}

LuaObject::FieldsTable::~FieldsTable()
{
    // The last owner may be a worker or library thread; the registry belongs
    // to the Lua thread, so the release is handed to it.
    if (ref >= 0 && g_lua.hasState()) {
        // With a negative id, or on the Lua thread itself, the reference is released directly.
        const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
        if (luaThread >= 0 && luaThread != static_cast<int16_t>(stdext::getThreadId()))
            g_lua.postRefRelease(ref);
        else
            g_lua.unref(ref);
    }
}

void LuaObject::releaseLuaFieldsTable() { m_fieldsTable.reset(); }

void LuaObject::noteFieldsTableSet()
{
    if (!m_fieldsTable)
        return;
    m_fieldCache.noteFieldsTable();
    lua_interface_detail::useFieldLookup(this);
}

void LuaObject::adoptFieldsTableRef(int32_t ref)
{
    // -1 is what ref returns for a nil value, so it stands for no table.
    m_fieldsTable = ref == -1 ? nullptr : std::make_shared<FieldsTable>(ref);
    noteFieldsTableSet();
}

void LuaObject::createFieldsTableIfNeeded()
{
    if (m_fieldsTable)
        return;
    g_lua.newTable();
    // ref pops the new table, leaving the stack as it was.
    adoptFieldsTableRef(g_lua.ref());
}

void LuaObject::shareLuaFieldsTable(LuaObject& source)
{
    if (&source == this)
        return;
    // Without a Lua state a source that has no table stays so, and this object then ends up with
    // none either.
    if (!source.m_fieldsTable && g_lua.hasState())
        source.createFieldsTableIfNeeded();
    m_fieldsTable = source.m_fieldsTable;
    m_fieldCache = source.m_fieldCache;
    noteFieldsTableSet();
}

bool LuaObject::hasLuaField(std::string_view key) const
{
    if (!m_fieldsTable)
        return false;
    luaGetField(key);
    // A field holding false still counts as present; only nil does not.
    const bool present = !g_lua.isNil();
    g_lua.pop();
    return present;
}

void LuaObject::clearLuaField(std::string_view key)
{
    createFieldsTableIfNeeded();
    g_lua.getRef(m_fieldsTable->ref);
    // The key ends at its first zero byte, as the other field operations read it.
    g_lua.pushString(key.substr(0, key.find('\0')));
    g_lua.pushNil();
    // The raw write bypasses metamethods; the table is at -3, below key and nil.
    g_lua.rawSet(-3);
    g_lua.pop();
}

void LuaObject::luaSetField(std::string_view key)
{
    key = key.substr(0, key.find('\0'));
    // A handler the engine stores (from a style) is as present as one a script assigns.
    if (key.size() >= 2 && key[0] == 'o' && key[1] == 'n')
        markLuaField(key, true);
    createFieldsTableIfNeeded();
    g_lua.getRef(m_fieldsTable->ref);
    // Moves the table below the value to store, the order setField needs.
    g_lua.insert(-2);
    g_lua.setField(key);
    g_lua.pop();
}

void LuaObject::luaGetField(std::string_view key) const
{
    if (!m_fieldsTable) {
        g_lua.pushNil();
        return;
    }
    g_lua.getRef(m_fieldsTable->ref);
    g_lua.getField(key);
    // Removes the table from under the result, leaving just the field's value.
    g_lua.remove(-2);
}

void LuaObject::luaGetFieldsTable() const
{
    if (!m_fieldsTable)
        g_lua.pushNil();
    else
        g_lua.getRef(m_fieldsTable->ref);
}

int32_t LuaObject::getUseCount()
{
    const auto self = weak_from_this().lock();
    // lock adds an owner of its own, hence the subtraction: with three owners the count reads 4
    // and 3 is returned. An object no shared pointer owns gives 0.
    return self ? static_cast<int32_t>(self.use_count() - 1) : 0;
}

void LuaObject::markLuaField(std::string_view key, bool present) { m_fieldCache.set(luaFieldId(key), present); }
