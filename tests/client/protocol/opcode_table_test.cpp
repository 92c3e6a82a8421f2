// The opcode table: every opcode picks the parser it always picked, under
// the features and versions that choose between two.
#include <optional>
#include <set>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game_feature.h"
#include "server_message_helpers.h"

// Names the private parsers for the expected rows.
class OpcodeTableTestAccess
{
public:
    using Parser = ProtocolGame::Parser;
    // Gives a first version its own type, so that overload resolution can tell it from a feature:
    // {132, From{...}, a, b} takes the version constructor, {10, Ksc::GameLoginPending, a, b} the
    // feature one.
    struct From
    {
        uint16_t version;
    };
    // One expected table entry. Each constructor fills at most one of feature and fromVersion, and
    // the test relies on that: it looks at feature first and would ignore a version set beside it.
    struct Row
    {
        // An opcode with a single parser stores it on both sides and leaves both conditions empty,
        // so the choice between on and off cannot matter.
        Row(uint8_t op, Parser only) : opcode(op), on(only), off(only) {}
        // The parser for the enabled feature comes first. Opcodes 29 and 30 show why the order
        // counts: with GameClientPing they are parsePing and parsePingBack, without it the two
        // swap.
        Row(uint8_t op, Ksc::GameFeature f, Parser withFeature, Parser without) : opcode(op), feature(f), on(withFeature), off(without) {}
        // The newer parser comes first, and the bound is inclusive: opcode 132 expects
        // parseRemoveMagicEffect at Version1320 itself and parseAnimatedText at the version just
        // below.
        Row(uint8_t op, From from, Parser newer, Parser older) : opcode(op), fromVersion(from.version), on(newer), off(older) {}

        uint8_t opcode;
        std::optional<Ksc::GameFeature> feature;
        std::optional<uint16_t> fromVersion;
        Parser on;
        Parser off;
    };

    // The lookup takes just the opcode, so the version and features it depends on have to be set
    // beforehand; the test does that with useVersion.
    static Parser parserFor(uint8_t opcode) { return ProtocolGame::parserFor(opcode); }

    // Opcode, then the parser; a feature or first version picks the first
    // of two parsers when on (reached), the second otherwise.
    static std::vector<Row> expectedRows()
    {
        using P = ProtocolGame;
        // Row order is free, since the test indexes rows by opcode, but an opcode may appear only
        // once. An opcode left out, such as 12 or 255, is expected to have no parser at all, so a
        // newly handled message needs a row here. That differs from skipNothing, which is a real
        // parser that the lookup must return. Parsers may repeat: parseLoginSuccess serves 23 and
        // also 10 when GameLoginPending is off.
        return {
            {10, Ksc::GameLoginPending, &P::parsePendingGame, &P::parseLoginSuccess},
            {11, &P::parseGMActions},
            {15, &P::parseEnterGame},
            {17, &P::parseUpdateNeeded},
            {20, &P::parseLoginError},
            {21, &P::parseLoginAdvice},
            {22, &P::parseLoginWait},
            {23, &P::parseLoginSuccess},
            {24, &P::parseSessionEnd},
            {25, &P::skipU8U8},
            {26, &P::parseBugReportPermission},
            {27, &P::parseMultiOfflineTrainingDialog},
            {28, &P::parseNpcChatWindow},
            {29, Ksc::GameClientPing, &P::parsePing, &P::parsePingBack},
            {30, Ksc::GameClientPing, &P::parsePingBack, &P::parsePing},
            {31, &P::parseChallenge},
            {40, &P::parseDeath},
            {41, &P::parseSupplyStashEnter},
            {42, &P::parseSupplyStashAvailable},
            {43, &P::parsePartyAnalyzer},
            {50, &P::parseExtendedOpcode},
            {51, &P::parseMapChangeAwareRange},
            {52, &P::parseAttachedEffect},
            {53, &P::parseDetachEffect},
            {54, &P::parseCreatureShader},
            {55, &P::parseMapShader},
            {56, &P::parseCreatureTyping},
            {60, &P::parseAttachPaperdoll},
            {61, &P::parseDetachPaperdoll},
            {67, &P::parseFeatures},
            {75, &P::parseFloorDescription},
            {91, &P::parseTaskBoardData},
            {92, &P::parseWeaponProficiencyExperience},
            {93, &P::parseUpdateImbuementTracker},
            {94, &P::parsePassiveData},
            {95, &P::parseOpenWheelWindow},
            {97, &P::skipMessage97},
            {98, &P::parseBosstiarySlots},
            {99, &P::skipMessage99},
            {100, &P::parseMapDescription},
            {101, &P::parseMapMoveNorth},
            {102, &P::parseMapMoveEast},
            {103, &P::parseMapMoveSouth},
            {104, &P::parseMapMoveWest},
            {105, &P::parseUpdateTile},
            {106, &P::parseTileAddThing},
            {107, &P::parseTileTransformThing},
            {108, &P::parseTileRemoveThing},
            {109, &P::parseCreatureMove},
            {110, &P::parseOpenContainer},
            {111, &P::parseCloseContainer},
            {112, &P::parseContainerAddItem},
            {113, &P::parseContainerUpdateItem},
            {114, &P::parseContainerRemoveItem},
            {115, &P::parseSendBosstiary},
            {117, &P::parseClientEvent},
            {118, &P::parseCharacterInspection},
            {119, &P::parseInspectionState},
            {120, &P::parseAddInventoryItem},
            {121, &P::parseRemoveInventoryItem},
            {122, &P::parseOpenNpcTrade},
            {123, &P::parsePlayerGoods},
            {124, &P::parseCloseNpcTrade},
            {125, &P::parseOwnTrade},
            {126, &P::parseCounterTrade},
            {127, &P::parseCloseTrade},
            {130, &P::parseWorldLightChange},
            {131, &P::parseMagicEffects},
            {132, From{Ksc::Version1320}, &P::parseRemoveMagicEffect, &P::parseAnimatedText},
            {133, Ksc::GameDistanceMissileOpcode, &P::parseDistanceMissile, &P::skipMessage133},
            {134, From{Ksc::Version1281}, &P::parseForgeData, &P::parseCreatureMark},
            {135, From{Ksc::Version1281}, &P::parseOpenForge, &P::parseTrappers},
            {136, &P::parseBrowseForgeHistory},
            {137, &P::parseCloseForgeWindows},
            {138, From{Ksc::Version1281}, &P::parseForgeResult, &P::skipNothing},
            {139, &P::parseCreatureData},
            {140, &P::parseCreatureHealth},
            {141, &P::parseCreatureLight},
            {142, &P::parseCreatureOutfit},
            {143, &P::parseCreatureSpeed},
            {144, &P::parseCreatureSkulls},
            {145, &P::parseCreatureShields},
            {146, &P::parseCreatureUnpass},
            {147, &P::parseCreaturesMark},
            {148, &P::parsePlayerHelpers},
            {149, &P::parseCreatureType},
            {150, &P::parseEditText},
            {151, &P::parseEditList},
            {152, &P::skipU32U8},
            {154, &P::skipNothing},
            {155, &P::parseUpdateBlessDialog},
            {156, &P::parseBlessingsChange},
            {157, &P::skipU32},
            {158, &P::skipMessage158},
            {159, &P::parsePremiumChange},
            {160, &P::parsePlayerStats},
            {161, &P::parseSkillChange},
            {162, &P::parseStatesChange},
            {163, &P::parseAttackCancel},
            {164, &P::parseSpellCooldown},
            {165, &P::parseSpellGroupCooldown},
            {166, &P::parseMultiUseCooldown},
            {167, &P::parseFightModeChange},
            {168, &P::skipU8},
            {169, &P::parseRestingAreaState},
            {170, &P::parseTalk},
            {171, &P::parseChannelList},
            {172, &P::parseOpenChannel},
            {173, &P::parseOpenPrivateChannel},
            {174, &P::parseRuleViolationChannel},
            {175, From{Ksc::Version1200}, &P::skipTwoS64, &P::parseRuleViolationRemove},
            {176, &P::parseRuleViolationCancel},
            {177, From{Ksc::Version1310}, &P::parseHighscores, &P::parseRuleViolationLock},
            {178, &P::parseOpenOwnPrivateChannel},
            {179, &P::parseCloseChannel},
            {180, &P::parseTextMessage},
            {181, &P::parseWalkCancel},
            {182, &P::parseWalkLock},
            {183, &P::parseUnjustifiedPointsChange},
            {184, &P::parseOpenPvpSituations},
            {185, &P::parseCyclopediaTracker},
            {186, &P::parseSoulsealsData},
            {187, &P::skipMessage187},
            {189, &P::parseBossCooldown},
            {190, &P::parseFloorChangeUp},
            {191, &P::parseFloorChangeDown},
            {192, &P::parseQuickLootContainers},
            {193, &P::parseSereneChange},
            {195, &P::skipMessage195},
            {196, &P::parseWeaponProficiency},
            {198, &P::skipMessage198},
            {199, &P::skipMessage199},
            {200, &P::parseOpenOutfitWindow},
            {202, &P::parseReceiveExivaOptions},
            {204, &P::parseImpactTracker},
            {205, &P::skipMessage205},
            {206, &P::parseSupplyTracker},
            {207, &P::parseLootStats},
            {208, &P::parseQuestTracker},
            {209, &P::parseKillTracker},
            {210, &P::parseAddVip},
            {211, &P::parseVipStateChange},
            {212, &P::parseVipGroupChange},
            {213, &P::parseBestiaryRaces},
            {214, &P::parseBestiaryOverview},
            {215, &P::parseUpdateBestiaryMonsterData},
            {216, &P::parseUpdateBestiaryCharmsData},
            {217, &P::skipU16},
            {218, &P::parseCyclopediaCharacterInfo},
            {220, &P::parseTutorialHint},
            {221, &P::parseAutomapFlag},
            {222, &P::parseDailyRewardCollectionState},
            {223, &P::parseResourceBalanceUpdate},
            {224, &P::parseStoreError},
            {225, &P::skipU32U8},
            {226, &P::parseOpenRewardWall},
            {228, &P::parseDailyReward},
            {229, &P::parseRewardHistory},
            {230, Ksc::GamePreyRerollsSkipped, &P::skipU32, &P::parsePreyFreeRerolls},
            {231, &P::parsePreyTimeLeft},
            {232, &P::parsePreyData},
            {233, &P::parsePreyRerollPrice},
            {234, &P::parseStoreOfferDescriptions},
            {235, &P::parseImbuementWindow},
            {236, &P::parseCloseImbuementWindow},
            {237, &P::parseServerError},
            {238, &P::parseResourceBalance},
            {239, &P::parseChangeWorldTime},
            {240, &P::parseQuestLog},
            {241, &P::parseQuestLine},
            {242, &P::parseStoreGetCoin},
            {243, &P::parseChannelEvent},
            {244, &P::parseItemInfo},
            {245, &P::parsePlayerInventory},
            {246, From{Ksc::Version1281}, &P::parseMarketEnter, &P::parseMarketEnterOld},
            {248, &P::parseMarketDetail},
            {249, &P::parseMarketBrowse},
            {250, &P::parseModalDialog},
            {251, &P::parseStoreGetCategories},
            {252, &P::parseStoreCreateProducts},
            {253, &P::parseStoreGetHistory},
            {254, &P::parseStoreGetPurchaseStatus},
        };
    }
};

namespace {

using Access = OpcodeTableTestAccess;

class OpcodeTableTest : public ServerMessageTest
{
};

// Builds the versions and features to try from the rows themselves, then checks all 256 opcodes
// under each pairing of the two. A new conditional row therefore widens the coverage without any
// change here.
TEST_F(OpcodeTableTest, EveryOpcodePicksItsParserUnderEachVersionAndFeatureSet)
{
    // Has to stay alive and unchanged for the whole test, because byOpcode holds pointers to its
    // elements.
    const std::vector<Access::Row> rows = Access::expectedRows();
    // One slot for each value a uint8_t can take; a slot still null after the loop below marks an
    // opcode without a parser.
    std::vector<const Access::Row*> byOpcode(256, nullptr);
    // The two fixed versions are tried whatever the rows say, and the rows add their own
    // boundaries. Being a set, it keeps one copy of a version shared by several rows: Version1281
    // stands in four of them but is tried once.
    std::set<uint16_t> versions = {740, 1500};
    // None on, then each alone: a row keyed to the wrong feature shows.
    std::set<int> features;
    for (const Access::Row& row : rows) {
        // Without this check a second row for an opcode would silently replace the first, which
        // would then go untested. The cast is for the message, since a uint8_t streams as a
        // character rather than a number.
        ASSERT_EQ(byOpcode[row.opcode], nullptr) << "opcode " << static_cast<int>(row.opcode) << " listed twice";
        byOpcode[row.opcode] = &row;
        if (row.fromVersion) {
            // Tries the last version before the change as well as the first one after it. For a
            // first version of 1281 that means 1280 and 1281, which exposes a parser switched one
            // version too early or too late.
            versions.insert(*row.fromVersion - 1);
            versions.insert(*row.fromVersion);
        }
        // Rows that share a feature add it once: opcodes 29 and 30 both depend on GameClientPing
        // and need a single pass.
        if (row.feature)
            features.insert(*row.feature);
    }

    // The empty optional stands for the pass with no feature on and is kept apart from real
    // feature numbers, so no number has to be reserved for it. The four distinct features in the
    // rows make five passes.
    std::vector<std::optional<int>> featureSets = {std::nullopt};
    featureSets.insert(featureSets.end(), features.begin(), features.end());
    for (const std::optional<int> featureOn : featureSets) {
        for (const uint16_t version : versions) {
            // Has to come before the lookups of this pairing, which read whatever version and
            // features are in force. The list holds one feature or none.
            useVersion(version, featureOn ? std::vector<int>{*featureOn} : std::vector<int>{});
            // Counts in int because a uint8_t would wrap from 255 to 0 and never end the loop.
            for (int opcode = 0; opcode < 256; ++opcode) {
                const Access::Row* row = byOpcode[opcode];
                Access::Parser expected = nullptr;
                if (row) {
                    // A feature row ignores the version and a version row ignores the feature. An
                    // empty featureOn compares unequal to any number, so opcode 29 gets false in
                    // the pass without features and also in the one with just GameLoginPending,
                    // and true only with GameClientPing.
                    const bool chosen = row->feature       ? featureOn == static_cast<int>(*row->feature)
                                        : row->fromVersion ? version >= *row->fromVersion
                                                           : true;
                    // With chosen false, opcode 29 expects parsePingBack. A row without a
                    // condition gets true, though both its sides are equal anyway.
                    expected = chosen ? row->on : row->off;
                }
                // Compared inside EXPECT_TRUE because a member function pointer has no readable
                // printed form; the message gives the opcode, version and feature instead, with -1
                // for no feature. A mismatch doesn't stop the loops, so one run shows all wrong
                // entries.
                EXPECT_TRUE(Access::parserFor(static_cast<uint8_t>(opcode)) == expected)
                    << "opcode " << opcode << " at version " << version << " with feature " << featureOn.value_or(-1) << " on";
            }
        }
    }
}

} // namespace
