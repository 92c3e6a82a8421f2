// The table that picks each server opcode's parser by the game's version
// and features, built once from one group of rows per area of the game.
#include <array>

#include "client/game/client_version.h"
#include "client/game/game_feature.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/stdext/invariant.h"

// Finds the parser for a server opcode. Each of the 256 slots holds up to two candidate parsers
// and the rule that chooses between them. Builder fills the slots group by group, opcodeTable()
// does that once and keeps the result, and parserFor() applies a slot's rule at each lookup. The
// table itself does not depend on the game's version or features, so a change of either takes
// effect at the next lookup without a rebuild. An opcode that has no row yields a null parser,
// which the caller has to expect.
struct ProtocolGame::OpcodeRoute
{
    // Tells parserFor how to read value. A new enumerator needs its own case there, or its rows
    // fall through to the null return at the end.
    enum class Choice : uint8_t
    {
        // Also the default of a slot that was never filled, which therefore returns its null
        // parser without looking at version or features.
        Always,
        FeatureOn,
        VersionFrom,
    };

    // Taken when the choice holds (always for Always), else the other one.
    Parser parser = nullptr;
    // Rows made by always() store the same parser here as in parser, so the two differ just where
    // a feature or a version decides.
    Parser otherwise = nullptr;
    Choice choice = Choice::Always;
    // The feature for FeatureOn, the first version for VersionFrom.
    uint16_t value = 0;

    // Fills the table, one group of rows per area of the game.
    class Builder;
};

class ProtocolGame::OpcodeRoute::Builder
{
public:
    using Table = std::array<OpcodeRoute, 256>;
    // Keeps a reference, not a copy: the table has to outlive the builder and starts out with
    // empty slots, because set() tests for them.
    explicit Builder(Table& table) : m_table(table) {}

    // The groups can run in any order since no opcode appears in two of them, but each runs once:
    // a second run would meet its own rows in set().
    void addLoginAndFlow();
    void addMap();
    void addContainersAndTrade();
    void addCreaturesAndEffects();
    void addPlayerAndTalk();
    void addVipsAndWorld();
    void addStoreAndMarket();
    void addWindowsAndTrackers();
    void addCharacterPages();

private:
    using P = ProtocolGame;
    using Choice = OpcodeRoute::Choice;

    // Each opcode belongs to one group: a second row would hide the first.
    void set(uint8_t opcode, const OpcodeRoute& route)
    {
        // Has to come before the write, which would otherwise make the slot look taken by itself.
        // A slot counts as free when both pointers are null, so a row with two null parsers would
        // not be noticed here.
        ZARET_ASSERT(!m_table[opcode].parser && !m_table[opcode].otherwise);
        m_table[opcode] = route;
    }
    // The value 0 is a filler that parserFor does not read for this choice.
    void always(uint8_t opcode, Parser parser) { set(opcode, {parser, parser, Choice::Always, 0}); }
    // The feature goes into the 16-bit value and is cast back to Ksc::GameFeature in parserFor.
    // The parser for the feature being present comes first.
    void byFeature(uint8_t opcode, Ksc::GameFeature feature, Parser on, Parser off) { set(opcode, {on, off, Choice::FeatureOn, feature}); }
    // The bound is inclusive and the newer parser comes first: a client exactly at from gets
    // newer, one version below it gets older.
    void byVersion(uint8_t opcode, uint16_t from, Parser newer, Parser older) { set(opcode, {newer, older, Choice::VersionFrom, from}); }

    Table& m_table;
};

// The login phase and the game's flow.
void ProtocolGame::OpcodeRoute::Builder::addLoginAndFlow()
{
    // Without the feature this opcode means the same as 23 and ends in the same parser; with it,
    // 10 announces a pending game and 23 alone reports the login success.
    byFeature(10, Ksc::GameLoginPending, &P::parsePendingGame, &P::parseLoginSuccess);
    always(15, &P::parseEnterGame);
    always(17, &P::parseUpdateNeeded);
    always(20, &P::parseLoginError);
    always(21, &P::parseLoginAdvice);
    always(22, &P::parseLoginWait);
    always(23, &P::parseLoginSuccess);
    always(24, &P::parseSessionEnd);
    always(25, &P::skipU8U8);
    always(26, &P::parseBugReportPermission);
    always(27, &P::parseMultiOfflineTrainingDialog);
    always(28, &P::parseNpcChatWindow);
    // This row and the next mirror each other: with the feature 29 is the ping and 30 the answer,
    // without it the roles are swapped. Changing one row alone would send both opcodes to the same
    // parser for one of the two settings.
    byFeature(29, Ksc::GameClientPing, &P::parsePing, &P::parsePingBack);
    byFeature(30, Ksc::GameClientPing, &P::parsePingBack, &P::parsePing);
    // The parser answers with the login message, so this opcode drives the login where the server
    // sends a challenge. One that comes after the login message is read and ignored.
    always(31, &P::parseChallenge);
    always(40, &P::parseDeath);
    always(41, &P::parseSupplyStashEnter);
    always(42, &P::parseSupplyStashAvailable);
    always(50, &P::parseExtendedOpcode);
}

// The map, its squares and what is attached to creatures.
void ProtocolGame::OpcodeRoute::Builder::addMap()
{
    always(51, &P::parseMapChangeAwareRange);
    always(52, &P::parseAttachedEffect);
    always(53, &P::parseDetachEffect);
    always(54, &P::parseCreatureShader);
    always(55, &P::parseMapShader);
    always(56, &P::parseCreatureTyping);
    always(60, &P::parseAttachPaperdoll);
    always(61, &P::parseDetachPaperdoll);
    always(67, &P::parseFeatures);
    always(75, &P::parseFloorDescription);
    // A row for a message that is skipped still matters: it gives the opcode a non-null parser,
    // while an opcode without a row looks unknown to the caller.
    always(97, &P::skipMessage97);
    always(99, &P::skipMessage99);
    always(100, &P::parseMapDescription);
    always(101, &P::parseMapMoveNorth);
    always(102, &P::parseMapMoveEast);
    always(103, &P::parseMapMoveSouth);
    always(104, &P::parseMapMoveWest);
    always(105, &P::parseUpdateTile);
    always(106, &P::parseTileAddThing);
    always(107, &P::parseTileTransformThing);
    always(108, &P::parseTileRemoveThing);
    always(109, &P::parseCreatureMove);
}

// Containers, inventory, inspection and trade.
void ProtocolGame::OpcodeRoute::Builder::addContainersAndTrade()
{
    always(110, &P::parseOpenContainer);
    always(111, &P::parseCloseContainer);
    always(112, &P::parseContainerAddItem);
    always(113, &P::parseContainerUpdateItem);
    always(114, &P::parseContainerRemoveItem);
    always(117, &P::parseClientEvent);
    always(118, &P::parseCharacterInspection);
    always(119, &P::parseInspectionState);
    always(120, &P::parseAddInventoryItem);
    always(121, &P::parseRemoveInventoryItem);
    always(122, &P::parseOpenNpcTrade);
    always(124, &P::parseCloseNpcTrade);
    always(125, &P::parseOwnTrade);
    always(126, &P::parseCounterTrade);
    always(127, &P::parseCloseTrade);
}

// Light, effects, forge results, creatures and texts to edit.
void ProtocolGame::OpcodeRoute::Builder::addCreaturesAndEffects()
{
    always(130, &P::parseWorldLightChange);
    always(131, &P::parseMagicEffects);
    // The opcode was reused, so the version decides the meaning: a client at Version1320 removes a
    // magic effect, an older one reads an animated text.
    byVersion(132, Ksc::Version1320, &P::parseRemoveMagicEffect, &P::parseAnimatedText);
    // The full missile with the feature; the short record without it.
    byFeature(133, Ksc::GameDistanceMissileOpcode, &P::parseDistanceMissile, &P::skipMessage133);
    // This opcode and 135 change meaning at the same version, from creature marks and trappers to
    // the forge. Their bounds have to stay equal, or one client would mix the two sets of
    // messages.
    byVersion(134, Ksc::Version1281, &P::parseForgeData, &P::parseCreatureMark);
    byVersion(135, Ksc::Version1281, &P::parseOpenForge, &P::parseTrappers);
    always(137, &P::parseCloseForgeWindows);
    // Below the bound the opcode still has a parser, so an older client does not get null for it.
    byVersion(138, Ksc::Version1281, &P::parseForgeResult, &P::skipNothing);
    always(139, &P::parseCreatureData);
    always(140, &P::parseCreatureHealth);
    always(141, &P::parseCreatureLight);
    always(142, &P::parseCreatureOutfit);
    always(143, &P::parseCreatureSpeed);
    always(144, &P::parseCreatureSkulls);
    always(145, &P::parseCreatureShields);
    always(146, &P::parseCreatureUnpass);
    always(147, &P::parseCreaturesMark);
    always(148, &P::parsePlayerHelpers);
    always(149, &P::parseCreatureType);
    always(150, &P::parseEditText);
    always(151, &P::parseEditList);
    always(152, &P::skipU32U8);
    always(154, &P::skipNothing);
    always(156, &P::parseBlessingsChange);
    always(157, &P::skipU32);
    always(158, &P::skipMessage158);
    always(159, &P::parsePremiumChange);
}

// The local player, talk, channels and rule violations.
void ProtocolGame::OpcodeRoute::Builder::addPlayerAndTalk()
{
    always(160, &P::parsePlayerStats);
    always(161, &P::parseSkillChange);
    always(162, &P::parseStatesChange);
    always(163, &P::parseAttackCancel);
    always(167, &P::parseFightModeChange);
    always(168, &P::skipU8);
    always(170, &P::parseTalk);
    always(171, &P::parseChannelList);
    always(172, &P::parseOpenChannel);
    always(173, &P::parseOpenPrivateChannel);
    always(174, &P::parseRuleViolationChannel);
    // The rule-violation opcodes were not reused together: 175 changes at Version1200 and 177 at
    // Version1310, while 176 keeps its parser. A client between the two bounds has the new 175 and
    // the old 177.
    byVersion(175, Ksc::Version1200, &P::skipTwoS64, &P::parseRuleViolationRemove);
    always(176, &P::parseRuleViolationCancel);
    // The highscores from 1310 on.
    byVersion(177, Ksc::Version1310, &P::parseHighscores, &P::parseRuleViolationLock);
    always(178, &P::parseOpenOwnPrivateChannel);
    always(179, &P::parseCloseChannel);
    always(180, &P::parseTextMessage);
    always(181, &P::parseWalkCancel);
    always(182, &P::parseWalkLock);
    always(183, &P::parseUnjustifiedPointsChange);
    always(184, &P::parseOpenPvpSituations);
    always(187, &P::skipMessage187);
    always(190, &P::parseFloorChangeUp);
    always(191, &P::parseFloorChangeDown);
    always(193, &P::parseSereneChange);
    always(195, &P::skipMessage195);
    always(198, &P::skipMessage198);
    always(199, &P::skipMessage199);
    always(200, &P::parseOpenOutfitWindow);
    always(205, &P::skipMessage205);
    always(207, &P::parseLootStats);
}

// VIPs, notices and world state.
void ProtocolGame::OpcodeRoute::Builder::addVipsAndWorld()
{
    always(210, &P::parseAddVip);
    always(211, &P::parseVipStateChange);
    always(212, &P::parseVipGroupChange);
    always(217, &P::skipU16);
    always(220, &P::parseTutorialHint);
    always(223, &P::parseResourceBalanceUpdate);
    always(225, &P::skipU32U8);
    always(229, &P::parseRewardHistory);
    // The feature being on selects the skipping parser here, the reverse of what the other feature
    // rows suggest: without it the rerolls are parsed.
    byFeature(230, Ksc::GamePreyRerollsSkipped, &P::skipU32, &P::parsePreyFreeRerolls);
    always(236, &P::parseCloseImbuementWindow);
    always(237, &P::parseServerError);
    always(238, &P::parseResourceBalance);
    always(239, &P::parseChangeWorldTime);
    always(243, &P::parseChannelEvent);
}

// Store products and history, market, imbuement and the destiny wheel.
void ProtocolGame::OpcodeRoute::Builder::addStoreAndMarket()
{
    // Groups follow the area of the game, not the number range, so low and high opcodes mix. The
    // message that closes the imbuement window, 236, sits in addVipsAndWorld.
    always(93, &P::parseUpdateImbuementTracker);
    always(95, &P::parseOpenWheelWindow);
    always(235, &P::parseImbuementWindow);
    // Just the entry message has two parsers; detail and browse below go to one parser for all
    // versions.
    byVersion(246, Ksc::Version1281, &P::parseMarketEnter, &P::parseMarketEnterOld);
    always(248, &P::parseMarketDetail);
    always(249, &P::parseMarketBrowse);
    // Further store messages, 224, 234, 242, 251 and 254, are rows of addWindowsAndTrackers. Look
    // there too before giving a store opcode a new row.
    always(252, &P::parseStoreCreateProducts);
    always(253, &P::parseStoreGetHistory);
}

// Encyclopedia, quests, goods, dialogs, store, forge, rewards, prey, cooldowns, trackers and analyzers.
void ProtocolGame::OpcodeRoute::Builder::addWindowsAndTrackers()
{
    // The numbers of this group are scattered from 11 to 254, in the gaps the other groups leave.
    // A free number has to be searched for in all groups.
    always(11, &P::parseGMActions);
    always(43, &P::parsePartyAnalyzer);
    always(92, &P::parseWeaponProficiencyExperience);
    always(94, &P::parsePassiveData);
    always(98, &P::parseBosstiarySlots);
    always(115, &P::parseSendBosstiary);
    always(123, &P::parsePlayerGoods);
    always(136, &P::parseBrowseForgeHistory);
    always(155, &P::parseUpdateBlessDialog);
    always(164, &P::parseSpellCooldown);
    always(165, &P::parseSpellGroupCooldown);
    always(166, &P::parseMultiUseCooldown);
    always(169, &P::parseRestingAreaState);
    always(189, &P::parseBossCooldown);
    always(204, &P::parseImpactTracker);
    always(206, &P::parseSupplyTracker);
    always(213, &P::parseBestiaryRaces);
    always(214, &P::parseBestiaryOverview);
    always(215, &P::parseUpdateBestiaryMonsterData);
    always(216, &P::parseUpdateBestiaryCharmsData);
    always(221, &P::parseAutomapFlag);
    always(222, &P::parseDailyRewardCollectionState);
    always(224, &P::parseStoreError);
    always(226, &P::parseOpenRewardWall);
    always(228, &P::parseDailyReward);
    always(231, &P::parsePreyTimeLeft);
    always(233, &P::parsePreyRerollPrice);
    always(234, &P::parseStoreOfferDescriptions);
    always(240, &P::parseQuestLog);
    always(241, &P::parseQuestLine);
    always(242, &P::parseStoreGetCoin);
    always(250, &P::parseModalDialog);
    always(251, &P::parseStoreGetCategories);
    always(254, &P::parseStoreGetPurchaseStatus);
}

// Character pages, trackers and the item and inventory lists.
void ProtocolGame::OpcodeRoute::Builder::addCharacterPages()
{
    always(91, &P::parseTaskBoardData);
    always(185, &P::parseCyclopediaTracker);
    always(186, &P::parseSoulsealsData);
    always(192, &P::parseQuickLootContainers);
    always(196, &P::parseWeaponProficiency);
    always(202, &P::parseReceiveExivaOptions);
    always(208, &P::parseQuestTracker);
    always(209, &P::parseKillTracker);
    always(218, &P::parseCyclopediaCharacterInfo);
    always(232, &P::parsePreyData);
    always(244, &P::parseItemInfo);
    always(245, &P::parsePlayerInventory);
}

// Returns the first of 256 consecutive routes, so a uint8_t index cannot run past the end.
const ProtocolGame::OpcodeRoute* ProtocolGame::opcodeTable()
{
    // A function-local static: the lambda runs on the first call, and the language makes other
    // threads wait until it is done. Later calls reuse the finished, constant table.
    static const OpcodeRoute::Builder::Table table = [] {
        // The braces give each slot its default members, null parsers and Always. Both set() and
        // the null result for unknown opcodes rely on that.
        OpcodeRoute::Builder::Table routes{};
        // Writes straight into routes, so the table is complete once the last group has run.
        OpcodeRoute::Builder builder(routes);
        builder.addLoginAndFlow();
        builder.addMap();
        builder.addContainersAndTrade();
        builder.addCreaturesAndEffects();
        builder.addPlayerAndTalk();
        builder.addVipsAndWorld();
        builder.addStoreAndMarket();
        builder.addWindowsAndTrackers();
        builder.addCharacterPages();
        return routes;
    }();
    // Stays valid after the return because the table is static.
    return table.data();
}

// Evaluates the slot's rule anew at each call, so the same opcode can lead to another parser after
// the version or the features change, for instance between two logins.
ProtocolGame::Parser ProtocolGame::parserFor(uint8_t opcode)
{
    const OpcodeRoute& route = opcodeTable()[opcode];
    switch (route.choice) {
        // Covers unconditional rows and empty slots alike; for the latter the parser is null.
        case OpcodeRoute::Choice::Always:
            return route.parser;
        case OpcodeRoute::Choice::FeatureOn:
            // Here value is a feature number, and comparing it with a version would be
            // meaningless; choice has to be tested first.
            return parse::has(static_cast<Ksc::GameFeature>(route.value)) ? route.parser : route.otherwise;
        case OpcodeRoute::Choice::VersionFrom:
            // Inclusive, as byVersion() promises: a version equal to value takes the newer parser.
            return parse::version() >= route.value ? route.parser : route.otherwise;
    }
    // Reached just when choice holds none of the enumerators above; the caller then sees the same
    // null as for an opcode without a row.
    return nullptr;
}
