// The player actions of the store, market and feature windows, and the
// task board's choices, which map onto board actions and values.
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "framework/core/logger.h"

namespace {

// The server's difficulty for the window's 1-based one.
uint16_t toServerDifficulty(uint16_t difficulty)
{
    // Zero must be caught before the subtraction below, where it would wrap to 65535. It is logged
    // and answered with 1, the value that window difficulty 2 gives as well.
    if (difficulty == 0) {
        g_logger.warning("ToServerDifficulty received invalid UI difficulty 0");
        return 1;
    }
    // The window's 1, 2 and 3 become 0, 1 and 2. From 4 upwards the result stays at 3, so a larger
    // number cannot leave the range 0 to 3.
    return difficulty >= 4 ? 3 : static_cast<uint16_t>(difficulty - 1);
}

} // namespace

// Both ranges go out as given; no limit is applied and no local range is changed here.
void Game::changeMapAwareRange(uint8_t xrange, uint8_t yrange)
{
    if (canAct())
        m_protocolGame->sendChangeMapAwareRange(xrange, yrange);
}

void Game::openStore(uint8_t serviceType, std::string_view category)
{
    if (canAct())
        m_protocolGame->sendOpenStore(serviceType, category);
}

void Game::sendRequestStoreHome()
{
    if (canAct())
        m_protocolGame->sendRequestStoreHome();
}

void Game::sendRequestStorePremiumBoost()
{
    if (canAct())
        m_protocolGame->sendRequestStorePremiumBoost();
}

void Game::sendRequestUsefulThings(uint8_t offerId)
{
    if (canAct())
        m_protocolGame->sendRequestUsefulThings(offerId);
}

// Asks for one offer by its number. Like the search and the category request below, it passes the
// sort order and service type along, so the caller has to repeat them with each request.
void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    if (canAct())
        m_protocolGame->sendRequestStoreOfferById(offerId, sortOrder, serviceType);
}

// An empty search text is not held back; the caller must test for it if such a search is unwanted.
void Game::sendRequestStoreSearch(std::string_view searchText, uint8_t sortOrder, uint8_t serviceType)
{
    if (canAct())
        m_protocolGame->sendRequestStoreSearch(searchText, sortOrder, serviceType);
}

void Game::requestStoreOffers(std::string_view categoryName, std::string_view subCategory, uint8_t sortOrder, uint8_t serviceType)
{
    if (canAct())
        m_protocolGame->sendRequestStoreOffers(categoryName, subCategory, sortOrder, serviceType);
}

// Name, sex and location are passed on for every product type, so the caller has to fill them even
// where the product makes no use of them.
void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, std::string_view name, uint8_t sex, std::string_view location)
{
    if (canAct())
        m_protocolGame->sendBuyStoreOffer(offerId, productType, name, sex, location);
}

// The amount has 16 bits, so one call can carry at most 65535. Neither an empty recipient nor an
// amount of 0 is stopped here.
void Game::transferCoins(std::string_view recipient, uint16_t amount)
{
    if (canAct())
        m_protocolGame->sendTransferCoins(recipient, amount);
}

// The page size has 8 bits here but 32 in requestTransactionHistory(). A size of 300 would be cut
// to 44 on its way into this call, so keep it at 255 or less if both are to agree.
void Game::openTransactionHistory(uint8_t entriesPerPage)
{
    if (canAct())
        m_protocolGame->sendOpenTransactionHistory(entriesPerPage);
}

void Game::requestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    if (canAct())
        m_protocolGame->sendRequestTransactionHistory(page, entriesPerPage);
}

void Game::browseMarket(uint8_t browseType, uint16_t itemId, uint8_t tier)
{
    if (canAct())
        m_protocolGame->sendBrowseMarket(browseType, itemId, tier);
}

// The price is 64 bits wide while the amount has 16, so an offer covers at most 65535 pieces.
// Price and amount are not checked against each other or against 0.
void Game::createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price, uint8_t anonymous)
{
    if (canAct())
        m_protocolGame->sendCreateMarketOffer(type, itemId, tier, amount, price, anonymous);
}

// An offer is named by its timestamp and counter together. Both must be handed back just as they
// belong to the offer, since neither is checked here.
void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    if (canAct())
        m_protocolGame->sendCancelMarketOffer(timestamp, counter);
}

// Names the offer by the same pair as cancelMarketOffer() and adds how much of it to take.
void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    if (canAct())
        m_protocolGame->sendAcceptMarketOffer(timestamp, counter, amount);
}

void Game::preyRequest()
{
    if (canAct())
        m_protocolGame->sendPreyRequest();
}

// One message serves every prey action. The value is passed on even for an action that needs none,
// and its meaning depends on the action.
void Game::preyAction(uint8_t slot, uint8_t action, uint16_t value)
{
    if (canAct())
        m_protocolGame->sendPreyAction(slot, action, value);
}

void Game::openPortableForgeRequest()
{
    if (canAct())
        m_protocolGame->sendOpenPortableForgeRequest();
}

// Fusion details such as the second item and the two flags are sent whatever the action is; no
// combination is refused here.
void Game::forgeRequest(Ksc::ForgeAction_t action, bool convergence, uint16_t firstItem, uint8_t tier, uint16_t secondItem, bool improveChance,
    bool reduceTierLoss)
{
    if (canAct())
        m_protocolGame->sendForgeRequest(action, convergence, firstItem, tier, secondItem, improveChance, reduceTierLoss);
}

void Game::sendForgeBrowseHistoryRequest(uint16_t page)
{
    if (canAct())
        m_protocolGame->sendForgeBrowseHistoryRequest(page);
}

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool protection)
{
    if (canAct())
        m_protocolGame->sendApplyImbuement(slot, imbuementId, protection);
}

void Game::clearImbuement(uint8_t slot)
{
    if (canAct())
        m_protocolGame->sendClearImbuement(slot);
}

void Game::closeImbuingWindow()
{
    if (canAct())
        m_protocolGame->sendCloseImbuingWindow();
}

// Both states are sent, so the caller should report the closing as well as the opening.
void Game::imbuementDurations(bool isOpen)
{
    if (canAct())
        m_protocolGame->sendImbuementDurations(isOpen);
}

// Shares its message with selectImbuementScroll(). The leading 1 marks the choice of an item,
// which is then named by id, position and stack position.
void Game::selectImbuementItem(uint16_t itemId, const Position& position, uint8_t stackpos)
{
    if (canAct())
        m_protocolGame->sendSelectImbuementItem(1, itemId, position, stackpos);
}

// The leading 2 marks the scroll choice. No item belongs to it, so id 0, a default position and
// stack position 0 fill the remaining arguments.
void Game::selectImbuementScroll()
{
    if (canAct())
        m_protocolGame->sendSelectImbuementItem(2, 0, Position(), 0);
}

void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackpos)
{
    if (canAct())
        m_protocolGame->sendStashWithdraw(itemId, count, stackpos);
}

// The item is named by position, id and stack position together, and the action goes along
// unchecked. Withdrawing needs no position, as the stash is addressed by item id.
void Game::stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackpos, uint8_t action)
{
    if (canAct())
        m_protocolGame->sendStashStowItem(position, itemId, count, stackpos, action);
}

void Game::requestHighscore(uint8_t type, uint8_t category, uint32_t vocation, std::string_view world, uint8_t worldType, uint8_t battlEye,
    uint16_t page, uint8_t totalPages)
{
    if (canAct())
        m_protocolGame->sendRequestHighscore(type, category, vocation, world, worldType, battlEye, page, totalPages);
}

// The count travels beside the list and is not compared with its size, so the caller must keep the
// two in step: three ids go with a count of 3.
void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds)
{
    if (canAct())
        m_protocolGame->sendRequestQuickLootBlackWhiteList(filter, count, itemIds);
}

// Position, id and stack position are forwarded for every action, just as the fallback flag is, so
// the caller fills them all.
void Game::openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId, uint8_t stackpos,
    bool useMainAsFallback)
{
    if (canAct())
        m_protocolGame->sendOpenContainerQuickLoot(action, category, position, itemId, stackpos, useMainAsFallback);
}

void Game::inspectionNormalObject(const Position& position)
{
    if (canAct())
        m_protocolGame->sendInspectionNormalObject(position);
}

void Game::inspectionObject(Ksc::InspectObjectTypes type, uint16_t itemId, uint8_t itemCount)
{
    if (canAct())
        m_protocolGame->sendInspectionObject(type, itemId, itemCount);
}

void Game::requestBestiary()
{
    if (canAct())
        m_protocolGame->sendRequestBestiary();
}

// Carries either a category or a list of race ids, with the flag to tell a search apart. Whether
// the arguments fit the flag is left to the caller.
void Game::requestBestiaryOverview(std::string_view categoryName, bool search, const std::vector<uint16_t>& raceIds)
{
    if (canAct())
        m_protocolGame->sendRequestBestiaryOverview(categoryName, search, raceIds);
}

void Game::requestBestiarySearch(uint16_t raceId)
{
    if (canAct())
        m_protocolGame->sendRequestBestiarySearch(raceId);
}

// The flag holds the wanted state, so the same call starts and stops the tracking of a race.
void Game::sendStatusTrackerBestiary(uint16_t raceId, bool tracked)
{
    if (canAct())
        m_protocolGame->sendStatusTrackerBestiary(raceId, tracked);
}

void Game::buyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId)
{
    if (canAct())
        m_protocolGame->sendBuyCharmRune(action, charmId, raceId);
}

void Game::requestBosstiaryInfo()
{
    if (canAct())
        m_protocolGame->sendRequestBosstiaryInfo();
}

void Game::requestBossSlootInfo()
{
    if (canAct())
        m_protocolGame->sendRequestBossSlootInfo();
}

void Game::requestBossSlotAction(uint8_t slot, uint32_t bossId)
{
    if (canAct())
        m_protocolGame->sendRequestBossSlotAction(slot, bossId);
}

// The page and its size go along with every type of information, also with types that are not
// split into pages.
void Game::requestCharacterInfo(uint32_t playerId, Ksc::CyclopediaCharacterInfoType_t type, uint16_t entriesPerPage, uint16_t page)
{
    if (canAct())
        m_protocolGame->sendRequestCharacterInfo(playerId, type, entriesPerPage, page);
}

// The meaning of the two numbers, the amount and the text depends on the type, and none of them is
// checked against it here.
void Game::sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t type, uint32_t first, uint32_t second, uint64_t amount, std::string_view text)
{
    if (canAct())
        m_protocolGame->sendCyclopediaHouseAuction(type, first, second, amount, text);
}

void Game::sendOpenRewardWall()
{
    if (canAct())
        m_protocolGame->sendOpenRewardWall();
}

void Game::requestOpenRewardHistory()
{
    if (canAct())
        m_protocolGame->sendRequestOpenRewardHistory();
}

// Being a map, the choice holds each item id once, in ascending order, with its 8-bit count.
// Adding up the counts against what may be picked is left to the caller.
void Game::requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    if (canAct())
        m_protocolGame->sendRequestGetRewardDaily(bonusShrine, items);
}

void Game::openWheel(uint32_t playerId)
{
    if (canAct())
        m_protocolGame->sendOpenWheel(playerId);
}

void Game::gemAction(uint8_t action, uint16_t parameter, uint8_t position)
{
    if (canAct())
        m_protocolGame->sendWheelGemAction(action, parameter, position);
}

void Game::sendWeaponProficiencyAction(uint8_t action, uint16_t value)
{
    if (canAct())
        m_protocolGame->sendWeaponProficiencyAction(action, value);
}

// The two lists are passed on separately and their lengths are not compared, so entries that
// belong together must already match when they arrive.
void Game::sendWeaponProficiencyApply(uint16_t weaponId, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second)
{
    if (canAct())
        m_protocolGame->sendWeaponProficiencyApply(weaponId, first, second);
}

// The task board methods from here on share sendTaskBoardAction(), which takes an action number
// and two values. Unused values are sent as 0, so this request is just 10, 0, 0.
void Game::taskHuntingShopRequest()
{
    if (canAct())
        m_protocolGame->sendTaskBoardAction(10, 0, 0);
}

// The offer becomes the first value and is not tested: offer 2 is sent as 11, 2, 0, and offer 0 is
// a valid call.
void Game::taskHuntingShopPurchase(uint8_t offer)
{
    if (canAct())
        m_protocolGame->sendTaskBoardAction(11, offer, 0);
}

void Game::bountyTalismanUpgrade(uint8_t pathIndex)
{
    if (!canAct())
        return;
    // Only the paths 0 to 3 exist here. Path 3 is sent as 7, 3, 0, while path 4 is logged and
    // dropped.
    if (pathIndex > 3) {
        g_logger.warning("BountyTalismanUpgrade: invalid pathIndex {}", pathIndex);
        return;
    }
    m_protocolGame->sendTaskBoardAction(7, pathIndex, 0);
}

// The window's type is not the board's action: types 0 to 5 map to actions 0, 12, 15, 16, 13 and
// 14. Keep the two numberings apart when adding a case.
void Game::bountyPreferredAction(uint8_t type, uint16_t first, uint16_t second)
{
    if (!canAct())
        return;
    switch (type) {
        case 0: m_protocolGame->sendTaskBoardAction(0, 0, 0); break;
        case 1:
            // A zero means that nothing was chosen, so the request is dropped without a warning;
            // the log is kept for unknown types.
            if (first != 0)
                m_protocolGame->sendTaskBoardAction(12, first, 0);
            break;
        case 2:
            // Both values are needed: first 5 and second 8 send 15, 5, 8, while first 5 and second
            // 0 send nothing.
            if (first != 0 && second != 0)
                m_protocolGame->sendTaskBoardAction(15, first, second);
            break;
        case 3:
            if (first != 0 && second != 0)
                m_protocolGame->sendTaskBoardAction(16, first, second);
            break;
        case 4:
            if (first != 0)
                m_protocolGame->sendTaskBoardAction(13, first, 0);
            break;
        case 5:
            if (first != 0)
                m_protocolGame->sendTaskBoardAction(14, first, 0);
            break;
        default: g_logger.warning("Unknown bounty preferred action type {}", type); break;
    }
}

// Types 0, 1 and 2 map to the board actions 9, 8 and 1. canAct() is asked first, so an unknown
// type is logged only when the player can act.
void Game::weeklyTaskAction(uint8_t type, uint16_t value)
{
    if (!canAct())
        return;
    switch (type) {
        // The value is a difficulty only for this type, so only here is it converted: the window's
        // 3 is sent as 9, 2, 0.
        case 0: m_protocolGame->sendTaskBoardAction(9, toServerDifficulty(value), 0); break;
        // The value goes out as it is, without the conversion above and without a test for 0.
        case 1: m_protocolGame->sendTaskBoardAction(8, value, 0); break;
        case 2: m_protocolGame->sendTaskBoardAction(1, 0, 0); break;
        default: g_logger.warning("Unknown weekly task action type {}", type); break;
    }
}

// Types 0 to 5 map to the board actions 3, 5, 6, 2, 0 and 4. The type numbers overlap with those
// of weeklyTaskAction() but mean other actions, so the two methods cannot stand in for each other.
void Game::bountyTaskAction(uint8_t type, uint16_t value)
{
    if (!canAct())
        return;
    switch (type) {
        case 0: m_protocolGame->sendTaskBoardAction(3, 0, 0); break;
        case 1: m_protocolGame->sendTaskBoardAction(5, value, 0); break;
        case 2: m_protocolGame->sendTaskBoardAction(6, 0, 0); break;
        // As with the weekly difficulty, the window's number is converted first: 4 is sent as 2,
        // 3, 0.
        case 3: m_protocolGame->sendTaskBoardAction(2, toServerDifficulty(value), 0); break;
        // Sends the same message as type 0 of bountyPreferredAction(), so a change to one of them
        // should be weighed for the other.
        case 4: m_protocolGame->sendTaskBoardAction(0, 0, 0); break;
        case 5: m_protocolGame->sendTaskBoardAction(4, 0, 0); break;
        default: g_logger.warning("Unknown bounty task action type {}", type); break;
    }
}
