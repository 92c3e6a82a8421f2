// The forge records as scripts see them: 64-bit prices whole, nested item
// groups as arrays of arrays, and the convergence dust keys only for a
// forge that has convergence.
#include "client/protocol/periphery_records.h"
#include "record_form_helpers.h"

namespace {

ForgeItemInfo makeForgeItem(uint16_t id, uint8_t tier) { return ForgeItemInfo{id, tier, 3}; }

// The first list is what scripts read as `donors`: item 3031 at tier 2, which is why
// `record.donors[1].tier` must give 2. The other list holds item 3035 at tier 0, so swapped lists
// would fail that check.
ForgeTransferData makeTransfer() { return ForgeTransferData{{makeForgeItem(3031, 2)}, {makeForgeItem(3035, 0)}}; }

ForgeOpenData makeForgeWindow()
{
    ForgeOpenData data;
    data.fusionItems = {makeForgeItem(3031, 1)};
    // Two groups, the second without items. The empty group must keep its place as an empty table
    // at index 2; if the conversion dropped it, `#record.convergenceFusion` would be 1.
    data.convergenceFusion = {{makeForgeItem(3043, 1), makeForgeItem(3044, 1)}, {}};
    data.transfers = {makeTransfer()};
    data.convergenceTransfers = {};
    data.dustLevel = 100;
    return data;
}

ForgeConfigData makeForgeConfig(bool convergence)
{
    ForgeConfigData config;
    // 3000000000 lies past the signed 32-bit range, and 9007199254740992 is 2^53, up to which a
    // Lua double holds every whole number. A conversion through a narrower type would change one
    // or both. The second class has no tiers, so an empty nested list is covered too.
    config.classPrices = {ForgeClassPrice{1, {ForgeTierPrice{1, 3000000000u}, ForgeTierPrice{2, 9007199254740992u}}}, ForgeClassPrice{2, {}}};
    config.fusionGrades = {ForgeTierCores{1, 2}};
    // 2^32, one more than 32 bits can hold: a price cut to 32 bits would show as 0.
    config.convergenceFusionPrices = {ForgeTierPrice{3, 4294967296u}};
    config.convergenceTransferPrices = {};
    // The small settings from here on differ from one another, so two keys mixed up in the
    // conversion show in the dump.
    config.dustPercent = 1;
    config.dustToSliver = 2;
    config.sliverToCore = 3;
    config.dustPercentUpgrade = 4;
    config.maxDustLevel = 325;
    config.maxDustCap = 225;
    config.normalDustFusion = 5;
    config.convergenceDustFusion = 6;
    config.normalDustTransfer = 7;
    config.convergenceDustTransfer = 8;
    config.fusionChanceBase = 50;
    config.fusionChanceImproved = 15;
    config.fusionReduceTierLoss = 25;
    // The dust values 6 and 8 are set in both cases; this flag alone decides whether scripts get
    // their keys.
    config.hasConvergence = convergence;
    return config;
}

ForgeResultData makeForgeResult()
{
    ForgeResultData result;
    result.actionType = 1;
    result.convergence = true;
    result.success = false;
    result.leftItemId = 3031;
    result.leftTier = 2;
    result.rightItemId = 3035;
    result.rightTier = 1;
    result.bonus = 3;
    result.coreCount = 4;
    return result;
}

using RecordFormForge = RecordFormTest;

TEST_F(RecordFormForge, WindowAndResult)
{
    // `next` gives nil for an empty table but raises an error for a missing one, so these checks
    // tell an empty list from an absent key.
    row("forge window", makeForgeWindow(),
        {{"#record.convergenceFusion", "2"}, {"#record.convergenceFusion[1]", "2"}, {"type(record.convergenceFusion[2])", "table"},
            {"next(record.convergenceFusion[2])", "nil"}, {"next(record.convergenceTransfers)", "nil"}});
    row("empty forge window", ForgeOpenData{}, {{"next(record.convergenceFusion)", "nil"}});
    row("transfer", makeTransfer(), {{"record.donors[1].tier", "2"}});
    row("result", makeForgeResult(), {{"type(record.convergence)", "boolean"}, {"type(record.coreCount)", "number"}});
    expectGolden("forge_window_and_result.txt");
}

TEST_F(RecordFormForge, ConfigurationAndHistory)
{
    // Lua's own number text keeps 14 digits and would show 2^53 as 9.007199254741e+15, so that
    // check formats the price itself. 3000000000 has ten digits and needs no such help.
    row("configuration with convergence", makeForgeConfig(true),
        {{"record.convergenceDustFusion", "6"}, {"record.convergenceDustTransfer", "8"}, {"record.classPrices[1].tiers[1].price", "3000000000"},
            {"string.format('%.0f', record.classPrices[1].tiers[2].price)", "9007199254740992"}});
    row("configuration without convergence", makeForgeConfig(false),
        {{"record.hasConvergence", "false"}, {"record.convergenceDustFusion", "nil"}, {"record.convergenceDustTransfer", "nil"}});
    row("class price without tiers", ForgeClassPrice{2, {}}, {{"record.classId", "2"}, {"next(record.tiers)", "nil"}});
    row("tier price", ForgeTierPrice{1, 3000000000u}, {{"record.price", "3000000000"}});
    // The largest unsigned 32-bit value: read as signed it would come out as -1.
    row("history entry", ForgeHistoryEntry{4294967295u, 2, "Fusion of a sword", 1}, {{"record.createdAt", "4294967295"}});
    expectGolden("forge_configuration_and_history.txt");
}

} // namespace
