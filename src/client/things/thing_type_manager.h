#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client/things/race_type.h"
#include "client/things/thing_type.h"

// The one owner of the thing types: a list per category indexed by client
// id, where every id without a type holds the shared null thing type.
// Loaders and lookups run on the Lua thread; the map-drawing tasks read the
// lists through the objects they draw, so nothing loads while they run.
class ThingTypeManager
{
public:
    static constexpr size_t CategoryCount = 4;

    void init();
    void terminate();

    // Reads a DAT file into fresh thing types in place of the four lists;
    // the name gains ".dat" when it lacks it and is left resolved.
    [[nodiscard]] bool loadDat(std::string& file);
    // Applies a KSML file of per-thing overrides to the loaded types; the
    // name gains ".ksml" when it lacks it and is left resolved.
    [[nodiscard]] bool loadKsml(std::string& file);
    // Reads an asset directory (a name prefix ending in '/'): its hash, its
    // sheet list and the appearances file in place of the four lists. Under
    // the sprite-file feature it only adds flags to the DAT item types.
    [[nodiscard]] bool loadAppearances(const std::string& dir);
    // The directory's parsed catalogue, kept until a load asks for another
    // path; throws on a missing or malformed file.
    const nlohmann::json& loadCatalogContent(const std::string& dir);
    const std::string& getAppearancesHash() const { return m_appearancesHash; }

    // The races of the directory's static data, monsters before bosses.
    [[nodiscard]] bool loadStaticData(const std::string& dir);
    // The first race of the id, or an empty record.
    const RaceType& getRaceData(uint32_t raceId) const;
    // Every race whose name holds the text (case-sensitive).
    std::vector<RaceType> getRacesByName(const std::string& text) const;
    bool resolveProficienciesFile(const std::string& dir);
    std::string getProficienciesFile();
    // The item types that carry a weapon-proficiency id, in id order.
    const ThingTypeList& getProficiencyThings();
    std::string getCyclopediaItemName(uint16_t id);

    // Bad arguments log one error line and give the null thing type (an
    // empty pointer after terminate).
    const ThingTypePtr& getThingType(uint16_t id, ThingCategory category);
    ThingType* getThingTypeRecord(uint16_t id, ThingCategory category);
    // Throws stdext::exception for a category above 3. Inline: every
    // thing asks it for its type on each draw and map message.
    ThingTypeList& getThingTypes(ThingCategory category)
    {
        const auto index = static_cast<size_t>(category);
        if (index >= CategoryCount) [[unlikely]]
            throwInvalidCategory(category);
        return m_thingTypes[index];
    }
    // The types of the category whose flags hold the attribute's bit, in id
    // order; empty for attributes without a bit and categories above 3.
    ThingTypeList findThingTypeByAttr(ThingAttr attr, ThingCategory category);

    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }
    bool isDatLoaded() const { return m_datLoaded; }
    uint32_t getDatSignature() const { return m_datSignature; }
    uint16_t getContentRevision() const { return m_contentRevision; }
    // Counts every load and unload of the types: what was judged from the
    // old types holds no longer.
    uint32_t getLoadCount() const { return m_loadCount; }

    // The application's housekeeping pass over the types [begin, end) of a
    // category: a type whose first texture entry holds a texture and whose
    // textures nobody asked for in more than unusedTime ms drops them all;
    // the entries stay. Positions past the list's end are ignored.
    void releaseUnusedTextures(ThingCategory category, size_t begin, size_t end, int64_t unusedTime);

private:
    [[noreturn, gnu::cold]] static void throwInvalidCategory(ThingCategory category);
    bool isValid(uint16_t id, ThingCategory category) const;
    void loadAppearanceFlags(const std::string& dir);

    std::array<ThingTypeList, CategoryCount> m_thingTypes;
    ThingTypePtr m_nullThingType;
    bool m_datLoaded = false;
    uint32_t m_datSignature = 0;
    uint16_t m_contentRevision = 0;
    uint32_t m_loadCount = 0;

    std::string m_appearancesHash;
    std::string m_cataloguePath;
    std::shared_ptr<const nlohmann::json> m_catalogue;
    std::vector<RaceType> m_races;
    std::string m_proficienciesPath;
    ThingTypeList m_proficiencyThings;
    bool m_proficiencyThingsStale = false;
};

extern ThingTypeManager g_things;
