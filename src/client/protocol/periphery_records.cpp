#include "client/protocol/periphery_records.h"

#include <string_view>

#include <absl/container/flat_hash_map.h>
#include <lua.hpp>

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

// Builds category tables with their keys held on the Lua stack below them:
// each field stores a copy of its key, where lua_setfield would look the
// name up in the string table again, along chains that every new category
// name lengthens.
class StoreCategoryTables
{
public:
    StoreCategoryTables() : L(g_lua.getLuaState())
    {
        luacontainer::reserve(KeyCount + PushRoom);
        m_keys = lua_gettop(L) + 1;
        lua_pushliteral(L, "name");
        lua_pushliteral(L, "parent");
        lua_pushliteral(L, "state");
        lua_pushliteral(L, "icons");
        lua_pushliteral(L, "subCategories");
    }

    // Pushes d's table. Its "name" is the string pushName pushes and its
    // "parent" the one at stack slot parentName (0: made from d.parent),
    // set only when d names one; its "subCategories" is the one value
    // pushSubCategories pushes.
    template<typename PushName, typename PushSubCategories>
    void push(const StoreCategory& d, PushName&& pushName, int parentName, PushSubCategories&& pushSubCategories)
    {
        lua_createtable(L, 0, d.parent.empty() ? KeyCount - 1 : KeyCount);
        lua_pushvalue(L, m_keys + Name);
        pushName();
        lua_rawset(L, -3);
        if (!d.parent.empty()) {
            lua_pushvalue(L, m_keys + Parent);
            if (parentName != 0)
                lua_pushvalue(L, parentName);
            else
                lua_pushlstring(L, d.parent.data(), d.parent.size());
            lua_rawset(L, -3);
        }
        lua_pushvalue(L, m_keys + State);
        luavalue_push(d.state);
        lua_rawset(L, -3);
        lua_pushvalue(L, m_keys + Icons);
        lua_createtable(L, static_cast<int>(d.icons.size()), 0);
        int index = 1;
        for (const std::string& icon : d.icons) {
            lua_pushlstring(L, icon.data(), icon.size());
            lua_rawseti(L, -2, index++);
        }
        lua_rawset(L, -3);
        lua_pushvalue(L, m_keys + SubCategories);
        pushSubCategories();
        lua_rawset(L, -3);
    }

    // Pushes d's own subCategories, converted the same way. A category that
    // names a parent is shown as a leaf: the tree reaches scripts two levels
    // deep at most.
    void pushSubCategoriesOf(const StoreCategory& d)
    {
        const size_t count = d.parent.empty() ? d.subCategories.size() : 0;
        luacontainer::reserve(1 + PushRoom);
        lua_createtable(L, static_cast<int>(count), 0);
        for (size_t i = 0; i < count; ++i) {
            const StoreCategory& child = d.subCategories[i];
            push(child, [&] { lua_pushlstring(L, child.name.data(), child.name.size()); }, 0, [&] { pushSubCategoriesOf(child); });
            lua_rawseti(L, -2, static_cast<int>(i) + 1);
        }
    }

    // Leaves only the value on top, dropping the keys and all above them.
    int done() const
    {
        lua_replace(L, m_keys);
        lua_settop(L, m_keys);
        return 1;
    }

    // What push needs above the stack's top: the category, a key, its value
    // and an icon.
    static constexpr int PushRoom = 4;

private:
    enum Key { Name, Parent, State, Icons, SubCategories, KeyCount };

    lua_State* L;
    int m_keys = 0;
};

// Holds the collector still while a tree is built, and lets it go on as it
// was. Every table made stays reachable from the stack until the tree is
// handed over, so marking them as they are made frees nothing; on a large
// tree it reads them back from memory long after they left the cache.
class CollectorPause
{
public:
    explicit CollectorPause(lua_State* L) : L(L), m_wasRunning(lua_gc(L, LUA_GCISRUNNING, 0) != 0)
    {
        if (m_wasRunning)
            lua_gc(L, LUA_GCSTOP, 0);
    }
    ~CollectorPause()
    {
        if (m_wasRunning)
            lua_gc(L, LUA_GCRESTART, 0);
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    lua_State* L;
    bool m_wasRunning;
};

} // namespace

int luavalue_push(const StoreCategory& d)
{
    StoreCategoryTables tables;
    tables.push(d, [&] { lua_pushlstring(g_lua.getLuaState(), d.name.data(), d.name.size()); }, 0, [&] { tables.pushSubCategoriesOf(d); });
    return tables.done();
}

StoreCategoryTree StoreCategoryTree::assemble(std::vector<StoreCategory> flat)
{
    if (flat.size() > MaxCategories)
        throw stdext::exception("ProtocolGame::parseStoreGetCategories: more than {} categories", MaxCategories);
    StoreCategoryTree tree;
    tree.categories = std::move(flat);
    const std::vector<StoreCategory>& list = tree.categories;

    // One list per top-level name, shared by the top-level categories of
    // that name, and the list each category joins, or none, found in one
    // pass over the list: a category met before any top of its parent's
    // name is looked up again once all tops are known.
    constexpr uint32_t None = UINT32_MAX;
    absl::flat_hash_map<std::string_view, uint32_t> listOf;
    std::vector<uint32_t> joins(list.size(), None);
    std::vector<uint32_t> unresolved;
    for (size_t i = 0; i < list.size(); ++i) {
        const StoreCategory& category = list[i];
        if (category.parent.empty()) {
            const auto [it, _] = listOf.try_emplace(category.name, static_cast<uint32_t>(listOf.size()));
            tree.tops.push_back({static_cast<uint32_t>(i), it->second});
        }
        else if (const auto it = listOf.find(category.parent); it != listOf.end())
            joins[i] = it->second;
        else
            unresolved.push_back(static_cast<uint32_t>(i));
    }
    for (const uint32_t i : unresolved) {
        if (const auto it = listOf.find(list[i].parent); it != listOf.end())
            joins[i] = it->second;
    }
    // A top names the empty parent: it joins only an empty-named top's list.
    if (const auto unnamed = listOf.find(std::string_view()); unnamed != listOf.end()) {
        for (const Top& top : tree.tops)
            joins[top.category] = unnamed->second;
    }

    // Counted per list first, so that the lists can be laid out end to end
    // in wire order.
    tree.listStart.assign(listOf.size() + 1, 0);
    for (const uint32_t joined : joins) {
        if (joined != None)
            ++tree.listStart[joined + 1];
    }

    for (const Top& top : tree.tops) {
        tree.entries += 1 + tree.listStart[top.list + 1];
        if (tree.entries > MaxEntries)
            throw stdext::exception("ProtocolGame::parseStoreGetCategories: category tree of more than {} entries", MaxEntries);
    }
    for (size_t i = 1; i < tree.listStart.size(); ++i)
        tree.listStart[i] += tree.listStart[i - 1];
    tree.members.resize(tree.listStart.back());
    std::vector<uint32_t> next(tree.listStart.begin(), tree.listStart.end() - 1);
    for (size_t i = 0; i < list.size(); ++i) {
        if (joins[i] != None)
            tree.members[next[joins[i]]++] = static_cast<uint32_t>(i);
    }
    return tree;
}

int luavalue_push(const StoreCategoryTree& tree)
{
    lua_State* L = g_lua.getLuaState();
    const CollectorPause pause(L);
    StoreCategoryTables tables;
    // the names, the tables made so far, the result, a top's name and its
    // list's table
    luacontainer::reserve(5 + StoreCategoryTables::PushRoom);

    // Every shown name is made before any table, so that the new strings
    // lie together in the heap: each string table growth on the way walks
    // all strings, and would find them one in every category's tables.
    lua_createtable(L, static_cast<int>(tree.categories.size()), 0);
    const int names = lua_gettop(L);
    const auto intern = [&](uint32_t category) {
        const std::string& name = tree.categories[category].name;
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, names, static_cast<int>(category) + 1);
    };
    std::vector<bool> listed(tree.lists());
    for (const StoreCategoryTree::Top& top : tree.tops) {
        intern(top.category);
        if (listed[top.list])
            continue;
        listed[top.list] = true;
        for (const uint32_t category : tree.list(top.list))
            intern(category);
    }
    const auto nameOf = [&](uint32_t category) { return [=] { lua_rawgeti(L, names, static_cast<int>(category) + 1); }; };

    // Each list's table, made with the first top of its name and reused by
    // the others.
    lua_createtable(L, static_cast<int>(tree.lists()), 0);
    const int made = lua_gettop(L);
    lua_createtable(L, static_cast<int>(tree.entries), 0);
    const int result = lua_gettop(L);

    int index = 1;
    for (const StoreCategoryTree::Top& top : tree.tops) {
        const StoreCategory& d = tree.categories[top.category];
        const std::span<const uint32_t> members = tree.list(top.list);
        lua_rawgeti(L, made, static_cast<int>(top.list) + 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            // The list's categories all name the top's own name.
            nameOf(top.category)();
            const int parentName = lua_gettop(L);
            lua_createtable(L, static_cast<int>(members.size()), 0);
            int member = 1;
            for (const uint32_t category : members) {
                const StoreCategory& child = tree.categories[category];
                tables.push(child, nameOf(category), parentName, [&] { tables.pushSubCategoriesOf(child); });
                lua_rawseti(L, -2, member++);
            }
            lua_replace(L, parentName);
            lua_pushvalue(L, -1);
            lua_rawseti(L, made, static_cast<int>(top.list) + 1);
        }
        const int children = lua_gettop(L);
        tables.push(d, nameOf(top.category), 0, [&] { lua_pushvalue(L, children); });
        lua_rawseti(L, result, index++);
        // Its children follow it as the very tables its list holds.
        for (int member = 1; member <= static_cast<int>(members.size()); ++member) {
            lua_rawgeti(L, children, member);
            lua_rawseti(L, result, index++);
        }
        lua_pop(L, 1);
    }
    lua_pushvalue(L, result);
    return tables.done();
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
