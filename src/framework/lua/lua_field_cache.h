#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The generation of every object's field-existence cache, 1 at start (each
// object starts at 0, so its first cached call-out empties its cache).
// Read and changed on the Lua thread only.
extern int32_t g_luaFieldCacheGeneration;

// Makes every object look its fields up again at its next cached call-out;
// published to scripts as "invalidateLuaFieldCache".
void invalidateLuaFieldCache();

// Event field names as small ids, the same for every object: a name gets
// the next free id the first time it is fired or marked and keeps it for the
// life of the process, so an object can remember its fields in bits. Any
// thread may ask; the table takes a lock. Scripts choose the names, so the
// table stops at MaxLuaFieldIds: later names get UncachedLuaFieldId, which
// no cache records, and are looked up at every call-out.
uint32_t luaFieldId(std::string_view name);
// The id of a name already given one, or NoLuaFieldId; gives none out.
constexpr uint32_t NoLuaFieldId = UINT32_MAX;
constexpr uint32_t UncachedLuaFieldId = UINT32_MAX - 1;
constexpr uint32_t MaxLuaFieldIds = 4096;
uint32_t findLuaFieldId(std::string_view name);
// The text of an id; stays where it is for the life of the process.
std::string_view luaFieldName(uint32_t id);

// Which event fields of one object were seen present or absent, by field
// id, with the generation it was filled under. The ids most names get are
// two bit sets inside the object; only an object that meets a field beyond
// them keeps a sorted list on the heap. Owned by its object's thread, as the
// object's fields are.
class LuaFieldCache
{
public:
    LuaFieldCache() = default;
    LuaFieldCache(const LuaFieldCache& other);
    LuaFieldCache& operator=(const LuaFieldCache& other);
    // A move leaves the source empty, under its generation.
    LuaFieldCache(LuaFieldCache&& other) noexcept;
    LuaFieldCache& operator=(LuaFieldCache&& other) noexcept;
    ~LuaFieldCache();

    bool known(uint32_t id) const
    {
        if (id < InlineIds) [[likely]]
            return m_words[id / 64].known & bitOf(id);
        return overflowFind(id) != nullptr;
    }
    // Seen absent: the one state in which a cached call-out is skipped.
    bool absent(uint32_t id) const
    {
        if (id < InlineIds) [[likely]] {
            const Word& word = m_words[id / 64];
            return word.known & ~word.present & bitOf(id);
        }
        const uint32_t* entry = overflowFind(id);
        return entry && !(*entry & 1);
    }
    bool present(uint32_t id) const { return known(id) && !absent(id); }
    void set(uint32_t id, bool present);
    bool empty() const;

    // Whether the object has had a fields table of its own since it was
    // made: until then every userdata of it wears its class metatable's
    // twin, so its lookups end in its class. clear() keeps it, and an
    // assignment, which gives the cache of one object another's entries,
    // only adds to it.
    bool hadFieldsTable() const { return m_hadFieldsTable; }
    void noteFieldsTable() { m_hadFieldsTable = true; }

    // Forgets every field; the heap list, if any, is kept for reuse.
    void clear()
    {
        m_words[0].known = 0;
        m_words[1].known = 0;
        if (m_overflow) [[unlikely]]
            m_overflow->clear();
    }
    // Back to what a new object has.
    void reset() noexcept
    {
        m_words[0] = {};
        m_words[1] = {};
        m_overflow.reset();
        m_generation = 0;
        m_hadFieldsTable = false;
    }

    int32_t generation() const { return m_generation; }
    void setGeneration(int32_t generation) { m_generation = generation; }

    static constexpr uint32_t InlineIds = 128;

private:
    struct Word
    {
        uint64_t known = 0;
        uint64_t present = 0; // meaningful only where known is set
    };
    static uint64_t bitOf(uint32_t id) { return uint64_t(1) << (id % 64); }
    // The heap entry of an id beyond the bit sets: id * 2 + present.
    const uint32_t* overflowFind(uint32_t id) const;

    Word m_words[InlineIds / 64];
    std::unique_ptr<std::vector<uint32_t>> m_overflow;
    int32_t m_generation = 0;
    // In the padding after the generation.
    bool m_hadFieldsTable = false;
};
