// The NPC trade list, item descriptions and the inventory counts by item
// and tier.
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "client/world/item.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
// After the conversions it instantiates.
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_value_containers.h"

using parse::has;
using parse::version;

namespace {

// Reads three lists of items: NPC trade offers, item descriptions and the player's inventory
// totals. The first two build Item objects through listedItem and pass them on in wire order, to
// g_game and to Lua. The inventory is instead summed by id and tier into a map, given to the local
// player, and then announced to Lua without arguments. Numbers above this limit make
// parsePlayerInventory drop the message.
constexpr uint32_t MaxInventoryEntries = 10000;
// All 32 bits set; parseOpenNpcTrade turns it into 0 in the last two numbers of an offer.
constexpr uint32_t NoValue = 4294967295u;

ItemPtr listedItem(uint16_t id, uint16_t count)
{
    ItemPtr item = Item::create(id);
    item->setCountOrSubType(count);
    return item;
}

// Asks the type table directly, without building an Item. The bounds and null checks must come
// first; an unknown id counts as unclassified.
bool isClassified(uint16_t id)
{
    const auto& types = g_things.getThingTypes(ThingCategory::Item);
    return id < types.size() && types[id] && types[id]->getClassification() != 0;
}

// Below 64 one byte; from 128 three more bytes; otherwise one more byte
// with the first one's excess over 64 as the high part.
uint32_t readCompactCount(const InputMessagePtr& msg)
{
    const uint8_t first = msg->getU8();
    if (first < 64)
        return first;
    if (first >= 128) {
        // Separate statements fix the byte order, which one expression would not. The lead byte
        // adds nothing to the value: 128, 0, 1, 2 gives 258.
        const uint32_t b1 = msg->getU8();
        const uint32_t b2 = msg->getU8();
        const uint32_t b3 = msg->getU8();
        return b1 * 65536 + b2 * 256 + b3;
    }
    // Lead bytes 64 to 127 cover 0 to 16383: 65 followed by 10 gives 1 * 256 + 10 = 266.
    return static_cast<uint32_t>(first - 64) * 256 + msg->getU8();
}

} // namespace

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    if (has(Ksc::GameNameOnNpcTrade))
        msg->getString();
    if (version() >= Ksc::Version1281) {
        msg->getU16();
        msg->getString();
    }
    // The count is a u16 from Version900 and one byte before.
    const uint16_t count = version() >= Ksc::Version900 ? msg->getU16() : msg->getU8();
    std::vector<std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>> items;
    parse::reserveFor(items, count, 15, msg);
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        const uint8_t subType = msg->getU8();
        std::string name = msg->getString();
        const uint32_t first = msg->getU32();
        uint32_t second = msg->getU32();
        uint32_t third = msg->getU32();
        if (second == NoValue)
            second = 0;
        if (third == NoValue)
            third = 0;
        items.emplace_back(listedItem(id, subType), std::move(name), first, second, third);
    }
    g_game.processOpenNpcTrade(items);
}

void ProtocolGame::parseItemInfo(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<ItemPtr, std::string>> items;
    // Five bytes is the smallest entry: id 2, one-byte count, empty string 2.
    parse::reserveFor(items, count, 5, msg);
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        const uint16_t itemCount = has(Ksc::GameCountU16) ? msg->getU16() : msg->getU8();
        std::string description = msg->getString();
        items.emplace_back(listedItem(id, itemCount), std::move(description));
    }
    g_lua.callGlobalField("g_game", "onItemInfo", items);
}

void ProtocolGame::parsePlayerInventory(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    if (count > MaxInventoryEntries) {
        g_logger.warning("[game_actionBar][parsePlayerInventory]: inventory size {} exceeds maximum allowed {}", count, MaxInventoryEntries);
        // The entries would otherwise be read as opcodes.
        msg->skipBytes(msg->getUnreadSize());
        return;
    }
    // Decides between the compact encoding and a plain u16 for the amounts.
    const bool compact = g_game.getProtocolVersion() >= Ksc::Version1500;
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> counts;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        uint8_t tier = msg->getU8();
        const uint32_t amount = compact ? readCompactCount(msg) : msg->getU16();
        // The tier byte is on the wire for all items but means nothing without a classification.
        // Zeroing it merges such entries: amounts 5 and 7 under tiers 0 and 2 become one total of
        // 12.
        if (!isClassified(id))
            tier = 0;
        uint32_t& total = counts[{id, tier}];
        // A new key starts at 0. The room left is compared before adding, so the total stops at
        // the largest u32 instead of wrapping round.
        total = amount > std::numeric_limits<uint32_t>::max() - total ? std::numeric_limits<uint32_t>::max() : total + amount;
    }
    const LocalPlayerPtr player = localPlayer();
    // Checked after the loop, so the entries are consumed even when there is no player to receive
    // them.
    if (!player)
        return;
    // The counts are set before the callback runs, so a script reading them there sees the new
    // ones.
    player->setInventoryCounts(std::move(counts));
    g_lua.callGlobalField("g_game", "updateInventoryItems");
}
