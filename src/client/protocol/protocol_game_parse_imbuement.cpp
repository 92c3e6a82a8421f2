// The imbuement tracker and the imbuing window (its open notice, the item
// window and the scroll window).
#include "client/game/game.h"
#include "client/protocol/commerce_parse_support.h"
#include "client/protocol/commerce_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/world/item.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::version;

namespace {

// From this version the window has a type byte and imbuements a group index.
constexpr uint16_t WindowTypes = 1510;

// Decodes the imbuement tracker and the imbuing window and forwards both to Lua callbacks on
// g_game. parseImbuementWindow picks one of three layouts; its scroll and item forms both use
// getImbuementInfo for single imbuements and end with readNeededItems. The WindowTypes version
// switches layouts in the dispatcher and in getImbuementInfo, so the two must agree on it. Items
// are built here with their counts so that scripts receive ready objects.
ItemPtr countedItem(uint16_t id, uint16_t count)
{
    ItemPtr item = Item::create(id);
    item->setCountOrSubType(count);
    item->resetPatterns();
    return item;
}

// The count is a u32, wider than the other counts here, and entries take 4 bytes: id and amount.
std::vector<ItemPtr> readNeededItems(const InputMessagePtr& msg)
{
    const uint32_t count = msg->getU32();
    std::vector<ItemPtr> items;
    parse::reserveFor(items, count, 4, msg);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        const uint16_t itemCount = msg->getU16();
        items.push_back(countedItem(id, itemCount));
    }
    return items;
}

} // namespace

// Serves both layouts. The newer one sends a group index instead of a group name and leaves out
// the premium flag, success rate and protection cost, so an old message read as new would lose
// alignment at the group.
Imbuement ProtocolGame::getImbuementInfo(const InputMessagePtr& msg)
{
    const bool newer = version() >= WindowTypes;
    Imbuement imbuement;
    imbuement.id = msg->getU32();
    imbuement.name = msg->getString();
    imbuement.description = msg->getString();
    if (newer) {
        imbuement.groupIndex = msg->getU8();
        // The server sends just the index, so the name scripts expect is looked up on the client.
        imbuement.group = imbuementGroupName(imbuement.groupIndex);
    } else {
        imbuement.group = msg->getString();
    }
    imbuement.imageId = msg->getU16();
    imbuement.duration = msg->getU32();
    if (!newer)
        imbuement.premiumOnly = msg->getU8() != 0;
    const uint8_t sourceCount = msg->getU8();
    // Six bytes with an empty description: id 2, length 2, count 2.
    parse::reserveFor(imbuement.sources, sourceCount, 6, msg);
    for (int i = 0; i < sourceCount; ++i) {
        const uint16_t id = msg->getU16();
        std::string description = msg->getString();
        const uint16_t count = msg->getU16();
        // The count comes after the description on the wire, so the item cannot be built until
        // both are read.
        imbuement.sources.push_back({countedItem(id, count), std::move(description)});
    }
    imbuement.cost = msg->getU32();
    if (newer) {
        // No rate is sent in this layout; a fixed 100 fills the field and protectionCost keeps its
        // default.
        imbuement.successRate = 100;
    } else {
        imbuement.successRate = msg->getU8();
        imbuement.protectionCost = msg->getU32();
    }
    return imbuement;
}

void ProtocolGame::parseUpdateImbuementTracker(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<ImbuementTrackerEntry> entries;
    // Slot, a bare item id and the slot total: 1 + 2 + 1.
    parse::reserveFor(entries, count, 4, msg);
    for (int i = 0; i < count; ++i) {
        ImbuementTrackerEntry entry;
        entry.slot = msg->getU8();
        // Takes a variable number of bytes, depending on the item's type and the active features.
        entry.item = getItem(msg);
        entry.totalSlots = msg->getU8();
        for (uint8_t s = 0; s < entry.totalSlots; ++s) {
            // A zero byte is an empty slot with no further data. Its index is left untouched in
            // entry.slots while totalSlots still counts it: flags 1, 0, 1 fill indexes 0 and 2 of
            // three.
            if (msg->getU8() == 0)
                continue;
            ImbuementTrackerSlot& slot = entry.slots[s];
            slot.name = msg->getString();
            slot.iconId = msg->getU16();
            slot.duration = msg->getU32();
            slot.state = msg->getU8() != 0;
        }
        entries.push_back(std::move(entry));
    }
    g_lua.callGlobalField("g_game", "onUpdateImbuementTracker", entries);
}

// Before WindowTypes there is no type byte and the message is the item window. From then on 0 is
// the open notice, 1 the item window and 2 the scroll window.
void ProtocolGame::parseImbuementWindow(const InputMessagePtr& msg)
{
    bool scrollWindow = false;
    if (version() >= WindowTypes) {
        const uint8_t windowType = msg->getU8();
        if (windowType > 2) {
            // What follows has no known layout: read on as opcodes and the
            // loop would act on garbage.
            g_logger.warning("ProtocolGame::parseImbuementWindow: unexpected windowType {}", windowType);
            msg->skipBytes(msg->getUnreadSize());
            return;
        }
        if (windowType == 0) {
            msg->getU8();
            const uint16_t first = msg->getU16();
            const uint32_t second = msg->getU32();
            g_lua.callGlobalField("g_game", "onOpenImbuementWindow", first, second);
            return;
        }
        // The unused lead-in is one byte for the item window and three for the scroll window.
        msg->skipBytes(windowType == 1 ? 1 : 3);
        scrollWindow = windowType == 2;
    }

    if (scrollWindow) {
        const uint16_t count = msg->getU16();
        std::vector<Imbuement> imbuements;
        // Twenty bytes is the newer layout with empty strings and no sources: 4 + 2 + 2 + 1 + 2 +
        // 4 + 1 + 4.
        parse::reserveFor(imbuements, count, 20, msg);
        for (int i = 0; i < count; ++i)
            imbuements.push_back(getImbuementInfo(msg));
        const std::vector<ItemPtr> items = readNeededItems(msg);
        g_lua.callGlobalField("g_game", "onImbuementScroll", imbuements, items);
        return;
    }

    const uint16_t itemId = msg->getU16();
    const bool known = parse::isKnownItem(itemId);
    // An unknown item cannot tell whether a tier byte follows, so the newer layout gives up here;
    // the older one goes on with tier 0 and reads no byte.
    if (!known && version() >= WindowTypes)
        throw stdext::exception("ProtocolGame::parseImbuementWindow: unable to resolve thing type for item id {}", itemId);
    const uint8_t tier = known && parse::isClassified(itemId) ? msg->getU8() : 0;
    const uint8_t slotCount = msg->getU8();
    ImbuementWindowSlots slots;
    for (uint8_t s = 0; s < slotCount; ++s) {
        // Values other than 1 mean nothing follows for this slot. It stays out of the map, and
        // slotCount is passed along so scripts can still tell how many slots exist.
        if (msg->getU8() != 1)
            continue;
        Imbuement imbuement = getImbuementInfo(msg);
        // Two separate statements keep the u32 reads in wire order.
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        slots.emplace(s, std::make_tuple(std::move(imbuement), first, second));
    }
    const uint16_t availableCount = msg->getU16();
    std::vector<Imbuement> available;
    parse::reserveFor(available, availableCount, 20, msg);
    for (int i = 0; i < availableCount; ++i)
        available.push_back(getImbuementInfo(msg));
    const std::vector<ItemPtr> needed = readNeededItems(msg);
    g_lua.callGlobalField("g_game", "onImbuementItem", itemId, tier, slotCount, slots, available, needed);
}
