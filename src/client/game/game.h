#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game_enums.h"
#include "client/game/game_feature.h"
#include "client/world/direction.h"
#include "client/world/declarations.h"
#include "client/world/position.h"
#include "framework/core/timer.h"

class Outfit;
class ProtocolGame;
class ScheduledEvent;
struct ItemDetailData;
// Encyclopedia and boss-slot records of the server messages.
struct BestiaryRaceData;
struct BestiaryOverviewMonster;
struct BestiaryMonsterData;
struct BestiaryCharmsData;
struct BosstiaryData;
struct BosstiarySlotsData;

struct CharacterInspectionData;
struct CyclopediaCharacterGeneralStats;
struct CyclopediaCharacterCombatStats;
struct CyclopediaCharacterItemSummary;
struct CyclopediaCharacterOffenceStats;
struct CyclopediaCharacterDefenceStats;
struct CyclopediaCharacterMiscStats;
struct CharacterAppearanceColors;
struct CharacterOutfitEntry;
struct CharacterMountEntry;
struct CharacterFamiliarEntry;
struct RecentDeathEntry;
struct RecentKillEntry;
using ProtocolGamePtr = std::shared_ptr<ProtocolGame>;

// The kill counts behind a skull, as the server reports them.
struct UnjustifiedPoints
{
    uint8_t killsDay = 0;
    uint8_t killsDayRemaining = 0;
    uint8_t killsWeek = 0;
    uint8_t killsWeekRemaining = 0;
    uint8_t killsMonth = 0;
    uint8_t killsMonthRemaining = 0;
    uint8_t skullTime = 0;

    bool operator==(const UnjustifiedPoints&) const = default;
};

// A VIP entry: name, status, description, icon id, notify on login, group ids.
using Vip = std::tuple<std::string, uint32_t, std::string, int32_t, bool, std::vector<uint8_t>>;

// The state of the one game being played: versions and features, the local
// player, the connection, modes, open containers and VIPs, the ping. Player
// actions pass its can-act rule before anything is sent; server events
// reach scripts as fields of g_game. Logic thread only.
class Game
{
public:
    void init();
    void terminate();
    void clearGameState();

    // Online, a living local player and a connected protocol.
    bool canAct();

    // Versions and features. The setters throw stdext::exception with the
    // text scripts see.
    void setClientVersion(uint16_t version);
    uint16_t getClientVersion() const { return m_clientVersion; }
    // For tools that read data files of any version (the DAT dump): no
    // range or online check and no event; the features are cleared too.
    void setDataClientVersion(uint16_t version);
    void setProtocolVersion(uint16_t version);
    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    // Numbers above the last feature throw stdext::exception, which names
    // the number and the range; scripts and server messages give any byte.
    bool getFeature(Ksc::GameFeature feature) const { return m_features[checkedFeature(feature)]; }
    void setFeature(Ksc::GameFeature feature, bool enabled) { m_features[checkedFeature(feature)] = enabled; }
    void enableFeature(Ksc::GameFeature feature) { setFeature(feature, true); }
    void disableFeature(Ksc::GameFeature feature) { setFeature(feature, false); }
    bool isUsingProtobuf() const { return m_protocolVersion >= Ksc::Version1281 && !getFeature(Ksc::GameLoadSprInsteadProtobuf); }
    void setCustomOs(Ksc::OperatingSystem_t os) { m_customOs = os; }
    Ksc::OperatingSystem_t getOs() const;

    // Login and game flow. Passwords and session keys go to the protocol
    // and nowhere else.
    void loginWorld(std::string_view account, std::string_view password, std::string_view worldName, std::string_view worldHost,
        int32_t worldPort, std::string_view characterName, std::string_view authenticatorToken, std::string_view sessionKey,
        std::string_view recordTo);
    void playRecord(std::string_view file);
    void cancelLogin();
    void forceLogout();
    void safeLogout();
    void ping();

    // Called by the game protocol.
    void processConnectionError(const std::error_code& error);
    // From loginWorld until the game starts, the server reports a failure,
    // or the connection is let go.
    bool isLoginPending() const { return m_loginPending && m_protocolGame && !m_online; }
    // Ends a pending login that can no longer finish: the protocol is let
    // go first, so an "onLoginError" handler may log in again at once.
    void failPendingLogin(const std::string& reason);
    void processLogin();
    void processPendingGame();
    void processEnterGame();
    void processGameStart();
    void processGameEnd();
    void processPing();
    void processPingBack();

    // Server events (the protocol's parsers call these).
    void processTextMessage(Ksc::MessageMode mode, const std::string& text);
    void processTalk(const std::string& name, uint16_t level, Ksc::MessageMode mode, const std::string& text, uint16_t channelId,
        const Position& position);
    void processOpenChannel(uint16_t channelId, const std::string& name);
    void processOpenPrivateChannel(const std::string& name);
    void processOpenOwnPrivateChannel(uint16_t channelId, const std::string& name);
    void processCloseChannel(uint16_t channelId);
    void processChannelList(const std::vector<std::tuple<uint16_t, std::string>>& channels);
    void processRuleViolationChannel(uint16_t channelId);
    void processRuleViolationRemove(const std::string& name);
    void processRuleViolationCancel(const std::string& name);
    void processRuleViolationLock();
    void processEditText(uint32_t id, uint32_t itemId, uint16_t maxLength, const std::string& text, const std::string& writer,
        const std::string& date);
    void processEditList(uint32_t id, uint8_t doorId, const std::string& text);
    void processVipGroupChange(const std::vector<std::tuple<uint8_t, std::string, bool>>& groups, uint8_t groupsAmountLeft);
    void processCloseTrade();
    void processCloseNpcTrade();
    void processPlayerHelpers(uint16_t helpers);
    void processSessionEnd(uint8_t reason);
    void processTutorialHint(uint8_t id);
    void processLoginWait(const std::string& message, uint8_t time);
    void processUpdateNeeded(const std::string& signature);
    void processLoginError(const std::string& error);
    void processLoginAdvice(const std::string& message);
    void processAddAutomapFlag(const Position& position, uint8_t icon, const std::string& description);
    void processRemoveAutomapFlag(const Position& position, uint8_t icon, const std::string& description);
    void processInspectionState(uint32_t value, uint8_t state);
    void processDeath(uint8_t deathType, uint8_t penalty);
    void processGMActions(const std::vector<uint8_t>& actions);
    void processPlayerModes(Ksc::FightModes fightMode, Ksc::ChaseModes chaseMode, bool safeMode, Ksc::PVPModes pvpMode);
    void processInventoryChange(uint8_t slot, const ItemPtr& item);
    void processOwnTrade(const std::string& name, const std::vector<ItemPtr>& items);
    void processCounterTrade(const std::string& name, const std::vector<ItemPtr>& items);
    void processItemDetail(const ItemDetailData& detail);
    // The encyclopedia, boss slots, quest log and goods: handed to scripts
    // as read. Quests are (id, name, completed), missions (name,
    // description, mission id), goods (item, count).
    void processParseBestiaryRaces(const std::vector<BestiaryRaceData>& races);
    void processParseBestiaryOverview(const std::string& className, const std::vector<BestiaryOverviewMonster>& monsters, uint16_t value);
    void processUpdateBestiaryMonsterData(const BestiaryMonsterData& data);
    void processUpdateBestiaryCharmsData(const BestiaryCharmsData& data);
    void processBosstiaryInfo(const std::vector<BosstiaryData>& bosses);
    void processBosstiarySlots(const BosstiarySlotsData& data);
    void processQuestLog(const std::vector<std::tuple<uint16_t, std::string, bool>>& quests);
    void processQuestLine(uint16_t questId, const std::vector<std::tuple<std::string, std::string, uint16_t>>& missions);
    void processPlayerGoods(uint64_t money, const std::vector<std::tuple<ItemPtr, uint16_t>>& goods);


    // Cyclopedia character pages: each fires its g_game event with the
    // page's record and lists.
    void processCyclopediaCharacterGeneralStats(const CyclopediaCharacterGeneralStats& stats,
        const std::vector<std::array<uint16_t, 3>>& skills, const std::vector<std::pair<uint8_t, uint16_t>>& extra);
    void processCyclopediaCharacterCombatStats(const CyclopediaCharacterCombatStats& stats, double value,
        const std::vector<std::pair<uint8_t, uint16_t>>& specialSkills, const std::vector<std::pair<uint8_t, uint16_t>>& modernSkills,
        const std::vector<uint16_t>& values, const std::vector<std::pair<uint8_t, uint16_t>>& firstPairs,
        const std::vector<std::pair<uint16_t, uint16_t>>& secondPairs);
    void processCyclopediaCharacterRecentDeaths(const std::vector<RecentDeathEntry>& deaths);
    void processCyclopediaCharacterRecentKills(const std::vector<RecentKillEntry>& kills);
    void processCyclopediaCharacterItemSummary(const CyclopediaCharacterItemSummary& summary);
    void processCyclopediaCharacterAppearances(const CharacterAppearanceColors& colors, const std::vector<CharacterOutfitEntry>& outfits,
        const std::vector<CharacterMountEntry>& mounts, const std::vector<CharacterFamiliarEntry>& familiars);
    void processCyclopediaCharacterInspection(const CharacterInspectionData& data);
    void processCyclopediaCharacterBadges(uint8_t first, uint8_t second, uint8_t third, const std::string& text,
        const std::vector<std::pair<uint32_t, std::string>>& badges);
    void processCyclopediaCharacterOffenceStats(const CyclopediaCharacterOffenceStats& stats);
    void processCyclopediaCharacterDefenceStats(const CyclopediaCharacterDefenceStats& stats);
    void processCyclopediaCharacterMiscStats(const CyclopediaCharacterMiscStats& stats);
    void setUnjustifiedPoints(const UnjustifiedPoints& points);
    void setOpenPvpSituations(uint8_t situations);

    // Plain actions: each sends one message once the can-act rule holds.
    // Only the four straight directions turn.
    void turn(Ksc::Direction direction);
    void acceptTrade();
    void rejectTrade();
    void inspectTrade(bool counterOffer, uint8_t index);
    void closeNpcTrade();
    void closeNpcChannel();
    void requestChannels();
    void joinChannel(uint16_t channelId);
    void leaveChannel(uint16_t channelId);
    void openOwnChannel();
    void partyInvite(uint32_t creatureId);
    void partyJoin(uint32_t creatureId);
    void partyRevokeInvitation(uint32_t creatureId);
    void partyPassLeadership(uint32_t creatureId);
    void partyLeave();
    void partyShareExperience(bool active);
    void requestOutfit();
    void mount(bool mounted);
    void editVipGroups(Ksc::GroupsEditInfoType_t action, uint8_t groupId, std::string_view name);
    void openRuleViolation(std::string_view reporter);
    void closeRuleViolation(std::string_view reporter);
    void cancelRuleViolation();
    void reportBug(std::string_view comment);
    void reportRuleViolation(std::string_view target, uint8_t reason, uint8_t action, std::string_view comment, std::string_view statement,
        uint16_t statementId, bool ipBanishment);
    void editText(uint32_t id, std::string_view text);
    void editList(uint32_t id, uint8_t doorId, std::string_view text);
    void requestQuestLog();
    void requestQuestLine(uint16_t questId);
    void sendRequestTrackerQuestLog(const std::vector<uint16_t>& missionIds, bool first, bool second, uint8_t third);
    void answerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice);
    void browseField(const Position& position);
    void seekInContainer(uint8_t containerId, uint16_t index);
    void sendGmTeleport(const Position& position);
    void requestBless();
    void sendTutorialChangeVocation(uint8_t vocation);
    void sendStartOfflineTraining(uint8_t skill);

    // Accessors.
    bool isOnline() const { return m_online; }
    // Tests drive the frame code without a connection.
    void setOnline(bool online) { m_online = online; }
    bool isLogging() const { return !m_online && m_protocolGame; }
    bool isDead() const { return m_dead; }
    bool isAttacking() const;
    bool isFollowing() const;
    bool isConnectionOk() const;
    int32_t getPing() const { return static_cast<int32_t>(m_ping); }
    int32_t getRecivedPacketsCount() const;
    int32_t getRecivedPacketsSize() const;
    bool isSafeFight() const { return m_safeFight; }
    Ksc::FightModes getFightMode() const { return m_fightMode; }
    Ksc::ChaseModes getChaseMode() const { return m_chaseMode; }
    Ksc::PVPModes getPVPMode() const { return m_pvpMode; }
    bool canReportBugs() const { return m_canReportBugs; }
    void setCanReportBugs(bool allowed) { m_canReportBugs = allowed; }
    bool canExivaOptions() const { return m_exivaOptions; }
    void setExivaOptions(bool allowed) { m_exivaOptions = allowed; }
    uint8_t getOpenPvpSituations() const { return m_openPvpSituations; }
    uint16_t getServerBeat() const { return m_serverBeat; }
    void setServerBeat(uint16_t beat) { m_serverBeat = beat; }
    uint8_t getWalkMaxSteps() const { return m_walkMaxSteps; }
    void setWalkMaxSteps(uint8_t steps) { m_walkMaxSteps = steps; }
    void setPingDelay(uint16_t delay) { m_pingDelay = delay; }
    const std::string& getCharacterName() const { return m_characterName; }
    const std::string& getWorldName() const { return m_worldName; }
    void setWorldName(std::string name) { m_worldName = std::move(name); }
    const std::vector<uint8_t>& getGMActions() const { return m_gmActions; }
    bool isGM() const { return !m_gmActions.empty(); }
    const UnjustifiedPoints& getUnjustifiedPoints() const { return m_unjustifiedPoints; }
    const ProtocolGamePtr& getProtocolGame() const { return m_protocolGame; }

    // Null while not logged in.
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(LocalPlayerPtr player) { m_localPlayer = std::move(player); }

    // Off: tiles fire neither onAddThing nor onRemoveThing.
    void enableTileThingLuaCallback(bool enable) { m_tileThingLuaCallback = enable; }
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingLuaCallback; }

    // Attack and follow exclude each other: choosing a target for one
    // cancels the other. Each change tells the server with a sequence
    // number and scripts with (new, previous).
    const CreaturePtr& getAttackingCreature() const { return m_attackingCreature; }
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    void setAttackingCreature(const CreaturePtr& creature);
    void setFollowingCreature(const CreaturePtr& creature);
    void attack(CreaturePtr creature);
    void follow(CreaturePtr creature);
    void cancelAttack();
    void cancelFollow();
    void cancelAttackAndFollow();
    void stop();
    void processAttackCancel(uint32_t seq);
    // Sends the path and, when the player stands where it starts, walks its
    // first step ahead of the server. Paths of 128 steps or more are refused.
    void autoWalk(const std::vector<Ksc::Direction>& directions, const Position& startPos);

    // Walking and turning. walk refuses the invalid direction.
    bool walk(Ksc::Direction direction);
    void forceWalk(Ksc::Direction direction);
    void processWalkCancel(Ksc::Direction direction);

    // Things on the map, in containers and in the inventory.
    void look(const ThingPtr& thing, bool isBattleList = false);
    void move(const ThingPtr& thing, const Position& toPos, int count);
    void moveToParentContainer(const ThingPtr& thing, int count);
    void rotate(const ThingPtr& thing);
    void wrap(const ThingPtr& thing);
    void use(const ThingPtr& thing);
    void useWith(const ItemPtr& item, const ThingPtr& toThing);
    void useInventoryItem(uint16_t itemId);
    void useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing);
    // The container id asked for, or -1 when nothing was sent.
    int open(const ItemPtr& item, const ContainerPtr& previousContainer);
    void openParent(const ContainerPtr& container);
    void close(const ContainerPtr& container);
    void refreshContainer(const ContainerPtr& container);
    int findEmptyContainerId();
    void requestItemInfo(const ItemPtr& item, uint8_t index);
    void sendQuickLoot(uint8_t variant, const ItemPtr& item);
    void equipItem(const ItemPtr& item);
    void equipItemId(uint16_t itemId, uint8_t tier);

    // Containers as the server opens and changes them; ids with nothing
    // open are ignored.
    void processOpenContainer(uint8_t containerId, const ItemPtr& containerItem, const std::string& name, uint8_t capacity, bool hasParent,
        const std::vector<ItemPtr>& items, bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex);
    void processCloseContainer(uint8_t containerId);
    void processContainerAddItem(uint8_t containerId, const ItemPtr& item, uint16_t slot);
    void processContainerUpdateItem(uint8_t containerId, uint16_t slot, const ItemPtr& item);
    void processContainerRemoveItem(uint8_t containerId, uint16_t slot, const ItemPtr& lastItem);

    // Trade with NPCs and players.
    void buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack);
    void sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped);
    void inspectNpcTrade(const ItemPtr& item);
    void requestTrade(const ItemPtr& item, const CreaturePtr& creature);

    // Talk; empty texts and receivers send nothing.
    void talk(std::string_view message);
    void talkChannel(Ksc::MessageMode mode, uint16_t channelId, std::string_view message);
    void talkPrivate(Ksc::MessageMode mode, std::string_view receiver, std::string_view message);
    void openPrivateChannel(std::string_view receiver);
    void inviteToOwnChannel(std::string_view name);
    void excludeFromOwnChannel(std::string_view name);

    // Combat modes: a change is stored, sent with the other three and told
    // to scripts; the same value does nothing.
    void setFightMode(Ksc::FightModes mode);
    void setChaseMode(Ksc::ChaseModes mode);
    void setSafeFight(bool on);
    void setPVPMode(Ksc::PVPModes mode);

    // VIP list and dialogs.
    void addVip(std::string_view name);
    void removeVip(uint32_t playerId);
    void editVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin, const std::vector<uint8_t>& groupIds);
    void processVipAdd(uint32_t id, const std::string& name, uint32_t status, const std::string& description, uint32_t iconId, bool notifyLogin,
        const std::vector<uint8_t>& groupIds);
    void processVipStateChange(uint32_t id, uint32_t status);
    void processModalDialog(uint32_t id, const std::string& title, const std::string& message,
        const std::vector<std::tuple<uint8_t, std::string>>& buttons, uint8_t enterButton, uint8_t escapeButton,
        const std::vector<std::tuple<uint8_t, std::string>>& choices, bool priority);
    void processPlayerGoods(uint64_t money, const std::vector<std::tuple<uint16_t, uint32_t>>& goods);
    // Outfits are (look type, name, addons, mode), mounts (look type, name,
    // mode), familiars and the four appearance lists (id, name).
    using NamedIdList = std::vector<std::tuple<uint16_t, std::string>>;
    void processOpenOutfitWindow(const Outfit& currentOutfit, const std::vector<std::tuple<uint16_t, std::string, uint8_t, uint8_t>>& outfits,
        const std::vector<std::tuple<uint16_t, std::string, uint8_t>>& mounts, const NamedIdList& familiars, const NamedIdList& wings,
        const NamedIdList& auras, const NamedIdList& effects, const NamedIdList& shaders);

    // Further plain actions.
    void changeOutfit(const Outfit& outfit);
    void inspectCharacter(uint32_t playerId, uint8_t value);
    void soulsealFightAction(uint16_t value);
    void sendExivaOptions(bool allowAll, bool allowGuild, bool allowParty, bool allowVip, bool allowAllowList, bool allowBlockList,
        const std::vector<std::string>& allowedPlayers, const std::vector<std::string>& allowedGuilds, const std::vector<std::string>& blockedPlayers,
        const std::vector<std::string>& blockedGuilds);
    void leaveMarket();
    void debugReport(std::string_view a, std::string_view b, std::string_view c, std::string_view d);
    void sendTyping(bool typing);
    void sendPartyAnalyzerReset();
    void sendPartyAnalyzerPriceType();
    void sendPartyAnalyzerPriceValue();

    // The store, market and feature windows.
    void changeMapAwareRange(uint8_t xrange, uint8_t yrange);
    void openStore(uint8_t serviceType, std::string_view category);
    void sendRequestStoreHome();
    void sendRequestStorePremiumBoost();
    void sendRequestUsefulThings(uint8_t offerId);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestStoreSearch(std::string_view searchText, uint8_t sortOrder, uint8_t serviceType);
    void requestStoreOffers(std::string_view categoryName, std::string_view subCategory, uint8_t sortOrder, uint8_t serviceType);
    void buyStoreOffer(uint32_t offerId, uint8_t productType, std::string_view name, uint8_t sex, std::string_view location);
    void transferCoins(std::string_view recipient, uint16_t amount);
    void openTransactionHistory(uint8_t entriesPerPage);
    void requestTransactionHistory(uint32_t page, uint32_t entriesPerPage);
    void browseMarket(uint8_t browseType, uint16_t itemId, uint8_t tier);
    void createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price, uint8_t anonymous);
    void cancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);
    void preyRequest();
    void preyAction(uint8_t slot, uint8_t action, uint16_t value);
    void openPortableForgeRequest();
    void forgeRequest(Ksc::ForgeAction_t action, bool convergence, uint16_t firstItem, uint8_t tier, uint16_t secondItem, bool improveChance,
        bool reduceTierLoss);
    void sendForgeBrowseHistoryRequest(uint16_t page);
    void applyImbuement(uint8_t slot, uint32_t imbuementId, bool protection);
    void clearImbuement(uint8_t slot);
    void closeImbuingWindow();
    void imbuementDurations(bool isOpen);
    void selectImbuementItem(uint16_t itemId, const Position& position, uint8_t stackpos);
    void selectImbuementScroll();
    void stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackpos);
    void stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackpos, uint8_t action);
    void requestHighscore(uint8_t type, uint8_t category, uint32_t vocation, std::string_view world, uint8_t worldType, uint8_t battlEye,
        uint16_t page, uint8_t totalPages);
    void requestQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds);
    void openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId, uint8_t stackpos,
        bool useMainAsFallback);
    void inspectionNormalObject(const Position& position);
    void inspectionObject(Ksc::InspectObjectTypes type, uint16_t itemId, uint8_t itemCount);
    void requestBestiary();
    void requestBestiaryOverview(std::string_view categoryName, bool search, const std::vector<uint16_t>& raceIds);
    void requestBestiarySearch(uint16_t raceId);
    void sendStatusTrackerBestiary(uint16_t raceId, bool tracked);
    void buyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId);
    void requestBosstiaryInfo();
    void requestBossSlootInfo();
    void requestBossSlotAction(uint8_t slot, uint32_t bossId);
    void requestCharacterInfo(uint32_t playerId, Ksc::CyclopediaCharacterInfoType_t type, uint16_t entriesPerPage, uint16_t page);
    void sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t type, uint32_t first, uint32_t second, uint64_t amount, std::string_view text);
    void sendOpenRewardWall();
    void requestOpenRewardHistory();
    void requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items);
    void openWheel(uint32_t playerId);
    void gemAction(uint8_t action, uint16_t parameter, uint8_t position);
    void sendWeaponProficiencyAction(uint8_t action, uint16_t value);
    void sendWeaponProficiencyApply(uint16_t weaponId, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);

    // Highscore pages and the destiny wheel's points. An entry is rank,
    // name, title, vocation, world, level, flag and points.
    using HighscoreEntry = std::tuple<uint32_t, std::string, std::string, uint8_t, std::string, uint16_t, uint8_t, uint64_t>;
    void processHighscores(const std::string& firstText, const std::string& secondText, uint8_t firstByte, uint8_t secondByte,
        const std::vector<std::tuple<uint32_t, std::string>>& firstList, const std::vector<std::tuple<uint8_t, std::string>>& secondList,
        uint16_t firstValue, uint16_t secondValue, const std::vector<HighscoreEntry>& entries, uint32_t trailing);
    // Sent only while the game can act.
    void sendApplyWheelPoints(const std::vector<uint16_t>& points, uint16_t greenGem, uint16_t redGem, uint16_t aquaGem, uint16_t purpleGem);

    // The task board: the script's choices become a board action and its
    // values; unknown choices are logged at warning level and send nothing.
    void taskHuntingShopRequest();
    void taskHuntingShopPurchase(uint8_t offer);
    void bountyTalismanUpgrade(uint8_t pathIndex);
    void bountyPreferredAction(uint8_t type, uint16_t first, uint16_t second);
    void weeklyTaskAction(uint8_t type, uint16_t value);
    void bountyTaskAction(uint8_t type, uint16_t value);

    // The open containers by the server's number; null when none is open.
    ContainerPtr getContainer(int id) const;
    void setContainer(int id, ContainerPtr container);
    const std::unordered_map<int32_t, ContainerPtr>& getContainers() const { return m_containers; }
    const std::unordered_map<int32_t, Vip>& getVips() const { return m_vips; }
    ItemPtr findItemInContainers(uint32_t itemId, int32_t subType, uint8_t tier) const;
    ItemPtr findInventoryOrContainerItem(uint16_t itemId, int32_t subType) const;

    std::string capitalizeName(std::string name) const;

    // The walk timing the map-description messages read.
    uint16_t getWalkAnswerTime() const { return m_walkAnswerTime; }
    void setWalkAnswerTime(uint16_t time) { m_walkAnswerTime = time; }
    bool isWalkAnswered() const { return m_walkAnswered; }
    // A map block arrived: the first one after a step stores how long the
    // server took to answer it.
    void markWalkAnswered()
    {
        if (m_walkAnswered)
            return;
        m_walkAnswerTime = static_cast<uint16_t>(std::min<int64_t>(m_walkTimer.ticksElapsed(), UINT16_MAX));
        m_walkAnswered = true;
    }
    void processOpenNpcTrade(const std::vector<std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>>& items);

private:
    void sendPingNow();
    void schedulePing();
    void checkConnection();
    void endConnection();

    LocalPlayerPtr m_localPlayer;
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    ProtocolGamePtr m_protocolGame;
    Ksc::FightModes m_fightMode = Ksc::FightBalanced;
    Ksc::ChaseModes m_chaseMode = Ksc::DontChase;
    Ksc::PVPModes m_pvpMode = Ksc::WhiteDove;
    Ksc::OperatingSystem_t m_customOs = Ksc::CLIENTOS_NONE;
    UnjustifiedPoints m_unjustifiedPoints;
    std::shared_ptr<ScheduledEvent> m_pingEvent;
    std::shared_ptr<ScheduledEvent> m_checkConnectionEvent;
    bool m_tileThingLuaCallback = false;
    bool m_online = false;
    bool m_loginPending = false;
    bool m_dead = false;
    bool m_connectionFailWarned = false;
    bool m_safeFight = true;
    bool m_canReportBugs = false;
    bool m_exivaOptions = false;
    uint16_t m_walkAnswerTime = 0;
    bool m_walkAnswered = true;
    Timer m_walkTimer;
    uint8_t m_walkMaxSteps = 1;
    uint8_t m_openPvpSituations = 0;
    uint16_t m_serverBeat = 50;
    uint16_t m_pingDelay = 1000;
    uint16_t m_protocolVersion = 0;
    uint16_t m_clientVersion = 0;
    int32_t m_pingsSent = 0;
    int32_t m_pingsReceived = 0;
    uint32_t m_seq = 0;
    std::string m_characterName;
    std::string m_worldName;
    std::vector<uint8_t> m_gmActions;
    static size_t checkedFeature(Ksc::GameFeature feature)
    {
        if (feature >= Ksc::LastGameFeature) [[unlikely]]
            throwFeatureOutOfRange(feature);
        return feature;
    }
    [[noreturn]] static void throwFeatureOutOfRange(int feature);

    std::bitset<Ksc::LastGameFeature> m_features;
    std::unordered_map<int32_t, ContainerPtr> m_containers;
    std::unordered_map<int32_t, Vip> m_vips;
    int64_t m_pingSentAt = 0;
    int64_t m_ping = -1;
};

extern Game g_game;
