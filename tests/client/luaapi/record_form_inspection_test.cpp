// The inspection and imbuement records as scripts see them: items as bound
// objects or nil, description lines as {key, value}, and the tracker's
// slots keyed by slot position + 1. The items are standard things, so that
// their ids show.
#include "client/protocol/commerce_records.h"
#include "client/protocol/protocol_records.h"
#include "client/world/item.h"
#include "record_form_helpers.h"

namespace {

ImbuementSlotDetail makeSlotDetail()
{
    ImbuementSlotDetail detail;
    detail.slot = 1;
    detail.name = "helmet";
    detail.item = Item::create(things::Coins);
    detail.imbuements = {12, 13};
    // The order of the pairs matters: the weight comes second, and the test reads it as
    // `record.descriptions[2].value`.
    detail.descriptions = {{"Armor", "8"}, {"Weight", "32.00 oz"}};
    return detail;
}

CharacterInspectionData makePlayerInspection(bool equipped)
{
    CharacterInspectionData data;
    data.inspectionType = 3;
    // 2^31, one past the largest signed 32-bit value: a signed conversion would show a negative
    // id.
    data.creatureId = 2147483648u;
    // Otherwise the list stays empty, and scripts must get an empty table for it rather than nil.
    if (equipped)
        data.inventoryItems = {makeSlotDetail()};
    data.playerName = "Aster";
    data.outfit.setId(128);
    data.outfit.setHead(78);
    data.playerDescriptions = {{"Level", "120"}};
    return data;
}

ItemDetailData makeItemDetail(bool withItem)
{
    ItemDetailData data;
    data.inspectionType = 0;
    data.creatureId = 4294967295u;
    data.name = "sword";
    // Otherwise the item stays null, which must read as nil in scripts while the name and creature
    // id are still there.
    if (withItem)
        data.item = Item::create(things::Statue);
    data.imbuements = {};
    data.descriptions = {{"Attack", "14"}};
    return data;
}

// The occupied indexes are slot positions counted from 0, and callers keep them below totalSlots.
// Each one gets the same contents, so only its key and id tell the slots apart.
ImbuementTrackerEntry makeTracked(uint8_t totalSlots, std::initializer_list<uint8_t> occupied)
{
    ImbuementTrackerEntry entry;
    entry.slot = 4;
    entry.totalSlots = totalSlots;
    entry.item = Item::create(things::Torch);
    for (const uint8_t index : occupied)
        entry.slots[index] = ImbuementTrackerSlot{"Powerful Strike", 15, 3000000000u, true};
    return entry;
}

Imbuement makeImbuement(bool withSources)
{
    Imbuement imbuement;
    imbuement.id = 2147483648u;
    imbuement.name = "Powerful Strike";
    imbuement.description = "critical hits";
    imbuement.group = "Powerful";
    imbuement.groupIndex = 2;
    imbuement.imageId = 15;
    imbuement.duration = 72000;
    imbuement.premiumOnly = true;
    // The second source has no item. Its entry must still reach scripts with its description, so
    // that a null item doesn't shorten the list.
    if (withSources)
        imbuement.sources = {ImbuementSource{Item::create(things::Vial), "protective charm"}, ImbuementSource{nullptr, "unknown item"}};
    imbuement.cost = 3000000000u;
    imbuement.successRate = 100;
    imbuement.protectionCost = 4294967295u;
    return imbuement;
}

using RecordFormInspection = RecordFormTest;

TEST_F(RecordFormInspection, PlayerAndItemInspections)
{
    row("equipment slot", makeSlotDetail(), {{"record.descriptions[2].value", "32.00 oz"}, {"type(record.item)", "userdata"}});
    row("player without equipped items", makePlayerInspection(false),
        {{"record.creatureId", "2147483648"}, {"next(record.inventoryItems)", "nil"}, {"record.playerName", "Aster"},
            {"type(record.outfit)", "table"}});
    // Reads through three levels: the player's first equipped slot, that slot's first description
    // line, and its key.
    row("player with an equipped item", makePlayerInspection(true), {{"record.inventoryItems[1].descriptions[1].key", "Armor"}});
    row("item detail without an item", makeItemDetail(false), {{"record.item", "nil"}, {"record.creatureId", "4294967295"}, {"record.name", "sword"}});
    // The item arrives as a bound object, so the check calls its getId. 102 is the id of the
    // standard statue.
    row("item detail", makeItemDetail(true), {{"record.item:getId()", "102"}, {"next(record.imbuements)", "nil"}});
    expectGolden("inspection.txt");
}

TEST_F(RecordFormInspection, TrackerAndImbuements)
{
    // Position 2 becomes key 3 while the id inside stays 2. `rawget` looks at the table itself,
    // past any metatable, to prove that keys 1 and 2 are absent rather than filled with a
    // placeholder.
    row("tracked item with the last of three slots occupied", makeTracked(3, {2}),
        {{"record.totalSlots", "3"}, {"record.slots[3].id", "2"}, {"rawget(record.slots, 1)", "nil"}, {"rawget(record.slots, 2)", "nil"},
            {"record.slots[3].duration", "3000000000"}, {"type(record.slots[3].state)", "boolean"}});
    // Positions 0 and 2 give keys 1 and 3 with a hole at 2. `ipairs` would stop after the first
    // slot, so a script has to go through `pairs` or count up to totalSlots.
    row("tracked item with slots 0 and 2 occupied", makeTracked(3, {0, 2}), {{"record.slots[1].id", "0"}, {"rawget(record.slots, 2)", "nil"}});
    row("tracked item without occupied slots", makeTracked(2, {}), {{"next(record.slots)", "nil"}});
    // The record's groupIndex is 2, yet the form has no such key: the check pins that it is left
    // out. The cost of 3000000000 must come through unsigned.
    row("imbuement without sources", makeImbuement(false),
        {{"next(record.sources)", "nil"}, {"type(record.premiumOnly)", "boolean"}, {"type(record.successRate)", "number"}, {"record.groupIndex", "nil"},
            {"record.cost", "3000000000"}});
    row("imbuement with sources", makeImbuement(true), {{"record.sources[2].item", "nil"}, {"record.sources[2].description", "unknown item"}});
    expectGolden("imbuements.txt");
}

} // namespace
