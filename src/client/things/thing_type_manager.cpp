/*
 * Fills, overrides and looks up the per-category lists of thing types. loadDat swaps the lists for
 * fresh types that share one arena and plugs the gaps with the null thing type, so init, which
 * makes that type, has to come first. loadKsml then changes the loaded types in place. The id
 * lookups test category and id against the lists and log a bad request instead of throwing. init,
 * terminate and both loads raise m_loadCount at their start, so a load that fails counts as well.
 */
#include "client/things/thing_type_manager.h"

#include "client/things/thing_type_arena.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "framework/core/file_stream.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/lua/lua_callouts.h"
#include "framework/stdext/exception.h"

ThingTypeManager g_things;

namespace {

// Item slots 0 to 99 get no record from the DAT file and end up with the null thing type.
constexpr uint16_t FirstItemId = 100;

size_t categoryIndex(ThingCategory category) { return static_cast<size_t>(category); }

// The whole tag must be the decimal id.
uint16_t parseClientId(const std::string& tag)
{
    uint16_t id = 0;
    const char* end = tag.data() + tag.size();
    const auto [ptr, ec] = std::from_chars(tag.data(), end, id);
    // from_chars gives an error for a value that does not fit, such as 70000, and stops at the
    // first non-digit, so "12a" leaves ptr short of end.
    if (tag.empty() || ec != std::errc() || ptr != end)
        stdext::throwCastException();
    return id;
}

std::optional<ThingCategory> categoryFromTag(const std::string& tag)
{
    constexpr std::pair<std::string_view, ThingCategory> Tags[] = {
        {"items", ThingCategory::Item}, {"creatures", ThingCategory::Creature}, {"effects", ThingCategory::Effect}, {"missiles", ThingCategory::Missile}};
    for (const auto& [name, category] : Tags) {
        if (tag == name)
            return category;
    }
    return std::nullopt;
}

} // namespace

// Each list is left with one slot, so id 0 can be looked up before any data is loaded, while a
// higher id is logged as invalid.
void ThingTypeManager::init()
{
    ++m_loadCount;
    m_nullThingType = std::make_shared<ThingType>();
    for (ThingTypeList& list : m_thingTypes) {
        if (list.empty())
            list.push_back(m_nullThingType);
        else
            list.resize(1);
    }
}

void ThingTypeManager::terminate()
{
    ++m_loadCount;
    for (ThingTypeList& list : m_thingTypes)
        list.clear();
    m_nullThingType.reset();
    m_cataloguePath.clear();
    m_catalogue.reset();
    m_proficienciesPath.clear();
    m_proficiencyThings.clear();
    m_proficiencyThingsStale = true;
}

bool ThingTypeManager::loadDat(std::string& file)
{
    ++m_loadCount;
    m_contentRevision = 0;
    m_datLoaded = false;
    m_datSignature = 0;
    // The lists are replaced before any record is read. Their slots stay
    // empty while the records are read, so that filling one costs no
    // reference counting, and every slot without a type then gets the null
    // thing type, also when the load fails half-way.
    const auto fillMissing = [this] {
        for (ThingTypeList& list : m_thingTypes)
            for (ThingTypePtr& slot : list)
                if (!slot)
                    slot = m_nullThingType;
    };
    try {
        file = ResourceManager::guessFilePath(file, "dat");
        const FileStreamPtr fin = g_resources.openFile(file);
        fin->cache();

        FileStream::Reader header = fin->reader();

        // Each type's control block keeps a copy of this allocator, and with it the arena, so the
        // blocks outlive this function for as long as one type is held.
        const ThingTypeAllocator<ThingType> allocator(std::make_shared<ThingTypeArena>());
        m_datSignature = header.getU32();
        // The low 16 bits: a signature of 0x12345678 gives 0x5678.
        m_contentRevision = static_cast<uint16_t>(m_datSignature);
        for (ThingTypeList& list : m_thingTypes) {
            const uint32_t count = header.getU16();
            // Cleared first, as resize alone would keep the old types. The count is the highest
            // id, so a count of 500 needs 501 slots.
            list.clear();
            list.resize(count + 1);
        }
        // The counts were read through a separate reader while the records come from the file
        // itself, so its position is moved behind the counts.
        fin->seek(header.tell());
        // Ids run up to the count itself, 65535 included: the loop is wider
        // than an id so that a full list is read and the next category's
        // records are not taken for this one's.
        for (size_t category = 0; category < CategoryCount; ++category) {
            ThingTypeList& list = m_thingTypes[category];
            const uint32_t firstId = category == categoryIndex(ThingCategory::Item) ? FirstItemId : 1;
            for (uint32_t id = firstId; id < list.size(); ++id) {
                auto type = std::allocate_shared<ThingType>(allocator);
                // No seek separates the records, so each call must consume exactly its own. If it
                // throws, the type is dropped before it reaches the list.
                type->unserialize(static_cast<uint16_t>(id), static_cast<ThingCategory>(category), *fin);
                list[id] = std::move(type);
            }
        }
        m_datLoaded = true;
    } catch (const std::exception& e) {
        // Types read before the error stay in the lists, but m_datLoaded stays false.
        fillMissing();
        g_logger.error("Failed to read dat '{}': {}'", file, e.what());
        return false;
    }
    fillMissing();
    // Called after the gaps are filled, so that Lua handlers meet no empty slot.
    g_lua.callGlobalField("g_things", "onLoadDat", file);
    return true;
}

bool ThingTypeManager::loadKsml(std::string& file)
{
    ++m_loadCount;
    try {
        file = ResourceManager::guessFilePath(file, "ksml");
        const KSMLDocumentPtr doc = KSMLDocument::parse(file);
        for (const KSMLNodePtr& node : doc->children()) {
            const std::optional<ThingCategory> category = categoryFromTag(node->tag());
            if (!category)
                throw KSMLException(node, "not a valid thing category");
            for (const KSMLNodePtr& child : node->children()) {
                // A tag that is no number throws and ends the whole load, while an unknown id is
                // only skipped. Overrides applied before the error stay.
                const uint16_t id = parseClientId(child->tag());
                // An override of the shared null thing type would reach
                // every id that has no type of its own: skipped.
                if (!isValid(id, *category) || getThingTypes(*category)[id] == m_nullThingType) {
                    g_logger.error("Invalid thing type client id {} in category {}", id, static_cast<int>(*category));
                    if (!m_nullThingType)
                        throw KSMLException(child, "thing not found");
                    continue;
                }
                getThingTypes(*category)[id]->unserializeKsml(child);
            }
        }
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat ksml '{}': {}'", file, e.what());
        return false;
    }
    return true;
}

bool ThingTypeManager::isValid(uint16_t id, ThingCategory category) const
{
    return categoryIndex(category) < CategoryCount && id < m_thingTypes[categoryIndex(category)].size();
}

// The reference points into the list, which a later load refills: copy the pointer to keep the
// type.
const ThingTypePtr& ThingTypeManager::getThingType(uint16_t id, ThingCategory category)
{
    if (!isValid(id, category)) {
        g_logger.error("Invalid thing type client id {} in category {}", id, static_cast<int>(category));
        return m_nullThingType;
    }
    return m_thingTypes[categoryIndex(category)][id];
}

// Hands out a bare pointer that owns nothing. An id without a type gives the null thing type, an
// invalid id nullptr.
ThingType* ThingTypeManager::getThingTypeRecord(uint16_t id, ThingCategory category)
{
    if (!isValid(id, category)) {
        g_logger.error("Invalid thing type client id {} in category {}", id, static_cast<int>(category));
        return nullptr;
    }
    return m_thingTypes[categoryIndex(category)][id].get();
}

void ThingTypeManager::throwInvalidCategory(ThingCategory category)
{
    throw stdext::exception("invalid thing type category {}", static_cast<int>(category));
}

ThingTypeList ThingTypeManager::findThingTypeByAttr(ThingAttr attr, ThingCategory category)
{
    ThingTypeList found;
    const uint64_t mask = thingAttrMask(attr);
    if (mask == 0 || categoryIndex(category) >= CategoryCount)
        return found;
    for (const ThingTypePtr& type : m_thingTypes[categoryIndex(category)]) {
        if (type && (type->getFlags() & mask))
            found.push_back(type);
    }
    return found;
}

void ThingTypeManager::releaseUnusedTextures(ThingCategory category, size_t begin, size_t end, int64_t unusedTime)
{
    ThingTypeList& list = getThingTypes(category);
    // An end at or before begin, also after this cut, leaves the loop with nothing to do.
    end = std::min(end, list.size());
    for (size_t i = begin; i < end; ++i) {
        ThingType* type = list[i].get();
        if (type && type->hasTexture() && type->getTextureIdleTime() > unusedTime)
            type->unloadTextures();
    }
}
