// The imbuement tracker and the imbuing window in its layouts before and
// from 1510.
#include "commerce_message_helpers.h"

namespace {

using namespace fixture;

class ImbuementMessageTest : public CommerceMessageTest
{};

// An imbuement of the layout before 1510 with one source of three Stack.
Wire& olderImbuement(Wire& w, uint32_t id)
{
    // The group travels as text and the premium byte precedes the source count. After the sources
    // come cost 5000, success rate 90 and protection cost 1500, the values the window test expects
    // by name.
    return w.u32(id).str("Vampirism").str("steals life").str("Basic").u16(11).u32(3600).u8(1).u8(1).u16(Stack).str("vampire teeth").u16(3)
        .u32(5000).u8(90).u32(1500);
}

Wire& newerImbuement(Wire& w, uint32_t id, uint8_t group)
{
    // Here the group is a number, and premium, success rate and protection cost are not sent. The
    // zero byte is the source count, followed by the cost.
    return w.u32(id).str("Void").str("mana").u8(group).u16(12).u32(7200).u8(0).u32(6000);
}

TEST_F(ImbuementMessageTest, TrackerKeepsOnlyFilledSlots)
{
    useVersion(1300, {});
    // One item in slot 2 with three imbuement slots, flagged 0, 1, 0. The filled second slot
    // appears under key 2, counted from one, while its id is 1, counted from zero. The empty ones
    // still count in totalSlots.
    ASSERT_TRUE(parsesExactly(Wire(93).u8(1).u8(2).u16(Plain).u8(3).u8(0).u8(1).str("Void").u16(7).u32(100).u8(1).u8(0)));
    EXPECT_EQ(events(),
        (std::vector<std::string>{"onUpdateImbuementTracker({1={item=object slot=2 slots={2={duration=100 iconId=7 id=1 name=Void state=true}} "
                                  "totalSlots=3}})"}));
    ASSERT_TRUE(parsesExactly(Wire(93).u8(0)));
    EXPECT_EQ(events().back(), "onUpdateImbuementTracker({})");
}

TEST_F(ImbuementMessageTest, ItemWindowBefore1510)
{
    useVersion(1300, {});
    Wire w(235);
    // The three slot flags are 0, 2 and 1. Only the value 1 marks a filled slot, so the imbuement
    // belongs to the third, whose key is 2 because this window counts slots from zero, unlike the
    // tracker.
    w.u16(Plain).u8(3).u8(0).u8(2).u8(1);
    // The two numbers after the imbuement, 60 and 70, become entries 2 and 3 of the slot; the
    // 16-bit 1 is the count of the imbuements offered next.
    olderImbuement(w, 9).u32(60).u32(70).u16(1);
    olderImbuement(w, 10).u32(1).u16(Stack).u16(4);
    ASSERT_TRUE(parsesExactly(w));
    ASSERT_EQ(events().size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means the event begins
    // with this text. The later arguments are checked one by one below.
    EXPECT_EQ(events()[0].rfind("onImbuementItem(100,0,3,{2={1={cost=5000 description=steals life duration=3600 group=Basic id=9 imageId=11 "
                                "name=Vampirism premiumOnly=true protectionCost=1500 sources={1={description=vampire teeth item=object}} "
                                "successRate=90} 2=60 3=70}},{1=",
                  0),
        0u)
        << events()[0];
    EXPECT_EQ(keys("captured.onImbuementItem[4]"), "2");
    EXPECT_EQ(value("captured.onImbuementItem[5][1].id"), "10");
    EXPECT_EQ(value("captured.onImbuementItem[6][1]:getCount()"), "4");
    EXPECT_EQ(value("captured.onImbuementItem[4][2][1].sources[1].item:getCount()"), "3");

    // No slots, no imbuements, no items: still fired.
    ASSERT_TRUE(parsesExactly(Wire(235).u16(Plain).u8(0).u16(0).u32(0)));
    EXPECT_EQ(events().back(), "onImbuementItem(100,0,0,{},{},{})");
    // Before 1510 an unknown item only means no tier byte.
    ASSERT_TRUE(parsesExactly(Wire(235).u16(5000).u8(0).u16(0).u32(0)));
}

TEST_F(ImbuementMessageTest, WindowTypesFrom1510)
{
    useVersion(1510, {});
    Wire item(235);
    // Window type 1, then a byte the event does not show. Sword is classified, so a tier byte, 2,
    // follows its id; Plain in the older layout has none. Then come one slot and its filled flag.
    item.u8(1).u8(0).u16(Sword).u8(2).u8(1).u8(1);
    newerImbuement(item, 3, 1).u32(5).u32(6).u16(1);
    newerImbuement(item, 4, 7).u32(0);
    ASSERT_TRUE(parsesExactly(item));
    EXPECT_EQ(value("captured.onImbuementItem[2]"), "2");
    EXPECT_EQ(keys("captured.onImbuementItem[4]"), "0");
    const std::string first = "captured.onImbuementItem[4][0][1]";
    // Joins four fields into one text: group Intricate, success rate 100, protection cost 0,
    // premium false. The last three are not on the wire in this layout, so the parser supplies
    // them.
    EXPECT_EQ(value(first + ".group") + value(first + ".successRate") + value(first + ".protectionCost") + value(first + ".premiumOnly"),
        "Intricate1000false");
    // Group number 7 has no name and is reported as Unknown rather than failing the message.
    EXPECT_EQ(value("captured.onImbuementItem[5][1].group"), "Unknown");

    // The amount is above the signed 32-bit range and has to arrive unchanged.
    ASSERT_TRUE(parsesExactly(Wire(235).u8(0).u8(9).u16(300).u32(4'000'000'000u)));
    EXPECT_EQ(events().back(), "onOpenImbuementWindow(300,4000000000)");

    Wire scroll(235);
    scroll.u8(2).u8(0).u8(0).u8(0).u16(1);
    newerImbuement(scroll, 5, 2).u32(1).u16(Plain).u16(1);
    ASSERT_TRUE(parsesExactly(scroll));
    EXPECT_EQ(value("captured.onImbuementScroll[1][1].group") + value("#captured.onImbuementScroll[2]"), "Powerful1");
}

TEST_F(ImbuementMessageTest, UnknownWindowTypeDropsTheRest)
{
    // The bytes after type 3 start with 239, the sentinel's own opcode. A parser that resumed
    // right there would record a world time of 1 and 2, so the empty event list shows that it did
    // not.
    useVersion(1510, {});
    // The sentinel after it is dropped with the rest of the message.
    EXPECT_FALSE(parsesExactly(Wire(235).u8(3).u8(239).u8(1).u8(2)));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(logged("ProtocolGame::parseImbuementWindow: unexpected windowType 3"));
}

TEST_F(ImbuementMessageTest, UnresolvedItemFrom1510Fails)
{
    useVersion(1510, {});
    // Item 5000 lies outside the loaded ids 100 to 110. Here that ends the message with an error
    // and no event, whereas the older layout accepts the same id.
    parse(Wire(235).u8(1).u8(0).u16(5000).u8(0).u16(0).u32(0));
    EXPECT_TRUE(events().empty());
    EXPECT_NE(lastProblem().find("ProtocolGame::parseImbuementWindow: unable to resolve thing type for item id 5000"), std::string::npos);

    // A needed-item count beyond the bytes ends in the reader's error.
    parse(Wire(235).u8(1).u8(0).u16(Plain).u8(0).u16(0).u32(4'000'000'000u).u16(Plain));
    EXPECT_TRUE(events().empty());
    EXPECT_NE(lastProblem().find("InputMessage eof reached"), std::string::npos);
}

} // namespace
