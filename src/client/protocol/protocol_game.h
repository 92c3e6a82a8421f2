#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client/game/game_enums.h"
#include "client/protocol/game_opcodes.h"
#include "client/world/direction.h"
#include "client/world/position.h"
#include "client/world/declarations.h"
#include "framework/net/protocol.h"

class Outfit;
class Paperdoll;
using PaperdollPtr = std::shared_ptr<Paperdoll>;
struct PreyMonster;
struct CharacterInspectionData;
struct MarketOffer;
struct Imbuement;

// The connection to the game server: it keeps the login's credentials for
// the login message, hands every received message to the opcode dispatch,
// reports connection errors to the game state, and builds every client
// message (the senders). Senders neither test the connection nor keep
// state; the game state applies its can-act rule before it calls them.
// Logic thread only.
class ProtocolGame : public Protocol
{
public:
    // Keeps what the login message needs and connects. The password,
    // token and session key stay in this object only: they are never
    // logged.
    void login(std::string_view accountName, std::string_view accountPassword, std::string_view host, uint16_t port,
        std::string_view characterName, std::string_view authenticatorToken, std::string_view sessionKey);
    // What login keeps, without connecting.
    void setCredentials(std::string_view accountName, std::string_view accountPassword, std::string_view characterName,
        std::string_view authenticatorToken, std::string_view sessionKey);
    // Disconnecting the game's own protocol (a script can) ends the game as
    // a lost connection does.
    void disconnect() override;

    // Reads opcodes one after another and calls their parsers through the
    // opcode table. A parser's stdext::exception is logged and drops the
    // rest of that message only.
    void parseMessage(const InputMessagePtr& message);

    // Shared readers of records embedded in server messages.
    static Position getPosition(const InputMessagePtr& msg);
    // An item whose id was already read passes it; 0 reads it first. Throws
    // for an id without an item type.
    ItemPtr getItem(const InputMessagePtr& msg, uint16_t id = 0);
    Outfit getOutfit(const InputMessagePtr& msg, bool parseMount = true);
    ThingPtr getMappedThing(const InputMessagePtr& msg);
    PreyMonster getPreyMonster(const InputMessagePtr& msg);
    std::vector<PreyMonster> getPreyMonsters(const InputMessagePtr& msg);
    void addCreatureIcon(const InputMessagePtr& msg, uint32_t creatureId);
    void parseCreatureVocation(const InputMessagePtr& msg, uint32_t creatureId);
    std::vector<std::vector<uint64_t>> parseMarketStatistics(const InputMessagePtr& msg, uint8_t kind, uint32_t time, bool prices64);
    CharacterInspectionData readCharacterInspectionData(const InputMessagePtr& msg, uint8_t slotCount, uint32_t creatureId);
    MarketOffer readMarketOffer(const InputMessagePtr& msg, uint8_t action, uint16_t requestKind);

    // Both wrap at 32 bits.
    uint32_t getRecivedPacketsCount() const { return m_recivedPackeds; }
    uint32_t getRecivedPacketsSize() const { return m_recivedPackedsSize; }

    // Set by the server's extended-opcode message with opcode 0.
    void enableExtendedOpcodes(bool enabled) { m_extendedOpcodesEnabled = enabled; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    bool isMapKnown() const { return m_mapKnown; }
    void setMapKnown(bool known) { m_mapKnown = known; }
    int64_t getPartyAnalyzerTime() const { return m_partyAnalyzerTime; }
    void setPartyAnalyzerTime(int64_t time) { m_partyAnalyzerTime = time; }

    // The message-mode table of the game's protocol version, shared by
    // every game protocol (the game sets the version while no connection
    // exists). Rebuilt on every protocol version change.
    static void buildMessageModeTable(uint16_t protocolVersion);
    // -1 for a mode above 56 or one without a wire code.
    static int translateMessageModeToServer(uint8_t mode);
    // MessageInvalid for a code no mode has.
    static Ksc::MessageMode translateMessageModeFromServer(uint8_t code);

    // Connection and extension.
    void sendEnterGame();
    void sendLogout();
    void sendPing();
    void sendPingBack();
    void sendExtendedOpcode(uint8_t opcode, std::string_view buffer);

    // Movement.
    void sendAutoWalk(const std::vector<Ksc::Direction>& path);
    void sendWalkNorth();
    void sendWalkEast();
    void sendWalkSouth();
    void sendWalkWest();
    void sendWalkNorthEast();
    void sendWalkSouthEast();
    void sendWalkSouthWest();
    void sendWalkNorthWest();
    void sendStop();
    void sendTurnNorth();
    void sendTurnEast();
    void sendTurnSouth();
    void sendTurnWest();
    void sendTutorialChangeVocation(uint8_t vocation);
    void sendGmTeleport(const Position& position);
    void sendStartOfflineTraining(uint8_t skill);

    // Items and containers.
    void sendEquipItem(uint16_t itemId, uint16_t countOrSubType);
    void sendEquipItemWithTier(uint16_t itemId, uint8_t tier);
    void sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackpos, const Position& toPos, uint16_t count);
    void sendUseItem(const Position& position, uint16_t itemId, uint8_t stackpos, uint8_t index);
    void sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos, const Position& toPos, uint16_t toThingId,
        uint8_t toStackPos);
    void sendUseOnCreature(const Position& pos, uint16_t thingId, uint8_t stackpos, uint32_t creatureId);
    void sendRotate(const Position& pos, uint16_t thingId, uint8_t stackpos);
    void sendClose(uint8_t containerId);
    void sendOpenParent(uint8_t containerId);
    void sendEditText(uint32_t id, std::string_view text);
    void sendEditList(uint32_t id, uint8_t doorId, std::string_view text);
    void sendWrap(const Position& pos, uint16_t thingId, uint8_t stackpos);
    void sendLook(const Position& position, uint16_t thingId, uint8_t stackpos);
    void sendLookCreature(uint32_t creatureId);
    void sendRefreshContainer(uint8_t containerId);
    void sendBrowseField(const Position& position);
    void sendSeekInContainer(uint8_t containerId, uint16_t index);
    void sendRequestItemInfo(uint16_t itemId, uint8_t subType, uint8_t index);

    // NPC and player trade.
    void sendInspectNpcTrade(uint16_t itemId, uint16_t count);
    void sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack);
    void sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped);
    void sendCloseNpcTrade();
    void sendRequestTrade(const Position& pos, uint16_t thingId, uint8_t stackpos, uint32_t creatureId);
    void sendInspectTrade(bool counterOffer, uint8_t index);
    void sendAcceptTrade();
    void sendRejectTrade();

    // Channels and talk.
    void sendTyping(bool typing);
    void sendTalk(Ksc::MessageMode mode, uint16_t channelId, std::string_view receiver, std::string_view message);
    void sendRequestChannels();
    void sendJoinChannel(uint16_t channelId);
    void sendLeaveChannel(uint16_t channelId);
    void sendOpenPrivateChannel(std::string_view receiver);
    void sendOpenRuleViolation(std::string_view reporter);
    void sendCloseRuleViolation(std::string_view reporter);
    void sendCancelRuleViolation();
    void sendCloseNpcChannel();
    void sendOpenOwnChannel();
    void sendInviteToOwnChannel(std::string_view name);
    void sendExcludeFromOwnChannel(std::string_view name);

    // Fighting and party.
    void sendChangeFightModes(Ksc::FightModes fightMode, Ksc::ChaseModes chaseMode, bool safeFight, Ksc::PVPModes pvpMode);
    void sendAttack(uint32_t creatureId, uint32_t seq);
    void sendFollow(uint32_t creatureId, uint32_t seq);
    void sendCancelAttackAndFollow();
    void sendPartyInvite(uint32_t creatureId);
    void sendPartyJoin(uint32_t creatureId);
    void sendPartyRevokeInvitation(uint32_t creatureId);
    void sendPartyPassLeadership(uint32_t creatureId);
    void sendPartyLeave();
    void sendPartyShareExperience(bool active);
    void sendPartyAnalyzerAction(uint8_t action, const std::vector<std::tuple<uint16_t, uint64_t>>& items = {});

    // Outfits and mounts.
    void sendRequestOutfit();
    void sendChangeOutfit(const Outfit& outfit);
    void sendMountStatus(bool mounted);

    // VIP list.
    void sendAddVip(std::string_view name);
    void sendRemoveVip(uint32_t playerId);
    void sendEditVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin, const std::vector<uint8_t>& groupIds = {});
    void sendEditVipGroups(Ksc::GroupsEditInfoType_t action, uint8_t groupId, std::string_view groupName);

    // Reports, dialogs and quests.
    void sendReportBug(std::string_view comment);
    void sendReportRuleViolation(std::string_view target, uint8_t reason, uint8_t action, std::string_view comment, std::string_view statement,
        uint16_t statementId, bool ipBanishment);
    void sendDebugReport(std::string_view a, std::string_view b, std::string_view c, std::string_view d);
    void sendRequestBless();
    void sendAnswerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice);
    void sendRequestQuestLog();
    void sendRequestQuestLine(uint16_t questId);
    void sendRequestTrackerQuestLog(const std::vector<uint16_t>& missionIds, bool first, bool second, uint8_t third);

    // Store and coins.
    void sendOpenStore(uint8_t serviceType, std::string_view category);
    void sendRequestStoreHome();
    void sendRequestStorePremiumBoost();
    void sendRequestStoreOffers(std::string_view categoryName, std::string_view subCategory, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestUsefulThings(uint8_t offerId);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestStoreSearch(std::string_view searchText, uint8_t sortOrder, uint8_t serviceType);
    void sendBuyStoreOffer(uint32_t offerId, uint8_t productType, std::string_view name, uint8_t sex, std::string_view location);
    void sendOpenTransactionHistory(uint8_t entriesPerPage);
    void sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage);
    void sendTransferCoins(std::string_view recipient, uint16_t amount);

    // Market.
    void sendLeaveMarket();
    void sendBrowseMarket(uint8_t browseType, uint16_t itemId, uint8_t tier);
    void sendCreateMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price, uint8_t anonymous);
    void sendCancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void sendAcceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);

    // Forge.
    void sendForgeRequest(Ksc::ForgeAction_t action, bool convergence, uint16_t firstItem, uint8_t tier, uint16_t secondItem, bool improveChance,
        bool reduceTierLoss);
    void sendForgeBrowseHistoryRequest(uint16_t page);
    void sendOpenPortableForgeRequest();

    // Bestiary, charms and bosstiary.
    void sendRequestBestiary();
    void sendRequestBestiaryOverview(std::string_view categoryName, bool search, const std::vector<uint16_t>& raceIds);
    void sendRequestBestiarySearch(uint16_t raceId);
    void sendBuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId);
    void sendStatusTrackerBestiary(uint16_t raceId, bool tracked);
    void sendRequestBosstiaryInfo();
    void sendRequestBossSlootInfo();
    void sendRequestBossSlotAction(uint8_t slot, uint32_t bossId);

    // Cyclopedia, inspection and highscores.
    void sendRequestCharacterInfo(uint32_t playerId, Ksc::CyclopediaCharacterInfoType_t type, uint16_t entriesPerPage, uint16_t page);
    void sendInspectCharacter(uint32_t playerId, uint8_t value);
    void sendInspectionNormalObject(const Position& position);
    void sendInspectionObject(Ksc::InspectObjectTypes type, uint16_t itemId, uint8_t itemCount);
    void sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t type, uint32_t first, uint32_t second, uint64_t amount, std::string_view text);
    void sendRequestHighscore(uint8_t type, uint8_t category, uint32_t vocation, std::string_view world, uint8_t worldType, uint8_t battlEye,
        uint16_t page, uint8_t totalPages);

    // Imbuement.
    void sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protection);
    void sendClearImbuement(uint8_t slot);
    void sendCloseImbuingWindow();
    void sendSelectImbuementItem(uint8_t type, uint16_t itemId, const Position& position, uint8_t stackpos);
    void sendImbuementDurations(bool isOpen);

    // Prey, rewards and stash.
    void sendPreyAction(uint8_t slot, uint8_t action, uint16_t value);
    void sendPreyRequest();
    void sendOpenRewardWall();
    void sendRequestOpenRewardHistory();
    void sendRequestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items);
    void sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackpos);
    void sendStashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackpos, uint8_t action);

    // Task board, quick loot and weapon proficiency. Task board actions
    // from 17 on are refused with an error.
    void sendTaskBoardAction(uint8_t action, uint16_t value, uint16_t secondValue);
    void sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackpos);
    void sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId, uint8_t stackpos,
        bool useMainAsFallback);
    // The count written is the list's own length: a count that disagreed
    // with the ids would make the server misread the message.
    void sendRequestQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds);
    void sendWeaponProficiencyAction(uint8_t action, uint16_t value);
    void sendWeaponProficiencyApply(uint16_t weaponId, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);

    // Wheel and other messages.
    void sendOpenWheel(uint32_t playerId);
    void sendWheelGemAction(uint8_t action, uint16_t parameter, uint8_t position);
    void sendSoulsealFightAction(uint16_t value);
    void sendExivaOptions(bool allowAll, bool allowGuild, bool allowParty, bool allowVip, bool allowAllowList, bool allowBlockList,
        const std::vector<std::string>& allowedPlayers, const std::vector<std::string>& allowedGuilds, const std::vector<std::string>& blockedPlayers,
        const std::vector<std::string>& blockedGuilds);
    void sendChangeMapAwareRange(uint8_t xrange, uint8_t yrange);

    // Store products and history, market, imbuement, destiny wheel and
    // highscores.
    void parseStoreCreateProducts(const InputMessagePtr& msg);
    void parseStoreGetHistory(const InputMessagePtr& msg);
    void parseMarketEnter(const InputMessagePtr& msg);
    void parseMarketEnterOld(const InputMessagePtr& msg);
    void parseMarketBrowse(const InputMessagePtr& msg);
    void parseMarketDetail(const InputMessagePtr& msg);
    void parseUpdateImbuementTracker(const InputMessagePtr& msg);
    void parseImbuementWindow(const InputMessagePtr& msg);
    Imbuement getImbuementInfo(const InputMessagePtr& msg);
    void parseOpenWheelWindow(const InputMessagePtr& msg);
    void parseHighscores(const InputMessagePtr& msg);
    // Slots past the 36th are not sent, missing ones go as 0; a gem id of
    // 65535 is an empty socket.
    void sendApplyWheelPoints(const std::vector<uint16_t>& points, uint16_t greenGem, uint16_t redGem, uint16_t aquaGem, uint16_t purpleGem);
    // The wall clock (seconds since 1970) that the market statistics' days
    // and the task board's remaining days are counted against; null
    // restores the system clock. Tests set it.
    using WallClock = int64_t (*)();
    static void setWallClock(WallClock clock);
    static int64_t wallClockNow();

    // World login, map, creatures, texts and effects, item lists and the
    // small player messages.
    // The login message (client opcode 10) with the challenge's values; 0
    // and 0 when the server sends none.
    void sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // The account name as the login message's number: 1 to 10 decimal
    // digits up to 4294967295, else 0.
    static uint32_t accountNumber(std::string_view accountName);
    bool isGameStarted() const { return m_gameStarted; }
    bool isLoginSent() const { return m_loginSent; }

    ThingPtr getThing(const InputMessagePtr& msg);
    // Marker 0 reads the marker first.
    CreaturePtr getCreature(const InputMessagePtr& msg, uint16_t marker = 0);
    PaperdollPtr getPaperdoll(const InputMessagePtr& msg);
    int setTileDescription(const InputMessagePtr& msg, const Position& position) { return setTileDescription(msg, position, true); }
    // With place off the square is cleaned and its things are read and
    // dropped.
    int setTileDescription(const InputMessagePtr& msg, const Position& position, bool place);
    int setFloorDescription(const InputMessagePtr& msg, int32_t x, int32_t y, uint8_t z, int32_t width, int32_t height, int32_t offset,
        int32_t skip);
    void setMapDescription(const InputMessagePtr& msg, int32_t x, int32_t y, uint8_t z, int32_t width, int32_t height);

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& inputMessage) override;
    void onError(const std::error_code& error) override;

private:
    // A message that carries only its opcode.
    void sendOpcode(Proto::ClientOpcode opcode);

    friend class OpcodeTableTestAccess;
    struct OpcodeRoute;
    static const OpcodeRoute* opcodeTable();
    // The table's choice for the opcode under the game's version and
    // features; null when it is not handled.
    using Parser = void (ProtocolGame::*)(const InputMessagePtr&);
    static Parser parserFor(uint8_t opcode);

    // Items and outfits.
    void parseCreatureOutfit(const InputMessagePtr& msg);
    void parseOpenOutfitWindow(const InputMessagePtr& msg);
    void parseContainerRemoveItem(const InputMessagePtr& msg);

    // Creatures and squares.
    void parseCreatureHealth(const InputMessagePtr& msg);
    void parseCreatureLight(const InputMessagePtr& msg);
    void parseCreatureSpeed(const InputMessagePtr& msg);
    void parseCreatureSkulls(const InputMessagePtr& msg);
    void parseCreatureShields(const InputMessagePtr& msg);
    void parseCreatureUnpass(const InputMessagePtr& msg);
    void parseCreaturesMark(const InputMessagePtr& msg);
    void parseCreatureMark(const InputMessagePtr& msg);
    void parsePlayerHelpers(const InputMessagePtr& msg);
    void parseCreatureType(const InputMessagePtr& msg);
    void parseAttachedEffect(const InputMessagePtr& msg);
    void parseDetachEffect(const InputMessagePtr& msg);
    void parseCreatureShader(const InputMessagePtr& msg);
    void parseCreatureTyping(const InputMessagePtr& msg);
    void parseMapShader(const InputMessagePtr& msg);
    void parseTileRemoveThing(const InputMessagePtr& msg);
    void parseCreatureMove(const InputMessagePtr& msg);
    void parseRemoveMagicEffect(const InputMessagePtr& msg);
    void parseAnimatedText(const InputMessagePtr& msg);
    void parseTrappers(const InputMessagePtr& msg);

    // The local player.
    void parsePlayerStats(const InputMessagePtr& msg);
    void parseSkillChange(const InputMessagePtr& msg);
    void parseStatesChange(const InputMessagePtr& msg);
    void parseBlessingsChange(const InputMessagePtr& msg);
    void parseResourceBalance(const InputMessagePtr& msg);
    void parseResourceBalanceUpdate(const InputMessagePtr& msg);
    void parseUnjustifiedPointsChange(const InputMessagePtr& msg);
    void parseFightModeChange(const InputMessagePtr& msg);
    void parseSereneChange(const InputMessagePtr& msg);
    void parseSupplyStashAvailable(const InputMessagePtr& msg);
    void parseRemoveInventoryItem(const InputMessagePtr& msg);
    void parseOpenPvpSituations(const InputMessagePtr& msg);
    void parseAttackCancel(const InputMessagePtr& msg);
    void parseWalkCancel(const InputMessagePtr& msg);
    void parseWalkLock(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);

    // Login phase and game end.
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    void parseSessionEnd(const InputMessagePtr& msg);
    void parsePing(const InputMessagePtr& msg);
    void parsePingBack(const InputMessagePtr& msg);
    void parsePendingGame(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    void parseLoginSuccess(const InputMessagePtr& msg);
    void parseBugReportPermission(const InputMessagePtr& msg);
    void parseMultiOfflineTrainingDialog(const InputMessagePtr& msg);

    // Talk, channels, rule violations and VIPs.
    void parseTalk(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    void parseEditList(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    void parseAddVip(const InputMessagePtr& msg);
    void parseVipStateChange(const InputMessagePtr& msg);
    void parseVipGroupChange(const InputMessagePtr& msg);

    // World state, errors and dialogs.
    void parseWorldLightChange(const InputMessagePtr& msg);
    void parseChangeWorldTime(const InputMessagePtr& msg);
    void parseMapChangeAwareRange(const InputMessagePtr& msg);
    void parseServerError(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);
    void parseNpcChatWindow(const InputMessagePtr& msg);
    void parseEditText(const InputMessagePtr& msg);

    // Features, one-field notices and messages read only to be skipped.
    void parseFeatures(const InputMessagePtr& msg);
    void parseCloseContainer(const InputMessagePtr& msg);
    void parseInspectionState(const InputMessagePtr& msg);
    void parseCloseNpcTrade(const InputMessagePtr& msg);
    void parseCloseTrade(const InputMessagePtr& msg);
    void parseTutorialHint(const InputMessagePtr& msg);
    void parseCloseForgeWindows(const InputMessagePtr& msg);
    void parseCloseImbuementWindow(const InputMessagePtr& msg);
    void skipNothing(const InputMessagePtr& msg);
    void skipU8(const InputMessagePtr& msg);
    void skipU16(const InputMessagePtr& msg);
    void skipU32(const InputMessagePtr& msg);
    void skipU8U8(const InputMessagePtr& msg);
    void skipU32U8(const InputMessagePtr& msg);
    void skipTwoS64(const InputMessagePtr& msg);
    void skipMessage97(const InputMessagePtr& msg);
    void skipMessage99(const InputMessagePtr& msg);
    void skipMessage133(const InputMessagePtr& msg);
    void skipMessage158(const InputMessagePtr& msg);
    void skipMessage187(const InputMessagePtr& msg);
    void skipMessage195(const InputMessagePtr& msg);
    void skipMessage198(const InputMessagePtr& msg);
    void skipMessage199(const InputMessagePtr& msg);
    void skipMessage205(const InputMessagePtr& msg);

    // World login, map, creatures, texts and effects, item lists and the
    // small player messages.
    void parseChallenge(const InputMessagePtr& msg);
    // Sends the login message, or reports the login as failed through
    // onError when it cannot be built; false then.
    [[nodiscard]] bool sendLoginPacketOrFail(uint32_t challengeTimestamp, uint8_t challengeRandom);
    void parseMapDescription(const InputMessagePtr& msg);
    void parseMapMoveNorth(const InputMessagePtr& msg);
    void parseMapMoveEast(const InputMessagePtr& msg);
    void parseMapMoveSouth(const InputMessagePtr& msg);
    void parseMapMoveWest(const InputMessagePtr& msg);
    void parseUpdateTile(const InputMessagePtr& msg);
    void parseTileAddThing(const InputMessagePtr& msg);
    void parseTileTransformThing(const InputMessagePtr& msg);
    void parseFloorDescription(const InputMessagePtr& msg);
    void parseFloorChangeUp(const InputMessagePtr& msg);
    void parseFloorChangeDown(const InputMessagePtr& msg);
    void parseCreatureData(const InputMessagePtr& msg);
    void parseAttachPaperdoll(const InputMessagePtr& msg);
    void parseDetachPaperdoll(const InputMessagePtr& msg);
    void parseClientEvent(const InputMessagePtr& msg);
    void parseTextMessage(const InputMessagePtr& msg);
    void parseMagicEffects(const InputMessagePtr& msg);
    void parseDistanceMissile(const InputMessagePtr& msg);
    void parseOpenNpcTrade(const InputMessagePtr& msg);
    void parseItemInfo(const InputMessagePtr& msg);
    void parsePlayerInventory(const InputMessagePtr& msg);
    void parseSupplyStashEnter(const InputMessagePtr& msg);
    void parseLootStats(const InputMessagePtr& msg);
    void parseRewardHistory(const InputMessagePtr& msg);
    void parsePremiumChange(const InputMessagePtr& msg);
    void parseExtendedOpcode(const InputMessagePtr& msg);
    // Shared steps of the full map and the one-floor description.
    void beginMapDescription(const Position& position);
    void endMapDescription(const Position& position, const Position& oldPosition);
    // The protocol's local player, or the game's before the connection
    // opened.
    LocalPlayerPtr localPlayer() const;
    // True when the script took the opcode's handling over.
    bool offerToScript(uint8_t opcode, const InputMessagePtr& msg);
    // This connection carries the game's pending login (not a replay, not
    // a game that has started).
    bool isLoginPending() const;
    // A message of the pending login that cannot be read ends the login:
    // the rest of the server's login would never arrive.
    void failLogin(std::string_view why);
    // The checks of the first message; false when it must not be parsed.
    bool acceptFirstMessage(const InputMessagePtr& msg);

    // Containers, inventory, trade and inspection.
    void parseOpenContainer(const InputMessagePtr& msg);
    void parseContainerAddItem(const InputMessagePtr& msg);
    void parseContainerUpdateItem(const InputMessagePtr& msg);
    void parseAddInventoryItem(const InputMessagePtr& msg);
    void parseOwnTrade(const InputMessagePtr& msg);
    void parseCounterTrade(const InputMessagePtr& msg);
    void parseCharacterInspection(const InputMessagePtr& msg);

    // Bestiary, bosstiary, quests, goods and dialogs; store; forge; daily
    // rewards, blessings and prey; cooldowns, trackers and analyzers.
    void parseBestiaryRaces(const InputMessagePtr& msg);
    void parseBestiaryOverview(const InputMessagePtr& msg);
    void parseUpdateBestiaryMonsterData(const InputMessagePtr& msg);
    void parseUpdateBestiaryCharmsData(const InputMessagePtr& msg);
    void parseSendBosstiary(const InputMessagePtr& msg);
    void parseBosstiarySlots(const InputMessagePtr& msg);
    void parseQuestLog(const InputMessagePtr& msg);
    void parseQuestLine(const InputMessagePtr& msg);
    void parsePlayerGoods(const InputMessagePtr& msg);
    void parseGMActions(const InputMessagePtr& msg);
    void parseModalDialog(const InputMessagePtr& msg);
    void parseAutomapFlag(const InputMessagePtr& msg);
    void parseStoreGetPurchaseStatus(const InputMessagePtr& msg);
    void parseStoreGetCoin(const InputMessagePtr& msg);
    void parseStoreGetCategories(const InputMessagePtr& msg);
    void parseStoreOfferDescriptions(const InputMessagePtr& msg);
    void parseStoreError(const InputMessagePtr& msg);
    void parseOpenForge(const InputMessagePtr& msg);
    void parseForgeData(const InputMessagePtr& msg);
    void parseForgeResult(const InputMessagePtr& msg);
    void parseBrowseForgeHistory(const InputMessagePtr& msg);
    void parseDailyReward(const InputMessagePtr& msg);
    void parseOpenRewardWall(const InputMessagePtr& msg);
    void parseDailyRewardCollectionState(const InputMessagePtr& msg);
    void parseUpdateBlessDialog(const InputMessagePtr& msg);
    void parsePreyRerollPrice(const InputMessagePtr& msg);
    void parsePreyFreeRerolls(const InputMessagePtr& msg);
    void parsePreyTimeLeft(const InputMessagePtr& msg);
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parseBossCooldown(const InputMessagePtr& msg);
    void parseSupplyTracker(const InputMessagePtr& msg);
    void parseImpactTracker(const InputMessagePtr& msg);
    void parsePartyAnalyzer(const InputMessagePtr& msg);
    void parseRestingAreaState(const InputMessagePtr& msg);
    void parsePassiveData(const InputMessagePtr& msg);
    void parseWeaponProficiencyExperience(const InputMessagePtr& msg);

    // Character pages and trackers: task board, cyclopedia character
    // information, prey slots and soulseals, quest, cyclopedia and kill
    // trackers, quick loot, exiva options and weapon proficiency.
    void parseTaskBoardData(const InputMessagePtr& msg);
    void parseBountyTaskData(const InputMessagePtr& msg);
    void parseWeeklyTaskData(const InputMessagePtr& msg);
    void parseTaskHuntingShopData(const InputMessagePtr& msg);
    void parseCyclopediaCharacterInfo(const InputMessagePtr& msg);
    void parsePreyData(const InputMessagePtr& msg);
    void parseSoulsealsData(const InputMessagePtr& msg);
    void parseQuestTracker(const InputMessagePtr& msg);
    void parseCyclopediaTracker(const InputMessagePtr& msg);
    void parseQuickLootContainers(const InputMessagePtr& msg);
    void parseReceiveExivaOptions(const InputMessagePtr& msg);
    void parseKillTracker(const InputMessagePtr& msg);
    void parseWeaponProficiency(const InputMessagePtr& msg);

    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    int64_t m_partyAnalyzerTime = 0;
    uint32_t m_recivedPackeds = 0;
    uint32_t m_recivedPackedsSize = 0;
    bool m_extendedOpcodesEnabled = false;
    bool m_mapKnown = false;
    bool m_gameStarted = false;
    bool m_firstMessage = true;
    bool m_loginSent = false;
    // "packet.log" reached its limit and this connection said so.
    bool m_packetLogFullTold = false;
    LocalPlayerPtr m_localPlayer;
};

using ProtocolGamePtr = std::shared_ptr<ProtocolGame>;
