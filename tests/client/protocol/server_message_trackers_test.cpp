// Cooldowns, trackers, the party analyzer and its throttle, resting area,
// passive data and weapon proficiency experience.
#include "client/game/game.h"
#include "framework/stdext/time.h"
#include "periphery_message_helpers.h"

namespace {

using namespace fixture;
using Events = std::vector<std::string>;

class TrackerMessageTest : public PeripheryMessageTest
{};

TEST_F(TrackerMessageTest, CooldownsAndTrackers)
{
    useVersion(1281, {91});
    // Feature 91 widens the spell id to two bytes; 300 would not fit the single byte used without
    // it.
    ASSERT_TRUE(parsesExactly(Wire(164).u16(300).u32(1000)));
    // Setting the version also starts a new event list: the cooldown of spell 300 is missing from
    // the one expected below.
    useVersion(1281);
    ASSERT_TRUE(parsesExactly(Wire(164).u8(3).u32(1000)));
    ASSERT_TRUE(parsesExactly(Wire(165).u8(2).u32(500)));
    ASSERT_TRUE(parsesExactly(Wire(166).u32(700)));
    // A count of 0 still raises the event, with an empty table.
    ASSERT_TRUE(parsesExactly(Wire(189).u16(0)));
    ASSERT_TRUE(parsesExactly(Wire(189).u16(1).u32(9).u64(1'700'000'000)));
    ASSERT_TRUE(parsesExactly(Wire(206).u16(Plain)));
    // The first byte decides the tail: 0 has none, 1 adds a byte, 2 a byte and a name. What is not
    // sent arrives as 0 and an empty text.
    ASSERT_TRUE(parsesExactly(Wire(204).u8(0).u32(50)));
    ASSERT_TRUE(parsesExactly(Wire(204).u8(1).u32(51).u8(3)));
    ASSERT_TRUE(parsesExactly(Wire(204).u8(2).u32(52).u8(4).str("Dragon")));
    ASSERT_TRUE(parsesExactly(Wire(169).u8(1).u8(0).str("Rest")));
    ASSERT_TRUE(parsesExactly(Wire(92).u16(7).u32(100).u8(0)));
    EXPECT_EQ(events(), (Events{"onSpellCooldown(3,1000)", "onSpellGroupCooldown(2,500)", "onMultiUseCooldown(700)", "onBossCooldown({})",
                            "onBossCooldown({1={bossRaceId=9 cooldownTime=1700000000}})", "onSupplyTracker(100)", "onImpactTracker(0,50,0,)",
                            "onImpactTracker(1,51,3,)", "onImpactTracker(2,52,4,Dragon)", "onRestingAreaState(1,0,Rest)",
                            "onWeaponProficiencyExperience(7,100,false)"}));
}

TEST_F(TrackerMessageTest, PassiveDataByKind)
{
    useVersion(1281);
    // The second byte is the kind. Only kind 0 raises an event; 1 and 2 are read to their end, two
    // bytes and none, and stay silent.
    ASSERT_TRUE(parsesExactly(Wire(94).u8(0).u8(0).u32(1).u32(2).u8(1)));
    ASSERT_TRUE(parsesExactly(Wire(94).u8(0).u8(1).u8(5).u8(6)));
    ASSERT_TRUE(parsesExactly(Wire(94).u8(0).u8(2)));
    EXPECT_EQ(events(), (Events{"onPassiveData(1,2,true)"}));
}

Wire partyAnalyzer(bool names)
{
    // One member, 9, with loot 10, supply 20, damage 30 and healing 40. The names follow only
    // behind a flag of 1.
    Wire w = Wire(43).u32(1).u32(2).u8(3).u8(1).u32(9).u8(1).u64(10).u64(20).u64(30).u64(40);
    return names ? w.u8(1).u8(1).u32(9).str("Anna") : w.u8(0);
}

TEST_F(TrackerMessageTest, PartyAnalyzerFiresAtMostOncePerSecond)
{
    useVersion(1281);
    m_protocol->setPartyAnalyzerTime(stdext::millis() - 5000);
    ASSERT_TRUE(parsesExactly(partyAnalyzer(true)));
    EXPECT_EQ(events(), (Events{"onPartyAnalyzer(1,2,3,{1={damage=30 healing=40 highlight=1 loot=10 memberID=9 supply=20}},{1={memberID=9 "
                                "memberName=Anna}})"}));
    // The event moves the stamp to the current time; 100 ms are allowed for the clock running on.
    EXPECT_GE(m_protocol->getPartyAnalyzerTime(), stdext::millis() - 100);

    // 400 ms after the last event: read whole, nothing fires, the stamp stays.
    clearEvents();
    const int64_t stamp = stdext::millis() - 400;
    m_protocol->setPartyAnalyzerTime(stamp);
    ASSERT_TRUE(parsesExactly(partyAnalyzer(true)));
    EXPECT_EQ(events(), Events{});
    // If skipped messages moved the stamp, a steady stream of them would keep the event from ever
    // firing again.
    EXPECT_EQ(m_protocol->getPartyAnalyzerTime(), stamp);

    // A second after it fires again, with no names when the flag is 0.
    m_protocol->setPartyAnalyzerTime(stdext::millis() - 1000);
    ASSERT_TRUE(parsesExactly(partyAnalyzer(false)));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(arg("#args[5]"), "0");

    // A message cut short leaves the stamp alone.
    m_protocol->setPartyAnalyzerTime(stamp - 5000);
    // This stamp is old enough for a whole message to fire and replace it, so finding it unchanged
    // shows that the cut one got no further.
    const std::string whole = partyAnalyzer(true).data();
    parse(whole.substr(0, whole.size() - 1));
    EXPECT_EQ(m_protocol->getPartyAnalyzerTime(), stamp - 5000);
}

} // namespace
