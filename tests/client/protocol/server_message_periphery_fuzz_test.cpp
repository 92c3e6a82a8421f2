// Malformed encyclopedia, store, forge, reward and tracker messages: every
// cut of a well-formed message fails with the reader's eof error before its
// event fires, over-long counts fail without reserving for them, and
// changed or random bodies never crash the loop.
#include <chrono>
#include <iostream>
#include <random>

#include "client/game/game.h"
#include "framework/core/logger.h"
#include "periphery_message_helpers.h"

namespace {

using namespace fixture;

// One well-formed message with the setup it needs. Every proper prefix of the message must be too
// short to parse, so its last byte has to be one the reader requires under this version and these
// features.
struct PeripheryFixture
{
    const char* name;
    uint16_t version;
    // Feature numbers handed to useVersion together with the version; they decide which optional
    // fields the message must contain.
    std::vector<int> features;
    Wire message;
    // The bare event name, without the bracket and arguments that follow it in a recorded event.
    const char* event;
};

std::vector<PeripheryFixture> peripheryFixtures()
{
    // Lists mostly hold one or two entries and optional parts are mostly present, so that cuts
    // also fall inside nested data. Some messages appear twice because their layout changes: the
    // charms of 1409 send a name and a text for each charm and start with four bytes, while those
    // of 1410 send neither string and start with eight. A new entry should pass FixturesParseWhole
    // first, as the cut test and the random test both build on these bytes.
    return {
        {"bestiary classes", 1100, {}, Wire(213).u16(2).str("A").u16(1).u16(0).str("B").u16(2).u16(1), "onParseBestiaryRaces"},
        {"bestiary overview", 1340, {}, Wire(214).str("A").u16(2).u16(1).u8(0).u16(3).u16(2).u8(1).u8(4).u16(5).u16(6), "onParseBestiaryOverview"},
        {"monster details", 1409, {},
            Wire(215).u16(7).str("A").u8(4).u16(1).u16(2).u32(3).u16(4).u16(5).u16(6).u8(1).u8(2).u8(2).u16(Plain).u8(1).u8(0).str("f").u8(1)
                .u16(0).u8(1).u8(1).u16(1).u8(1).u8(0).u32(2).u32(3).u16(4).u16(5).dbl(0.5).u8(1).u8(1).u16(9).u16(1).str("L").u8(1).u8(2).u32(3),
            "onUpdateBestiaryMonsterData"},
        {"charms of 1409", 1409, {}, Wire(216).u32(5).u8(2).u8(1).str("a").str("b").u8(0).u16(5).u8(1).u8(1).u16(7).u32(8).u8(2).str("c").str("d")
                .u8(0).u16(1).u8(0).u8(0).u8(0).u16(1).u16(3), "onUpdateBestiaryCharmsData"},
        {"charms of 1410", 1410, {}, Wire(216).u64(5).u8(2).u8(1).u8(1).u8(1).u16(7).u32(8).u8(2).u8(0).u8(0).u8(4).u16(1).u32(3),
            "onUpdateBestiaryCharmsData"},
        {"boss list", 1320, {}, Wire(115).u16(1).u32(1).u8(2).u32(3).u8(4).u8(1), "onParseSendBosstiary"},
        {"boss slots", 1320, {}, Wire(98).u32(1).u32(2).u16(3).u16(4).u8(1).u32(5).u8(1).u32(2).u16(3).u8(4).u8(5).u32(6).u8(0).u8(1).u32(0).u8(0)
                .u32(9).u8(1).u16(1).u32(5).u8(1), "onParseBosstiarySlots"},
        {"quest log", 1200, {}, Wire(240).u16(1).u16(1).str("Q").u8(1), "onQuestLog"},
        {"quest line", 1200, {}, Wire(241).u16(1).u8(1).u16(2).str("M").str("D"), "onQuestLine"},
        {"player goods", 1334, {39}, Wire(123).u16(2).u16(Plain).u16(3).u16(Stack).u16(4), "onPlayerGoods"},
        {"old player goods", 1100, {98}, Wire(123).u64(9).u8(1).u16(Plain).u8(3), "onPlayerGoods"},
        {"gm actions", 845, {}, Wire(11).repeat(1, 23), "onGMActions"},
        {"modal dialog", 1100, {}, Wire(250).u32(1).str("T").str("M").u8(1).str("Ok").u8(1).u8(1).str("c").u8(2).u8(1).u8(1).u8(0), "onModalDialog"},
        {"map mark", 1200, {38}, Wire(221).u8(0).pos(100, 100, 7).u8(1).str("d").u8(0), "onAddAutomapFlag"},
        {"purchase status", 1290, {}, Wire(254).u8(0).str("ok").u32(1).u32(2), "onParseStoreGetPurchaseStatus"},
        {"coins", 1291, {92}, Wire(242).u8(1).u8(0).u8(0).u32(1).u32(2).u32(3).u32(4), "onParseStoreGetCoin"},
        {"store categories", 1332, {74}, Wire(251).u16(2).str("A").u8(1).u8(1).str("i").str("").str("B").u8(0).u8(0).str("A").u8(0).u8(0),
            "onParseStoreGetCategories"},
        {"offer description", 1281, {}, Wire(234).u32(1).str("d"), "onParseStoreOfferDescriptions"},
        {"store error", 1281, {}, Wire(224).u8(1).str("e"), "onParseStoreError"},
        {"open forge", 1281, {}, Wire(135).u16(1).u8(0).u16(Sword).u8(1).u16(1).u16(1).u8(1).u16(Plain).u8(0).u16(1).u8(1).u16(1).u16(Sword).u8(1)
                .u16(1).u16(1).u16(Plain).u16(1).u8(0).u16(9), "onOpenForge"},
        {"forge data", 1316, {93, 119}, Wire(134).u8(1).u8(1).u8(1).u8(1).u64(2).u8(1).u8(1).u8(1).u8(1).u8(1).u64(1).u8(1).u8(2).u64(2)
                .repeat(1, 4).u16(1).u16(2).repeat(1, 7), "forgeData"},
        {"forge data skipped", 1316, {119}, Wire(134).u8(1).u8(1).u8(0).repeat(0, 15), "forgeData"},
        {"forge result", 1281, {}, Wire(138).u8(0).u8(1).u8(1).u16(1).u8(1).u16(2).u8(2).u8(5).u16(3).u8(3), "forgeResultData"},
        {"forge history", 1281, {}, Wire(136).u16(1).u16(2).u8(1).u32(3).u8(4).str("h").u8(5), "onBrowseForgeHistory"},
        {"daily reward", 1281, {}, Wire(228).u8(1).u8(1).u8(1).u8(1).u16(Plain).str("p").u32(1).u8(2).u8(3).u8(1).u16(Plain).str("g").u8(1).u8(2)
                .u8(3).u8(3).u16(4).u8(1).str("b").u8(1).u8(2), "onDailyReward"},
        {"reward wall", 1281, {}, Wire(226).u8(1).u32(2).u8(3).u8(1).str("t").u8(1).u16(6).u16(8), "onOpenRewardWall"},
        {"collection state", 1281, {}, Wire(222).u8(1), "onDailyRewardCollectionState"},
        {"bless dialog", 1281, {}, Wire(155).u8(1).u16(1).u8(1).u8(1).repeat(0, 9).u8(1).u32(1).u8(0).str("l"), "onUpdateBlessDialog"},
        {"reroll price", 1230, {}, Wire(233).u32(1).u8(2).u8(3).u32(4).u32(5).u8(6).u8(7), "onPreyRerollPrice"},
        {"free rerolls", 1100, {}, Wire(230).u8(1).u16(2), "onPreyFreeRerolls"},
        {"prey time left", 1100, {}, Wire(231).u8(1).u16(2), "onPreyTimeLeft"},
        {"spell cooldown", 1281, {91}, Wire(164).u16(1).u32(2), "onSpellCooldown"},
        {"group cooldown", 1281, {}, Wire(165).u8(1).u32(2), "onSpellGroupCooldown"},
        {"multi-use cooldown", 1281, {}, Wire(166).u32(2), "onMultiUseCooldown"},
        {"boss cooldown", 1281, {}, Wire(189).u16(1).u32(1).u64(2), "onBossCooldown"},
        {"supply tracker", 1281, {}, Wire(206).u16(1), "onSupplyTracker"},
        {"impact tracker", 1281, {}, Wire(204).u8(2).u32(1).u8(2).str("n"), "onImpactTracker"},
        {"party analyzer", 1281, {}, Wire(43).u32(1).u32(2).u8(3).u8(1).u32(4).u8(1).u64(1).u64(2).u64(3).u64(4).u8(1).u8(1).u32(4).str("A"),
            "onPartyAnalyzer"},
        {"resting area", 1281, {}, Wire(169).u8(1).u8(1).str("r"), "onRestingAreaState"},
        {"passive data", 1281, {}, Wire(94).u8(0).u8(0).u32(1).u32(2).u8(1), "onPassiveData"},
        {"proficiency experience", 1281, {}, Wire(92).u16(1).u32(2).u8(1), "onWeaponProficiencyExperience"},
    };
}

class ServerMessageFuzzPeriphery : public PeripheryMessageTest
{
protected:
    void use(const PeripheryFixture& f)
    {
        useVersion(f.version, f.features);
        // The analyzer's last event lies far back, so that it may fire.
        m_protocol->setPartyAnalyzerTime(-1'000'000);
    }

    // Gives the newest entry of the global log, whatever its level, or an empty string when the
    // log is empty. The eof text must therefore be the last thing a failing parse logs.
    std::string lastError() const
    {
        const auto history = g_logger.history();
        return history.empty() ? std::string() : history.back().message;
    }

    bool fired(const char* event) const
    {
        for (const std::string& recorded : events()) {
            // rfind with position 0 is a starts-with test. The added bracket keeps one name from
            // matching a longer one: "onDailyReward(" does not match
            // "onDailyRewardCollectionState(1)".
            if (recorded.rfind(std::string(event) + "(", 0) == 0)
                return true;
        }
        return false;
    }
};

// Proves the premise of the cut test: a fixture that failed when whole would say nothing about its
// cuts. The checks do not stop the loop, so one run reports every broken fixture.
TEST_F(ServerMessageFuzzPeriphery, FixturesParseWhole)
{
    for (const PeripheryFixture& f : peripheryFixtures()) {
        SCOPED_TRACE(f.name);
        use(f);
        EXPECT_TRUE(parsesExactly(f.message));
        EXPECT_TRUE(fired(f.event));
    }
}

TEST_F(ServerMessageFuzzPeriphery, EveryCutFailsBeforeTheEvent)
{
    for (const PeripheryFixture& f : peripheryFixtures()) {
        SCOPED_TRACE(f.name);
        const std::string& whole = f.message.data();
        // Starts at 1 to keep the opcode, and ends one short of the whole, which would succeed.
        // The collection state message, two bytes long, gives a single cut, its bare opcode; the
        // multi-use cooldown, five bytes long, gives four.
        for (size_t length = 1; length < whole.size(); ++length) {
            // Repeated for each cut, not once per fixture, so that every parse starts from the
            // same setup.
            use(f);
            parse(whole.substr(0, length));
            // The first cut without the eof error ends the test, while a wrongly fired event is
            // only noted and the loop goes on.
            ASSERT_NE(lastError().find("InputMessage eof reached"), std::string::npos) << "cut at " << length << ": " << lastError();
            EXPECT_FALSE(fired(f.event)) << "cut at " << length;
        }
    }
}

TEST_F(ServerMessageFuzzPeriphery, OverLongCountsFailAtOnce)
{
    struct Case
    {
        uint16_t version;
        std::vector<int> features;
        Wire message;
    };
    // Each message claims the largest count its field can hold, or 255 in a byte, and then
    // supplies too few bytes for it. Where several lists follow one another, the earlier counts
    // are zero so that the reader gets to the later one: the three cases of opcode 135 put the
    // large count in the first list, the second list and the part after both.
    const std::vector<Case> cases = {
        {1100, {}, Wire(213).u16(65535).str("x")},
        {1340, {}, Wire(214).str("x").u16(65535).u16(1)},
        {1410, {}, Wire(216).u64(0).u8(255).u8(1)},
        {1410, {}, Wire(216).u64(0).u8(0).u8(0).u16(65535).u32(1)},
        {1320, {}, Wire(115).u16(65535).u32(1)},
        {1320, {}, Wire(98).u32(0).u32(0).u16(0).u16(0).u8(0).u32(0).u8(0).u32(0).u8(0).u32(0).u8(1).u16(65535)},
        {1200, {}, Wire(240).u16(65535).u16(1)},
        {1334, {39}, Wire(123).u16(65535).u16(Plain)},
        {1332, {}, Wire(251).u16(65535).str("a")},
        {1281, {}, Wire(135).u16(65535).u8(0)},
        {1281, {}, Wire(135).u16(0).u16(65535).u8(255)},
        {1281, {}, Wire(135).u16(0).u16(0).u8(255).u16(65535)},
        {1316, {93, 119}, Wire(134).u8(255).u8(1).u8(255)},
        {1281, {}, Wire(228).u8(255).u8(1).u8(1).u8(255)},
        {1281, {}, Wire(189).u16(65535).u32(1)},
        {1281, {}, Wire(43).u32(0).u32(0).u8(0).u8(255).u32(1)},
    };
    for (const Case& c : cases) {
        useVersion(c.version, c.features);
        m_protocol->setPartyAnalyzerTime(-1'000'000);
        parse(c.message);
        // Cases have no name, so the opcode identifies them. The cast to uint8_t matters where
        // char is signed: opcode 251 would otherwise print as -5.
        EXPECT_NE(lastError().find("InputMessage eof reached"), std::string::npos) << int(static_cast<uint8_t>(c.message.data()[0])) << ": "
                                                                                   << lastError();
        // Stricter than fired(): no event of any name may have been recorded.
        EXPECT_EQ(events(), std::vector<std::string>{});
    }
}

TEST_F(ServerMessageFuzzPeriphery, ChangedAndRandomBodiesNeverCrash)
{
    // A fixed seed and plain remainders, with no library distributions, give the same sequence of
    // messages on each run. Only how far the run gets depends on the machine.
    std::mt19937 random(20261216);
    const std::vector<PeripheryFixture> known = peripheryFixtures();
    const uint16_t versions[] = {845, 1100, 1281, 1316, 1340, 1410};
    const auto start = std::chrono::steady_clock::now();
    // A slow build stops after 30 seconds instead of finishing all 20000 messages. The steady
    // clock keeps a change of the system time from moving this limit.
    const auto deadline = start + std::chrono::seconds(30);
    int messages = 0;
    for (; messages < 20000 && std::chrono::steady_clock::now() < deadline; ++messages) {
        const PeripheryFixture& f = known[random() % known.size()];
        if (random() % 2 == 0) {
            use(f);
        } else {
            // The remainder must match the length of the versions array. This half pairs a body
            // with a version and features it was not written for, each feature being on with a
            // chance of one in three, which leads the reader into branches the fixtures do not
            // combine.
            useVersion(versions[random() % 6], {});
            for (int feature = 0; feature < Ksc::LastGameFeature; ++feature) {
                if (random() % 3 == 0)
                    g_game.enableFeature(static_cast<Ksc::GameFeature>(feature));
            }
        }
        std::string body = f.message.data();
        switch (random() % 3) {
            // The added 1 lets the length run from 0 up to the full size, so an empty body and an
            // unchanged one both occur.
            case 0: body.resize(random() % (body.size() + 1)); break;
            case 1:
                // Position 0 can be hit too, which sends the body to another opcode's reader. The
                // remainder is never taken by zero, as each fixture has at least its opcode.
                for (int i = 0; i < 3; ++i)
                    body[random() % body.size()] = static_cast<char>(random());
                break;
            default:
                // The fixture's opcode over random bytes.
                body.resize(1 + random() % 64);
                for (size_t i = 1; i < body.size(); ++i)
                    body[i] = static_cast<char>(random());
                break;
        }
        // Nothing is checked about the result, since a random body may well be valid; the test
        // passes by getting to its end.
        parse(body);
        drainEvents();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound on the time avoids a division by zero.
    std::cout << "messages per second: " << static_cast<int>(messages / std::max(seconds, 1e-6)) << "\n";
    RecordProperty("messages", messages);
}

} // namespace
