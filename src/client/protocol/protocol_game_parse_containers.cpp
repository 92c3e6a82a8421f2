// Containers, inventory items, player trades and inspections, and the
// shared inspection and market-offer readers.
#include <string>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/protocol/protocol_records.h"
#include "client/world/item.h"
#include "client/world/world_lua_values.h"
#include "framework/net/input_message.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

namespace {

// Reads an 8-bit count and then that many 16-bit ids. Both item inspections and the slots of a
// character inspection use it.
std::vector<uint16_t> readImbuements(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<uint16_t> imbuements;
    parse::reserveFor(imbuements, count, 2, msg);
    for (int i = 0; i < count; ++i)
        imbuements.push_back(msg->getU16());
    return imbuements;
}

std::vector<InspectionDescription> readDescriptions(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<InspectionDescription> descriptions;
    // Two empty strings take 4 bytes, the smallest possible entry.
    parse::reserveFor(descriptions, count, 4, msg);
    for (int i = 0; i < count; ++i) {
        // The key is read in its own statement so that it surely comes before the text, whatever
        // order the compiler evaluates arguments in.
        std::string key = msg->getString();
        descriptions.emplace_back(std::move(key), msg->getString());
    }
    return descriptions;
}

// Prices are 64 bits wide from 1281 and 32 bits before. The older value is widened, so callers
// handle one type.
uint64_t readOfferPrice(const InputMessagePtr& msg) { return version() >= Ksc::Version1281 ? msg->getU64() : msg->getU32(); }

} // namespace

// Reads the whole message into locals and hands the result to the game in one call at the end. The
// optional blocks depend on version and features, and each must be consumed in this order for the
// later fields to line up.
void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    const ItemPtr containerItem = getItem(msg);
    const std::string name = msg->getString();
    const uint8_t capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    // This byte is not used, but it has to be consumed or the pagination fields and the item count
    // would be read one byte early.
    if (version() >= Ksc::Version1281)
        msg->getU8();
    // These values stand for a container without pagination: unlocked, a single page, size 0 and
    // first index 0.
    bool unlocked = true;
    bool hasPages = false;
    uint16_t containerSize = 0;
    uint16_t firstIndex = 0;
    if (has(Ksc::GameContainerPagination)) {
        unlocked = msg->getU8() != 0;
        hasPages = msg->getU8() != 0;
        containerSize = msg->getU16();
        firstIndex = msg->getU16();
    }
    const uint8_t itemCount = msg->getU8();
    std::vector<ItemPtr> items;
    parse::reserveFor(items, itemCount, 2, msg);
    for (int i = 0; i < itemCount; ++i)
        items.push_back(getItem(msg));
    // The filter data is read past and dropped. Each filter is a byte and a string, so its length
    // is known only by reading it.
    if (has(Ksc::GameContainerFilter)) {
        msg->getU8();
        const uint8_t filters = msg->getU8();
        for (int i = 0; i < filters; ++i) {
            msg->getU8();
            msg->getString();
        }
    }
    if (version() >= Ksc::Version1340)
        msg->skipBytes(2);
    g_game.processOpenContainer(containerId, containerItem, name, capacity, hasParent, items, unlocked, hasPages, containerSize, firstIndex);
}

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    // Without pagination the message names no slot, and 0 is passed on. The update message below
    // differs: it has a slot byte in that case.
    const uint16_t slot = has(Ksc::GameContainerPagination) ? msg->getU16() : 0;
    const ItemPtr item = getItem(msg);
    g_game.processContainerAddItem(containerId, item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    // The slot is 16 bits wide with pagination and 8 bits without. Reading the wrong width would
    // shift the item that follows.
    const uint16_t slot = has(Ksc::GameContainerPagination) ? msg->getU16() : msg->getU8();
    const ItemPtr item = getItem(msg);
    g_game.processContainerUpdateItem(containerId, slot, item);
}

// With pagination the message may also bring an item along with the slot. Without it there is only
// a slot byte, and lastItem stays null.
void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    uint16_t slot = 0;
    ItemPtr lastItem;
    if (has(Ksc::GameContainerPagination)) {
        slot = msg->getU16();
        // An id of 0 means that no item follows. Any other id has already been taken from the
        // message, so it is passed to getItem along with it.
        if (const uint16_t itemId = msg->getU16(); itemId != 0)
            lastItem = getItem(msg, itemId);
    } else {
        slot = msg->getU8();
    }
    g_game.processContainerRemoveItem(containerId, slot, lastItem);
}

void ProtocolGame::parseAddInventoryItem(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const ItemPtr item = getItem(msg);
    g_game.processInventoryChange(slot, item);
}

void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg)
{
    const std::string name = g_game.capitalizeName(msg->getString());
    // The count is one byte, so a trade side holds at most 255 items. A count of 0 gives an empty
    // list, which is still passed on.
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    parse::reserveFor(items, count, 2, msg);
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    g_game.processOwnTrade(name, items);
}

void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg)
{
    const std::string name = g_game.capitalizeName(msg->getString());
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    parse::reserveFor(items, count, 2, msg);
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    g_game.processCounterTrade(name, items);
}

// Kind 1 describes a whole character and goes straight to Lua. Other kinds describe a single item,
// which is passed to the game as an ItemDetailData.
void ProtocolGame::parseCharacterInspection(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    const uint8_t second = msg->getU8();
    const uint32_t id = msg->getU32();
    if (kind == 1) {
        const uint8_t slotCount = msg->getU8();
        const CharacterInspectionData data = readCharacterInspectionData(msg, slotCount, id);
        g_lua.callGlobalField("g_game", "onParseCharacterInspection", data);
        return;
    }
    // This byte stands where kind 1 has its slot count. It is dropped here, as one item follows
    // without a list.
    msg->getU8();
    ItemDetailData detail;
    // The second header byte is kept only for item details; the character branch does not pass it
    // on.
    detail.inspectionType = second;
    detail.creatureId = id;
    detail.name = msg->getString();
    detail.item = getItem(msg);
    detail.imbuements = readImbuements(msg);
    detail.descriptions = readDescriptions(msg);
    g_game.processItemDetail(detail);
}

// The caller has already read the slot count and the creature id, so reading starts at the first
// slot. After the slots come the name, the outfit and the descriptions of the player.
CharacterInspectionData ProtocolGame::readCharacterInspectionData(const InputMessagePtr& msg, uint8_t slotCount, uint32_t creatureId)
{
    CharacterInspectionData data;
    data.creatureId = creatureId;
    parse::reserveFor(data.inventoryItems, slotCount, 8, msg);
    // A slot ends with two lists of their own length, so slots vary in size and have to be read
    // one after another.
    for (int i = 0; i < slotCount; ++i) {
        ImbuementSlotDetail slot;
        slot.slot = msg->getU8();
        slot.name = msg->getString();
        slot.item = getItem(msg);
        slot.imbuements = readImbuements(msg);
        slot.descriptions = readDescriptions(msg);
        data.inventoryItems.push_back(std::move(slot));
    }
    data.playerName = msg->getString();
    data.outfit = getOutfit(msg, false);
    // These four fields follow the outfit in the message and are added to it here. Three are
    // 16-bit ids, and the shader is a string.
    if (has(Ksc::GameWingsAurasEffectsShader)) {
        data.outfit.setWing(msg->getU16());
        data.outfit.setAura(msg->getU16());
        data.outfit.setEffect(msg->getU16());
        data.outfit.setShader(msg->getString());
    }
    data.playerDescriptions = readDescriptions(msg);
    return data;
}

// Reads one offer and reports it to Lua before returning it. The caller supplies action and
// requestKind, and requestKind decides which fields the message holds.
MarketOffer ProtocolGame::readMarketOffer(const InputMessagePtr& msg, uint8_t action, uint16_t requestKind)
{
    MarketOffer offer;
    offer.action = action;
    offer.requestKind = requestKind;
    offer.timestamp = msg->getU32();
    offer.counter = msg->getU16();
    // These four values ask for lists that can mix items, so each offer names its own. Any other
    // requestKind is itself the item id: 3000 gives offers for item 3000.
    const bool ownOffers = requestKind == 1 || requestKind == 2 || requestKind == 65535 || requestKind == 65534;
    if (ownOffers) {
        offer.itemId = msg->getU16();
        if (version() >= Ksc::Version1281) {
            // Made only for the type test: an unknown id is no error here.
            if (Item::create(offer.itemId)->getClassification() != 0)
                offer.tier = msg->getU8();
        }
    } else {
        offer.itemId = requestKind;
    }
    offer.amount = msg->getU16();
    offer.price = readOfferPrice(msg);
    // Kinds 1 and 65535 end with a state byte, kinds 2 and 65534 end after the price, and offers
    // for one item end with the holder's name.
    if (requestKind == 1 || requestKind == 65535)
        offer.state = msg->getU8();
    else if (requestKind != 2 && requestKind != 65534)
        offer.holder = msg->getString();
    // Lua gets the fields in a different order from the one they were read in. Fields the message
    // did not hold keep the defaults of MarketOffer.
    g_lua.callGlobalField("g_game", "onMarketReadOffer", offer.action, offer.amount, offer.counter, offer.itemId, offer.holder, offer.price,
        offer.state, offer.timestamp, offer.requestKind, offer.tier);
    return offer;
}
