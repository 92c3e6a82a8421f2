// ThingTypeManager's reference data beside the thing types: the races of the
// static-data file, the weapon-proficiencies file and the item names.
#include <nlohmann/json.hpp>

#include "client/game/game.h"
#include "client/things/asset_catalogue.h"
#include "client/things/staticdata.pb.h"
#include "client/things/thing_type_manager.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"

namespace sd = koravel::protobuf::staticdata;

namespace {

// The outfit is filled as an item look or as a creature look, not both. The boss mark comes from
// the list the creature stood in.
RaceType makeRace(const sd::Creature& creature, bool boss)
{
    RaceType race;
    race.raceId = creature.raceid();
    race.name = creature.name();
    race.category = creature.category();
    // An unset protobuf field reads as its default, so the flag tells a missing category from one
    // that equals the default.
    race.hasCategory = creature.has_category();
    race.boss = boss;
    const sd::Outfit& look = creature.outfit();
    // A nonzero item id wins: the early return leaves type, addons and colours as RaceType
    // initialises them.
    if (look.lookitem() != 0) {
        race.outfit.auxType = static_cast<uint16_t>(look.lookitem());
        return race;
    }
    race.outfit.type = static_cast<uint16_t>(look.looktype());
    race.outfit.addons = static_cast<uint8_t>(look.lookaddons());
    if (look.has_colors()) {
        race.outfit.head = static_cast<uint8_t>(look.colors().head());
        race.outfit.body = static_cast<uint8_t>(look.colors().body());
        race.outfit.legs = static_cast<uint8_t>(look.colors().legs());
        race.outfit.feet = static_cast<uint8_t>(look.colors().feet());
    }
    return race;
}

} // namespace

// The races are gathered in a local list and moved into m_races last, so a failed load is logged
// and leaves the earlier races in place. Monsters go before bosses, which decides the order both
// lookups see.
bool ThingTypeManager::loadStaticData(const std::string& dir)
{
    try {
        const std::string file = assetcatalogue::findFile(loadCatalogContent(dir), "staticdata");
        sd::Staticdata data;
        if (!data.ParseFromString(g_resources.readFileContents(g_resources.resolvePath(dir + file))))
            throw stdext::exception("Couldn't parse staticdata lib.");

        std::vector<RaceType> races;
        races.reserve(static_cast<size_t>(data.monsters_size()) + static_cast<size_t>(data.bosses_size()));
        for (const sd::Creature& creature : data.monsters())
            races.push_back(makeRace(creature, false));
        for (const sd::Creature& creature : data.bosses())
            races.push_back(makeRace(creature, true));
        m_races = std::move(races);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load '{}' (StaticData): {}", dir, e.what());
        return false;
    }
}

// Scans in load order, so the first of two equal ids wins; an unknown id gives the shared empty
// race. The next successful loadStaticData replaces the list, so don't keep the reference across
// it.
const RaceType& ThingTypeManager::getRaceData(uint32_t raceId) const
{
    static const RaceType empty;
    for (const RaceType& race : m_races) {
        if (race.raceId == raceId)
            return race;
    }
    return empty;
}

// The match is a case-sensitive substring, and an empty text matches every race. The result holds
// copies, which outlive a reload.
std::vector<RaceType> ThingTypeManager::getRacesByName(const std::string& text) const
{
    std::vector<RaceType> found;
    for (const RaceType& race : m_races) {
        if (race.name.find(text) != std::string::npos)
            found.push_back(race);
    }
    return found;
}

bool ThingTypeManager::resolveProficienciesFile(const std::string& dir)
{
    // Clearing first means that a false result leaves no path from an earlier directory.
    m_proficienciesPath.clear();
    if (!g_game.getFeature(Ksc::GameWeaponProficiency))
        return false;
    try {
        const std::string file = assetcatalogue::findFile(loadCatalogContent(dir), "proficiencies");
        // Without this check the path would be the bare directory.
        if (file.empty())
            return false;
        const std::string path = dir + file;
        if (!g_resources.fileExists(path))
            return false;
        m_proficienciesPath = path;
        return true;
    } catch (const std::exception&) {
        // Scripts only ask whether there is such a file.
        m_proficienciesPath.clear();
        return false;
    }
}

// Feature and file are checked again on each call, since either may have changed after the path
// was resolved.
std::string ThingTypeManager::getProficienciesFile()
{
    if (!g_game.getFeature(Ksc::GameWeaponProficiency) || m_proficienciesPath.empty() || !g_resources.fileExists(m_proficienciesPath))
        return {};
    return m_proficienciesPath;
}

const ThingTypeList& ThingTypeManager::getProficiencyThings()
{
    // The list is rebuilt on the first call after the stale flag is set. Code that changes the
    // item types or their proficiency ids has to set it, or the old list is returned.
    if (m_proficiencyThingsStale) {
        m_proficiencyThings.clear();
        for (const ThingTypePtr& type : m_thingTypes[static_cast<size_t>(ThingCategory::Item)]) {
            if (type && type->getProficiencyId() != 0)
                m_proficiencyThings.push_back(type);
        }
        m_proficiencyThingsStale = false;
    }
    return m_proficiencyThings;
}

std::string ThingTypeManager::getCyclopediaItemName(uint16_t id)
{
    const ThingTypePtr& type = getThingType(id, ThingCategory::Item);
    if (!type || type->isNull())
        return {};
    const std::string& marketName = type->getMarketData().name;
    // The market name goes first, and the type's own name stands in when it is empty.
    return marketName.empty() ? type->getName() : marketName;
}
