// The opcode loop of received server messages and the table that picks each
// opcode's parser by the game's version and features.
#include <array>

#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"

struct ProtocolGame::OpcodeRoute
{
    enum class Choice : uint8_t
    {
        Always,
        FeatureOn,
        VersionAbove,
    };

    // Taken when the choice holds (always for Always), else the other one.
    Parser parser = nullptr;
    Parser otherwise = nullptr;
    Choice choice = Choice::Always;
    uint16_t value = 0;
};

const ProtocolGame::OpcodeRoute* ProtocolGame::opcodeTable()
{
    using Choice = OpcodeRoute::Choice;
    static const std::array<OpcodeRoute, 256> table = [] {
        std::array<OpcodeRoute, 256> t{};
        auto always = [&t](uint8_t opcode, Parser parser) { t[opcode] = {parser, parser, Choice::Always, 0}; };
        auto byFeature = [&t](uint8_t opcode, int feature, Parser on, Parser off) {
            t[opcode] = {on, off, Choice::FeatureOn, static_cast<uint16_t>(feature)};
        };
        auto byVersion = [&t](uint8_t opcode, uint16_t above, Parser newer, Parser older) {
            t[opcode] = {newer, older, Choice::VersionAbove, above};
        };
        using P = ProtocolGame;

        // Login phase and game flow.
        byFeature(10, 35, &P::parsePendingGame, &P::parseLoginSuccess);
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
        byFeature(29, 24, &P::parsePing, &P::parsePingBack);
        byFeature(30, 24, &P::parsePingBack, &P::parsePing);
        always(40, &P::parseDeath);
        always(42, &P::parseSupplyStashAvailable);

        // Creatures, squares and the map.
        always(51, &P::parseMapChangeAwareRange);
        always(52, &P::parseAttachedEffect);
        always(53, &P::parseDetachEffect);
        always(54, &P::parseCreatureShader);
        always(55, &P::parseMapShader);
        always(56, &P::parseCreatureTyping);
        always(67, &P::parseFeatures);
        always(97, &P::skipMessage97);
        always(99, &P::skipMessage99);
        always(108, &P::parseTileRemoveThing);
        always(109, &P::parseCreatureMove);

        // Containers, inventory and trade.
        always(110, &P::parseOpenContainer);
        always(111, &P::parseCloseContainer);
        always(112, &P::parseContainerAddItem);
        always(113, &P::parseContainerUpdateItem);
        always(114, &P::parseContainerRemoveItem);
        always(118, &P::parseCharacterInspection);
        always(119, &P::parseInspectionState);
        always(120, &P::parseAddInventoryItem);
        always(121, &P::parseRemoveInventoryItem);
        always(124, &P::parseCloseNpcTrade);
        always(125, &P::parseOwnTrade);
        always(126, &P::parseCounterTrade);
        always(127, &P::parseCloseTrade);

        always(130, &P::parseWorldLightChange);
        byVersion(132, 1319, &P::parseRemoveMagicEffect, &P::parseAnimatedText);
        byFeature(133, 95, &P::skipMessage133, nullptr);
        byVersion(134, 1280, &P::parseForgeData, &P::parseCreatureMark);
        byVersion(135, 1280, &P::parseOpenForge, &P::parseTrappers);
        always(137, &P::parseCloseForgeWindows);
        byVersion(138, 1280, &P::parseForgeResult, &P::skipNothing);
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

        // The local player.
        always(160, &P::parsePlayerStats);
        always(161, &P::parseSkillChange);
        always(162, &P::parseStatesChange);
        always(163, &P::parseAttackCancel);
        always(167, &P::parseFightModeChange);
        always(168, &P::skipU8);

        // Talk, channels and rule violations.
        always(170, &P::parseTalk);
        always(171, &P::parseChannelList);
        always(172, &P::parseOpenChannel);
        always(173, &P::parseOpenPrivateChannel);
        always(174, &P::parseRuleViolationChannel);
        byVersion(175, 1199, &P::skipTwoS64, &P::parseRuleViolationRemove);
        always(176, &P::parseRuleViolationCancel);
        byVersion(177, 1309, nullptr, &P::parseRuleViolationLock);
        always(178, &P::parseOpenOwnPrivateChannel);
        always(179, &P::parseCloseChannel);
        always(181, &P::parseWalkCancel);
        always(182, &P::parseWalkLock);
        always(183, &P::parseUnjustifiedPointsChange);
        always(184, &P::parseOpenPvpSituations);
        always(187, &P::skipMessage187);
        always(193, &P::parseSereneChange);
        always(195, &P::skipMessage195);
        always(198, &P::skipMessage198);
        always(199, &P::skipMessage199);
        always(200, &P::parseOpenOutfitWindow);
        always(205, &P::skipMessage205);

        // VIPs, notices and world state.
        always(210, &P::parseAddVip);
        always(211, &P::parseVipStateChange);
        always(212, &P::parseVipGroupChange);
        always(217, &P::skipU16);
        always(220, &P::parseTutorialHint);
        always(223, &P::parseResourceBalanceUpdate);
        always(225, &P::skipU32U8);
        byFeature(230, 97, &P::skipU32, &P::parsePreyFreeRerolls);
        always(236, &P::parseCloseImbuementWindow);
        always(237, &P::parseServerError);
        always(238, &P::parseResourceBalance);
        always(239, &P::parseChangeWorldTime);
        always(243, &P::parseChannelEvent);

        // Store products and history, market, imbuement, destiny wheel and
        // highscores.
        always(93, &P::parseUpdateImbuementTracker);
        always(95, &P::parseOpenWheelWindow);
        byVersion(177, 1309, &P::parseHighscores, &P::parseRuleViolationLock);
        always(235, &P::parseImbuementWindow);
        byVersion(246, 1280, &P::parseMarketEnter, &P::parseMarketEnterOld);
        always(248, &P::parseMarketDetail);
        always(249, &P::parseMarketBrowse);
        always(252, &P::parseStoreCreateProducts);
        always(253, &P::parseStoreGetHistory);

        // Encyclopedia, quests, goods, dialogs, store, forge, rewards,
        // prey, cooldowns, trackers and analyzers.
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

        // Character pages and trackers.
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
        return t;
    }();
    return table.data();
}

ProtocolGame::Parser ProtocolGame::parserFor(uint8_t opcode)
{
    const OpcodeRoute& route = opcodeTable()[opcode];
    switch (route.choice) {
        case OpcodeRoute::Choice::Always: return route.parser;
        case OpcodeRoute::Choice::FeatureOn: return parse::has(route.value) ? route.parser : route.otherwise;
        case OpcodeRoute::Choice::VersionAbove: return parse::version() > route.value ? route.parser : route.otherwise;
    }
    return nullptr;
}

void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    int opcode = -1;
    int prevOpcode = -1;
    try {
        while (msg->getUnreadSize() > 0) {
            opcode = msg->getU8();

            // Without the pending-game step the first map-level opcode
            // starts the game.
            if (!parse::has(35) && !m_gameStarted && opcode > 50) {
                m_gameStarted = true;
                g_game.processGameStart();
            }

            const Parser parser = parserFor(static_cast<uint8_t>(opcode));
            if (!parser) {
                g_logger.warning("[{}] Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({})", parse::version(),
                    opcode, opcode, msg->getUnreadSize(), prevOpcode, prevOpcode);
                msg->skipBytes(msg->getUnreadSize());
                prevOpcode = opcode;
                break;
            }
            (this->*parser)(msg);
            prevOpcode = opcode;
        }
    } catch (const stdext::exception& e) {
        g_logger.error("ProtocolGame parse message exception ({} bytes, {} unread at pos {}, last opcode: 0x{:02X} ({:d}), prev opcode: "
                       "0x{:02X} ({:d}), protocol: {}): {}",
            msg->getMessageSize(), msg->getUnreadSize(), msg->getReadPos(), opcode, opcode, prevOpcode, prevOpcode,
            g_game.getProtocolVersion(), e.what());
    }
}
