// Talk with its message modes, channels, rule violations and VIPs.
#include "client/game/game.h"
#include "server_message_helpers.h"

namespace {

// Event texts list the Lua arguments in call order, so a field read from the wrong place shows up
// as a wrong argument.
class TalkMessageTest : public ServerMessageTest
{};

TEST_F(TalkMessageTest, ModesDecideTheTail)
{
    // The version of 1100 maps its wire codes onto the modes one to one
    // below 10 and shifted by one from 10 on.
    useVersion(1100, {45, 46});
    // Feature 45 puts the u32 statement id before the name and 46 the u16 level after it. Mode 1
    // then carries a position, so the channel argument stays 0.
    ASSERT_TRUE(parsesExactly(Wire(170).u32(0).str("anna").u16(8).u8(1).pos(100, 101, 7).str("hi")));
    // Mode 7 carries a channel id in place of the position: 5 becomes the fifth argument and the
    // position is nil. Mode 5 below has neither.
    ASSERT_TRUE(parsesExactly(Wire(170).u32(0).str("anna").u16(8).u8(7).u16(5).str("in channel")));
    ASSERT_TRUE(parsesExactly(Wire(170).u32(0).str("anna").u16(8).u8(5).str("private")));
    EXPECT_EQ(events(), (std::vector<std::string>{"onTalk(anna,8,1,hi,0,{x=100 y=101 z=7})", "onTalk(anna,8,7,in channel,5,nil)",
                            "onTalk(anna,8,5,private,0,nil)"}));

    // A statement id above 1280 carries one more byte; statement id 0 none.
    useVersion(1281, {45});
    clearEvents();
    ASSERT_TRUE(parsesExactly(Wire(170).u32(5).str("bob").u8(0).u8(1).pos(1, 2, 7).str("a")));
    ASSERT_TRUE(parsesExactly(Wire(170).u32(0).str("bob").u8(1).pos(1, 2, 7).str("b")));
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(TalkMessageTest, SkippedFieldsUnknownModesAndNames)
{
    // At 860 mode 47 travels as 9 and skips four bytes.
    useVersion(860, {});
    // With neither 45 nor 46 the name comes first and the level shows as 0. The skipped 77 appears
    // nowhere in the event.
    ASSERT_TRUE(parsesExactly(Wire(170).str("x").u8(9).u32(77).str("boost")));
    EXPECT_EQ(events(), (std::vector<std::string>{"onTalk(x,0,47,boost,0,nil)"}));
    useVersion(1100, {});

    clearEvents();
    // An unknown mode leaves the layout of the rest undecided, so the message is given up: the log
    // names the code and no event fires.
    EXPECT_FALSE(parsesExactly(Wire(170).str("x").u8(250).str("?")));
    EXPECT_NE(lastProblem().find("ProtocolGame::parseTalk: unknown message mode 250"), std::string::npos);
    EXPECT_EQ(events(), std::vector<std::string>{});

    useVersion(1100, {22});
    // Feature 22 capitalises each word of a name, "john smith" to "John Smith", in talk and in
    // private channel names alike.
    ASSERT_TRUE(parsesExactly(Wire(170).str("john smith").u8(1).pos(1, 1, 7).str("hey")));
    ASSERT_TRUE(parsesExactly(Wire(173).str("mary jane")));
    EXPECT_EQ(events(), (std::vector<std::string>{"onTalk(John Smith,0,1,hey,0,{x=1 y=1 z=7})", "onOpenPrivateChannel(Mary Jane)"}));
}

TEST_F(TalkMessageTest, ChannelsAndRuleViolations)
{
    useVersion(1100, {});
    ASSERT_TRUE(parsesExactly(Wire(171).u8(2).u16(1).str("Help").u16(2).str("Trade")));
    ASSERT_TRUE(parsesExactly(Wire(172).u16(9).str("Party")));
    ASSERT_TRUE(parsesExactly(Wire(179).u16(9)));
    // The event turns the wire order round: the byte 3 is sent first, but the id 1000 is the first
    // argument.
    ASSERT_TRUE(parsesExactly(Wire(151).u8(3).u32(1000).str("list")));
    ASSERT_TRUE(parsesExactly(Wire(174).u16(4)));
    ASSERT_TRUE(parsesExactly(Wire(175).str("offender")));
    ASSERT_TRUE(parsesExactly(Wire(176).str("reporter")));
    ASSERT_TRUE(parsesExactly(Wire(177)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onChannelList({1={1=1 2=Help} 2={1=2 2=Trade}})", "onOpenChannel(9,Party)",
                            "onCloseChannel(9)", "onEditList(1000,3,list)", "onRuleViolationChannel(4)", "onRuleViolationRemove(offender)",
                            "onRuleViolationCancel(reporter)", "onRuleViolationLock()"}));

    // With 11 the player lists follow (two zero counts here).
    useVersion(1200, {11});
    ASSERT_TRUE(parsesExactly(Wire(172).u16(9).str("Party").u16(0).u16(0)));
    // The names "a" and "b" must be read to reach the end, though the event passes on only id and
    // name.
    ASSERT_TRUE(parsesExactly(Wire(178).u16(10).str("Own").u16(1).str("a").u16(1).str("b")));
    // In this setup 175 holds two u64 instead of a name and raises no event, as the list below
    // shows.
    EXPECT_TRUE(parsesExactly(Wire(175).u64(1).u64(2)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onOpenChannel(9,Party)", "onOpenOwnPrivateChannel(10,Own)"}));
}

TEST_F(TalkMessageTest, VipMessages)
{
    useVersion(1100, {});
    EXPECT_TRUE(parsesExactly(Wire(210).u32(7).str("friend").u8(1)));
    EXPECT_TRUE(parsesExactly(Wire(211).u32(7)));
    EXPECT_TRUE(parsesExactly(Wire(212).u32(7)));
    useVersion(1100, {52, 96, 35});
    EXPECT_TRUE(parsesExactly(Wire(210).u32(7).str("friend").str("desc").u32(3).u8(1).u8(2).u8(2).u8(1).u8(4)));
    EXPECT_TRUE(parsesExactly(Wire(211).u32(7).u8(2)));
    // Opcode 212, which took a player id above, now carries a list of groups and one closing byte,
    // the 4 of the event.
    ASSERT_TRUE(parsesExactly(Wire(212).u8(1).u8(1).str("Friends").u8(1).u8(4)));
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back(), "onVipGroupChange({1={1=1 2=Friends 3=true}},4)");
}

} // namespace
