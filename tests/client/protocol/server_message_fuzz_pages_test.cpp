// Malformed character-page and tracker messages: every cut of a well-formed
// message ends in the reader's eof error with no event, and random or
// damaged bodies never crash the loop.
#include <chrono>
#include <cstdio>
#include <random>

#include "character_pages_helpers.h"
#include "client/game/game.h"
#include "framework/core/logger.h"

namespace {

using namespace fixture;

// One well-formed message with the version and features it must be parsed under. The same bytes
// may not parse under other settings, so a fixture is used as a unit; the random test takes just
// the message and pairs it with arbitrary settings on purpose.
struct PageFixture
{
    const char* name;
    uint16_t version;
    std::vector<int> features;
    Wire message;
    // Name handed to fired(), which must find it after the whole message and must not find it
    // after a cut one.
    const char* event;
};

// The monster block shared by the active prey and prey selection messages: a name, a non-zero look
// and the four bytes that follow it.
Wire monster() { return Wire().str("Wolf").u16(5).u8(1).u8(2).u8(3).u8(4); }

std::vector<PageFixture> pageFixtures()
{
    // The four longest pages are built step by step because they repeat groups of fields. The
    // number of repeats is part of the layout: one group too few or too many and the message no
    // longer parses whole.
    Wire general = Wire(218).u8(1).u8(0).u64(1).u16(2).u16(4567).u16(1).u32(0).repeat(0, 8).u8(0).repeat(0, 16).u8(0).repeat(0, 10).repeat(0, 12).u8(0).u8(0).repeat(0, 8);
    for (int i = 0; i < 7; ++i)
        general.u8(0).repeat(0, 8);
    general.u8(1).u8(1).u16(2);
    Wire offence = Wire(218).u8(13).u8(0);
    // 27 doubles in a row, written as two runs of 12 and 15.
    for (int i = 0; i < 12 + 15; ++i)
        offence.dbl(1);
    offence.repeat(0, 14).repeat(0, 12).u8(0).u16(0).u16(0).u8(0).dbl(1).u8(0).u8(1).u8(2).dbl(3);
    offence.dbl(1).u16(1).str("x").dbl(1).u8(0).dbl(1).dbl(1).u8(0).dbl(1).dbl(1).repeat(0, 8).u8(0).u8(0).u8(1).u8(1).dbl(1).dbl(2);
    offence.dbl(1).dbl(1).dbl(1).u8(1).u8(1).dbl(1);
    Wire defence = Wire(218).u8(14).u8(0);
    for (int i = 0; i < 5; ++i)
        defence.dbl(1);
    defence.u32(1).u16(1).dbl(1).u16(1).u16(1).u16(0).u16(1).u16(1).u8(1).u16(1).u16(1).u16(0);
    for (int i = 0; i < 6; ++i)
        defence.dbl(1);
    defence.u8(2).u8(0).u8(4).u8(1).dbl(2);
    Wire misc = Wire(218).u8(15).u8(0);
    for (int i = 0; i < 12; ++i)
        misc.dbl(1);
    misc.u8(1).u8(1).u8(1).u16(1).u8(0).u8(0).u32(1).u8(0).u8(0).u8(0).u8(1).u16(2).u8(3).dbl(4);
    // The byte after opcode 218 selects the page and a zero follows it; after 91 the byte 0, 1 or
    // 2 selects bounty, weekly or shop. Lists mostly hold an entry, so that cuts also fall inside
    // entries and not just at the counts. A new fixture should keep to that.
    return {
        {"bounty", 1340, {}, Wire(91).u8(0).u8(1).u8(1).u16(2).u16(3).u32(4).u8(5).u16(6).u8(1).u8(1).u8(1).u8(0).u8(0).repeat(1, 20).u8(1).u8(1).u16(1).u16(2), "onBountyTaskData"},
        {"weekly", 1340, {}, Wire(91).u8(1).u16(1).u16(1).u8(1).u16(1).u16(1).u16(1).u8(1).u8(0).u16(Plain).u8(0).u8(0).u32(1).u32(1).u8(0).u8(1).u32(1).u32(1).u8(1).u8(1).u8(0).u8(1).u32(1).u8(1).u32(1).u32(1), "onWeeklyTaskData"},
        {"shop", 1340, {}, Wire(91).u8(2).u8(2).u8(4).u16(1).u32(1).u8(0).u8(2).str("t").str("d").u32(1).u8(1).u32(1).u8(4), "onTaskHuntingShopData"},
        {"general stats", 1340, {131, 92}, general, "onParseCyclopediaCharacterGeneralStats"},
        {"combat stats", 1332, {76, 109, 126}, Wire(218).u8(2).u8(0).repeat(0, 24).repeat(0, 16).repeat(0, 18).u8(1).u8(0).u16(1).u8(1).u8(1).u8(1).u16(1).u16(1).dbl(1).u8(1).u8(1).u16(1).u8(1).u16(1).u16(1), "onParseCyclopediaCharacterCombatStats"},
        {"recent deaths", 1340, {}, Wire(218).u8(3).u8(0).u16(0).u16(0).u16(1).u32(1).str("x"), "onCyclopediaCharacterRecentDeaths"},
        {"recent kills", 1340, {}, Wire(218).u8(4).u8(0).u16(0).u16(0).u16(1).u32(1).str("x").u8(1), "onCyclopediaCharacterRecentKills"},
        {"item summary", 1340, {}, Wire(218).u8(6).u8(0).u16(1).u16(Sword).u8(1).u32(1).u16(0).u16(0).u16(0).u16(1).u16(Plain).u32(2), "onUpdateCyclopediaCharacterItemSummary"},
        {"appearances", 1340, {}, Wire(218).u8(7).u8(0).u16(1).u16(1).str("o").u8(0).u8(0).u32(0).repeat(0, 4).u16(1).u16(1).str("m").u8(0).u32(0).repeat(0, 4).u16(1).u16(1).str("f").u8(0).u32(1), "onParseCyclopediaCharacterAppearances"},
        {"store summary", 1340, {134}, Wire(218).u8(8).u8(0).u32(1).u32(2).u8(1).str("x").u8(1).u8(1).u8(1).u8(1).u8(1).u8(1).u8(1).u8(1).u8(1).u8(1).u8(1).u16(1).u16(1).str("y").u8(1), "onParseCyclopediaStoreSummary"},
        {"inspection", 1100, {}, Wire(218).u8(9).u8(0).u8(1).u8(1).str("h").u16(Plain).u8(0).u8(0).str("A").u8(3).repeat(0, 4).u8(1).str("k").str("v"), "onParseCyclopediaCharacterInspection"},
        {"badges", 1340, {}, Wire(218).u8(10).u8(0).u8(1).u8(1).u8(1).str("t").u8(1).u32(1).str("b"), "onParseCyclopediaCharacterBadges"},
        {"offence", 1521, {}, offence, "onCyclopediaCharacterOffenceStats"},
        {"defence", 1340, {130}, defence, "onCyclopediaCharacterDefenceStats"},
        {"misc", 1340, {}, misc, "onCyclopediaCharacterMiscStats"},
        {"prey active", 1150, {42}, Wire(232).u8(0).u8(2).bytes(monster().data()).u8(1).u16(1).u8(1).u16(1).u32(1).u8(1), "onPreyActive"},
        {"prey selection", 1150, {42}, Wire(232).u8(0).u8(4).u8(1).u16(1).u8(1).u8(1).bytes(monster().data()).u32(1).u8(1), "onPreySelectionChangeMonster"},
        {"prey wildcard", 1149, {}, Wire(232).u8(0).u8(6).u8(1).u16(1).u8(1).u16(1).u16(1).u16(1), "onPreyWildcardSelection"},
        {"soulseals", 1340, {134}, Wire(186).u16(2).u16(1).u16(2), "onSoulsealsData"},
        {"quest tracker", 1410, {}, Wire(208).u8(1).u8(1).u8(1).u16(1).u16(2).str("a").str("b").str("c"), "onQuestTracker"},
        {"quest update", 1410, {}, Wire(208).u8(0).u16(1).u16(2).str("a").str("b").str("c"), "onUpdateQuestTracker"},
        {"cyclopedia tracker", 1320, {}, Wire(185).u8(1).u8(1).u16(1).u32(1).u16(1).u16(1).u16(1).u8(1), "onParseCyclopediaTracker"},
        {"quick loot", 1332, {}, Wire(192).u8(1).u8(1).u8(1).u16(1).u16(2), "onQuickLootContainers"},
        {"exiva", 1340, {}, Wire(202).repeat(1, 6).u16(0).u16(0).u16(0).u16(1).str("a"), "onReceiveExivaOptions"},
        {"kill tracker", 1100, {42}, Wire(209).str("x").u16(5).repeat(0, 4).u8(1).u16(Stack).u8(2), "onKillTracker"},
        {"weapon proficiency", 1340, {}, Wire(196).u16(Plain).u32(1).u8(1).u8(1).u8(2), "onWeaponProficiency"},
    };
}

class ServerMessageFuzzCharacterPages : public CharacterPagesTest
{};

TEST_F(ServerMessageFuzzCharacterPages, FixturesParseWholeAndCutsRaiseNothing)
{
    for (const PageFixture& f : pageFixtures()) {
        SCOPED_TRACE(f.name);
        useVersion(f.version, f.features);
        // An ASSERT, because cutting a message that does not parse whole would prove nothing about
        // the cuts.
        ASSERT_TRUE(parsesWhole(f.message));
        EXPECT_TRUE(fired(f.event));
        const std::string& whole = f.message.data();
        // Starts with the opcode alone and stops one byte short of the whole message. The event
        // may therefore not be raised before the last byte has been read.
        for (size_t length = 1; length < whole.size(); ++length) {
            // Empties the Lua table of recorded events; otherwise the event of the whole message
            // would still be found and the check after the cut would fail.
            m_recorder->run("captured = {}");
            // The history keeps only its last lines: a marker shows that the
            // error line is this cut's own.
            g_logger.info(fmt::format("cut at {}", length));
            parse(whole.substr(0, length));
            EXPECT_NE(g_logger.history().back().message.find("InputMessage eof reached"), std::string::npos) << "cut at " << length;
            EXPECT_FALSE(fired(f.event)) << "cut at " << length;
        }
    }
}

TEST_F(ServerMessageFuzzCharacterPages, RandomBodiesNeverCrash)
{
    // A fixed seed gives the same sequence of numbers on each run, so a crash can be reproduced.
    std::mt19937 random(20261216);
    const std::vector<PageFixture> known = pageFixtures();
    // The opcodes used by the fixtures above. A new fixture with another opcode needs it added
    // here to be covered by the purely random bodies as well.
    const uint8_t opcodes[] = {91, 185, 186, 192, 196, 202, 208, 209, 218, 232};
    // Mostly neighbours on both sides of a layout change, such as 1149 and 1150 or 1331 and 1332,
    // so that both readings get random input.
    const uint16_t versions[] = {1100, 1149, 1150, 1319, 1320, 1331, 1332, 1409, 1410, 1509, 1510, 1521};
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(20);
    int messages = 0;
    // Ends after 4000 messages or 20 seconds, whichever comes first, so a slow machine runs a
    // shorter part of the same sequence.
    for (; messages < 4000 && std::chrono::steady_clock::now() < deadline; ++messages) {
        useVersion(versions[random() % std::size(versions)], {});
        for (int feature = 0; feature < Ksc::LastGameFeature; ++feature) {
            // Turns on about a third of the features, in mixtures no fixture uses, on top of the
            // version chosen above.
            if (random() % 3 == 0)
                g_game.enableFeature(static_cast<Ksc::GameFeature>(feature));
        }
        std::string body;
        if (random() % 2 == 0) {
            body = known[random() % known.size()].message.data();
            // Half of the known messages are cut to any length from nothing to whole, which is why
            // 1 is added before the modulo. The others get one byte replaced at index 1 or later,
            // so the opcode stays and its parser is reached.
            if (random() % 2 == 0)
                body.resize(random() % (body.size() + 1));
            else
                body[1 + random() % (body.size() - 1)] = static_cast<char>(random());
        } else {
            // At least one byte long, because the opcode is written to index 0 next.
            body.resize(1 + random() % 64);
            body[0] = static_cast<char>(opcodes[random() % std::size(opcodes)]);
            // About three bytes in four stay between 0 and 7. Small counts let a body of at most
            // 64 bytes get past its lists, while fully random counts would mostly run into the end
            // in the first one.
            for (size_t i = 1; i < body.size(); ++i)
                body[i] = static_cast<char>(random() % 4 == 0 ? random() : random() % 8);
        }
        parse(body);
        // Runs what the message left queued, so that follow-up work is exercised in the same round
        // and does not pile up.
        drainEvents();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d messages in %.2f s (%.0f per second)\n", messages, seconds, messages / seconds);
    // There is no expectation on the outcome of a message; coming this far without a crash is the
    // result.
    SUCCEED();
}

} // namespace
