// The cyclopedia character pages: the game keeps none of them, it hands each
// page to scripts as one g_game event.
#include "client/game/game.h"
#include "client/protocol/character_records.h"
#include "client/protocol/protocol_records.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

namespace {

// Adds the g_game table name, so the handlers below give only the field. The arguments go on by
// const reference in the order of the call, and that order is what script handlers receive:
// swapping two of them changes the script interface.
template<typename... T>
void fire(std::string_view field, const T&... args)
{
    g_lua.callGlobalField("g_game", field, args...);
}

} // namespace

// Scripts get three values: the record, the list of skill triples and the list of pairs. An empty
// list is still passed, so the number of arguments stays the same.
void Game::processCyclopediaCharacterGeneralStats(const CyclopediaCharacterGeneralStats& stats,
    const std::vector<std::array<uint16_t, 3>>& skills, const std::vector<std::pair<uint8_t, uint16_t>>& extra)
{
    fire("onParseCyclopediaCharacterGeneralStats", stats, skills, extra);
}

// Seven values follow the field name, and the pair lists stay separate. firstPairs has 8-bit first
// members and secondPairs 16-bit ones, so the two lists differ in type.
void Game::processCyclopediaCharacterCombatStats(const CyclopediaCharacterCombatStats& stats, double value,
    const std::vector<std::pair<uint8_t, uint16_t>>& specialSkills, const std::vector<std::pair<uint8_t, uint16_t>>& modernSkills,
    const std::vector<uint16_t>& values, const std::vector<std::pair<uint8_t, uint16_t>>& firstPairs,
    const std::vector<std::pair<uint16_t, uint16_t>>& secondPairs)
{
    fire("onParseCyclopediaCharacterCombatStats", stats, value, specialSkills, modernSkills, values, firstPairs, secondPairs);
}

// The field names follow no single pattern: this one starts with onCyclopedia, the general stats
// with onParseCyclopedia and the item summary with onUpdateCyclopedia. Scripts are reached by the
// exact string, so a name cannot be derived from that of its method.
void Game::processCyclopediaCharacterRecentDeaths(const std::vector<RecentDeathEntry>& deaths) { fire("onCyclopediaCharacterRecentDeaths", deaths); }
void Game::processCyclopediaCharacterRecentKills(const std::vector<RecentKillEntry>& kills) { fire("onCyclopediaCharacterRecentKills", kills); }

void Game::processCyclopediaCharacterItemSummary(const CyclopediaCharacterItemSummary& summary)
{
    fire("onUpdateCyclopediaCharacterItemSummary", summary);
}

// The colours come first, then the three lists, each as an argument of its own.
void Game::processCyclopediaCharacterAppearances(const CharacterAppearanceColors& colors, const std::vector<CharacterOutfitEntry>& outfits,
    const std::vector<CharacterMountEntry>& mounts, const std::vector<CharacterFamiliarEntry>& familiars)
{
    fire("onParseCyclopediaCharacterAppearances", colors, outfits, mounts, familiars);
}

void Game::processCyclopediaCharacterInspection(const CharacterInspectionData& data) { fire("onParseCyclopediaCharacterInspection", data); }

// The three bytes reach scripts as separate numbers ahead of the text and the list of badges.
void Game::processCyclopediaCharacterBadges(uint8_t first, uint8_t second, uint8_t third, const std::string& text,
    const std::vector<std::pair<uint32_t, std::string>>& badges)
{
    fire("onParseCyclopediaCharacterBadges", first, second, third, text, badges);
}

// Like the two pages below, this one passes its whole record as a single argument.
void Game::processCyclopediaCharacterOffenceStats(const CyclopediaCharacterOffenceStats& stats) { fire("onCyclopediaCharacterOffenceStats", stats); }
void Game::processCyclopediaCharacterDefenceStats(const CyclopediaCharacterDefenceStats& stats) { fire("onCyclopediaCharacterDefenceStats", stats); }
void Game::processCyclopediaCharacterMiscStats(const CyclopediaCharacterMiscStats& stats) { fire("onCyclopediaCharacterMiscStats", stats); }
