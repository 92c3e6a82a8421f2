#include "client/protocol/periphery_records.h"

#include <string_view>
#include <unordered_map>

#include "client/world/item.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/stdext/exception.h"
#include "client/protocol/record_table.h"

int luavalue_push(const BestiaryRaceData& d)
{
    return RecordTable(4).field("race", d.race).field("bestClass", d.bestClass).field("count", d.count).field("unlockedCount", d.unlockedCount).done();
}

int luavalue_push(const BestiaryOverviewMonster& d)
{
    return RecordTable(4)
        .field("id", d.id)
        .field("currentLevel", d.currentLevel)
        .field("occurrence", d.occurrence)
        .field("creatureAnimusMasteryBonus", d.creatureAnimusMasteryBonus)
        .done();
}

int luavalue_push(const BestiaryLootItem& d)
{
    return RecordTable(5)
        .field("itemId", d.itemId)
        .field("diffculty", d.diffculty)
        .field("specialEvent", d.specialEvent)
        .field("name", d.name)
        .field("amount", d.amount)
        .done();
}

int luavalue_push(const BestiaryMonsterData& d)
{
    // Each progress level shows one more block; lower levels have not
    // revealed the values, so their keys are left out rather than zero.
    RecordTable table(21);
    table.field("id", d.id)
        .field("class", d.className)
        .field("currentLevel", d.currentLevel)
        .field("AnimusMasteryBonus", d.AnimusMasteryBonus)
        .field("AnimusMasteryPoints", d.AnimusMasteryPoints)
        .field("killCounter", d.killCounter)
        .field("thirdDifficulty", d.thirdDifficulty)
        .field("secondUnlock", d.secondUnlock)
        .field("lastProgressKillCount", d.lastProgressKillCount)
        .field("difficulty", d.difficulty)
        .field("ocorrence", d.ocorrence)
        .field("loot", d.loot);
    if (d.currentLevel <= 1)
        return table.done();
    table.field("charmValue", d.charmValue)
        .field("attackMode", d.attackMode)
        .field("maxHealth", d.maxHealth)
        .field("experience", d.experience)
        .field("speed", d.speed)
        .field("armor", d.armor)
        .field("mitigation", d.mitigation);
    if (d.currentLevel == 2)
        return table.done();
    return table.sparse("combat", d.combat).field("location", d.location).done();
}

int luavalue_push(const CharmData& d)
{
    return RecordTable(10)
        .field("id", d.id)
        .field("name", d.name)
        .field("description", d.description)
        .field("unlockPrice", d.unlockPrice)
        .field("unlocked", d.unlocked)
        .field("asignedStatus", d.asignedStatus)
        .field("raceId", d.raceId)
        .field("removeRuneCost", d.removeRuneCost)
        .field("availableCharmSlots", d.availableCharmSlots)
        .field("tier", d.tier)
        .done();
}

int luavalue_push(const BestiaryCharmsData& d)
{
    return RecordTable(5)
        .field("resetAllCharmsCost", d.resetAllCharmsCost)
        .field("availableCharmSlots", d.availableCharmSlots)
        .field("points", d.points)
        .field("charms", d.charms)
        .field("finishedMonsters", d.finishedMonsters)
        .done();
}

int luavalue_push(const BosstiaryData& d)
{
    return RecordTable(4).field("raceId", d.raceId).field("category", d.category).field("kills", d.kills).field("isTrackerActived", d.isTrackerActived).done();
}

int luavalue_push(const BossUnlockedData& d)
{
    return RecordTable(7)
        .field("bossRace", d.bossRace)
        .field("killCount", d.killCount)
        .field("lootBonus", d.lootBonus)
        .field("killBonus", d.killBonus)
        .field("bossRaceRepeat", d.bossRaceRepeat)
        .field("removePrice", d.removePrice)
        .field("inactive", d.inactive)
        .done();
}

int luavalue_push(const BossSlotId& d) { return RecordTable(2).field("bossId", d.bossId).field("bossRace", d.bossRace).done(); }

int luavalue_push(const BosstiarySlotsData& d)
{
    return RecordTable(15)
        .field("playerPoints", d.playerPoints)
        .field("totalPointsNextBonus", d.totalPointsNextBonus)
        .field("currentBonus", d.currentBonus)
        .field("nextBonus", d.nextBonus)
        .field("isSlotOneUnlocked", d.isSlotOneUnlocked)
        .field("bossIdSlotOne", d.bossIdSlotOne)
        .optional("slotOneData", d.slotOneData)
        .field("isSlotTwoUnlocked", d.isSlotTwoUnlocked)
        .field("bossIdSlotTwo", d.bossIdSlotTwo)
        .optional("slotTwoData", d.slotTwoData)
        .field("isTodaySlotUnlocked", d.isTodaySlotUnlocked)
        .field("boostedBossId", d.boostedBossId)
        .optional("todaySlotData", d.todaySlotData)
        .field("bossesUnlocked", d.bossesUnlocked)
        .field("bossesUnlockedData", d.bossesUnlockedData)
        .done();
}

namespace {

// A category's keyed table. pushParent pushes the value of "parent", asked
// only of a category that names one; pushSubCategories the value of
// "subCategories".
template<typename PushParent, typename PushSubCategories>
int pushStoreCategory(const StoreCategory& d, PushParent&& pushParent, PushSubCategories&& pushSubCategories)
{
    lua_State* L = g_lua.getLuaState();
    RecordTable table(5);
    table.field("name", d.name);
    if (!d.parent.empty()) {
        pushParent();
        lua_setfield(L, -2, "parent");
    }
    table.field("state", d.state).field("icons", d.icons);
    pushSubCategories();
    lua_setfield(L, -2, "subCategories");
    return table.done();
}

void pushParentOf(const StoreCategory& d) { luavalue_push(d.parent); }

void pushSubCategoriesOf(const StoreCategory& d)
{
    // A category that names a parent is shown as a leaf: the tree reaches
    // scripts two levels deep at most.
    static const std::vector<StoreCategory> leaf;
    luavalue_push(d.parent.empty() ? d.subCategories : leaf);
}

} // namespace

int luavalue_push(const StoreCategory& d)
{
    return pushStoreCategory(d, [&] { pushParentOf(d); }, [&] { pushSubCategoriesOf(d); });
}

StoreCategoryTree StoreCategoryTree::assemble(std::vector<StoreCategory> flat)
{
    if (flat.size() > MaxCategories)
        throw stdext::exception("ProtocolGame::parseStoreGetCategories: more than {} categories", MaxCategories);
    StoreCategoryTree tree;
    tree.categories = std::move(flat);
    const std::vector<StoreCategory>& list = tree.categories;

    // A list of children for each top-level name, shared by the top-level
    // categories of that name.
    std::unordered_map<std::string_view, int32_t> childrenOf;
    for (const StoreCategory& category : list) {
        if (category.parent.empty() && childrenOf.try_emplace(category.name, static_cast<int32_t>(tree.children.size())).second)
            tree.children.emplace_back();
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const auto it = childrenOf.find(list[i].parent);
        if (it != childrenOf.end())
            tree.children[static_cast<size_t>(it->second)].push_back(static_cast<uint32_t>(i));
    }

    size_t entries = 0;
    for (const StoreCategory& category : list) {
        if (!category.parent.empty())
            continue;
        entries += 1 + tree.children[static_cast<size_t>(childrenOf.at(category.name))].size();
        if (entries > MaxEntries)
            throw stdext::exception("ProtocolGame::parseStoreGetCategories: category tree of more than {} entries", MaxEntries);
    }
    tree.entries.reserve(entries);
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].parent.empty())
            continue;
        const int32_t group = childrenOf.at(list[i].name);
        tree.entries.push_back({static_cast<uint32_t>(i), group});
        for (const uint32_t child : tree.children[static_cast<size_t>(group)])
            tree.entries.push_back({child, -1});
    }
    return tree;
}

int luavalue_push(const StoreCategoryTree& tree)
{
    lua_State* L = g_lua.getLuaState();
    luacontainer::reserve(4);
    // Tables made so far: each category shown as a child, and each list of
    // children, made when first named.
    lua_createtable(L, static_cast<int>(tree.categories.size()), 0);
    const int shown = lua_gettop(L);
    lua_createtable(L, static_cast<int>(tree.children.size()), 0);
    const int lists = lua_gettop(L);

    const auto pushChild = [&](uint32_t category, auto&& pushParent) {
        lua_rawgeti(L, shown, static_cast<int>(category) + 1);
        if (!lua_isnil(L, -1))
            return;
        lua_pop(L, 1);
        const StoreCategory& d = tree.categories[category];
        pushStoreCategory(d, pushParent, [&] { pushSubCategoriesOf(d); });
        lua_pushvalue(L, -1);
        lua_rawseti(L, shown, static_cast<int>(category) + 1);
    };
    // The children of a list all name the one string that the list's top
    // level carries: it is made once for them, not looked up per child.
    const auto pushChildren = [&](int32_t group, const std::string& parentName) {
        lua_rawgeti(L, lists, group + 1);
        if (!lua_isnil(L, -1))
            return;
        lua_pop(L, 1);
        luacontainer::reserve(3);
        luavalue_push(parentName);
        const int parent = lua_gettop(L);
        const std::vector<uint32_t>& children = tree.children[static_cast<size_t>(group)];
        lua_createtable(L, static_cast<int>(children.size()), 0);
        int index = 1;
        for (const uint32_t child : children) {
            pushChild(child, [&] { lua_pushvalue(L, parent); });
            lua_rawseti(L, -2, index++);
        }
        lua_replace(L, parent);
        lua_pushvalue(L, -1);
        lua_rawseti(L, lists, group + 1);
    };

    lua_createtable(L, static_cast<int>(tree.entries.size()), 0);
    int index = 1;
    for (const StoreCategoryTree::Entry& entry : tree.entries) {
        const StoreCategory& d = tree.categories[entry.category];
        if (entry.children < 0)
            pushChild(entry.category, [&] { pushParentOf(d); });
        else
            pushStoreCategory(d, [&] { pushParentOf(d); }, [&] { pushChildren(entry.children, d.name); });
        lua_rawseti(L, -2, index++);
    }
    lua_replace(L, shown);
    lua_settop(L, shown);
    return 1;
}

int luavalue_push(const ForgeItemInfo& d) { return RecordTable(3).field("id", d.id).field("tier", d.tier).field("count", d.count).done(); }

int luavalue_push(const ForgeTransferData& d) { return RecordTable(2).field("donors", d.donors).field("receivers", d.receivers).done(); }

int luavalue_push(const ForgeOpenData& d)
{
    return RecordTable(5)
        .field("fusionItems", d.fusionItems)
        .field("convergenceFusion", d.convergenceFusion)
        .field("transfers", d.transfers)
        .field("convergenceTransfers", d.convergenceTransfers)
        .field("dustLevel", d.dustLevel)
        .done();
}

int luavalue_push(const ForgeTierPrice& d) { return RecordTable(2).field("tier", d.tier).field("price", d.price).done(); }

int luavalue_push(const ForgeTierCores& d) { return RecordTable(2).field("tier", d.tier).field("exaltedCores", d.exaltedCores).done(); }

int luavalue_push(const ForgeClassPrice& d) { return RecordTable(2).field("classId", d.classId).field("tiers", d.tiers).done(); }

int luavalue_push(const ForgeConfigData& d)
{
    RecordTable table(18);
    table.field("classPrices", d.classPrices)
        .field("fusionGrades", d.fusionGrades)
        .field("convergenceFusionPrices", d.convergenceFusionPrices)
        .field("convergenceTransferPrices", d.convergenceTransferPrices)
        .field("dustPercent", d.dustPercent)
        .field("dustToSliver", d.dustToSliver)
        .field("sliverToCore", d.sliverToCore)
        .field("dustPercentUpgrade", d.dustPercentUpgrade)
        .field("maxDustLevel", d.maxDustLevel)
        .field("maxDustCap", d.maxDustCap)
        .field("normalDustFusion", d.normalDustFusion);
    if (d.hasConvergence)
        table.field("convergenceDustFusion", d.convergenceDustFusion);
    table.field("normalDustTransfer", d.normalDustTransfer);
    if (d.hasConvergence)
        table.field("convergenceDustTransfer", d.convergenceDustTransfer);
    return table.field("fusionChanceBase", d.fusionChanceBase)
        .field("fusionChanceImproved", d.fusionChanceImproved)
        .field("fusionReduceTierLoss", d.fusionReduceTierLoss)
        .field("hasConvergence", d.hasConvergence)
        .done();
}

int luavalue_push(const ForgeResultData& d)
{
    return RecordTable(9)
        .field("actionType", d.actionType)
        .field("convergence", d.convergence)
        .field("success", d.success)
        .field("leftItemId", d.leftItemId)
        .field("leftTier", d.leftTier)
        .field("rightItemId", d.rightItemId)
        .field("rightTier", d.rightTier)
        .field("bonus", d.bonus)
        .field("coreCount", d.coreCount)
        .done();
}

int luavalue_push(const ForgeHistoryEntry& d)
{
    return RecordTable(4).field("createdAt", d.createdAt).field("actionType", d.actionType).field("description", d.description).field("bonus", d.bonus).done();
}

int luavalue_push(const DailyRewardItem& d) { return RecordTable(3).field("itemId", d.itemId).field("name", d.name).field("weight", d.weight).done(); }

int luavalue_push(const DailyRewardBundle& d)
{
    return RecordTable(4).field("bundleType", d.bundleType).field("itemId", d.itemId).field("name", d.name).field("count", d.count).done();
}

int luavalue_push(const DailyRewardDay& d)
{
    return RecordTable(4)
        .field("redeemMode", d.redeemMode)
        .field("itemsToSelect", d.itemsToSelect)
        .field("selectableItems", d.selectableItems)
        .field("bundleItems", d.bundleItems)
        .done();
}

int luavalue_push(const DailyRewardBonus& d) { return RecordTable(2).field("name", d.name).field("id", d.id).done(); }

int luavalue_push(const DailyRewardData& d)
{
    return RecordTable(5)
        .field("days", d.days)
        .field("freeRewards", d.freeRewards)
        .field("premiumRewards", d.premiumRewards)
        .field("bonuses", d.bonuses)
        .field("maxUnlockableDragons", d.maxUnlockableDragons)
        .done();
}

int luavalue_push(const BlessData& d)
{
    return RecordTable(3).field("blessBitwise", d.blessBitwise).field("playerBlessCount", d.playerBlessCount).field("store", d.store).done();
}

int luavalue_push(const BlessLogEntry& d)
{
    return RecordTable(3).field("timestamp", d.timestamp).field("colorMessage", d.colorMessage).field("historyMessage", d.historyMessage).done();
}

int luavalue_push(const BlessDialogData& d)
{
    return RecordTable(12)
        .field("totalBless", d.totalBless)
        .field("blesses", d.blesses)
        .field("premium", d.premium)
        .field("promotion", d.promotion)
        .field("pvpMinXpLoss", d.pvpMinXpLoss)
        .field("pvpMaxXpLoss", d.pvpMaxXpLoss)
        .field("pveExpLoss", d.pveExpLoss)
        .field("equipPvpLoss", d.equipPvpLoss)
        .field("equipPveLoss", d.equipPveLoss)
        .field("skull", d.skull)
        .field("aol", d.aol)
        .field("logs", d.logs)
        .done();
}

int luavalue_push(const BossCooldownEntry& d) { return RecordTable(2).field("bossRaceId", d.bossRaceId).field("cooldownTime", d.cooldownTime).done(); }

int luavalue_push(const PartyMemberAnalyzerData& d)
{
    return RecordTable(6)
        .field("memberID", d.memberID)
        .field("highlight", d.highlight)
        .field("loot", d.loot)
        .field("supply", d.supply)
        .field("damage", d.damage)
        .field("healing", d.healing)
        .done();
}

int luavalue_push(const PartyMemberName& d) { return RecordTable(2).field("memberID", d.memberID).field("memberName", d.memberName).done(); }
