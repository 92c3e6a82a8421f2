// The creature encyclopedia, charms, boss list and slots, quest log, goods,
// GM actions, modal dialogs and map marks.
#include "client/game/game.h"
#include "periphery_message_helpers.h"

namespace {

using namespace fixture;
using Events = std::vector<std::string>;

// Adds nothing to its base; it gives these tests a suite name of their own. In the tests below,
// useVersion starts a new event list, so the events compared afterwards belong to the messages
// parsed since then.
class BestiaryMessageTest : public PeripheryMessageTest
{};

TEST_F(BestiaryMessageTest, ClassesAndOverview)
{
    useVersion(1100);
    // The race is the entry's place in the list, not a wire field.
    ASSERT_TRUE(parsesExactly(Wire(213).u16(3).str("Amphibic").u16(10).u16(2).str("Bird").u16(5).u16(0).str("Undead").u16(7).u16(7)));
    // The race counts from 0 while the Lua list counts from 1, so the third class has race 2.
    EXPECT_EQ(events(), (Events{"onParseBestiaryRaces({1={bestClass=Amphibic count=10 race=0 unlockedCount=2} "
                                "2={bestClass=Bird count=5 race=1 unlockedCount=0} 3={bestClass=Undead count=7 race=2 unlockedCount=7}})"}));

    // Stage 0 has no occurrence byte; the mastery values start at 1340.
    useVersion(1339);
    // Entry 11 has stage 0 and ends there; entry 12 has stage 2 and the occurrence 3. If the
    // parser read an occurrence for stage 0, it would take a byte of the next id.
    ASSERT_TRUE(parsesExactly(Wire(214).str("Bird").u16(2).u16(11).u8(0).u16(12).u8(2).u8(3)));
    EXPECT_EQ(events(), (Events{"onParseBestiaryOverview(Bird,{1={creatureAnimusMasteryBonus=0 currentLevel=0 id=11 occurrence=0} "
                                "2={creatureAnimusMasteryBonus=0 currentLevel=2 id=12 occurrence=3}},0)"}));
    useVersion(1340);
    // From 1340 there are two more values: 40 belongs to the entry and 99 closes the message as a
    // total. Before that version both reach Lua as 0.
    ASSERT_TRUE(parsesExactly(Wire(214).str("Bird").u16(1).u16(11).u8(1).u8(4).u16(40).u16(99)));
    EXPECT_EQ(events(), (Events{"onParseBestiaryOverview(Bird,{1={creatureAnimusMasteryBonus=40 currentLevel=1 id=11 occurrence=4}},99)"}));
}

// The details message up to its loot list.
Wire monsterHead(uint16_t version, uint8_t stage)
{
    Wire w = Wire(215).u16(77).str("Bird").u8(stage);
    // These two values, the mastery bonus and points, sit between the stage and the kill counter,
    // so leaving them out for a newer version would shift all the fields that follow.
    if (version >= 1340)
        w.u16(5).u16(6);
    w.u32(100).u16(250).u16(500).u16(1000).u8(2).u8(3);
    // A loot item of id 0 carries only its three bytes.
    return w.u8(2).u16(Plain).u8(1).u8(0).str("feather").u8(4).u16(0).u8(2).u8(1);
}

// Appends the fields that come before the resistance list in the stage 3 and 4 messages. It
// changes the Wire it is given and returns the same object, so a chain after stageTwo(stage3)
// extends stage3 itself; the argument has to be a named variable.
Wire& stageTwo(Wire& w) { return w.u16(30).u8(1).u8(9).u32(500).u32(800).u16(210).u16(15).dbl(1.5); }

TEST_F(BestiaryMessageTest, MonsterDetailsByStageAndVersion)
{
    struct Row
    {
        const char* name;
        uint16_t version;
        Wire message;
        // Pairs of a Lua expression and its result as text. A field that is absent reads as "nil".
        std::vector<std::pair<std::string, std::string>> expected;
    };
    Wire stage3 = monsterHead(1100, 3);
    // Both resistances carry the element 1, which Lua sees under key 2. The second replaces the
    // first, so combat[2] is 120 and combat[1] stays nil. The final zero is the number of location
    // texts.
    stageTwo(stage3).u8(2).u8(1).u16(100).u8(1).u16(120).u16(0);
    Wire stage4Old = monsterHead(1409, 4);
    // Up to 1409 a charm block follows the location. With the marker 1 it holds a byte and a
    // 32-bit value.
    stageTwo(stage4Old).u8(0).u16(1).str("Plains").u8(1).u8(5).u32(7);
    Wire stage4OldNoCharm = monsterHead(1409, 4);
    // With the marker 0 the 32-bit value is missing, but the single byte is still there and has to
    // be read.
    stageTwo(stage4OldNoCharm).u8(0).u16(1).str("Plains").u8(0).u8(5);
    Wire stage4New = monsterHead(1410, 4);
    // Ends at the location, since the charm block is gone at 1410.
    stageTwo(stage4New).u8(0).u16(1).str("Plains");
    const std::vector<Row> rows = {
        {"stage 1 ends after the loot", 1100, monsterHead(1100, 1),
            {{"args[1].loot[2].amount", "0"}, {"args[1].loot[2].name", ""}, {"args[1].loot[2].diffculty", "2"}, {"args[1].loot[1].name", "feather"},
                {"args[1].charmValue", "nil"}, {"args[1].ocorrence", "3"}, {"args[1].class", "Bird"}, {"args[1].AnimusMasteryPoints", "0"}}},
        {"stage 3 without a location", 1100, stage3,
            {{"args[1].combat[2]", "120"}, {"args[1].combat[1]", "nil"}, {"args[1].location", ""}, {"args[1].mitigation", "1.5"}, {"args[1].maxHealth", "500"},
                {"args[1].armor", "15"}}},
        {"stage 4 with the old charm block", 1409, stage4Old, {{"args[1].location", "Plains"}}},
        {"stage 4 with an empty charm marker", 1409, stage4OldNoCharm, {{"args[1].location", "Plains"}}},
        {"stage 4 from 1410 has no charm block", 1410, stage4New,
            {{"args[1].AnimusMasteryBonus", "5"}, {"args[1].AnimusMasteryPoints", "6"}, {"args[1].killCounter", "100"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        useVersion(row.version);
        ASSERT_TRUE(parsesExactly(row.message));
        // One event per message; arg() below reads from it.
        ASSERT_EQ(events().size(), 1u);
        for (const auto& [expression, value] : row.expected)
            EXPECT_EQ(arg(expression), value) << expression;
    }
}

TEST_F(BestiaryMessageTest, CharmPagesOfBothLayouts)
{
    // The new layout sends no names, descriptions or prices, so those reach Lua empty or 0. A
    // charm counts as unlocked when its tier is above 0, and race and removal cost follow only for
    // an assigned one. The race id 70000 arrives as 70000 - 65536 = 4464.
    useVersion(1410);
    // A race id above 65535 keeps its low 16 bits.
    ASSERT_TRUE(parsesExactly(
        Wire(216).u64(123456).u8(2).u8(1).u8(2).u8(1).u16(77).u32(5000).u8(2).u8(0).u8(0).u8(3).u16(2).u32(70000).u32(5)));
    EXPECT_EQ(events(), (Events{"onUpdateBestiaryCharmsData({availableCharmSlots=3 charms={"
                                "1={asignedStatus=true availableCharmSlots=0 description= id=1 name= raceId=77 removeRuneCost=5000 tier=2 unlockPrice=0 unlocked=true} "
                                "2={asignedStatus=false availableCharmSlots=0 description= id=2 name= raceId=0 removeRuneCost=0 tier=0 unlockPrice=0 unlocked=false}} "
                                "finishedMonsters={1=4464 2=5} points=0 resetAllCharmsCost=123456})"}));

    // The old layout starts with the points and has no reset cost. It sends an unlocked flag, from
    // which the tier is derived: 1 for an unlocked charm, 0 for a locked one.
    useVersion(1409);
    ASSERT_TRUE(parsesExactly(Wire(216)
                                  .u32(900)
                                  .u8(3)
                                  .u8(1).str("Wound").str("cuts").u8(0).u16(600).u8(1).u8(1).u16(77).u32(5000)
                                  .u8(2).str("Curse").str("d").u8(0).u16(900).u8(1).u8(0)
                                  .u8(3).str("Low").str("d").u8(0).u16(100).u8(0).u8(0)
                                  .u8(9)
                                  .u16(1).u16(42)));
    EXPECT_EQ(arg("args[1].points"), "900");
    EXPECT_EQ(arg("args[1].resetAllCharmsCost"), "0");
    // The 9 that follows the charms is read but not reported as free slots.
    EXPECT_EQ(arg("args[1].availableCharmSlots"), "0");
    // Joins several fields into one text. Booleans need tostring, because Lua's .. operator does
    // not accept them.
    EXPECT_EQ(arg("args[1].charms[1].name .. args[1].charms[1].tier .. tostring(args[1].charms[1].asignedStatus) .. args[1].charms[1].raceId"),
        "Wound1true77");
    EXPECT_EQ(arg("tostring(args[1].charms[2].unlocked) .. args[1].charms[2].tier .. tostring(args[1].charms[2].asignedStatus)"), "true1false");
    EXPECT_EQ(arg("tostring(args[1].charms[3].unlocked) .. args[1].charms[3].tier .. args[1].charms[3].unlockPrice"), "false0100");
    EXPECT_EQ(arg("args[1].finishedMonsters[1]"), "42");
}

TEST_F(BestiaryMessageTest, BossListAndSlots)
{
    useVersion(1319);
    ASSERT_TRUE(parsesExactly(Wire(115).u16(1).u32(900).u8(2).u32(15).u8(7)));
    useVersion(1320);
    // The same entry with one byte more, the tracker flag that starts at 1320.
    ASSERT_TRUE(parsesExactly(Wire(115).u16(1).u32(900).u8(2).u32(15).u8(7).u8(1)));
    EXPECT_EQ(events(), (Events{"onParseSendBosstiary({1={category=2 isTrackerActived=1 kills=15 raceId=900}})"}));

    // Slot one holds a boss; slot two is open but empty; today's slot is
    // closed: neither of those carries slot data.
    ASSERT_TRUE(parsesExactly(Wire(98)
                                  .u32(100).u32(200).u16(3).u16(4)
                                  .u8(1).u32(55).u8(2).u32(10).u16(25).u8(1).u8(0).u32(1000).u8(0)
                                  .u8(1).u32(0)
                                  .u8(0).u32(66)
                                  .u8(1).u16(2).u32(55).u8(2).u32(66).u8(1)));
    // The key list is the proof that slotTwoData and todaySlotData are missing, not present with
    // zeros.
    EXPECT_EQ(keysOf("args[1]"), "boostedBossId,bossIdSlotOne,bossIdSlotTwo,bossesUnlocked,bossesUnlockedData,currentBonus,isSlotOneUnlocked,"
                                 "isSlotTwoUnlocked,isTodaySlotUnlocked,nextBonus,playerPoints,slotOneData,totalPointsNextBonus");
    EXPECT_EQ(arg("args[1].slotOneData.removePrice"), "1000");
    EXPECT_EQ(arg("args[1].boostedBossId"), "66");
    EXPECT_EQ(arg("args[1].bossesUnlockedData[2].bossId"), "66");

    // Without unlocked bosses no count follows.
    ASSERT_TRUE(parsesExactly(Wire(98).u32(0).u32(0).u16(0).u16(0).u8(0).u32(0).u8(0).u32(0).u8(1).u32(8).u8(1).u32(1).u16(2).u8(3).u8(4)
                                  .u32(5).u8(6).u8(0)));
    // Here the states are turned round: the first two slots are closed and today's slot holds boss
    // 8, so its data is expected this time.
    EXPECT_EQ(arg("args[1].todaySlotData.killCount"), "1");
    EXPECT_EQ(arg("#args[1].bossesUnlockedData"), "0");
}

TEST_F(BestiaryMessageTest, QuestLogAndLines)
{
    // Mission ids start at 1200.
    useVersion(1199);
    ASSERT_TRUE(parsesExactly(Wire(240).u16(2).u16(1).str("Q1").u8(1).u16(2).str("Q2").u8(0)));
    ASSERT_TRUE(parsesExactly(Wire(241).u16(5).u8(1).str("M").str("D")));
    // The third value of a quest line is the mission id, 0 where the version doesn't send one.
    EXPECT_EQ(events(), (Events{"onQuestLog({1={1=1 2=Q1 3=true} 2={1=2 2=Q2 3=false}})", "onQuestLine(5,{1={1=M 2=D 3=0}})"}));
    useVersion(1200);
    // With ids on the wire, each mission starts with its own 16-bit id.
    ASSERT_TRUE(parsesExactly(Wire(241).u16(5).u8(2).u16(9).str("M").str("D").u16(10).str("N").str("E")));
    EXPECT_EQ(events(), (Events{"onQuestLine(5,{1={1=M 2=D 3=9} 2={1=N 2=E 3=10}})"}));
}

TEST_F(BestiaryMessageTest, PlayerGoodsByVersion)
{
    useVersion(1100);
    ASSERT_TRUE(parsesExactly(Wire(123).u32(5000).u8(2).u16(Plain).u8(3).u16(Stack).u8(250)));
    EXPECT_EQ(events(), (Events{"onPlayerGoods(5000,{1={1=object 2=3} 2={1=object 2=250}})"}));
    // The event text shows items as "object", so the id is read from the item itself.
    EXPECT_EQ(arg("args[2][2][1]:getId()"), "101");

    useVersion(1280, {98, 39});
    // 7000000000 does not fit in 32 bits, and 300 does not fit in 8, so both fields must be read
    // at the width the features choose.
    ASSERT_TRUE(parsesExactly(Wire(123).u64(7'000'000'000).u8(1).u16(Plain).u16(300)));
    EXPECT_EQ(events(), (Events{"onPlayerGoods(7000000000,{1={1=object 2=300}})"}));

    // From 1281 the money is the two balances; from 1334 the count is wide.
    useVersion(1281);
    m_player->setResourceBalance(Ksc::RESOURCE_BANK_BALANCE, 300);
    m_player->setResourceBalance(Ksc::RESOURCE_GOLD_EQUIPPED, 45);
    // Drops whatever the two balance changes recorded, so that the goods event stands alone.
    clearEvents();
    ASSERT_TRUE(parsesExactly(Wire(123).u8(1).u16(Plain).u8(1)));
    // 300 in the bank and 45 equipped give 345; the message itself carries no money field.
    EXPECT_EQ(events(), (Events{"onPlayerGoods(345,{1={1=object 2=1}})"}));
    useVersion(1334);
    // 300 entries need the 16-bit count; the amounts stay one byte each without the feature.
    Wire many = Wire(123).u16(300);
    for (int i = 0; i < 300; ++i)
        many.u16(Plain).u8(1);
    ASSERT_TRUE(parsesExactly(many));
    EXPECT_EQ(arg("args[1]"), "345");
    EXPECT_EQ(arg("#args[2]"), "300");
}

TEST_F(BestiaryMessageTest, GmActionFlagCounts)
{
    // The versions sit on the borders: 32 flags up to 839, 23 from 840 to 849 and 20 from 850 to
    // 1199. A wrong count would leave bytes unread or read past the end.
    const std::vector<std::pair<uint16_t, size_t>> rows = {{839, 32}, {840, 23}, {849, 23}, {850, 20}, {1199, 20}};
    for (const auto& [version, flags] : rows) {
        useVersion(version);
        ASSERT_TRUE(parsesExactly(Wire(11).repeat(1, flags))) << version;
        EXPECT_EQ(arg("#args[1]"), std::to_string(flags)) << version;
    }
    useVersion(1200);
    ASSERT_TRUE(parsesExactly(Wire(11).str("gm")));
    // At 1200 the opcode carries a string instead of flags, which is read without telling Lua.
    EXPECT_EQ(events(), Events{});
}

TEST_F(BestiaryMessageTest, ModalDialogButtonsReachLuaAsEnterThenEscape)
{
    for (const uint16_t version : {970, 971}) {
        useVersion(version);
        Wire w = Wire(250).u32(7).str("T").str("M").u8(2).str("Ok").u8(1).str("No").u8(2).u8(1).str("c1").u8(5);
        // The wire order of the two button ids turns round after 970. Enter is 1 and escape 2 in
        // both cases, so one expected event serves both versions.
        if (version <= 970)
            w.u8(1).u8(2);
        else
            w.u8(2).u8(1);
        ASSERT_TRUE(parsesExactly(w.u8(1)));
        EXPECT_EQ(events(), (Events{"onModalDialog(7,T,M,{1={1=1 2=Ok} 2={1=2 2=No}},1,2,{1={1=5 2=c1}},true)"})) << version;
    }
}

TEST_F(BestiaryMessageTest, MapMarks)
{
    useVersion(1100, {38});
    ASSERT_TRUE(parsesExactly(Wire(221).pos(100, 101, 7).u8(3).str("mark").u8(1)));
    ASSERT_TRUE(parsesExactly(Wire(221).pos(100, 101, 7).u8(3).str("mark").u8(0)));
    // Copied, because the next useVersion starts the event list anew.
    Events recorded = events();
    // Without feature 38 there is no remove flag; from 1200 a subtype leads.
    useVersion(1100);
    ASSERT_TRUE(parsesExactly(Wire(221).pos(100, 101, 7).u8(4).str("x")));
    recorded.push_back(events().at(0));
    useVersion(1200);
    ASSERT_TRUE(parsesExactly(Wire(221).u8(0).pos(100, 101, 7).u8(5).str("y")));
    recorded.push_back(events().at(0));
    ASSERT_EQ(recorded.size(), 4u);
    // rfind with position 0 looks at the start of the text only, so this is a prefix test. The
    // first message has the remove flag set, the second has it clear.
    EXPECT_EQ(recorded[0].rfind("onRemoveAutomapFlag(", 0), 0u) << recorded[0];
    EXPECT_EQ(recorded[1].rfind("onAddAutomapFlag(", 0), 0u) << recorded[1];
    EXPECT_EQ(recorded[2].rfind("onAddAutomapFlag(", 0), 0u) << recorded[2];
    EXPECT_NE(recorded[2].find(",4,x)"), std::string::npos) << recorded[2];
    EXPECT_NE(recorded[3].find(",5,y)"), std::string::npos) << recorded[3];

    clearEvents();
    // Uses parse and not parsesExactly, since a subtype that is not handled gives no event and is
    // reported as a problem instead.
    parse(Wire(221).u8(2).pos(100, 101, 7).u8(5).str("y"));
    EXPECT_EQ(events(), Events{});
    EXPECT_NE(lastProblem().find("ProtocolGame::parseAutomapFlag: unhandled cyclopedia map data subtype 2"), std::string::npos) << lastProblem();
}

} // namespace
