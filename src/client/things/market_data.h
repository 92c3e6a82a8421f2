#pragma once

#include <cstdint>
#include <string>

// The market description a thing type carries.
struct MarketData
{
    std::string name;
    uint8_t category = 0;
    uint16_t requiredLevel = 0;
    uint16_t restrictVocation = 0;
    uint16_t showAs = 0;
    uint16_t tradeAs = 0;

    bool operator==(const MarketData&) const = default;
};

// One NPC that trades an item.
struct NPCData
{
    std::string name;
    std::string location;
    uint32_t salePrice = 0;
    uint32_t buyPrice = 0;
    uint32_t currencyObjectTypeId = 0;
    std::string currencyQuestFlagDisplayName;

    bool operator==(const NPCData&) const = default;
};
