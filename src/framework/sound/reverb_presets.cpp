/*
 * Looks up EFX reverb settings by name and lists the names that can be asked for. One static
 * vector holds the entries; a hash map of pointers into that vector serves the lookups, and a
 * separate list of names is copied from it in order. Each of the three is built once, on the first
 * call that needs it, and stays unchanged afterwards, so callers may keep the pointers and
 * references they get while the program runs. A new preset needs only a new line in the vector,
 * since the other two are derived from it.
 */
#include "framework/sound/reverb_presets.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace {

// One row of the table. The struct stays a plain aggregate so that a braced pair can fill it: the
// name first, then the property macro, which itself expands to a braced list of values.
struct PresetEntry
{
    // A view and not a copy, so it must refer to text that outlives the table; the string literals
    // used below last for the whole program.
    std::string_view name;
    EFXEAXREVERBPROPERTIES properties;
};

// The values are the published presets themselves, bound by their macros.
const std::vector<PresetEntry>& presetEntries()
{
    // Being const, the vector never grows or reallocates after this initialisation, and the
    // addresses of its elements stay fixed. The map of pointers depends on that. The order of the
    // rows is also the order in which the names are reported, and each name must appear only once.
    static const std::vector<PresetEntry> entries{
        {"generic", EFX_REVERB_PRESET_GENERIC},
        {"paddedCell", EFX_REVERB_PRESET_PADDEDCELL},
        {"room", EFX_REVERB_PRESET_ROOM},
        {"bathroom", EFX_REVERB_PRESET_BATHROOM},
        {"livingRoom", EFX_REVERB_PRESET_LIVINGROOM},
        {"stoneRoom", EFX_REVERB_PRESET_STONEROOM},
        {"auditorium", EFX_REVERB_PRESET_AUDITORIUM},
        {"concertHall", EFX_REVERB_PRESET_CONCERTHALL},
        {"cave", EFX_REVERB_PRESET_CAVE},
        {"arena", EFX_REVERB_PRESET_ARENA},
        {"hangar", EFX_REVERB_PRESET_HANGAR},
        {"carpetedHallway", EFX_REVERB_PRESET_CARPETEDHALLWAY},
        {"hallway", EFX_REVERB_PRESET_HALLWAY},
        {"stoneCorridor", EFX_REVERB_PRESET_STONECORRIDOR},
        {"alley", EFX_REVERB_PRESET_ALLEY},
        {"forest", EFX_REVERB_PRESET_FOREST},
        {"city", EFX_REVERB_PRESET_CITY},
        {"mountains", EFX_REVERB_PRESET_MOUNTAINS},
        {"quarry", EFX_REVERB_PRESET_QUARRY},
        {"plain", EFX_REVERB_PRESET_PLAIN},
        {"parkingLot", EFX_REVERB_PRESET_PARKINGLOT},
        {"sewerPipe", EFX_REVERB_PRESET_SEWERPIPE},
        {"underWater", EFX_REVERB_PRESET_UNDERWATER},
        {"drugged", EFX_REVERB_PRESET_DRUGGED},
        {"dizzy", EFX_REVERB_PRESET_DIZZY},
        {"psychotic", EFX_REVERB_PRESET_PSYCHOTIC},
        {"castleSmallRoom", EFX_REVERB_PRESET_CASTLE_SMALLROOM},
        {"castleMediumRoom", EFX_REVERB_PRESET_CASTLE_MEDIUMROOM},
        {"castleLargeRoom", EFX_REVERB_PRESET_CASTLE_LARGEROOM},
        {"castleHall", EFX_REVERB_PRESET_CASTLE_HALL},
        {"castleCupboard", EFX_REVERB_PRESET_CASTLE_CUPBOARD},
        {"castleCourtyard", EFX_REVERB_PRESET_CASTLE_COURTYARD},
        {"castleAlcove", EFX_REVERB_PRESET_CASTLE_ALCOVE},
        {"factoryHall", EFX_REVERB_PRESET_FACTORY_HALL},
        {"factoryShortPassage", EFX_REVERB_PRESET_FACTORY_SHORTPASSAGE},
        {"factoryLongPassage", EFX_REVERB_PRESET_FACTORY_LONGPASSAGE},
        {"factorySmallRoom", EFX_REVERB_PRESET_FACTORY_SMALLROOM},
        {"factoryMediumRoom", EFX_REVERB_PRESET_FACTORY_MEDIUMROOM},
        {"factoryLargeRoom", EFX_REVERB_PRESET_FACTORY_LARGEROOM},
        {"icePalaceAlcove", EFX_REVERB_PRESET_ICEPALACE_ALCOVE},
        {"icePalaceHall", EFX_REVERB_PRESET_ICEPALACE_HALL},
        {"icePalaceLargeRoom", EFX_REVERB_PRESET_ICEPALACE_LARGEROOM},
        {"icePalaceMediumRoom", EFX_REVERB_PRESET_ICEPALACE_MEDIUMROOM},
        {"icePalaceSmallRoom", EFX_REVERB_PRESET_ICEPALACE_SMALLROOM},
        {"spaceStationSmallRoom", EFX_REVERB_PRESET_SPACESTATION_SMALLROOM},
        {"spaceStationMediumRoom", EFX_REVERB_PRESET_SPACESTATION_MEDIUMROOM},
        {"spaceStationLargeRoom", EFX_REVERB_PRESET_SPACESTATION_LARGEROOM},
        {"spaceStationHall", EFX_REVERB_PRESET_SPACESTATION_HALL},
        {"spaceStationCupboard", EFX_REVERB_PRESET_SPACESTATION_CUPBOARD},
        {"spaceStationAlcove", EFX_REVERB_PRESET_SPACESTATION_ALCOVE},
        {"woodenAlcove", EFX_REVERB_PRESET_WOODEN_ALCOVE},
        {"woodenHall", EFX_REVERB_PRESET_WOODEN_HALL},
        {"woodenCupboard", EFX_REVERB_PRESET_WOODEN_CUPBOARD},
        {"woodenSmallRoom", EFX_REVERB_PRESET_WOODEN_SMALLROOM},
        {"woodenMediumRoom", EFX_REVERB_PRESET_WOODEN_MEDIUMROOM},
        {"woodenLargeRoom", EFX_REVERB_PRESET_WOODEN_LARGEROOM},
        {"sportsEmptyStadium", EFX_REVERB_PRESET_SPORT_EMPTYSTADIUM},
        {"sportsSquashCourt", EFX_REVERB_PRESET_SPORT_SQUASHCOURT},
        {"sportsSmallSwimmingPool", EFX_REVERB_PRESET_SPORT_SMALLSWIMMINGPOOL},
        {"sportsLargeSwimmingPool", EFX_REVERB_PRESET_SPORT_LARGESWIMMINGPOOL},
        {"sportsGymnasium", EFX_REVERB_PRESET_SPORT_GYMNASIUM},
        {"sportsFullStadium", EFX_REVERB_PRESET_SPORT_FULLSTADIUM},
        {"sportsStadiumTannoy", EFX_REVERB_PRESET_SPORT_STADIUMTANNOY},
        {"prefabWorkshop", EFX_REVERB_PRESET_PREFAB_WORKSHOP},
        {"prefabSchoolroom", EFX_REVERB_PRESET_PREFAB_SCHOOLROOM},
        {"prefabOutHouse", EFX_REVERB_PRESET_PREFAB_OUTHOUSE},
        {"prefabCaravan", EFX_REVERB_PRESET_PREFAB_CARAVAN},
        {"prefabPractiseRoom", EFX_REVERB_PRESET_PREFAB_PRACTISEROOM},
        {"domeTomb", EFX_REVERB_PRESET_DOME_TOMB},
        {"pipeSmall", EFX_REVERB_PRESET_PIPE_SMALL},
        {"domedSaintPauls", EFX_REVERB_PRESET_DOME_SAINTPAULS},
        {"pipeLongThin", EFX_REVERB_PRESET_PIPE_LONGTHIN},
        {"pipeLarge", EFX_REVERB_PRESET_PIPE_LARGE},
        {"pipeResonant", EFX_REVERB_PRESET_PIPE_RESONANT},
        {"outdoorsBackyard", EFX_REVERB_PRESET_OUTDOORS_BACKYARD},
        {"outdoorsRollingPlains", EFX_REVERB_PRESET_OUTDOORS_ROLLINGPLAINS},
        {"outdoorsDeepCanyon", EFX_REVERB_PRESET_OUTDOORS_DEEPCANYON},
        {"outdoorsCreek", EFX_REVERB_PRESET_OUTDOORS_CREEK},
        {"outdoorsValley", EFX_REVERB_PRESET_OUTDOORS_VALLEY},
        {"moodHeaven", EFX_REVERB_PRESET_MOOD_HEAVEN},
        {"moodHell", EFX_REVERB_PRESET_MOOD_HELL},
        {"moodMemory", EFX_REVERB_PRESET_MOOD_MEMORY},
        {"drivingCommentator", EFX_REVERB_PRESET_DRIVING_COMMENTATOR},
        {"drivingPitGarage", EFX_REVERB_PRESET_DRIVING_PITGARAGE},
        {"drivingFullGrandstand", EFX_REVERB_PRESET_DRIVING_FULLGRANDSTAND},
        {"drivingEmptyGrandstand", EFX_REVERB_PRESET_DRIVING_EMPTYGRANDSTAND},
        {"drivingTunnel", EFX_REVERB_PRESET_DRIVING_TUNNEL},
        {"cityStreets", EFX_REVERB_PRESET_CITY_STREETS},
        {"citySubway", EFX_REVERB_PRESET_CITY_SUBWAY},
        {"cityMuseum", EFX_REVERB_PRESET_CITY_MUSEUM},
        {"cityLibrary", EFX_REVERB_PRESET_CITY_LIBRARY},
        {"cityUnderpass", EFX_REVERB_PRESET_CITY_UNDERPASS},
        {"dustyRoom", EFX_REVERB_PRESET_DUSTYROOM},
        {"chapel", EFX_REVERB_PRESET_CHAPEL},
        {"smallWaterRoom", EFX_REVERB_PRESET_SMALLWATERROOM},
    };
    return entries;
}

// Maps each name to the address of its properties inside the entry vector, so the settings exist
// only once. Keys are views as well, which lets a lookup run on the caller's view without building
// a std::string.
const std::unordered_map<std::string_view, const EFXEAXREVERBPROPERTIES*>& presetTable()
{
    // The lambda runs at once and only on the first call, which allows the map to be filled by a
    // loop and still be const afterwards. It calls presetEntries() while it runs, so the vector is
    // complete before this map is, and at program exit the map is destroyed before the vector it
    // points into.
    static const auto table = [] {
        std::unordered_map<std::string_view, const EFXEAXREVERBPROPERTIES*> map;
        // The loop variable has to be a reference: with a copy, the stored address would point at
        // a local that is gone after each pass. emplace keeps the first entry for a name, so a
        // second row with the same name would be unreachable here although the name list would
        // show it twice.
        for (const PresetEntry& entry : presetEntries())
            map.emplace(entry.name, &entry.properties);
        return map;
    }();
    return table;
}

} // namespace

// Returns a pointer into the static table, or null for an unknown name, so the caller has to check
// it and must not free it. For example, "stoneRoom" gives the stone room settings, while
// "StoneRoom" or an empty name gives null.
const EFXEAXREVERBPROPERTIES* findReverbPreset(std::string_view name)
{
    const auto& table = presetTable();
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

const std::vector<std::string_view>& reverbPresetNames()
{
    // Walks the vector and not the map, because an unordered_map has no defined order. The list
    // therefore starts with "generic", "paddedCell", "room", just as the rows do.
    static const auto names = [] {
        std::vector<std::string_view> list;
        for (const PresetEntry& entry : presetEntries())
            list.push_back(entry.name);
        return list;
    }();
    // The same vector is returned on each call, so its address and contents are stable and the
    // caller need not copy it.
    return names;
}
