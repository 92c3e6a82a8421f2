#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/world/declarations.h"
#include "client/world/outfit.h"

struct RaceType;

// The plain records the server-message parsers build and hand to the game
// state or straight to g_game events. Their Lua tables carry the field
// names given in the comments.

// A monster offered by the prey system.
struct PreyMonster
{
    std::string name;
    Outfit outfit;
};

// The outfit window's lists, in wire order of their fields.
using OutfitWindowOutfit = std::tuple<uint16_t, std::string, uint8_t, uint8_t>; // look type, name, addons, mode
using OutfitWindowMount = std::tuple<uint16_t, std::string, uint8_t>;           // look type, name, mode
using OutfitWindowEntry = std::tuple<uint16_t, std::string>;                    // look type or id, name

// A (key, value) text pair of an inspection: {key, value}.
using InspectionDescription = std::pair<std::string, std::string>;

// {id, text}
struct NpcChatButton
{
    uint16_t id = 0;
    std::string text;
};

// {npcIds, buttons}
struct NpcChatWindowData
{
    std::vector<uint32_t> npcIds;
    std::vector<NpcChatButton> buttons;
};

// {slot, name, item, imbuements, descriptions}
struct ImbuementSlotDetail
{
    uint8_t slot = 0;
    std::string name;
    ItemPtr item;
    std::vector<uint16_t> imbuements;
    std::vector<InspectionDescription> descriptions;
};

// {inspectionType, creatureId, inventoryItems, playerName, outfit, playerDescriptions}
struct CharacterInspectionData
{
    uint8_t inspectionType = 3;
    uint32_t creatureId = 0;
    std::vector<ImbuementSlotDetail> inventoryItems;
    std::string playerName;
    Outfit outfit;
    std::vector<InspectionDescription> playerDescriptions;
};

// {inspectionType, creatureId, name, item, imbuements, descriptions}
struct ItemDetailData
{
    uint8_t inspectionType = 0;
    uint32_t creatureId = 0;
    std::string name;
    ItemPtr item;
    std::vector<uint16_t> imbuements;
    std::vector<InspectionDescription> descriptions;
};

// One offer of a market browse answer; its values reach scripts as the
// arguments of "onMarketReadOffer".
struct MarketOffer
{
    uint32_t timestamp = 0;
    uint16_t counter = 0;
    uint8_t action = 0;
    uint16_t itemId = 0;
    uint16_t amount = 0;
    uint64_t price = 0;
    std::string holder;
    uint8_t state = 0;
    uint16_t requestKind = 0;
    uint8_t tier = 0;
};

// {name, raceId, soulsealPoints, category, done, outfit}
struct SoulsealEntry
{
    std::string name;
    uint16_t raceId = 0;
    uint16_t soulsealPoints = 0;
    uint8_t category = 0;
    bool done = false;
    Outfit outfit;
};

SoulsealEntry makeSoulsealEntry(uint16_t raceId, const RaceType& race, bool done);

int luavalue_push(const NpcChatButton& button);
int luavalue_push(const NpcChatWindowData& data);
int luavalue_push(const ImbuementSlotDetail& detail);
int luavalue_push(const CharacterInspectionData& data);
int luavalue_push(const ItemDetailData& data);
int luavalue_push(const SoulsealEntry& entry);
