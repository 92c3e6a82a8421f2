// The item forge: its window content, configuration, results and history.
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/periphery_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/net/input_message.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

namespace {

// Decodes the forge messages into plain records and hands them to Lua callbacks on g_game, keeping
// no state between messages. The readers nest: a single item, a counted list of items, then
// transfers made of two such lists; tier prices have a reader of their own, shared by the class
// and convergence tables. Reads follow wire order strictly, and feature flags and version decide
// which fields exist, so moving a line or a condition shifts everything after it.
ForgeItemInfo readForgeItem(const InputMessagePtr& msg, bool withTier)
{
    ForgeItemInfo item;
    item.id = msg->getU16();
    // Without a tier on the wire the record keeps its default and the entry is 4 bytes instead of
    // 5.
    if (withTier)
        item.tier = msg->getU8();
    item.count = msg->getU16();
    return item;
}

// The caller passes the count because its width differs: u8 for convergence groups, u16 for
// transfers.
std::vector<ForgeItemInfo> readForgeItems(const InputMessagePtr& msg, size_t count, bool withTier)
{
    std::vector<ForgeItemInfo> items;
    parse::reserveFor(items, count, withTier ? 5 : 4, msg);
    for (size_t i = 0; i < count; ++i)
        items.push_back(readForgeItem(msg, withTier));
    return items;
}

// Receivers carry no tier on the wire.
std::vector<ForgeTransferData> readTransfers(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<ForgeTransferData> transfers;
    // The smallest transfer is two empty lists, that is two u16 counts.
    parse::reserveFor(transfers, count, 4, msg);
    for (int i = 0; i < count; ++i) {
        ForgeTransferData transfer;
        // As an argument the count is evaluated before the function body runs, so it leaves the
        // message ahead of the items.
        transfer.donors = readForgeItems(msg, msg->getU16(), true);
        transfer.receivers = readForgeItems(msg, msg->getU16(), false);
        transfers.push_back(std::move(transfer));
    }
    return transfers;
}

std::vector<ForgeTierPrice> readTierPrices(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<ForgeTierPrice> prices;
    // A u8 tier and a u64 price make 9 bytes.
    parse::reserveFor(prices, count, 9, msg);
    for (int i = 0; i < count; ++i) {
        ForgeTierPrice price;
        price.tier = msg->getU8();
        price.price = msg->getU64();
        prices.push_back(price);
    }
    return prices;
}

} // namespace

void ProtocolGame::parseOpenForge(const InputMessagePtr& msg)
{
    ForgeOpenData data;
    const uint16_t fusionCount = msg->getU16();
    // Six bytes: the one dropped below plus a 5-byte item with tier.
    parse::reserveFor(data.fusionItems, fusionCount, 6, msg);
    for (int i = 0; i < fusionCount; ++i) {
        msg->getU8();
        data.fusionItems.push_back(readForgeItem(msg, true));
    }
    const uint16_t groups = msg->getU16();
    // A group may be empty, leaving just its count byte.
    parse::reserveFor(data.convergenceFusion, groups, 1, msg);
    for (int i = 0; i < groups; ++i)
        data.convergenceFusion.push_back(readForgeItems(msg, msg->getU8(), true));
    // Both transfer lists share one layout, so their order alone tells them apart: regular first,
    // convergence second.
    data.transfers = readTransfers(msg);
    data.convergenceTransfers = readTransfers(msg);
    data.dustLevel = msg->getU16();
    g_lua.callGlobalField("g_game", "onOpenForge", data);
}

void ProtocolGame::parseForgeData(const InputMessagePtr& msg)
{
    ForgeConfigData data;
    // Stored in the record as well as steering the reads below, so scripts can tell absent
    // convergence fields from zero ones.
    data.hasConvergence = has(Ksc::GameForgeConvergence);

    const uint8_t classes = msg->getU8();
    // Two bytes at least: the class id and a tier count of 0.
    parse::reserveFor(data.classPrices, classes, 2, msg);
    for (int i = 0; i < classes; ++i) {
        ForgeClassPrice price;
        price.classId = msg->getU8();
        price.tiers = readTierPrices(msg);
        data.classPrices.push_back(std::move(price));
    }

    const bool wideDust = version() >= Ksc::Version1316;
    // The skipped block matches the fields from dustPercent to fusionReduceTierLoss: 11 bytes, 2
    // more for the convergence dust values and 2 more when the two dust limits are u16, so 15 at
    // most. Scripts still get the class prices, with the other fields at their defaults.
    if (!has(Ksc::GameForgeGrades)) {
        // A fixed block this client does not use.
        msg->skipBytes(11 + (data.hasConvergence ? 2 : 0) + (wideDust ? 2 : 0));
        g_lua.callGlobalField("g_game", "forgeData", data);
        return;
    }

    const uint8_t grades = msg->getU8();
    parse::reserveFor(data.fusionGrades, grades, 2, msg);
    for (int i = 0; i < grades; ++i) {
        ForgeTierCores grade;
        grade.tier = msg->getU8();
        grade.exaltedCores = msg->getU8();
        data.fusionGrades.push_back(grade);
    }
    // These tables have variable length and sit between the grades and the fixed fields.
    if (data.hasConvergence) {
        data.convergenceFusionPrices = readTierPrices(msg);
        data.convergenceTransferPrices = readTierPrices(msg);
    }
    data.dustPercent = msg->getU8();
    data.dustToSliver = msg->getU8();
    data.sliverToCore = msg->getU8();
    data.dustPercentUpgrade = msg->getU8();
    data.maxDustLevel = wideDust ? msg->getU16() : msg->getU8();
    data.maxDustCap = wideDust ? msg->getU16() : msg->getU8();
    data.normalDustFusion = msg->getU8();
    // The convergence byte follows its normal counterpart directly, hence two separate checks
    // rather than one block.
    if (data.hasConvergence)
        data.convergenceDustFusion = msg->getU8();
    data.normalDustTransfer = msg->getU8();
    if (data.hasConvergence)
        data.convergenceDustTransfer = msg->getU8();
    data.fusionChanceBase = msg->getU8();
    data.fusionChanceImproved = msg->getU8();
    data.fusionReduceTierLoss = msg->getU8();
    g_lua.callGlobalField("g_game", "forgeData", data);
}

void ProtocolGame::parseForgeResult(const InputMessagePtr& msg)
{
    ForgeResultData result;
    result.actionType = msg->getU8();
    // Exactly 1 counts as true here; other nonzero values do not.
    result.convergence = msg->getU8() == 1;
    result.success = msg->getU8() == 1;
    result.leftItemId = msg->getU16();
    result.leftTier = msg->getU8();
    result.rightItemId = msg->getU16();
    result.rightTier = msg->getU8();
    // For action 1 the last byte is consumed but not reported, so bonus keeps its default.
    if (result.actionType == 1) {
        msg->getU8();
    } else {
        result.bonus = msg->getU8();
        // Bonus 2 adds a core count and 4 to 8 add an item and tier; the remaining values carry
        // nothing more.
        if (result.bonus == 2) {
            result.coreCount = msg->getU8();
        } else if (result.bonus >= 4 && result.bonus <= 8) {
            // Overwrites the left item and tier read above, so scripts see the ones sent with the
            // bonus.
            result.leftItemId = msg->getU16();
            result.leftTier = msg->getU8();
        }
    }
    g_lua.callGlobalField("g_game", "forgeResultData", result);
}

void ProtocolGame::parseBrowseForgeHistory(const InputMessagePtr& msg)
{
    const uint16_t currentPage = msg->getU16();
    const uint16_t lastPage = msg->getU16();
    const uint8_t count = msg->getU8();
    std::vector<ForgeHistoryEntry> entries;
    // Eight bytes with an empty description: 4 + 1 + 2 + 1, the 2 being the string's length
    // prefix.
    parse::reserveFor(entries, count, 8, msg);
    for (int i = 0; i < count; ++i) {
        ForgeHistoryEntry entry;
        entry.createdAt = msg->getU32();
        entry.actionType = msg->getU8();
        entry.description = msg->getString();
        entry.bonus = msg->getU8();
        entries.push_back(std::move(entry));
    }
    g_lua.callGlobalField("g_game", "onBrowseForgeHistory", currentPage, lastPage, count, entries);
}
