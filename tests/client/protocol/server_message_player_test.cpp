// The local player's statistics, skills, states and notices, and the
// login-phase messages.
#include "client/game/game.h"
#include "server_message_helpers.h"

namespace {

class PlayerMessageTest : public ServerMessageTest
{};

TEST_F(PlayerMessageTest, StatisticsByVersion)
{
    // 772: capacity as sent, the old magic level block, no boost time.
    useVersion(772, {});
    ASSERT_TRUE(parsesExactly(Wire(160).u16(150).u16(200).u16(12345).u32(900).u8(8).u8(40).u16(30).u16(60).u8(4).u8(50)));
    EXPECT_EQ(m_player->getHealth(), 150u);
    EXPECT_EQ(m_player->getFreeCapacity(), 12345u);
    EXPECT_EQ(m_player->getExperience(), 900u);
    EXPECT_EQ(m_player->getMagicLevel(), 4);
    // Only one magic level byte is sent, so the base level has to be filled from it as well.
    EXPECT_EQ(m_player->getBaseMagicLevel(), 4);
    EXPECT_EQ(m_player->getMaxMana(), 60u);

    useVersion(773, {});
    ASSERT_TRUE(parsesExactly(Wire(160).u16(150).u16(200).u16(12345).u32(900).u8(8).u8(40).u16(30).u16(60).u8(4).u8(50)));
    // The same bytes as for 772, but from 773 the word counts hundredths: 12345 / 100 gives 123,
    // with the remainder dropped.
    EXPECT_EQ(m_player->getFreeCapacity(), 123u);

    // 1281: no total capacity on the wire (it becomes 0), mana shield.
    m_player->setTotalCapacity(500);
    useVersion(1281, {28, 6, 7, 78, 8, 9, 79, 43, 10, 20});
    // The features widen health, mana and experience and add the later fields. The getters below
    // sample values from the level onwards, so a field read at the wrong width shows up as a
    // shifted value further on.
    ASSERT_TRUE(parsesExactly(Wire(160)
                                  .u32(1000).u32(1200).u32(50000).u64(1'000'000).u16(120).u8(55)
                                  .u32(300).u32(400).u8(100).u16(2520).u16(220).u16(10).u16(30)
                                  .u16(60).u8(0)
                                  .u32(20).u32(40)));
    EXPECT_EQ(m_player->getTotalCapacity(), 0u);
    EXPECT_EQ(m_player->getLevel(), 120);
    EXPECT_EQ(m_player->getSoul(), 100);
    EXPECT_EQ(m_player->getStamina(), 2520);
    EXPECT_EQ(m_player->getBaseSpeed(), 220);
    EXPECT_EQ(m_player->getStoreExpBoostTime(), 60);
    EXPECT_EQ(m_player->getMaxManaShield(), 40u);

    // Experience rates of 66: a double up to 1096, five words at 1097.
    useVersion(1096, {66});
    EXPECT_TRUE(parsesExactly(Wire(160).u16(1).u16(1).u16(1).u32(1).u8(1).u8(1).dbl(1.5).u16(1).u16(1).u8(1).u8(1)));
    useVersion(1097, {66});
    // Besides the five words, this version ends with the boost time and one more byte, which the
    // 1096 message lacks.
    EXPECT_TRUE(parsesExactly(Wire(160).u16(1).u16(1).u16(1).u32(1).u8(1).u8(1).u16(100).u16(100).u16(100).u16(100).u16(100).u16(1).u16(1).u8(1).u8(1).u16(0).u8(0)));
}

TEST_F(PlayerMessageTest, SkillGroupsByFeature)
{
    const auto oldSkills = [] {
        Wire w(161);
        // Each of the skills 0 to 6 is a level byte and a percent byte, so skill 6 gets level 16.
        // No base level is sent, and the level stands in for it.
        for (int i = 0; i < 7; ++i)
            w.u8(static_cast<uint8_t>(10 + i)).u8(50);
        return w;
    };
    useVersion(1100, {});
    ASSERT_TRUE(parsesExactly(oldSkills()));
    EXPECT_EQ(m_player->getSkillLevel(6), 16);
    EXPECT_EQ(m_player->getSkillBaseLevel(6), 16);
    EXPECT_EQ(m_player->getSkillLevelPercent(6), 50);

    // 76 without 109: the special skills 7, 8, 9 and 11 only.
    useVersion(1100, {76});
    Wire special = oldSkills();
    // Pairs of level and base. The fourth pair goes to skill 11, not 10, so its level is 23; the
    // third goes to skill 9 with base 32.
    for (int i = 0; i < 4; ++i)
        special.u16(static_cast<uint16_t>(20 + i)).u16(static_cast<uint16_t>(30 + i));
    ASSERT_TRUE(parsesExactly(special));
    EXPECT_EQ(m_player->getSkillLevel(11), 23);
    EXPECT_EQ(m_player->getSkillBaseLevel(9), 32);

    useVersion(1100, {76, 109});
    Wire all = oldSkills();
    // With 109 as well, no number is skipped: six pairs fill skills 7 to 12, and the last level is
    // 45.
    for (int i = 0; i < 6; ++i)
        all.u16(static_cast<uint16_t>(40 + i)).u16(0);
    ASSERT_TRUE(parsesExactly(all));
    EXPECT_EQ(m_player->getSkillLevel(12), 45);

    // Modern skills: magic level in hundredths, 13 to 15 at 1331, to 16 at 1332.
    for (const uint16_t version : {uint16_t{1331}, uint16_t{1332}}) {
        SCOPED_TRACE(version);
        useVersion(version, {29, 9, 53, 126});
        // Magic level 30, base 28, one further word, then the percent: 4550 / 100 gives 45. The
        // skills below follow the same pattern, where 1234 becomes 12.
        Wire modern = Wire(161).u16(30).u16(28).u16(0).u16(4550);
        for (int i = 0; i < 7; ++i)
            modern.u16(70).u16(65).u16(0).u16(1234);
        // Three pairs at 1331 and four at 1332. One pair too many or too few would make the
        // capacity behind them read from the wrong place.
        for (int i = 13; i <= (version == 1331 ? 15 : 16); ++i)
            modern.u16(5).u16(4);
        modern.u32(777).u32(0);
        ASSERT_TRUE(parsesExactly(modern));
        EXPECT_EQ(m_player->getMagicLevelPercent(), 45);
        EXPECT_EQ(m_player->getSkillLevelPercent(0), 12);
        EXPECT_EQ(m_player->getTotalCapacity(), 777u);
        // At 1331 no pair is sent for skill 16, so it reads 0.
        EXPECT_EQ(m_player->getSkillLevel(16), version == 1331 ? 0 : 5);
    }

    // The combat block of 127.
    useVersion(1340, {127, 130});
    Wire combat = Wire(161).u16(30).u16(28).u16(0).u16(4550);
    // Here a skill is a single level byte and two words, with no base level, while the magic level
    // keeps its four words.
    for (int i = 0; i < 7; ++i)
        combat.u8(70).u16(0).u16(1234);
    // These capacities are in hundredths, 90000 giving 900 and 80000 giving 800, unlike the 777
    // above, which is taken as sent. The many values after them have no getter check; they are
    // covered only by the message having to parse to its exact end.
    combat.u32(90000).u32(80000).u16(5).u16(40).u8(1).dbl(1.5).u8(2);
    for (int i = 0; i < 5; ++i)
        combat.dbl(0.25);
    combat.u16(10).u16(20).u16(30).dbl(1).dbl(2).u16(3).u8(2).u8(4).dbl(0.1).u8(4).dbl(0.3).dbl(1).dbl(2).dbl(3);
    ASSERT_TRUE(parsesExactly(combat));
    EXPECT_EQ(m_player->getTotalCapacity(), 900u);
    EXPECT_EQ(m_player->getBaseCapacity(), 800u);
}

TEST_F(PlayerMessageTest, StatesBlessingsAndBalances)
{
    // The same value in one, four and eight bytes, as the field grows with the version.
    const std::vector<std::pair<uint16_t, Wire>> states = {
        {1280, Wire(162).u8(9)},
        {1281, Wire(162).u32(9)},
        {1405, Wire(162).u64(9)},
    };
    for (const auto& [version, message] : states) {
        SCOPED_TRACE(version);
        useVersion(version, {});
        // Cleared so that each version has to set the 9 itself and cannot pass on the value left
        // by the one before.
        m_player->setStates(0);
        ASSERT_TRUE(parsesExactly(message));
        EXPECT_EQ(m_player->getStates(), 9u);
    }
    useVersion(1281, {108});
    // 108 adds a byte behind the states, and 48 makes them a word at 1280, where they are
    // otherwise one byte.
    EXPECT_TRUE(parsesExactly(Wire(162).u32(1).u8(0)));
    useVersion(1280, {48});
    EXPECT_TRUE(parsesExactly(Wire(162).u16(1)));

    useVersion(1200, {});
    ASSERT_TRUE(parsesExactly(Wire(156).u16(3).u8(1)));
    EXPECT_EQ(m_player->getBlessingStatus(), 1);

    // The first byte selects the resource and with it the width of the amount: 31 and 86 use four
    // bytes, 0 and 88 use eight. 1 << 40 does not fit in 32 bits, so it shows that the upper half
    // is kept.
    ASSERT_TRUE(parsesExactly(Wire(238).u8(31).u32(5000)));
    EXPECT_EQ(m_player->getResourceBalance(31), 5000u);
    ASSERT_TRUE(parsesExactly(Wire(238).u8(0).u64(1ull << 40)));
    EXPECT_EQ(m_player->getResourceBalance(0), 1ull << 40);
    EXPECT_TRUE(parsesExactly(Wire(238).u8(86).u32(1)));
    EXPECT_TRUE(parsesExactly(Wire(238).u8(88).u64(1)));

    // A 0 here ends the message. The 1 sent below is followed by four numbers, the last of which
    // is stored as resource 93.
    EXPECT_TRUE(parsesExactly(Wire(223).u8(0)));
    useVersion(1281, {92});
    ASSERT_TRUE(parsesExactly(Wire(223).u8(1).u32(1).u32(2).u32(3).u32(4)));
    EXPECT_EQ(m_player->getResourceBalance(93), 4u);
}

TEST_F(PlayerMessageTest, DeathFightModesAndNotices)
{
    useVersion(1100, {70, 4});
    // Type 1 carries no penalty byte, and the event reports 100 for it; type 0 carries one, here
    // 30.
    ASSERT_TRUE(parsesExactly(Wire(40).u8(1)));
    ASSERT_TRUE(parsesExactly(Wire(40).u8(0).u8(30)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onDeath(1,100)", "onDeath(0,30)"}));
    useVersion(1281, {4});
    // Without 70 the first byte is no longer the type: 70 is reported as the second argument and
    // the type is 0.
    ASSERT_TRUE(parsesExactly(Wire(40).u8(70).u8(0)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onDeath(0,70)"}));

    clearEvents();
    useVersion(1100, {136});
    // With 136 the message is three bytes and has no PvP mode. With 50 in its place a fourth byte
    // follows and supplies it.
    ASSERT_TRUE(parsesExactly(Wire(167).u8(1).u8(0).u8(2)));
    EXPECT_EQ(g_game.getFightMode(), Ksc::FightBalanced);
    EXPECT_FALSE(g_game.isSafeFight());
    useVersion(1100, {50});
    ASSERT_TRUE(parsesExactly(Wire(167).u8(1).u8(1).u8(1).u8(3)));
    EXPECT_EQ(g_game.getFightMode(), Ksc::FightOffensive);
    EXPECT_EQ(g_game.getPVPMode(), 3);

    useVersion(1219, {});
    ASSERT_TRUE(parsesExactly(Wire(42).u8(1)));
    EXPECT_TRUE(m_player->isSupplyStashAvailable());
    useVersion(1220, {});
    // From 1220 a second byte follows the flag. It has to be consumed even though nothing here
    // checks its value.
    EXPECT_TRUE(parsesExactly(Wire(42).u8(0).u8(9)));
    EXPECT_FALSE(m_player->isSupplyStashAvailable());

    // The first byte picks the layout: 0 and 1 take one byte, 2 takes a byte and two words. An
    // unknown kind such as 7 takes nothing more and is not an error.
    ASSERT_TRUE(parsesExactly(Wire(193).u8(0).u8(3)));
    EXPECT_EQ(m_player->getHarmony(), 3);
    ASSERT_TRUE(parsesExactly(Wire(193).u8(1).u8(1)));
    EXPECT_TRUE(m_player->isSerene());
    EXPECT_TRUE(parsesExactly(Wire(193).u8(2).u8(2).u16(1).u16(2)));
    EXPECT_TRUE(parsesExactly(Wire(193).u8(7)));

    // This message has no body unless 32 is on, which adds four bytes. The messages after it run
    // under that same setup and are checked for their length alone.
    EXPECT_TRUE(parsesExactly(Wire(163)));
    useVersion(1220, {32});
    EXPECT_TRUE(parsesExactly(Wire(163).u32(4)));
    EXPECT_TRUE(parsesExactly(Wire(181).u8(2)));
    EXPECT_TRUE(parsesExactly(Wire(182).u16(300)));
    EXPECT_TRUE(parsesExactly(Wire(183).repeat(1, 7)));
    EXPECT_TRUE(parsesExactly(Wire(184).u8(2)));
    EXPECT_TRUE(parsesExactly(Wire(121).u8(1)));
}

TEST_F(PlayerMessageTest, LoginPhaseMessages)
{
    // From 1523 a byte left behind the text is read and ignored.
    useVersion(1523, {});
    parse(Wire(20).str("bad password"));
    parse(Wire(20).str("busy").u8(1));
    // The first text has no byte behind it and the second has one; neither may be logged as a
    // problem, so the byte is optional.
    EXPECT_EQ(lastProblem(), "");
    EXPECT_EQ(events(), (std::vector<std::string>{"onLoginError(bad password)", "onLoginError(busy)"}));
    useVersion(1522, {});
    ASSERT_TRUE(parsesExactly(Wire(17).str("sig")));
    ASSERT_TRUE(parsesExactly(Wire(21).str("advice")));
    ASSERT_TRUE(parsesExactly(Wire(22).str("wait").u8(5)));
    ASSERT_TRUE(parsesExactly(Wire(24).u8(3)));
    // The two login errors are absent because the switch to 1522 emptied the event list.
    EXPECT_EQ(events(), (std::vector<std::string>{"onUpdateNeeded(sig)",
                            "onLoginAdvice(advice)", "onLoginWait(wait,5)", "onSessionEnd(3)"}));
    EXPECT_EQ(lastProblem(), "");
}

} // namespace
