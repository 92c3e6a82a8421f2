// ThingTypeManager's load of an asset directory: the asset hash, the sheet
// list and the appearances file.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/game/game.h"
#include "client/things/appearances.pb.h"
#include "client/things/asset_catalogue.h"
#include "client/things/sprite_appearances.h"
#include "client/things/thing_type_arena.h"
#include "client/things/thing_type_manager.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"

namespace pb = koravel::protobuf::appearances;

namespace {

// Bounds both the length of a type list and the ids accepted into it, since ids are narrowed to
// uint16_t before they are stored.
constexpr uint32_t MaxClientId = std::numeric_limits<uint16_t>::max();

// Parsed into an arena: tens of thousands of small messages are then
// neither allocated nor freed one by one.
pb::Appearances& readAppearances(const std::string& path, google::protobuf::Arena& arena, const char* failure)
{
    const std::string contents = g_resources.readFileContents(path);
    // The arena owns the message, so the returned reference is good only while the caller's arena
    // lives. Both callers keep theirs as a local for the whole walk.
    auto* appearances = google::protobuf::Arena::CreateMessage<pb::Appearances>(&arena);
    if (!appearances->ParseFromString(contents))
        throw stdext::exception(failure);
    return *appearances;
}

// An id past 16 bits would alias a smaller one, and size a list of up to
// 2^32 slots.
bool isClientId(const pb::Appearance& appearance, ThingCategory category)
{
    if (appearance.id() <= MaxClientId)
        return true;
    // Reported without throwing: one bad id costs that appearance, not the load.
    g_logger.error("Invalid thing type client id {} in category {}", appearance.id(), static_cast<int>(category));
    return false;
}

// The catalogue readers throw for a missing or mistyped key, so one malformed sprite entry ends
// the whole load in the outer catch of loadAppearances.
SpriteSheetPtr readSpriteSheet(const nlohmann::json& entry)
{
    const int64_t lastId = assetcatalogue::readInt(entry, "lastspriteid");
    const std::string file = assetcatalogue::readFileName(entry);
    const int layout = assetcatalogue::readInt(entry, "spritetype");
    const int firstId = assetcatalogue::readInt(entry, "firstspriteid");
    auto sheet = std::make_shared<SpriteSheet>(firstId, static_cast<int>(lastId), layout, file);
    const int capacity = sheet->getSpritesPerSheet();
    // Computed in 64 bits because a firstId near the top of int plus the capacity would overflow.
    // With firstId 100 and a capacity of 10 the limit is 109: a lastspriteid of 120 is cut to 109,
    // one of 105 is kept.
    const int64_t limit = static_cast<int64_t>(firstId) + capacity - 1;
    if (lastId > limit) {
        g_logger.debug("Sprite sheet '{}' lastspriteid {} exceeds capacity {}, clamping to {}", file, lastId, limit, limit);
        sheet->lastId = static_cast<int>(limit);
    }
    return sheet;
}

} // namespace

// Reads the hash, then takes one of two ways: flags merged into the present item types, or a full
// replacement of sheets and type lists from the catalogue. An exception on either way is logged
// and becomes false.
bool ThingTypeManager::loadAppearances(const std::string& dir)
{
    // Counted before anything can fail, so failed loads count too.
    ++m_loadCount;
    try {
        // A failure here stays in the inner try: the hash gets a fixed text and the load goes on.
        try {
            m_appearancesHash = g_resources.readFileContents(g_resources.resolvePath(ResourceManager::guessFilePath(dir + "assets", "json.sha256")));
        } catch (const std::exception& e) {
            m_appearancesHash = "appearancesHash";
            g_logger.warning("Cannot load asset hash identifier from assets.json.sha256: {}", e.what());
        }

        // This way creates no types and leaves m_datLoaded alone. The item list must already be
        // filled, or each flag entry is logged as invalid.
        if (g_game.getFeature(Ksc::GameLoadSprInsteadProtobuf)) {
            loadAppearanceFlags(dir);
            return true;
        }

        // The sheets are replaced before the appearances are read: a load
        // that fails after that leaves no data loaded, whatever was before.
        m_datLoaded = false;
        std::string appearancesFile;
        std::vector<SpriteSheetPtr> sheets;
        // If several entries are of type "appearances", the last one names the file. Entries of
        // other types are passed over.
        for (const nlohmann::json& entry : loadCatalogContent(dir)) {
            if (assetcatalogue::isEntryOfType(entry, "appearances"))
                appearancesFile = assetcatalogue::readFileName(entry);
            else if (assetcatalogue::isEntryOfType(entry, "sprite"))
                sheets.push_back(readSpriteSheet(entry));
        }
        // One replacement, never an emptied list: texture builds running on
        // the workers read the one they took.
        g_spriteAppearances.setSpriteSheets(dir, std::move(sheets));

        google::protobuf::Arena arena;
        const pb::Appearances& appearances = readAppearances(g_resources.resolvePath(dir + appearancesFile), arena, "Couldn't parse appearances lib.");

        // The order is tied to the values of ThingCategory: the position in this array is cast to
        // the category below and also picks the list in m_thingTypes.
        const std::array<const google::protobuf::RepeatedPtrField<pb::Appearance>*, CategoryCount> lists = {
            &appearances.object(), &appearances.outfit(), &appearances.effect(), &appearances.missile()};
        const ThingTypeAllocator<ThingType> allocator(std::make_shared<ThingTypeArena>());
        for (size_t index = 0; index < CategoryCount; ++index) {
            const auto category = static_cast<ThingCategory>(index);
            // A first pass finds the list length. Ids 100, 102 and 70000 give largest 102 and 103
            // slots; slot 101 keeps the null type and 70000 is skipped. An empty category still
            // gets slot 0.
            uint32_t largest = 0;
            for (const pb::Appearance& appearance : *lists[index]) {
                if (appearance.id() <= MaxClientId)
                    largest = std::max(largest, appearance.id());
            }
            ThingTypeList& types = m_thingTypes[index];
            // Gaps hold the shared null type rather than an empty pointer.
            types.assign(static_cast<size_t>(largest) + 1, m_nullThingType);
            for (const pb::Appearance& appearance : *lists[index]) {
                // Bad ids are logged in this pass and silently passed over in the first, so each
                // is reported once.
                if (!isClientId(appearance, category))
                    continue;
                auto type = std::allocate_shared<ThingType>(allocator);
                const auto id = static_cast<uint16_t>(appearance.id());
                type->unserializeAppearance(id, category, appearance);
                // In bounds because largest covers every accepted id. A repeated id replaces the
                // type stored before it.
                types[id] = std::move(type);
            }
        }
        // Reached only when all the lists are filled; an exception on the way leaves the flag
        // false.
        m_datLoaded = true;
        m_proficiencyThingsStale = true;
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load '{}' (Appearances): {}", dir, e.what());
        return false;
    }
}

// Updates item types in place from the object list; the file's other lists are not looked at. A
// parse failure throws and is turned into false by loadAppearances.
void ThingTypeManager::loadAppearanceFlags(const std::string& dir)
{
    google::protobuf::Arena arena;
    const pb::Appearances& appearances =
        readAppearances(g_resources.resolvePath(ResourceManager::guessFilePath(dir, "dat")), arena, "Couldn't parse appearances.dat.");
    ThingTypeList& items = m_thingTypes[static_cast<size_t>(ThingCategory::Item)];
    for (const pb::Appearance& appearance : appearances.object()) {
        if (!isClientId(appearance, ThingCategory::Item))
            continue;
        const auto id = static_cast<uint16_t>(appearance.id());
        // The shared null type stands for every id without one: flags given
        // to it would reach them all.
        if (id >= items.size() || !items[id] || items[id] == m_nullThingType) {
            g_logger.error("Invalid thing type client id {} in category {}", id, 0);
            continue;
        }
        items[id]->unserializeAppearanceFlags(appearance.flags());
    }
}
