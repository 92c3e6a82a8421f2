#pragma once

#include <vector>

// A thing type's market description as a table with the keys "name",
// "category", "requiredLevel", "restrictVocation", "showAs" and "tradeAs";
// its NPC trade list as an array of tables with the keys "name",
// "location", "salePrice", "buyPrice", "currencyObjectTypeId" and
// "currencyQuestFlagDisplayName". Casts take a table (missing keys read as 0
// or the empty text) and nothing else; a list cast skips elements that are
// no table.

struct MarketData;
struct NPCData;
struct RaceType;

int luavalue_push(const MarketData& market);
bool luavalue_cast(int index, MarketData& market);

int luavalue_push(const std::vector<NPCData>& npcs);
bool luavalue_cast(int index, std::vector<NPCData>& npcs);

// A race as a table with the keys "raceId", "name", "outfit" (in the form
// of every outfit, its keys following the game's features), "category",
// "hasCategory" and "boss"; a list as an array of them.
int luavalue_push(const RaceType& race);
int luavalue_push(const std::vector<RaceType>& races);
