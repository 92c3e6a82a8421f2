// Encyclopedia, boss-slot, quest-log and goods events: the records go to
// scripts as the parsers read them.
#include "client/game/game.h"
#include "client/protocol/periphery_records.h"
#include "client/world/item.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

void Game::processParseBestiaryRaces(const std::vector<BestiaryRaceData>& races)
{
    g_lua.callGlobalField("g_game", "onParseBestiaryRaces", races);
}

// The class name goes ahead of the monsters, and the extra number comes last.
void Game::processParseBestiaryOverview(const std::string& className, const std::vector<BestiaryOverviewMonster>& monsters, uint16_t value)
{
    g_lua.callGlobalField("g_game", "onParseBestiaryOverview", className, monsters, value);
}

void Game::processUpdateBestiaryMonsterData(const BestiaryMonsterData& data)
{
    g_lua.callGlobalField("g_game", "onUpdateBestiaryMonsterData", data);
}

void Game::processUpdateBestiaryCharmsData(const BestiaryCharmsData& data)
{
    g_lua.callGlobalField("g_game", "onUpdateBestiaryCharmsData", data);
}

// The field is onParseSendBosstiary, which does not follow the method's name. Renaming the method
// must leave the string alone.
void Game::processBosstiaryInfo(const std::vector<BosstiaryData>& bosses) { g_lua.callGlobalField("g_game", "onParseSendBosstiary", bosses); }

void Game::processBosstiarySlots(const BosstiarySlotsData& data) { g_lua.callGlobalField("g_game", "onParseBosstiarySlots", data); }

// An empty list still fires the event, so scripts also hear of a log without quests.
void Game::processQuestLog(const std::vector<std::tuple<uint16_t, std::string, bool>>& quests)
{
    g_lua.callGlobalField("g_game", "onQuestLog", quests);
}

// The quest id goes first, so a handler can tell which quest the missions belong to.
void Game::processQuestLine(uint16_t questId, const std::vector<std::tuple<std::string, std::string, uint16_t>>& missions)
{
    g_lua.callGlobalField("g_game", "onQuestLine", questId, missions);
}

// The money is 64 bits wide here, which holds the amount with and without
// GameDoublePlayerGoodsMoney.
void Game::processPlayerGoods(uint64_t money, const std::vector<std::tuple<ItemPtr, uint16_t>>& goods)
{
    g_lua.callGlobalField("g_game", "onPlayerGoods", money, goods);
}
