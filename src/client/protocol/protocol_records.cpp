/*
 * Turns protocol records into Lua tables and builds the soulseal record from a race. Each
 * luavalue_push overload chains field and list calls on a RecordTable, which leaves one finished
 * table on the Lua stack, and returns 1 as the count of pushed values. Records nest: a window
 * pushes its buttons and a character its inventory slots through the overloads for those types.
 */
#include "client/protocol/protocol_records.h"

#include <algorithm>
#include <string>

#include "client/things/race_type.h"
#include "client/things/thing_category.h"
#include "client/world/item.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "client/protocol/record_table.h"

namespace {

// A description line is {key, value}, not the positional form of a pair.
void pushDescription(const InspectionDescription& line)
{
    // Without done() the table still stays on the stack, as the one value list() then stores by
    // index.
    RecordTable(2).field("key", line.first).field("value", line.second);
}

} // namespace

SoulsealEntry makeSoulsealEntry(uint16_t raceId, const RaceType& race, bool done)
{
    SoulsealEntry entry;
    // A race without a name shows its id instead, so race 42 becomes "42".
    entry.name = race.name.empty() ? std::to_string(raceId) : race.name;
    entry.raceId = raceId;
    // Without a category, both category and points keep their default of 0.
    if (race.hasCategory) {
        // Clamped before narrowing: 300 becomes 255, where a bare cast would give 44.
        entry.category = static_cast<uint8_t>(std::min<uint32_t>(race.category, 255));
        // In 64 bits: a category from 429,496,729 up wraps 32.
        const uint64_t points = (uint64_t{race.category} * 5 + 5) * 2;
        // Points use the unclamped category: 3 gives (15 + 5) * 2 = 40, and 300 gives 3010. From
        // 6553 on, the result stays at 65535.
        entry.soulsealPoints = static_cast<uint16_t>(std::min<uint64_t>(points, 65535));
    }
    entry.done = done;
    const RaceOutfit& look = race.outfit;
    // A zero look type means the race is shown as an item, identified by auxType.
    if (look.type != 0) {
        entry.outfit.setCategory(ThingCategory::Creature);
        entry.outfit.setId(look.type);
    } else {
        entry.outfit.setCategory(ThingCategory::Item);
        entry.outfit.setAuxId(look.auxType);
    }
    entry.outfit.setHead(look.head);
    entry.outfit.setBody(look.body);
    entry.outfit.setLegs(look.legs);
    entry.outfit.setFeet(look.feet);
    entry.outfit.setAddons(look.addons);
    return entry;
}

int luavalue_push(const NpcChatButton& button) { return RecordTable(2).field("id", button.id).field("text", button.text).done(); }

int luavalue_push(const NpcChatWindowData& data) { return RecordTable(2).field("npcIds", data.npcIds).field("buttons", data.buttons).done(); }

int luavalue_push(const ImbuementSlotDetail& detail)
{
    // The 5 only presizes the table for its keys, so keep it in step with the fields below.
    return RecordTable(5)
        .field("slot", detail.slot)
        .field("name", detail.name)
        .field("item", detail.item)
        .field("imbuements", detail.imbuements)
        .list("descriptions", detail.descriptions, pushDescription)
        .done();
}

int luavalue_push(const CharacterInspectionData& data)
{
    return RecordTable(6)
        .field("inspectionType", data.inspectionType)
        .field("creatureId", data.creatureId)
        .field("inventoryItems", data.inventoryItems)
        .field("playerName", data.playerName)
        .field("outfit", data.outfit)
        .list("playerDescriptions", data.playerDescriptions, pushDescription)
        .done();
}

int luavalue_push(const ItemDetailData& data)
{
    return RecordTable(6)
        .field("inspectionType", data.inspectionType)
        .field("creatureId", data.creatureId)
        .field("name", data.name)
        .field("item", data.item)
        .field("imbuements", data.imbuements)
        .list("descriptions", data.descriptions, pushDescription)
        .done();
}

int luavalue_push(const SoulsealEntry& entry)
{
    // The outfit goes in as a nested value through its own conversion.
    return RecordTable(6)
        .field("name", entry.name)
        .field("raceId", entry.raceId)
        .field("soulsealPoints", entry.soulsealPoints)
        .field("category", entry.category)
        .field("done", entry.done)
        .field("outfit", entry.outfit)
        .done();
}
