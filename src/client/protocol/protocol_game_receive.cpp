// The opcode loop of received server messages and the table that picks each
// opcode's parser by the game's version and features.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

struct ProtocolGame::OpcodeRoute
{
    enum class Choice : uint8_t
    {
        Always,
        FeatureOn,
        VersionFrom,
    };

    // Taken when the choice holds (always for Always), else the other one.
    Parser parser = nullptr;
    Parser otherwise = nullptr;
    Choice choice = Choice::Always;
    // The feature for FeatureOn, the first version for VersionFrom.
    uint16_t value = 0;
};

const ProtocolGame::OpcodeRoute* ProtocolGame::opcodeTable()
{
    using Choice = OpcodeRoute::Choice;
    static const std::array<OpcodeRoute, 256> table = [] {
        std::array<OpcodeRoute, 256> t{};
        auto always = [&t](uint8_t opcode, Parser parser) { t[opcode] = {parser, parser, Choice::Always, 0}; };
        auto byFeature = [&t](uint8_t opcode, Ksc::GameFeature feature, Parser on, Parser off) {
            t[opcode] = {on, off, Choice::FeatureOn, feature};
        };
        auto byVersion = [&t](uint8_t opcode, uint16_t from, Parser newer, Parser older) {
            t[opcode] = {newer, older, Choice::VersionFrom, from};
        };
        using P = ProtocolGame;

        // Login phase and game flow.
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
        byFeature(29, Ksc::GameClientPing, &P::parsePing, &P::parsePingBack);
        byFeature(30, Ksc::GameClientPing, &P::parsePingBack, &P::parsePing);
        always(31, &P::parseChallenge);
        always(40, &P::parseDeath);
        always(41, &P::parseSupplyStashEnter);
        always(42, &P::parseSupplyStashAvailable);
        always(50, &P::parseExtendedOpcode);

        // Creatures, squares and the map.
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

        // Containers, inventory and trade.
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

        always(130, &P::parseWorldLightChange);
        byVersion(132, Ksc::Version1320, &P::parseRemoveMagicEffect, &P::parseAnimatedText);
        always(131, &P::parseMagicEffects);
        // The full missile with the feature; the short record without it.
        byFeature(133, Ksc::GameDistanceMissileOpcode, &P::parseDistanceMissile, &P::skipMessage133);
        byVersion(134, Ksc::Version1281, &P::parseForgeData, &P::parseCreatureMark);
        byVersion(135, Ksc::Version1281, &P::parseOpenForge, &P::parseTrappers);
        always(137, &P::parseCloseForgeWindows);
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
        byVersion(175, Ksc::Version1200, &P::skipTwoS64, &P::parseRuleViolationRemove);
        always(176, &P::parseRuleViolationCancel);
        byVersion(177, Ksc::Version1310, nullptr, &P::parseRuleViolationLock);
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

        // VIPs, notices and world state.
        always(210, &P::parseAddVip);
        always(211, &P::parseVipStateChange);
        always(212, &P::parseVipGroupChange);
        always(217, &P::skipU16);
        always(220, &P::parseTutorialHint);
        always(223, &P::parseResourceBalanceUpdate);
        always(225, &P::skipU32U8);
        always(229, &P::parseRewardHistory);
        byFeature(230, Ksc::GamePreyRerollsSkipped, &P::skipU32, &P::parsePreyFreeRerolls);
        always(236, &P::parseCloseImbuementWindow);
        always(237, &P::parseServerError);
        always(238, &P::parseResourceBalance);
        always(239, &P::parseChangeWorldTime);
        always(243, &P::parseChannelEvent);

        // Store products and history, market, imbuement, destiny wheel and
        // highscores.
        always(93, &P::parseUpdateImbuementTracker);
        always(95, &P::parseOpenWheelWindow);
        byVersion(177, Ksc::Version1310, &P::parseHighscores, &P::parseRuleViolationLock);
        always(235, &P::parseImbuementWindow);
        byVersion(246, Ksc::Version1281, &P::parseMarketEnter, &P::parseMarketEnterOld);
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

        always(244, &P::parseItemInfo);
        always(245, &P::parsePlayerInventory);
        return t;
    }();
    return table.data();
}

ProtocolGame::Parser ProtocolGame::parserFor(uint8_t opcode)
{
    const OpcodeRoute& route = opcodeTable()[opcode];
    switch (route.choice) {
        case OpcodeRoute::Choice::Always: return route.parser;
        case OpcodeRoute::Choice::FeatureOn: return parse::has(static_cast<Ksc::GameFeature>(route.value)) ? route.parser : route.otherwise;
        case OpcodeRoute::Choice::VersionFrom: return parse::version() >= route.value ? route.parser : route.otherwise;
    }
    return nullptr;
}

namespace {

// A misbehaving server must not fill the disk with failure records.
constexpr uintmax_t PacketLogLimit = 4u * 1024 * 1024;
constexpr size_t PeekedBytes = 32;

// One statistics row per opcode, found once per thread: the loop times
// every opcode, so a name lookup per opcode would cost more than most
// parsers.
class OpcodeTiming
{
public:
    explicit OpcodeTiming(uint8_t opcode) : m_row(rowFor(opcode)), m_start(StatsClock::now()) {}
    ~OpcodeTiming() { g_stats.add(m_row, StatsClock::microsBetween(m_start, StatsClock::now())); }

    OpcodeTiming(const OpcodeTiming&) = delete;
    OpcodeTiming& operator=(const OpcodeTiming&) = delete;

private:
    static Stats::LocalRow* rowFor(uint8_t opcode)
    {
        constexpr int32_t PacketsType = 6;
        thread_local std::array<Stats::LocalRow*, 256> rows{};
        Stats::LocalRow*& row = rows[opcode];
        if (!row)
            row = g_stats.localRow(PacketsType, fmt::format("{} (0x{:02X})", opcode, opcode));
        return row;
    }

    Stats::LocalRow* m_row;
    int64_t m_start;
};

// The unread bytes of the body, as far as the read position lies in it: the
// position may have been moved anywhere.
std::pair<const uint8_t*, size_t> unreadBody(InputMessage& msg)
{
    const uint64_t end = static_cast<uint64_t>(msg.getHeaderPos()) + msg.getMessageSize();
    const uint64_t available = msg.getReadPos() >= msg.getHeaderPos() && msg.getReadPos() < end ? end - msg.getReadPos() : 0;
    return {msg.getReadBuffer(), static_cast<size_t>(available)};
}

// Up to `limit` unread bytes as "XX " each, without consuming them; with
// `countRest`, the bytes beyond are counted after them.
std::string hexBytes(InputMessage& msg, size_t limit, bool countRest)
{
    const auto [bytes, size] = unreadBody(msg);
    return stdext::hexDump(bytes, countRest ? size : std::min(size, limit), limit, true);
}

// `warned` is the connection's: each connection says once that the file is
// full.
void appendPacketLog(const std::string& record, bool& warned)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size("packet.log", error);
    if (!error && size + record.size() > PacketLogLimit) {
        if (!warned) {
            warned = true;
            g_logger.warning("packet.log has reached {} bytes; further parse failures are not recorded there", PacketLogLimit);
        }
        return;
    }
    std::ofstream file("packet.log", std::ios::app);
    if (file)
        file << record;
}

} // namespace

bool ProtocolGame::offerToScript(uint8_t opcode, const InputMessagePtr& msg)
{
    static constexpr std::string_view Field = "onOpcode";
    if (!LuaCallFrame::beginCachedCall(*this, Field))
        return false;
    const uint32_t position = msg->getReadPos();
    bool consumed = false;
    {
        LuaCallFrame frame(*this, Field, 2);
        if (frame.ready() && frame.call(LuaCallFrame::pushArguments(static_cast<int>(opcode), msg)) > 0)
            consumed = g_lua.castValue<bool>(-1);
        LuaCallFrame::endCachedCall(*this, Field, frame);
    }
    if (!consumed)
        msg->setReadPos(position);
    return consumed;
}

void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    int opcode = -1;
    int prevOpcode = -1;
    try {
        while (msg->getUnreadSize() > 0) {
            opcode = msg->getU8();
            const OpcodeTiming timing(static_cast<uint8_t>(opcode));

            // Without the pending-game step the first map-level opcode
            // starts the game.
            if (!parse::has(Ksc::GameLoginPending) && !m_gameStarted && opcode > 50) {
                m_gameStarted = true;
                g_game.processGameStart();
            }

            if (offerToScript(static_cast<uint8_t>(opcode), msg))
                continue;

            const Parser parser = parserFor(static_cast<uint8_t>(opcode));
            if (!parser) {
                g_logger.warning("[{}] Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({}); next bytes: {}",
                    parse::version(), opcode, opcode, msg->getUnreadSize(), prevOpcode, prevOpcode, hexBytes(*msg, PeekedBytes, false));
                msg->skipBytes(msg->getUnreadSize());
                prevOpcode = opcode;
                break;
            }
            (this->*parser)(msg);
            prevOpcode = opcode;
        }
    } catch (const stdext::exception& e) {
        // The whole rest goes to "packet.log", which has a limit of its own.
        const std::string logged = hexBytes(*msg, parse::LoggedBytes, true);
        const std::string bytes = hexBytes(*msg, msg->getUnreadSize(), false);
        const uint16_t protocol = g_game.getProtocolVersion();
        g_logger.error("ProtocolGame parse message exception ({} bytes, {} unread at pos {}, last opcode: 0x{:02X} ({:d}), prev opcode: "
                       "0x{:02X} ({:d}), protocol: {}): {}\nNext unread bytes: {}\n",
            msg->getMessageSize(), msg->getUnreadSize(), msg->getReadPos(), opcode, opcode, prevOpcode, prevOpcode, protocol, e.what(), logged);
        appendPacketLog(fmt::format("[EXCEPTION] {} unread bytes at pos: {}, protocol: {}, current: 0x{:02X} ({:d}), prev: 0x{:02X} ({:d}), "
                                    "error: {}\nBytes: {}\n",
            msg->getUnreadSize(), msg->getReadPos(), protocol, opcode, opcode, prevOpcode, prevOpcode, e.what(), bytes),
            m_packetLogFullTold);
    }
}
