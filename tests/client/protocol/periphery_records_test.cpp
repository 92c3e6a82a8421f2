// The Lua tables of the encyclopedia, store, forge, reward and tracker
// records carry exactly the keys the Lua modules read.
#include <algorithm>
#include <functional>

#include "client/protocol/periphery_records.h"
#include "framework/lua/lua_interface.h"
#include "periphery_message_helpers.h"

namespace {

// Uses the periphery fixture for its Lua function keysOf, which SetUp defines. No message is
// parsed here; the records are pushed to Lua directly.
class PeripheryRecordsTest : public PeripheryMessageTest
{
protected:
    template<typename T>
    std::string keysOfRecord(const T& record)
    {
        luavalue_push(record);
        // The expression passed to eval is plain text and can't refer to a value on the Lua stack,
        // so the record needs a global name. The next record replaces it, so no keys carry over
        // from one row to the next.
        g_lua.setGlobal("record");
        return m_recorder->eval("keysOf(record)");
    }
};

// Joins the expected keys in the form the Lua keysOf returns, so the lists below can be written in
// any order. {"tier", "price"} becomes "price,tier", and an empty list gives an empty string. A
// key listed twice would stay doubled and make its row fail.
std::string sorted(std::vector<std::string> keys)
{
    // Compares by character code, so capitals come first: AnimusMasteryBonus sorts before armor.
    // Lua has to order the keys the same way for the two strings to match.
    std::sort(keys.begin(), keys.end());
    std::string joined;
    for (const std::string& key : keys)
        joined += (joined.empty() ? "" : ",") + key;
    return joined;
}

// Compares names of keys, not their values, so default-constructed records are enough for most
// rows. Records whose key set depends on their content get a second row with that content filled
// in.
TEST_F(PeripheryRecordsTest, KeySets)
{
    BosstiarySlotsData slots;
    const std::vector<std::string> slotKeys = {"playerPoints", "totalPointsNextBonus", "currentBonus", "nextBonus", "isSlotOneUnlocked",
        "bossIdSlotOne", "isSlotTwoUnlocked", "bossIdSlotTwo", "isTodaySlotUnlocked", "boostedBossId", "bossesUnlocked", "bossesUnlockedData"};
    BosstiarySlotsData fullSlots;
    // An empty BossUnlockedData is enough: the key appears because the slot has data, whatever the
    // data holds. With all three filled the table grows from 12 keys to 15.
    fullSlots.slotOneData = BossUnlockedData{};
    fullSlots.slotTwoData = BossUnlockedData{};
    fullSlots.todaySlotData = BossUnlockedData{};
    // Extends a copy, since slotKeys is still needed unchanged for the row without bosses.
    std::vector<std::string> fullSlotKeys = slotKeys;
    fullSlotKeys.insert(fullSlotKeys.end(), {"slotOneData", "slotTwoData", "todaySlotData"});

    const std::vector<std::string> forgeConfigKeys = {"classPrices", "fusionGrades", "convergenceFusionPrices", "convergenceTransferPrices",
        "dustPercent", "dustToSliver", "sliverToCore", "dustPercentUpgrade", "maxDustLevel", "maxDustCap", "normalDustFusion",
        "normalDustTransfer", "fusionChanceBase", "fusionChanceImproved", "fusionReduceTierLoss", "hasConvergence"};
    ForgeConfigData convergence;
    // The flag itself is a key in both cases; setting it adds the two convergence dust keys, which
    // takes the table from 16 keys to 18.
    convergence.hasConvergence = true;
    std::vector<std::string> convergenceKeys = forgeConfigKeys;
    convergenceKeys.insert(convergenceKeys.end(), {"convergenceDustFusion", "convergenceDustTransfer"});

    BestiaryMonsterData levelThree;
    // At level 0 the table has 12 keys; at level 3 it has nine more, from charmValue to location.
    levelThree.currentLevel = 3;
    StoreCategory child;
    // The parent key is expected only when a parent is named; the default StoreCategory has to
    // leave it out.
    child.parent = "Top";

    struct Row
    {
        const char* record;
        // A function rather than a ready string, so each record is pushed to Lua only when the
        // loop reaches its row. The lambdas capture by reference, so slots, fullSlots, levelThree,
        // child and convergence must outlive the loop.
        std::function<std::string()> keys;
        std::vector<std::string> expected;
    };
    // Spellings such as diffculty, ocorrence, asignedStatus and isTrackerActived are compared
    // letter by letter. Changing one here alone makes its row fail; the code that pushes the
    // record and the Lua code that reads the key have to change with it.
    const std::vector<Row> rows = {
        {"BestiaryRaceData", [&] { return keysOfRecord(BestiaryRaceData{}); }, {"race", "bestClass", "count", "unlockedCount"}},
        {"BestiaryOverviewMonster", [&] { return keysOfRecord(BestiaryOverviewMonster{}); },
            {"id", "currentLevel", "occurrence", "creatureAnimusMasteryBonus"}},
        {"BestiaryLootItem", [&] { return keysOfRecord(BestiaryLootItem{}); }, {"itemId", "diffculty", "specialEvent", "name", "amount"}},
        {"BestiaryMonsterData at level 0", [&] { return keysOfRecord(BestiaryMonsterData{}); },
            {"id", "class", "currentLevel", "AnimusMasteryBonus", "AnimusMasteryPoints", "killCounter", "thirdDifficulty", "secondUnlock",
                "lastProgressKillCount", "difficulty", "ocorrence", "loot"}},
        {"BestiaryMonsterData at level 3", [&] { return keysOfRecord(levelThree); },
            {"id", "class", "currentLevel", "AnimusMasteryBonus", "AnimusMasteryPoints", "killCounter", "thirdDifficulty", "secondUnlock",
                "lastProgressKillCount", "difficulty", "ocorrence", "loot", "charmValue", "attackMode", "maxHealth", "experience", "speed",
                "armor", "mitigation", "combat", "location"}},
        {"CharmData", [&] { return keysOfRecord(CharmData{}); },
            {"id", "name", "description", "unlockPrice", "unlocked", "asignedStatus", "raceId", "removeRuneCost", "availableCharmSlots", "tier"}},
        {"BestiaryCharmsData", [&] { return keysOfRecord(BestiaryCharmsData{}); },
            {"resetAllCharmsCost", "availableCharmSlots", "points", "charms", "finishedMonsters"}},
        {"BosstiaryData", [&] { return keysOfRecord(BosstiaryData{}); }, {"raceId", "category", "kills", "isTrackerActived"}},
        {"BossUnlockedData", [&] { return keysOfRecord(BossUnlockedData{}); },
            {"bossRace", "killCount", "lootBonus", "killBonus", "bossRaceRepeat", "removePrice", "inactive"}},
        {"BossSlotId", [&] { return keysOfRecord(BossSlotId{}); }, {"bossId", "bossRace"}},
        {"BosstiarySlotsData without bosses", [&] { return keysOfRecord(slots); }, slotKeys},
        {"BosstiarySlotsData with bosses", [&] { return keysOfRecord(fullSlots); }, fullSlotKeys},
        {"StoreCategory", [&] { return keysOfRecord(StoreCategory{}); }, {"name", "state", "icons", "subCategories"}},
        {"StoreCategory with a parent", [&] { return keysOfRecord(child); }, {"name", "state", "icons", "subCategories", "parent"}},
        {"ForgeItemInfo", [&] { return keysOfRecord(ForgeItemInfo{}); }, {"id", "tier", "count"}},
        {"ForgeTransferData", [&] { return keysOfRecord(ForgeTransferData{}); }, {"donors", "receivers"}},
        {"ForgeOpenData", [&] { return keysOfRecord(ForgeOpenData{}); },
            {"fusionItems", "convergenceFusion", "transfers", "convergenceTransfers", "dustLevel"}},
        {"ForgeTierPrice", [&] { return keysOfRecord(ForgeTierPrice{}); }, {"tier", "price"}},
        {"ForgeTierCores", [&] { return keysOfRecord(ForgeTierCores{}); }, {"tier", "exaltedCores"}},
        {"ForgeClassPrice", [&] { return keysOfRecord(ForgeClassPrice{}); }, {"classId", "tiers"}},
        {"ForgeConfigData", [&] { return keysOfRecord(ForgeConfigData{}); }, forgeConfigKeys},
        {"ForgeConfigData with convergence", [&] { return keysOfRecord(convergence); }, convergenceKeys},
        {"ForgeResultData", [&] { return keysOfRecord(ForgeResultData{}); },
            {"actionType", "convergence", "success", "leftItemId", "leftTier", "rightItemId", "rightTier", "bonus", "coreCount"}},
        {"ForgeHistoryEntry", [&] { return keysOfRecord(ForgeHistoryEntry{}); }, {"createdAt", "actionType", "description", "bonus"}},
        {"DailyRewardItem", [&] { return keysOfRecord(DailyRewardItem{}); }, {"itemId", "name", "weight"}},
        {"DailyRewardBundle", [&] { return keysOfRecord(DailyRewardBundle{}); }, {"bundleType", "itemId", "name", "count"}},
        {"DailyRewardDay", [&] { return keysOfRecord(DailyRewardDay{}); }, {"redeemMode", "itemsToSelect", "selectableItems", "bundleItems"}},
        {"DailyRewardData", [&] { return keysOfRecord(DailyRewardData{}); },
            {"days", "freeRewards", "premiumRewards", "bonuses", "maxUnlockableDragons"}},
        {"DailyRewardBonus", [&] { return keysOfRecord(DailyRewardBonus{}); }, {"name", "id"}},
        {"BlessData", [&] { return keysOfRecord(BlessData{}); }, {"blessBitwise", "playerBlessCount", "store"}},
        {"BlessLogEntry", [&] { return keysOfRecord(BlessLogEntry{}); }, {"timestamp", "colorMessage", "historyMessage"}},
        {"BlessDialogData", [&] { return keysOfRecord(BlessDialogData{}); },
            {"totalBless", "blesses", "premium", "promotion", "pvpMinXpLoss", "pvpMaxXpLoss", "pveExpLoss", "equipPvpLoss", "equipPveLoss", "skull",
                "aol", "logs"}},
        {"BossCooldownEntry", [&] { return keysOfRecord(BossCooldownEntry{}); }, {"bossRaceId", "cooldownTime"}},
        {"PartyMemberAnalyzerData", [&] { return keysOfRecord(PartyMemberAnalyzerData{}); },
            {"memberID", "highlight", "loot", "supply", "damage", "healing"}},
        {"PartyMemberName", [&] { return keysOfRecord(PartyMemberName{}); }, {"memberID", "memberName"}},
    };
    // The whole joined strings are compared, so an extra key fails a row just as a missing one
    // does. A failure names the record and the loop goes on, so one run covers all rows.
    for (const Row& row : rows)
        EXPECT_EQ(row.keys(), sorted(row.expected)) << row.record;
}

} // namespace
