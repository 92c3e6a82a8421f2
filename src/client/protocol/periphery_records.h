#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "client/world/declarations.h"

// The records of the creature encyclopedia, the boss slots, the store
// categories, the forge, the daily rewards, the blessings and the trackers.
// Plain values handed to g_game events; each Lua table is keyed by the field
// names (odd spellings are the keys the Lua modules read).

// Quest log entry {quest id, name, completed} and mission {name,
// description, mission id}, as arrays.
using QuestLogEntry = std::tuple<uint16_t, std::string, bool>;
using QuestMission = std::tuple<std::string, std::string, uint16_t>;
// A goods entry {item, count} and a dialog choice {id, text}.
using PlayerGoodsEntry = std::tuple<ItemPtr, uint16_t>;
using DialogChoice = std::tuple<uint8_t, std::string>;

struct BestiaryRaceData
{
    uint8_t race = 0; // index in the message's list
    std::string bestClass;
    uint16_t count = 0;
    uint16_t unlockedCount = 0;
};

struct BestiaryOverviewMonster
{
    uint16_t id = 0;
    uint8_t currentLevel = 0;
    uint8_t occurrence = 0;
    uint16_t creatureAnimusMasteryBonus = 0;
};

struct BestiaryLootItem
{
    uint16_t itemId = 0;
    uint8_t diffculty = 0;
    uint8_t specialEvent = 0;
    std::string name;
    uint8_t amount = 0;
};

struct BestiaryMonsterData
{
    uint16_t id = 0;
    std::string className; // Lua key "class"
    uint8_t currentLevel = 0;
    uint16_t AnimusMasteryBonus = 0;
    uint16_t AnimusMasteryPoints = 0;
    uint32_t killCounter = 0;
    uint16_t thirdDifficulty = 0;
    uint16_t secondUnlock = 0;
    uint16_t lastProgressKillCount = 0;
    uint8_t difficulty = 0;
    uint8_t ocorrence = 0;
    std::vector<BestiaryLootItem> loot;
    uint16_t charmValue = 0;
    uint8_t attackMode = 0;
    uint32_t maxHealth = 0;
    uint32_t experience = 0;
    uint16_t speed = 0;
    uint16_t armor = 0;
    double mitigation = 0;
    std::map<uint8_t, uint16_t> combat;
    std::string location;
};

struct CharmData
{
    uint8_t id = 0;
    std::string name;
    std::string description;
    uint16_t unlockPrice = 0;
    bool unlocked = false;
    bool asignedStatus = false;
    uint16_t raceId = 0;
    uint32_t removeRuneCost = 0;
    uint8_t availableCharmSlots = 0;
    uint8_t tier = 0;
};

struct BestiaryCharmsData
{
    uint64_t resetAllCharmsCost = 0;
    uint8_t availableCharmSlots = 0;
    uint32_t points = 0;
    std::vector<CharmData> charms;
    std::vector<uint16_t> finishedMonsters;
};

struct BosstiaryData
{
    uint32_t raceId = 0;
    uint8_t category = 0;
    uint32_t kills = 0;
    uint8_t isTrackerActived = 0;
};

struct BossUnlockedData
{
    uint8_t bossRace = 0;
    uint32_t killCount = 0;
    uint16_t lootBonus = 0;
    uint8_t killBonus = 0;
    uint8_t bossRaceRepeat = 0;
    uint32_t removePrice = 0;
    uint8_t inactive = 0;
};

struct BossSlotId
{
    uint32_t bossId = 0;
    uint8_t bossRace = 0;
};

struct BosstiarySlotsData
{
    uint32_t playerPoints = 0;
    uint32_t totalPointsNextBonus = 0;
    uint16_t currentBonus = 0;
    uint16_t nextBonus = 0;
    bool isSlotOneUnlocked = false;
    uint32_t bossIdSlotOne = 0;
    std::optional<BossUnlockedData> slotOneData;
    bool isSlotTwoUnlocked = false;
    uint32_t bossIdSlotTwo = 0;
    std::optional<BossUnlockedData> slotTwoData;
    bool isTodaySlotUnlocked = false;
    uint32_t boostedBossId = 0;
    std::optional<BossUnlockedData> todaySlotData;
    bool bossesUnlocked = false;
    std::vector<BossSlotId> bossesUnlockedData;
};

// One node of the store's category tree; children name their parent.
struct StoreCategory
{
    std::string name;
    std::vector<StoreCategory> subCategories;
    uint8_t state = 0;
    std::vector<std::string> icons;
    std::string parent;
};

// The category tree as the store's categories message hands it to scripts:
// each top-level category, in wire order, carrying the categories that name
// it as parent, and followed by those as entries of their own. Only one
// level is resolved. Each category is held once: tops and lists refer to
// `categories`, and each becomes one Lua table however often the tree
// names it, so a tree costs its message's own bytes plus one reference per
// listed category.
struct StoreCategoryTree
{
    // What one categories message can hold: its body is 65,535 bytes at
    // most, the opcode and the count take 3 of them and the smallest
    // category 5 (an empty name, no icons, an empty parent).
    static constexpr size_t MaxCategories = (65535 - 3) / 5;
    // Entries refer to this many categories at most: more would be a
    // message whose tree grows with the square of its list.
    static constexpr size_t MaxEntries = 65536;

    struct Top
    {
        uint32_t category = 0;
        // The list of children it carries, shared by the tops of its name.
        uint32_t list = 0;
    };

    // The flat list as read; throws stdext::exception for a list longer
    // than a message holds or a tree of more than MaxEntries entries.
    static StoreCategoryTree assemble(std::vector<StoreCategory> flat);

    size_t lists() const { return listStart.empty() ? 0 : listStart.size() - 1; }
    // The categories naming list i's top-level name, in wire order.
    std::span<const uint32_t> list(uint32_t i) const { return {members.data() + listStart[i], members.data() + listStart[i + 1]}; }

    std::vector<StoreCategory> categories;
    // The top-level categories in wire order; each is followed in the tree
    // by the categories of its list.
    std::vector<Top> tops;
    // The lists laid end to end, one block each, rather than a vector per
    // list: list i is members[listStart[i] .. listStart[i + 1]).
    std::vector<uint32_t> listStart;
    std::vector<uint32_t> members;
    // Tops plus the categories of their lists.
    size_t entries = 0;
};

struct ForgeItemInfo
{
    uint16_t id = 0;
    uint8_t tier = 0;
    uint16_t count = 0;
};

struct ForgeTransferData
{
    std::vector<ForgeItemInfo> donors;
    std::vector<ForgeItemInfo> receivers; // tier always 0
};

struct ForgeOpenData
{
    std::vector<ForgeItemInfo> fusionItems;
    std::vector<std::vector<ForgeItemInfo>> convergenceFusion;
    std::vector<ForgeTransferData> transfers;
    std::vector<ForgeTransferData> convergenceTransfers;
    uint16_t dustLevel = 0;
};

struct ForgeTierPrice
{
    uint8_t tier = 0;
    uint64_t price = 0;
};

struct ForgeTierCores
{
    uint8_t tier = 0;
    uint8_t exaltedCores = 0;
};

struct ForgeClassPrice
{
    uint8_t classId = 0;
    std::vector<ForgeTierPrice> tiers;
};

// The convergence dust values reach Lua only when hasConvergence is set.
struct ForgeConfigData
{
    std::vector<ForgeClassPrice> classPrices;
    std::vector<ForgeTierCores> fusionGrades;
    std::vector<ForgeTierPrice> convergenceFusionPrices;
    std::vector<ForgeTierPrice> convergenceTransferPrices;
    uint8_t dustPercent = 0;
    uint8_t dustToSliver = 0;
    uint8_t sliverToCore = 0;
    uint8_t dustPercentUpgrade = 0;
    uint16_t maxDustLevel = 0;
    uint16_t maxDustCap = 0;
    uint8_t normalDustFusion = 0;
    uint8_t convergenceDustFusion = 0;
    uint8_t normalDustTransfer = 0;
    uint8_t convergenceDustTransfer = 0;
    uint8_t fusionChanceBase = 0;
    uint8_t fusionChanceImproved = 0;
    uint8_t fusionReduceTierLoss = 0;
    bool hasConvergence = false;
};

struct ForgeResultData
{
    uint8_t actionType = 0;
    bool convergence = false;
    bool success = false;
    uint16_t leftItemId = 0;
    uint8_t leftTier = 0;
    uint16_t rightItemId = 0;
    uint8_t rightTier = 0;
    uint8_t bonus = 0;
    uint8_t coreCount = 0;
};

struct ForgeHistoryEntry
{
    uint32_t createdAt = 0;
    uint8_t actionType = 0;
    std::string description;
    uint8_t bonus = 0;
};

struct DailyRewardItem
{
    uint16_t itemId = 0;
    std::string name;
    uint32_t weight = 0;
};

struct DailyRewardBundle
{
    uint8_t bundleType = 0;
    uint16_t itemId = 0;
    std::string name;
    uint8_t count = 0;
};

struct DailyRewardDay
{
    uint8_t redeemMode = 0;
    uint8_t itemsToSelect = 0;
    std::vector<DailyRewardItem> selectableItems;
    std::vector<DailyRewardBundle> bundleItems;
};

struct DailyRewardBonus
{
    std::string name;
    uint8_t id = 0;
};

struct DailyRewardData
{
    uint8_t days = 0;
    std::vector<DailyRewardDay> freeRewards;
    std::vector<DailyRewardDay> premiumRewards;
    std::vector<DailyRewardBonus> bonuses;
    uint8_t maxUnlockableDragons = 0;
};

struct BlessData
{
    uint16_t blessBitwise = 0;
    uint8_t playerBlessCount = 0;
    uint8_t store = 0;
};

struct BlessLogEntry
{
    uint32_t timestamp = 0;
    uint8_t colorMessage = 0;
    std::string historyMessage;
};

struct BlessDialogData
{
    uint8_t totalBless = 0;
    std::vector<BlessData> blesses;
    uint8_t premium = 0;
    uint8_t promotion = 0;
    uint8_t pvpMinXpLoss = 0;
    uint8_t pvpMaxXpLoss = 0;
    uint8_t pveExpLoss = 0;
    uint8_t equipPvpLoss = 0;
    uint8_t equipPveLoss = 0;
    uint8_t skull = 0;
    uint8_t aol = 0;
    std::vector<BlessLogEntry> logs;
};

struct BossCooldownEntry
{
    uint32_t bossRaceId = 0;
    uint64_t cooldownTime = 0;
};

struct PartyMemberAnalyzerData
{
    uint32_t memberID = 0;
    uint8_t highlight = 0;
    uint64_t loot = 0;
    uint64_t supply = 0;
    uint64_t damage = 0;
    uint64_t healing = 0;
};

struct PartyMemberName
{
    uint32_t memberID = 0;
    std::string memberName;
};

int luavalue_push(const BestiaryRaceData& data);
int luavalue_push(const BestiaryOverviewMonster& data);
int luavalue_push(const BestiaryLootItem& data);
int luavalue_push(const BestiaryMonsterData& data);
int luavalue_push(const CharmData& data);
int luavalue_push(const BestiaryCharmsData& data);
int luavalue_push(const BosstiaryData& data);
int luavalue_push(const BossUnlockedData& data);
int luavalue_push(const BossSlotId& data);
int luavalue_push(const BosstiarySlotsData& data);
int luavalue_push(const StoreCategory& data);
// An array of category tables; a category named twice is the same table.
int luavalue_push(const StoreCategoryTree& tree);
int luavalue_push(const ForgeItemInfo& data);
int luavalue_push(const ForgeTransferData& data);
int luavalue_push(const ForgeOpenData& data);
int luavalue_push(const ForgeTierPrice& data);
int luavalue_push(const ForgeTierCores& data);
int luavalue_push(const ForgeClassPrice& data);
int luavalue_push(const ForgeConfigData& data);
int luavalue_push(const ForgeResultData& data);
int luavalue_push(const ForgeHistoryEntry& data);
int luavalue_push(const DailyRewardItem& data);
int luavalue_push(const DailyRewardBundle& data);
int luavalue_push(const DailyRewardDay& data);
int luavalue_push(const DailyRewardBonus& data);
int luavalue_push(const DailyRewardData& data);
int luavalue_push(const BlessData& data);
int luavalue_push(const BlessLogEntry& data);
int luavalue_push(const BlessDialogData& data);
int luavalue_push(const BossCooldownEntry& data);
int luavalue_push(const PartyMemberAnalyzerData& data);
int luavalue_push(const PartyMemberName& data);
