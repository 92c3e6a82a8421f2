/*
 * Hands out dense ids for field names from one locked, process-wide table, and implements the
 * per-object cache that records by id whether a field was seen. Ids below InlineIds go to the bit
 * sets and the rest to a sorted list, made when the first such id is set. The cache itself takes
 * no lock.
 */
#include "framework/lua/lua_field_cache.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

#include <absl/container/flat_hash_map.h>

int32_t g_luaFieldCacheGeneration = 1;

void invalidateLuaFieldCache() { ++g_luaFieldCacheGeneration; }

namespace {

// The names by id; the map's keys are views of the texts, which a deque
// never moves.
struct LuaFieldNames
{
    std::mutex mutex;
    std::deque<std::string> texts;
    absl::flat_hash_map<std::string_view, uint32_t> ids;
};

LuaFieldNames& fieldNames()
{
    // Never destroyed: objects may fire or mark fields while statics go.
    static LuaFieldNames* names = new LuaFieldNames;
    return *names;
}

} // namespace

uint32_t luaFieldId(std::string_view name)
{
    LuaFieldNames& names = fieldNames();
    const std::lock_guard lock(names.mutex);
    if (const auto it = names.ids.find(name); it != names.ids.end())
        return it->second;
    // Tested after the search, so names registered earlier still get their ids once the table is
    // full.
    if (names.texts.size() >= MaxLuaFieldIds) [[unlikely]]
        return UncachedLuaFieldId;
    const auto id = static_cast<uint32_t>(names.texts.size());
    // The id is the text's index, taken before the append. The key must view the stored string,
    // since the caller's buffer may not outlive this call.
    names.ids.emplace(names.texts.emplace_back(name), id);
    return id;
}

uint32_t findLuaFieldId(std::string_view name)
{
    LuaFieldNames& names = fieldNames();
    const std::lock_guard lock(names.mutex);
    const auto it = names.ids.find(name);
    return it == names.ids.end() ? NoLuaFieldId : it->second;
}

std::string_view luaFieldName(uint32_t id)
{
    LuaFieldNames& names = fieldNames();
    const std::lock_guard lock(names.mutex);
    // The view stays valid after the lock is released because texts are never erased; NoLuaFieldId
    // and UncachedLuaFieldId fall past the end and give an empty view.
    return id < names.texts.size() ? std::string_view(names.texts[id]) : std::string_view();
}

LuaFieldCache::LuaFieldCache(const LuaFieldCache& other)
    : m_words{other.m_words[0], other.m_words[1]}
    , m_overflow(other.m_overflow && !other.m_overflow->empty() ? std::make_unique<std::vector<uint32_t>>(*other.m_overflow) : nullptr)
    , m_generation(other.m_generation)
    , m_hadFieldsTable(other.m_hadFieldsTable)
{}

LuaFieldCache& LuaFieldCache::operator=(const LuaFieldCache& other)
{
    if (this == &other)
        return *this;
    m_words[0] = other.m_words[0];
    m_words[1] = other.m_words[1];
    if (other.m_overflow && !other.m_overflow->empty()) {
        if (m_overflow)
            *m_overflow = *other.m_overflow;
        else
            m_overflow = std::make_unique<std::vector<uint32_t>>(*other.m_overflow);
    } else if (m_overflow) {
        // Emptied rather than freed, so a later set() can reuse the allocation.
        m_overflow->clear();
    }
    m_generation = other.m_generation;
    m_hadFieldsTable = m_hadFieldsTable || other.m_hadFieldsTable;
    return *this;
}

LuaFieldCache::LuaFieldCache(LuaFieldCache&& other) noexcept
    : m_words{other.m_words[0], other.m_words[1]}, m_overflow(std::move(other.m_overflow)), m_generation(other.m_generation),
      m_hadFieldsTable(other.m_hadFieldsTable)
{
    // The list has already moved out; this drops the known bits, without which the leftover
    // present bits mean nothing.
    other.clear();
}

LuaFieldCache& LuaFieldCache::operator=(LuaFieldCache&& other) noexcept
{
    if (this == &other)
        return *this;
    m_words[0] = other.m_words[0];
    m_words[1] = other.m_words[1];
    m_overflow = std::move(other.m_overflow);
    m_generation = other.m_generation;
    m_hadFieldsTable = m_hadFieldsTable || other.m_hadFieldsTable;
    other.clear();
    return *this;
}

LuaFieldCache::~LuaFieldCache() = default;

namespace {

// Ignores the present bit, so the search finds an id whichever state it holds: 260 and 261 are
// both id 130.
bool entryBelow(uint32_t entry, uint32_t id) { return (entry >> 1) < id; }

} // namespace

const uint32_t* LuaFieldCache::overflowFind(uint32_t id) const
{
    if (!m_overflow)
        return nullptr;
    const auto it = std::lower_bound(m_overflow->begin(), m_overflow->end(), id, entryBelow);
    // The pointer lasts only until the list next changes, as set() may insert and reallocate.
    return it != m_overflow->end() && (*it >> 1) == id ? &*it : nullptr;
}

void LuaFieldCache::set(uint32_t id, bool present)
{
    // Also turns away the two special ids, whose doubling below would overflow.
    if (id >= MaxLuaFieldIds) [[unlikely]]
        return;
    if (id < InlineIds) {
        // Id 70, for instance, is bit 6 of word 1.
        Word& word = m_words[id / 64];
        word.known |= bitOf(id);
        word.present = present ? word.present | bitOf(id) : word.present & ~bitOf(id);
        return;
    }
    if (!m_overflow)
        m_overflow = std::make_unique<std::vector<uint32_t>>();
    const uint32_t entry = id * 2 + (present ? 1 : 0);
    const auto it = std::lower_bound(m_overflow->begin(), m_overflow->end(), id, entryBelow);
    if (it != m_overflow->end() && (*it >> 1) == id)
        *it = entry;
    else
        m_overflow->insert(it, entry);
}

bool LuaFieldCache::empty() const { return !m_words[0].known && !m_words[1].known && (!m_overflow || m_overflow->empty()); }
