// The client messages of the store, market, forge, bestiary, cyclopedia,
// imbuement, prey, reward, stash, task board, quick loot, weapon
// proficiency and wheel windows, and the exiva options and awareness range.
#include <algorithm>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/client_message.h"
#include "client/protocol/protocol_game.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "framework/core/logger.h"

using clientmessage::addPosition;
using clientmessage::begin;

namespace {

using enum Proto::ClientOpcode;

// The sub-kinds of the store request, its first byte.
enum StoreRequest : uint8_t
{
    // These numbers go over the wire through beginStoreRequest, so they are part of the protocol:
    // a new kind may be added, but the existing values must not be renumbered.
    StoreHome = 0,
    StorePremiumBoost = 1,
    StoreOffers = 2,
    StoreUsefulThings = 3,
    StoreOfferById = 4,
    StoreSearch = 5,
};

// An id without a thing type has none.
bool hasClassification(uint16_t itemId)
{
    // Ids start at 0, so one equal to the size is already outside the list. The test comes before
    // the lookup so that getThingType is asked only for ids the list covers, and a null type in
    // the list also counts as having no classification.
    if (itemId >= g_things.getThingTypes(ThingCategory::Item).size())
        return false;
    const ThingTypePtr& type = g_things.getThingType(itemId, ThingCategory::Item);
    return type && type->getClassification() != 0;
}

// Limits instead of cutting: 300 becomes 255, where a plain cast would give 44.
uint8_t cappedByte(uint16_t value) { return static_cast<uint8_t>(std::min<uint16_t>(value, 255)); }

void addBool(OutputMessage& message, bool value) { message.addU8(value ? 1 : 0); }

// Writes a u16 count and then the strings, never more of them than the count says. An empty list
// is just the two count bytes.
void addStrings(OutputMessage& message, const std::vector<std::string>& strings)
{
    const size_t count = std::min<size_t>(strings.size(), 0xFFFF);
    message.addU16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i)
        message.addString(strings[i]);
}

// Returns the message open, with only its kind written. The caller appends the fields of that kind
// and must send it; sendRequestStoreHome has none to add and sends it at once.
OutputMessagePtr beginStoreRequest(StoreRequest kind)
{
    auto message = begin(ClientStoreRequest);
    message->addU8(kind);
    return message;
}

} // namespace

void ProtocolGame::sendOpenStore(uint8_t serviceType, std::string_view category)
{
    auto message = begin(ClientOpenStore);
    // Without the feature the message has no body, and both arguments are ignored.
    if (g_game.getFeature(Ksc::GameIngameStoreServiceType)) {
        message->addU8(serviceType);
        message->addString(category);
    }
    send(message);
}

void ProtocolGame::sendRequestStoreHome() { send(beginStoreRequest(StoreHome)); }

void ProtocolGame::sendRequestStorePremiumBoost()
{
    auto message = beginStoreRequest(StorePremiumBoost);
    message->addU8(1);
    send(message);
}

void ProtocolGame::sendRequestStoreOffers(std::string_view categoryName, std::string_view subCategory, uint8_t sortOrder, uint8_t serviceType)
{
    auto message = beginStoreRequest(StoreOffers);
    message->addString(categoryName);
    message->addString(subCategory);
    message->addU8(sortOrder);
    message->addU8(serviceType);
    send(message);
}

void ProtocolGame::sendRequestUsefulThings(uint8_t offerId)
{
    auto message = beginStoreRequest(StoreUsefulThings);
    message->addU8(offerId);
    send(message);
}

void ProtocolGame::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    auto message = beginStoreRequest(StoreOfferById);
    message->addU32(offerId);
    message->addU8(sortOrder);
    message->addU8(serviceType);
    send(message);
}

void ProtocolGame::sendRequestStoreSearch(std::string_view searchText, uint8_t sortOrder, uint8_t serviceType)
{
    auto message = beginStoreRequest(StoreSearch);
    message->addString(searchText);
    message->addU8(sortOrder);
    message->addU8(serviceType);
    send(message);
}

void ProtocolGame::sendBuyStoreOffer(uint32_t offerId, uint8_t productType, std::string_view name, uint8_t sex, std::string_view location)
{
    auto message = begin(ClientBuyStoreOffer);
    message->addU32(offerId);
    message->addU8(productType);
    // The conditions build on each other. Types 1, 2 and 4 add the name, type 3 the name and sex,
    // type 5 the name, sex and location; type 0 and those above 5 end after the type byte. Since
    // the server can tell the length only from the type, these groups must match its own.
    if (productType >= 1 && productType <= 5)
        message->addString(name);
    if (productType == 3 || productType == 5)
        message->addU8(sex);
    if (productType == 5)
        message->addString(location);
    send(message);
}

void ProtocolGame::sendOpenTransactionHistory(uint8_t entriesPerPage)
{
    auto message = begin(ClientOpenTransactionHistory);
    message->addU8(entriesPerPage);
    send(message);
}

void ProtocolGame::sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    auto message = begin(ClientRequestTransactionHistory);
    // The two layouts swap their widths: newer clients send a four-byte page and a one-byte page
    // size, older ones a two-byte page and a four-byte size. What does not fit is cut, so on an
    // older client page 70000 goes out as 4464.
    if (g_game.getClientVersion() >= Ksc::Version1097) {
        message->addU32(page);
        message->addU8(static_cast<uint8_t>(entriesPerPage));
    } else {
        message->addU16(static_cast<uint16_t>(page));
        message->addU32(entriesPerPage);
    }
    send(message);
}

void ProtocolGame::sendTransferCoins(std::string_view recipient, uint16_t amount)
{
    auto message = begin(ClientTransferCoins);
    message->addString(recipient);
    // The amount is a u16 in the client but takes four bytes in the message, so addU16 here would
    // leave the body two bytes short.
    message->addU32(amount);
    send(message);
}

void ProtocolGame::sendLeaveMarket() { sendOpcode(ClientLeaveMarket); }

void ProtocolGame::sendBrowseMarket(uint8_t browseType, uint16_t itemId, uint8_t tier)
{
    auto message = begin(ClientBrowseMarket);
    // Older clients send only the item id, and browse type and tier have no effect. Newer ones
    // send the browse type first and may stop there.
    if (g_game.getClientVersion() < Ksc::Version1251) {
        message->addU16(itemId);
    } else {
        message->addU8(browseType);
        // Id 0 stands for no item, and then the browse type is the whole body.
        if (itemId != 0) {
            message->addU16(itemId);
            // The tier needs both browse type 3 and an item with a classification. For other items
            // it is left out entirely, not sent as 0.
            if (browseType == 3 && hasClassification(itemId))
                message->addU8(tier);
        }
    }
    send(message);
}

void ProtocolGame::sendCreateMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price, uint8_t anonymous)
{
    auto message = begin(ClientCreateMarketOffer);
    message->addU8(type);
    message->addU16(itemId);
    // Whether the tier is present is decided by the client's own item data, and nothing in the
    // message marks it. The body is 14 bytes without it and 15 with it, so both sides must agree
    // on which items have a classification.
    if (hasClassification(itemId))
        message->addU8(tier);
    message->addU16(amount);
    message->addU64(price);
    message->addU8(anonymous);
    send(message);
}

// Timestamp and counter together name the offer. sendAcceptMarketOffer names it the same way and
// adds the amount, so the pair must be kept together as it was received.
void ProtocolGame::sendCancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    auto message = begin(ClientCancelMarketOffer);
    message->addU32(timestamp);
    message->addU16(counter);
    send(message);
}

void ProtocolGame::sendAcceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    auto message = begin(ClientAcceptMarketOffer);
    message->addU32(timestamp);
    message->addU16(counter);
    message->addU16(amount);
    send(message);
}

void ProtocolGame::sendForgeRequest(Ksc::ForgeAction_t action, bool convergence, uint16_t firstItem, uint8_t tier, uint16_t secondItem,
    bool improveChance, bool reduceTierLoss)
{
    auto message = begin(ClientForgeRequest);
    message->addU8(action);
    // Fusion and transfer share one layout of 9 bytes with the action. Any other action is sent as
    // its single byte, and the remaining arguments are ignored.
    if (action == Ksc::FORGE_ACTION_FUSION || action == Ksc::FORGE_ACTION_TRANSFER) {
        addBool(*message, convergence);
        message->addU16(firstItem);
        message->addU8(tier);
        message->addU16(secondItem);
        addBool(*message, improveChance);
        addBool(*message, reduceTierLoss);
    }
    send(message);
}

void ProtocolGame::sendForgeBrowseHistoryRequest(uint16_t page)
{
    auto message = begin(ClientForgeBrowseHistory);
    message->addU8(static_cast<uint8_t>(page));
    send(message);
}

void ProtocolGame::sendOpenPortableForgeRequest() { sendOpcode(ClientPreyRequest); }

void ProtocolGame::sendRequestBestiary() { sendOpcode(ClientRequestBestiary); }

void ProtocolGame::sendRequestBestiaryOverview(std::string_view categoryName, bool search, const std::vector<uint16_t>& raceIds)
{
    auto message = begin(ClientRequestBestiaryOverview);
    // The leading flag tells the server which form follows: 1 for a counted list of race ids, 0
    // for a category name. The argument of the other form is ignored, so a category passed with
    // search set does not narrow the search.
    if (search) {
        message->addU8(1);
        const size_t count = std::min<size_t>(raceIds.size(), 0xFFFF);
        message->addU16(static_cast<uint16_t>(count));
        for (size_t i = 0; i < count; ++i)
            message->addU16(raceIds[i]);
    } else {
        message->addU8(0);
        message->addString(categoryName);
    }
    send(message);
}

void ProtocolGame::sendRequestBestiarySearch(uint16_t raceId)
{
    auto message = begin(ClientRequestBestiarySearch);
    message->addU16(raceId);
    send(message);
}

void ProtocolGame::sendBuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId)
{
    auto message = begin(ClientBuyCharmRune);
    message->addU8(action);
    message->addU8(charmId);
    message->addU16(raceId);
    send(message);
}

void ProtocolGame::sendStatusTrackerBestiary(uint16_t raceId, bool tracked)
{
    auto message = begin(ClientStatusTrackerBestiary);
    message->addU16(raceId);
    addBool(*message, tracked);
    send(message);
}

void ProtocolGame::sendRequestBosstiaryInfo() { sendOpcode(ClientBosstiaryInfo); }
void ProtocolGame::sendRequestBossSlootInfo() { sendOpcode(ClientBossSlootInfo); }

void ProtocolGame::sendRequestBossSlotAction(uint8_t slot, uint32_t bossId)
{
    auto message = begin(ClientBossSlotAction);
    message->addU8(slot);
    message->addU32(bossId);
    send(message);
}

void ProtocolGame::sendRequestCharacterInfo(uint32_t playerId, Ksc::CyclopediaCharacterInfoType_t type, uint16_t entriesPerPage, uint16_t page)
{
    auto message = begin(ClientRequestCharacterInfo);
    message->addU32(playerId);
    message->addU8(type);
    // Only these two lists are paged. Their request is 9 bytes long; for other types it ends after
    // 5, and page and entriesPerPage are ignored.
    if (type == Ksc::CYCLOPEDIA_CHARACTERINFO_RECENTDEATHS || type == Ksc::CYCLOPEDIA_CHARACTERINFO_RECENTPVPKILLS) {
        message->addU16(entriesPerPage);
        message->addU16(page);
    }
    send(message);
}

// The value goes out before the player id, the reverse of the argument order.
void ProtocolGame::sendInspectCharacter(uint32_t playerId, uint8_t value)
{
    auto message = begin(ClientInspectCharacter);
    message->addU8(value);
    message->addU32(playerId);
    send(message);
}

// Shares its opcode with sendInspectionObject. The type byte comes first and selects the layout,
// here a position in place of an item id and count.
void ProtocolGame::sendInspectionNormalObject(const Position& position)
{
    auto message = begin(ClientInspection);
    message->addU8(Ksc::INSPECT_NORMALOBJECT);
    addPosition(*message, position);
    send(message);
}

void ProtocolGame::sendInspectionObject(Ksc::InspectObjectTypes type, uint16_t itemId, uint8_t itemCount)
{
    // Only the types described by item id and count pass. INSPECT_NORMALOBJECT needs a position
    // and goes through sendInspectionNormalObject; it is dropped here without a log entry, like
    // any other type.
    if (type != Ksc::INSPECT_NPCTRADE && type != Ksc::INSPECT_CYCLOPEDIA && type != Ksc::INSPECT_PROFICIENCY)
        return;
    auto message = begin(ClientInspection);
    message->addU8(type);
    message->addU16(itemId);
    message->addU8(itemCount);
    send(message);
}

void ProtocolGame::sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t type, uint32_t first, uint32_t second, uint64_t amount,
    std::string_view text)
{
    auto message = begin(ClientCyclopediaHouseAuction);
    message->addU8(type);
    // What first, second, amount and text are used for depends on the type, and those without a
    // case here are ignored. Type 1 sends first and amount, 12 bytes after the type. Type 3 sends
    // all four, with the text ahead of the amount although the arguments come the other way round.
    switch (static_cast<uint8_t>(type)) {
        case 0:
            message->addString(text);
            break;
        case 1:
            message->addU32(first);
            message->addU64(amount);
            break;
        case 2:
            message->addU32(first);
            message->addU32(second);
            break;
        case 3:
            message->addU32(first);
            message->addU32(second);
            message->addString(text);
            message->addU64(amount);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            message->addU32(first);
            break;
        // An unknown type is still sent, as its type byte alone.
        default:
            break;
    }
    send(message);
}

void ProtocolGame::sendRequestHighscore(uint8_t type, uint8_t category, uint32_t vocation, std::string_view world, uint8_t worldType,
    uint8_t battlEye, uint16_t page, uint8_t totalPages)
{
    auto message = begin(ClientRequestHighscore);
    message->addU8(type);
    message->addU8(category);
    message->addU32(vocation);
    message->addString(world);
    message->addU8(worldType);
    message->addU8(battlEye);
    message->addU16(page);
    message->addU8(totalPages);
    send(message);
}

void ProtocolGame::sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protection)
{
    auto message = begin(ClientApplyImbuement);
    message->addU8(slot);
    message->addU32(imbuementId);
    // From Version1510 the message ends after the imbuement id, and protection has no effect.
    if (g_game.getClientVersion() < Ksc::Version1510)
        addBool(*message, protection);
    send(message);
}

void ProtocolGame::sendClearImbuement(uint8_t slot)
{
    auto message = begin(ClientClearImbuement);
    message->addU8(slot);
    send(message);
}

void ProtocolGame::sendCloseImbuingWindow() { sendOpcode(ClientCloseImbuingWindow); }

void ProtocolGame::sendSelectImbuementItem(uint8_t type, uint16_t itemId, const Position& position, uint8_t stackpos)
{
    auto message = begin(ClientSelectImbuementItem);
    message->addU8(type);
    // Only type 1 points at an item, by position, id and stack position. For other types the type
    // byte is the whole body, and the caller may pass anything for the rest.
    if (type == 1) {
        addPosition(*message, position);
        message->addU16(itemId);
        message->addU8(stackpos);
    }
    send(message);
}

void ProtocolGame::sendImbuementDurations(bool isOpen)
{
    auto message = begin(ClientImbuementDurations);
    addBool(*message, isOpen);
    send(message);
}

void ProtocolGame::sendPreyAction(uint8_t slot, uint8_t action, uint16_t value)
{
    auto message = begin(ClientPreyAction);
    message->addU8(slot);
    message->addU8(action);
    // The width of the value depends on the action: one byte for 2 and 5, where only the low byte
    // is kept, two bytes for 4, and none for the others.
    if (action == 2 || action == 5)
        message->addU8(static_cast<uint8_t>(value));
    else if (action == 4)
        message->addU16(value);
    send(message);
}

void ProtocolGame::sendPreyRequest() { sendOpcode(ClientPreyRequest); }
void ProtocolGame::sendOpenRewardWall() { sendOpcode(ClientOpenRewardWall); }
void ProtocolGame::sendRequestOpenRewardHistory() { sendOpcode(ClientOpenRewardHistory); }

void ProtocolGame::sendRequestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    auto message = begin(ClientGetRewardDaily);
    message->addU8(bonusShrine);
    // The server reads exactly as many entries as the count says.
    const size_t count = std::min<size_t>(items.size(), 255);
    message->addU8(static_cast<uint8_t>(count));
    size_t written = 0;
    // The loop stops at the count, not at the end of the map; as the count is at most the map's
    // size, the iterator is not dereferenced past the last entry. The map is sorted by item id, so
    // with more than 255 entries it is the highest ids that are left out.
    for (auto it = items.begin(); written < count; ++it, ++written) {
        message->addU16(it->first);
        message->addU8(it->second);
    }
    send(message);
}

// Withdrawing and stowing share one opcode, and the first byte tells them apart. Action 3 means
// this layout, with the count ahead of the stack position and no map position, so
// sendStashStowItem must not be called with 3.
void ProtocolGame::sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackpos)
{
    auto message = begin(ClientStash);
    message->addU8(3);
    message->addU16(itemId);
    message->addU32(count);
    message->addU8(stackpos);
    send(message);
}

void ProtocolGame::sendStashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackpos, uint8_t action)
{
    auto message = begin(ClientStash);
    message->addU8(action);
    addPosition(*message, position);
    message->addU16(itemId);
    message->addU8(stackpos);
    // Only action 0 says how many to stow. For other actions the message ends after the stack
    // position, and count is ignored.
    if (action == 0)
        message->addU32(count);
    send(message);
}

void ProtocolGame::sendTaskBoardAction(uint8_t action, uint16_t value, uint16_t secondValue)
{
    // Actions 0 to 16 are known; a higher one is logged and not sent. A new action needs this
    // limit raised as well as a case below, or it does not get past this line.
    if (action >= 17) {
        g_logger.error("Unknown task board action option {}", action);
        return;
    }
    auto message = begin(ClientTaskBoard);
    message->addU8(action);
    switch (action) {
        case 2:
        case 5:
        case 7:
        case 8:
        case 9:
            // These actions have one byte for the value, so a larger one is limited: 300 is sent
            // as 255. Actions 12 to 16 have two bytes and send it unchanged.
            message->addU8(cappedByte(value));
            break;
        case 11:
            message->addU8(cappedByte(value));
            message->addU8(cappedByte(secondValue));
            break;
        case 12:
        case 13:
        case 14:
            message->addU16(value);
            break;
        case 15:
        case 16:
            message->addU16(value);
            message->addU16(secondValue);
            break;
        // The actions not listed, 0, 1, 3, 4, 6 and 10, consist of the action byte alone, and both
        // values are ignored.
        default:
            break;
    }
    send(message);
}

void ProtocolGame::sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackpos)
{
    auto message = begin(ClientQuickLoot);
    // Before Version1332 the variant itself is not sent, yet it still decides below whether the
    // item follows. Variant 2 leaves out the item id and stack position on every version.
    if (g_game.getClientVersion() >= Ksc::Version1332)
        message->addU8(variant);
    addPosition(*message, position);
    if (variant != 2) {
        message->addU16(itemId);
        message->addU8(stackpos);
    }
    send(message);
}

void ProtocolGame::sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId, uint8_t stackpos,
    bool useMainAsFallback)
{
    auto message = begin(ClientOpenContainerQuickLoot);
    message->addU8(action);
    // Actions 0 and 4 name a container item for a category, 3 sets only the fallback flag, and 1,
    // 2, 5 and 6 need just the category. An unknown action goes out as its single byte.
    switch (action) {
        case 0:
        case 4:
            message->addU8(category);
            addPosition(*message, position);
            message->addU16(itemId);
            message->addU8(stackpos);
            break;
        case 3:
            addBool(*message, useMainAsFallback);
            break;
        case 1:
        case 2:
        case 5:
        case 6:
            message->addU8(category);
            break;
        default:
            break;
    }
    send(message);
}

void ProtocolGame::sendRequestQuickLootBlackWhiteList(uint8_t filter, uint16_t /*count*/, const std::vector<uint16_t>& itemIds)
{
    auto message = begin(ClientQuickLootBlackWhiteList);
    message->addU8(filter);
    // The count argument is unnamed and ignored. The number written is taken from itemIds, so it
    // agrees with the ids that follow even when the caller's count does not.
    const size_t count = std::min<size_t>(itemIds.size(), 0xFFFF);
    message->addU16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i)
        message->addU16(itemIds[i]);
    send(message);
}

// Actions 0 and 2 carry the value, others only the action byte. Action 3 has a layout of its own,
// with weapon id and pairs, and goes through sendWeaponProficiencyApply.
void ProtocolGame::sendWeaponProficiencyAction(uint8_t action, uint16_t value)
{
    auto message = begin(ClientWeaponProficiency);
    message->addU8(action);
    if (action == 0 || action == 2)
        message->addU16(value);
    send(message);
}

void ProtocolGame::sendWeaponProficiencyApply(uint16_t weaponId, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second)
{
    auto message = begin(ClientWeaponProficiency);
    message->addU8(3);
    message->addU16(weaponId);
    // The lists are sent as pairs, so the shorter one sets the count: with 4 and 3 entries, 3
    // pairs go out and the surplus one is dropped. The 255 is written as a size_t because std::min
    // over a list needs one type throughout.
    const size_t count = std::min({first.size(), second.size(), size_t{255}});
    message->addU8(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        message->addU8(first[i]);
        message->addU8(second[i]);
    }
    send(message);
}

void ProtocolGame::sendOpenWheel(uint32_t playerId)
{
    auto message = begin(ClientOpenWheel);
    message->addU32(playerId);
    send(message);
}

void ProtocolGame::sendWheelGemAction(uint8_t action, uint16_t parameter, uint8_t position)
{
    auto message = begin(ClientWheelGemAction);
    message->addU8(action);
    // Actions 0, 2 and 3 send the parameter in two bytes. The others send only its low byte, and
    // action 4 adds the position after it, so its body is as long as that of action 0 but is read
    // differently.
    if (action == 0 || action == 2 || action == 3) {
        message->addU16(parameter);
    } else {
        message->addU8(static_cast<uint8_t>(parameter));
        if (action == 4)
            message->addU8(position);
    }
    send(message);
    g_logger.debug("[Client Gem Action] sendWheelGemAction enviado com sucesso -> actionType={} param={} pos={}", action, parameter, position);
}

void ProtocolGame::sendSoulsealFightAction(uint16_t value)
{
    // A value of 0 is treated as nothing chosen: no message is sent and nothing is logged.
    if (value == 0)
        return;
    auto message = begin(ClientSoulsealFightAction);
    message->addU16(value);
    send(message);
}

void ProtocolGame::sendExivaOptions(bool allowAll, bool allowGuild, bool allowParty, bool allowVip, bool allowAllowList, bool allowBlockList,
    const std::vector<std::string>& allowedPlayers, const std::vector<std::string>& allowedGuilds, const std::vector<std::string>& blockedPlayers,
    const std::vector<std::string>& blockedGuilds)
{
    if (!g_game.canExivaOptions())
        return;
    auto message = begin(ClientExivaOptions);
    // The order in the braces is the order on the wire, one byte for each flag.
    for (const bool flag : {allowAll, allowGuild, allowParty, allowVip, allowAllowList, allowBlockList})
        addBool(*message, flag);
    // The four lists follow without labels, so only their order tells allowed from blocked and
    // players from guilds. Each has its own count, which makes a message with no names at all 14
    // bytes long: six flags and four counts of 0.
    addStrings(*message, allowedPlayers);
    addStrings(*message, allowedGuilds);
    addStrings(*message, blockedPlayers);
    addStrings(*message, blockedGuilds);
    send(message);
}

void ProtocolGame::sendChangeMapAwareRange(uint8_t xrange, uint8_t yrange)
{
    // Without the feature the request is dropped silently, and the range stays as the server has
    // it.
    if (!g_game.getFeature(Ksc::GameChangeMapAwareRange))
        return;
    auto message = begin(ClientChangeMapAwareRange);
    message->addU8(xrange);
    message->addU8(yrange);
    send(message);
}

void ProtocolGame::sendApplyWheelPoints(const std::vector<uint16_t>& points, uint16_t greenGem, uint16_t redGem, uint16_t aquaGem,
    uint16_t purpleGem)
{
    constexpr size_t WheelSlots = 36;
    // The caller passes this value for a socket without a gem. It is not 0, so a gem with id 0 can
    // still be sent.
    constexpr uint16_t NoGem = 65535;
    auto message = begin(ClientApplyWheelPoints);
    // The server gets 36 values however many the caller has: missing ones are filled with 0 and
    // extra ones ignored. No count is sent, which matches the way parseOpenWheelWindow reads the
    // slots.
    for (size_t i = 0; i < WheelSlots; ++i)
        message->addU16(i < points.size() ? points[i] : 0);
    // Each gem starts with a byte that says whether an id follows, and the order green, red, aqua,
    // purple is the only sign of which is which. With the slots and the closing 0 the body is 77
    // bytes without gems and 85 with all four.
    for (const uint16_t gem : {greenGem, redGem, aquaGem, purpleGem}) {
        if (gem == NoGem) {
            message->addU8(0);
        } else {
            message->addU8(1);
            message->addU16(gem);
        }
    }
    message->addU8(0);
    g_logger.debug("ProtocolGame::sendApplyWheelPoints: {} points, gems {} {} {} {}", points.size(), greenGem, redGem, aquaGem, purpleGem);
    send(message);
}
