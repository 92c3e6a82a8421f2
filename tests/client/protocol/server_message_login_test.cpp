// Login success, world state, errors and dialogs, the feature switches
// and the messages read only to be skipped.
#include "client/game/game.h"
#include "client/map/map.h"
#include "client/things/light.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "server_message_helpers.h"

namespace {

// Script events gather in the order they are raised. Most tests send several messages and then
// compare the whole list, so a missing, extra or reordered event fails them.
class LoginMessageTest : public ServerMessageTest
{};

TEST_F(LoginMessageTest, LoginSuccessOrderAndPermissions)
{
    useVersion(1100, {73});
    // With feature 73 a string and a u16 follow the three flag bytes; both reach the scripts
    // through onStoreInit, which has to come before onLogin.
    ASSERT_TRUE(parsesExactly(Wire(23).u32(0x1000'0042).u16(75).u8(1).u8(0).u8(0).str("http://store").u16(20)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onStoreInit(http://store,20)", "onLogin()"}));
    EXPECT_EQ(m_player->getId(), 0x1000'0042u);
    EXPECT_EQ(g_game.getServerBeat(), 75);
    EXPECT_TRUE(g_game.canReportBugs());

    useVersion(1281, {111, 36, 92});
    // The three doubles stand before the flags, so a reader that skipped them would take their
    // bytes for flags. The first flag, 0, withdraws the bug reports allowed by the login above,
    // and the third sets the exiva options.
    ASSERT_TRUE(parsesExactly(Wire(23).u32(1).u16(50).dbl(857.36).dbl(261.29).dbl(-4795.01).u8(0).u8(0).u8(1).u8(0)));
    EXPECT_FALSE(g_game.canReportBugs());
    EXPECT_TRUE(g_game.canExivaOptions());

    // Cut short: the game is not told of the login.
    useVersion(1100, {});
    // Two of the three flag bytes are there. Plain parse is used because the message is meant to
    // fail.
    parse(Wire(23).u32(1).u16(50).u8(1).u8(0));
    EXPECT_EQ(events(), std::vector<std::string>{});
}

TEST_F(LoginMessageTest, AwareRangeExtents)
{
    useVersion(1100, {});
    struct Row
    {
        uint8_t w, h;
        AwareRange expected;
    };
    // The expected extents are left, top, right, bottom. The centre square counts towards the size
    // and an even size gives its spare square to the right or bottom: 18 is 8 + 1 + 9, and a
    // height of 2 is 0 + 1 + 1. A size of 0 must give 0 on both sides and not wrap below it.
    const std::vector<Row> rows = {
        {18, 14, {8, 6, 9, 7}},
        {19, 15, {9, 7, 9, 7}},
        {0, 0, {0, 0, 0, 0}},
        {1, 2, {0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(parsesExactly(Wire(51).u8(row.w).u8(row.h)));
        EXPECT_EQ(g_map.getAwareRange(), row.expected) << int(row.w) << "x" << int(row.h);
    }
    // Nothing clears the events between the rows, so the front one belongs to the first row.
    EXPECT_EQ(events().front(), "onMapChangeAwareRange(18,14)");
}

TEST_F(LoginMessageTest, AWideAwareRangeKeepsTheTilesAroundWithFeature125)
{
    // Feature 125 keeps tiles four times as far as the aware range reaches;
    // a width of 130 gave extents of 64 and 65, four times which was cut to
    // 8 bits (0 and 4) and dropped every tile but the nearest.
    useVersion(1100, {125});
    // The centre is set before the tiles are added because the kept range is measured from it.
    g_map.setCentralPosition(Position(1000, 1000, 7));
    for (const Position& p : {Position(900, 1000, 7), Position(1000, 1200, 7), Position(1000 - 256, 1000, 7)})
        g_map.addThing(Item::create(fixture::Plain), p);
    ASSERT_TRUE(parsesExactly(Wire().bytes(std::string("\x33" // opcode 51: aware range
                                                       "\x82" // width 130
                                                       "\x82", // height 130
        3))));
    // Of 130 squares one is the centre; the other 129 split into 64 and 65.
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{64, 64, 65, 65}));
    EXPECT_NE(g_map.getTile(Position(900, 1000, 7)), nullptr) << "100 west";
    EXPECT_NE(g_map.getTile(Position(1000, 1200, 7)), nullptr) << "200 south";
    // Four times 64 is 256, which would just reach this tile, so it is the limit of 255 that drops
    // it.
    EXPECT_EQ(g_map.getTile(Position(1000 - 256, 1000, 7)), nullptr) << "past the widest extent, 255";
}

TEST_F(LoginMessageTest, WorldStateAndDialogs)
{
    useVersion(1100, {});
    // The map starts with the light that the first message repeats. That message therefore raises
    // no event, and the second reports 215 and 40 as the old light.
    Light light;
    light.intensity = 40;
    light.color = 215;
    g_map.setLight(light);
    ASSERT_TRUE(parsesExactly(Wire(130).u8(40).u8(215)));
    ASSERT_TRUE(parsesExactly(Wire(130).u8(250).u8(100)));
    ASSERT_TRUE(parsesExactly(Wire(237).u8(3).str("oops")));
    ASSERT_TRUE(parsesExactly(Wire(243).u16(5).str("Trade").u8(1)));
    // A first byte of 1 closes the window and ends the message; with 0, as in the next line, the
    // npc ids and buttons follow, each list behind its own count.
    ASSERT_TRUE(parsesExactly(Wire(28).u8(1)));
    ASSERT_TRUE(parsesExactly(Wire(28).u8(0).u8(1).u32(77).u8(1).u8(2).str("yes")));
    ASSERT_TRUE(parsesExactly(Wire(150).u32(9).u16(fixture::Plain).u16(100).str("text").str("writer")));
    // In onEditText the first 100 is the id of the plain item and the second the u16 sent after
    // it. The last argument is empty because this layout has no date.
    EXPECT_EQ(events(), (std::vector<std::string>{"onWorldLightChange({color=100 intensity=250},{color=215 intensity=40})", "onServerError(3,oops)",
                            "onChannelEvent(5,Trade,1)", "onNpcChatWindowClose()", "onNpcChatWindow({buttons={1={id=2 text=yes}} npcIds={1=77}})",
                            "onEditText(9,100,100,text,writer,)"}));

    clearEvents();
    useVersion(1281, {51});
    // The item is read in full, so the stack's count byte 3 comes before the u16. The byte between
    // writer and date is read but not passed to the script.
    ASSERT_TRUE(parsesExactly(Wire(150).u32(9).u16(fixture::Stack).u8(3).u16(100).str("text").str("writer").u8(0).str("today")));
    EXPECT_EQ(events(), (std::vector<std::string>{"onEditText(9,101,100,text,writer,today)"}));
}

TEST_F(LoginMessageTest, FeatureSwitches)
{
    useVersion(1100, {});
    ASSERT_TRUE(parsesExactly(Wire(67).u16(0)));
    // A u16 count, then pairs of feature number and on or off. Number 22 is the one that formats
    // names, which the two private channel messages make visible: "Ann Lee" while it is on, "ann
    // lee" once it is off.
    ASSERT_TRUE(parsesExactly(Wire(67).u16(2).u8(22).u8(1).u8(40).u8(1)));
    EXPECT_TRUE(g_game.getFeature(Ksc::GameFormatCreatureName));
    ASSERT_TRUE(parsesExactly(Wire(173).str("ann lee")));
    ASSERT_TRUE(parsesExactly(Wire(67).u16(1).u8(22).u8(0)));
    ASSERT_TRUE(parsesExactly(Wire(173).str("ann lee")));
    EXPECT_EQ(events(), (std::vector<std::string>{"onOpenPrivateChannel(Ann Lee)", "onOpenPrivateChannel(ann lee)"}));

    // A number past the last feature fails the message; earlier pairs stay.
    EXPECT_FALSE(parsesExactly(Wire(67).u16(3).u8(45).u8(1).u8(137).u8(1).u8(46).u8(1)));
    // Pairs take effect as they are read, so 45 is on although 137 then fails the message, and 46
    // behind it is not reached.
    EXPECT_TRUE(g_game.getFeature(static_cast<Ksc::GameFeature>(45)));
    EXPECT_FALSE(g_game.getFeature(static_cast<Ksc::GameFeature>(46)));
    EXPECT_NE(lastProblem().find("ProtocolGame parse message exception"), std::string::npos);
}

// These rows check lengths alone, mostly with zeros as values. A wrong length would make the
// client read the next message from the wrong byte.
TEST_F(LoginMessageTest, SkippedMessageLengths)
{
    struct Row
    {
        const char* name;
        uint16_t version;
        std::vector<int> features;
        Wire message;
    };
    // Rows with two versions sit on both sides of a change: 158 loses its last byte at 1097, kind
    // 5 of 187 gains one at 1285, and 205 widens its u32 to u64 at 1281 and adds a byte for the
    // sword but not for the plain item. Message 199 holds five records of kinds 0 to 4, so a wrong
    // length in one shifts those behind it.
    const std::vector<Row> rows = {
        {"97", 1100, {}, Wire(97).repeat(0, 36)},
        {"99", 1100, {}, Wire(99).u32(3).repeat(1, 3)},
        {"99 empty", 1100, {}, Wire(99).u32(0)},
        {"133 kind 2", 1100, {}, Wire(133).u8(2).u16(1)},
        {"133 kind 3", 1100, {}, Wire(133).u8(3)},
        {"152", 1100, {}, Wire(152).u32(1).u8(1)},
        {"154", 1100, {}, Wire(154)},
        {"157", 1100, {}, Wire(157).u32(1)},
        {"158 at 1097", 1097, {}, Wire(158).u8(3).repeat(0, 3)},
        {"158 at 1096", 1096, {}, Wire(158).u8(3).repeat(0, 3).u8(0)},
        {"187 kind 0", 1100, {}, Wire(187).u8(0).u8(0).u8(1).u32(0)},
        {"187 kind 1", 1100, {}, Wire(187).u8(0).u8(1).u32(0)},
        {"187 kind 3", 1100, {}, Wire(187).u8(0).u8(3).u16(2).u16(1).u8(1).u16(2).u8(2).u32(0)},
        {"187 kind 4", 1100, {}, Wire(187).u8(0).u8(4).u16(1).u8(1).u16(1).u16(1).u8(1).u32(0)},
        {"187 kind 5 at 1285", 1285, {}, Wire(187).u8(0).u8(5).u16(1).u8(1).u16(1).u16(1).u8(1).u32(0)},
        {"187 kind 5 at 1284", 1284, {}, Wire(187).u8(0).u8(5).u16(1).u8(1).u16(1).u16(1).u32(0)},
        {"195 kind 1", 1100, {}, Wire(195).u32(0).u8(1).u8(0).u8(0)},
        {"195 kind 0", 1100, {}, Wire(195).u32(0).u8(0).u8(0)},
        {"198", 1100, {}, Wire(198).u32(0).repeat(0, 7).u32(0).u16(2).u32(1).u32(2)},
        {"199", 1100, {},
            Wire(199).u16(5)
                .u32(0).u8(0).u8(0).str("s").u8(1).u8(0).u32(0).u64(0).u64(0)
                .u32(0).u8(0).u8(1)
                .u32(0).u8(0).u8(2).str("").u32(0).u8(1).u8(0).u8(0)
                .u32(0).u8(0).u8(3).str("").u32(0).u8(1).u8(0).u8(0).u32(0).str("").u8(0).u64(0).u8(0).u8(0)
                .u32(0).u8(0).u8(4).str("").u32(0).u8(0).u32(0)},
        {"205 at 1280", 1280, {}, Wire(205).u16(2).u16(fixture::Plain).u32(0).u16(fixture::Sword).u32(0)},
        {"205 at 1281", 1281, {}, Wire(205).u16(2).u16(fixture::Plain).u64(0).u16(fixture::Sword).u8(1).u64(0)},
        {"217", 1100, {}, Wire(217).u16(0)},
        {"225", 1100, {}, Wire(225).u32(0).u8(0)},
        {"230", 1100, {97}, Wire(230).u32(0)},
        {"25", 1100, {}, Wire(25).u8(0).u8(0)},
        {"168", 1100, {}, Wire(168).u8(0)},
        {"138 up to 1280", 1280, {}, Wire(138)},
    };
    for (const Row& row : rows) {
        // The kind and version are in the name, as several rows share an opcode.
        SCOPED_TRACE(row.name);
        useVersion(row.version, row.features);
        EXPECT_TRUE(parsesExactly(row.message));
    }
}

TEST_F(LoginMessageTest, NoticesAndPings)
{
    useVersion(1100, {});
    ASSERT_TRUE(parsesExactly(Wire(119).u32(5).u8(1)));
    // Opcode 119, the value 0x12345678 little-endian (all four bytes reach
    // the script), state 1.
    ASSERT_TRUE(parsesExactly(Wire().bytes("\x77\x78\x56\x34\x12\x01")));
    ASSERT_TRUE(parsesExactly(Wire(124)));
    ASSERT_TRUE(parsesExactly(Wire(127)));
    ASSERT_TRUE(parsesExactly(Wire(220).u8(12)));
    ASSERT_TRUE(parsesExactly(Wire(137)));
    ASSERT_TRUE(parsesExactly(Wire(236)));
    // This message sets the bug report flag without raising an event, so the list below ends with
    // the imbuement window.
    ASSERT_TRUE(parsesExactly(Wire(26).u8(1)));
    EXPECT_TRUE(g_game.canReportBugs());
    // 305419896 is 0x12345678 in decimal; a value cut to fewer bytes or read in the other byte
    // order would differ.
    EXPECT_EQ(events(), (std::vector<std::string>{"onInspectionState(5,1)", "onInspectionState(305419896,1)", "onCloseNpcTrade()", "onCloseTrade()", "onTutorialHint(12)",
                            "onCloseForgeCloseWindows()", "onCloseImbuementWindow()"}));
}

TEST_F(LoginMessageTest, UnhandledOpcodesDropTheRest)
{
    useVersion(1100, {});
    EXPECT_FALSE(parsesExactly(Wire(153).u8(1).u8(2)));
    // Two payload bytes are written here, so the count of 5 also covers bytes the helper adds and
    // changes if the helper does.
    EXPECT_NE(lastProblem().find("[1100] Unhandled opcode 0x99 (153) with 5 unread bytes"), std::string::npos);
    // The forge and other later messages are not handled here yet.
    useVersion(1281, {});
    EXPECT_FALSE(parsesExactly(Wire(134).u8(0)));
}

} // namespace
