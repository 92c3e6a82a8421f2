// Market messages: entering, browse answers by browse id and version, and
// item details with their description slots and statistics.
#include <fmt/format.h>

#include "client/game/game.h"
#include "commerce_message_helpers.h"

namespace {

using namespace fixture;

class MarketMessageTest : public CommerceMessageTest
{};

TEST_F(MarketMessageTest, EnterByVersion)
{
    // The 4 set here reaches only the 1280 event: 1281 reports -1 in its place, and 949 reports
    // the 2 that the message itself carries.
    m_player->setVocation(4);
    useVersion(1281, {});
    // Sword (105) has a tier byte, here 2, ahead of its count 7. Plain (100) has none, so its tier
    // is filled in as 0 and the next word, 9, is its count. A reader that expected a tier for both
    // would lose its place in the second entry.
    ASSERT_TRUE(parsesExactly(Wire(246).u8(3).u16(2).u16(Sword).u8(2).u16(7).u16(Plain).u16(9)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onMarketEnter({1={1=105 2=2 3=7} 2={1=100 2=0 3=9}},3,-1,-1)"}));

    useVersion(1280, {});
    ASSERT_TRUE(parsesExactly(Wire(246).u64(123456789012).u8(3).u16(1).u16(Sword).u16(7)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onMarketEnter({1={1=105 2=7}},3,123456789012,4)"}));

    useVersion(949, {});
    ASSERT_TRUE(parsesExactly(Wire(246).u32(500).u8(2).u8(3).u16(0)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onMarketEnter({},3,500,2)"}));

    // Without a local player the vocation is 0.
    g_game.setLocalPlayer(nullptr);
    useVersion(1000, {});
    ASSERT_TRUE(parsesExactly(Wire(246).u64(5).u8(3).u16(0)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onMarketEnter({},3,5,0)"}));
    // g_game is global, so the player detached above has to be put back before the body ends.
    g_game.setLocalPlayer(m_player);
}

TEST_F(MarketMessageTest, BrowseOffersByBrowseId)
{
    struct Row
    {
        const char* name;
        uint16_t version;
        Wire message;
        const char* browse;
    };
    // Field 1 tells the lists apart, 0 for the first and 1 for the second, and field 8 repeats the
    // browse id or the item id. Ids 1 and 65535 end each offer with a byte that becomes field 6;
    // ids 2 and 65534 send none and leave it 0. An item browse names the item once in its header
    // and gives each offer a name instead. The tier in that header is read, yet field 9 stays 0.
    // Field 5 takes eight bytes at 1281 and four at 1280.
    const std::vector<Row> rows = {
        {"own offers at 1281 with a tier", 1281,
            Wire(249).u8(1).u32(1).u32(100).u16(2).u16(Sword).u8(4).u16(5).u64(999).u8(3).u32(1).u32(101).u16(3).u16(Plain).u16(6).u64(7).u8(0),
            "onMarketBrowse({1={1=0 2=5 3=2 4=105 5=999 6=3 7=100 8=1 9=4} 2={1=1 2=6 3=3 4=100 5=7 6=0 7=101 8=1 9=0}},{1= 2=})"},
        {"item browse of an unclassified item", 1281, Wire(249).u8(3).u16(Plain).u32(1).u32(100).u16(2).u16(5).u64(8).str("Anna").u32(0),
            "onMarketBrowse({1={1=0 2=5 3=2 4=100 5=8 6=0 7=100 8=100 9=0}},{1=Anna})"},
        {"item browse of a classified item reads its tier", 1281, Wire(249).u8(3).u16(Sword).u8(1).u32(0).u32(1).u32(100).u16(2).u16(5).u64(8).str("Bo"),
            "onMarketBrowse({1={1=1 2=5 3=2 4=105 5=8 6=0 7=100 8=105 9=0}},{1=Bo})"},
        {"own history at 1281", 1281, Wire(249).u8(2).u32(1).u32(100).u16(2).u16(Plain).u16(5).u64(8).u32(0),
            "onMarketBrowse({1={1=0 2=5 3=2 4=100 5=8 6=0 7=100 8=2 9=0}},{1=})"},
        {"65534 at 1280", 1280, Wire(249).u16(65534).u32(1).u32(100).u16(2).u16(Sword).u16(5).u32(8).u32(0),
            "onMarketBrowse({1={1=0 2=5 3=2 4=105 5=8 6=0 7=100 8=65534 9=0}},{1=})"},
        {"65535 at 1280", 1280, Wire(249).u16(65535).u32(0).u32(1).u32(100).u16(2).u16(Plain).u16(5).u32(8).u8(2),
            "onMarketBrowse({1={1=1 2=5 3=2 4=100 5=8 6=2 7=100 8=65535 9=0}},{1=})"},
        {"an item at 1280", 1280, Wire(249).u16(3000).u32(1).u32(100).u16(2).u16(5).u32(8).str("Cy").u32(0),
            "onMarketBrowse({1={1=0 2=5 3=2 4=3000 5=8 6=0 7=100 8=3000 9=0}},{1=Cy})"},
        {"two empty lists", 1281, Wire(249).u8(1).u32(0).u32(0), "onMarketBrowse({},{})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        useVersion(row.version, {});
        ASSERT_TRUE(parsesExactly(row.message));
        // Stops here when nothing was recorded, because back() on an empty vector is undefined.
        ASSERT_FALSE(events().empty());
        EXPECT_EQ(events().back(), row.browse);
    }

    // A count far beyond the bytes fails without reserving for it.
    useVersion(1281, {});
    parse(Wire(249).u8(1).u32(4'000'000'000u).u32(100));
    EXPECT_TRUE(events().empty());
    EXPECT_NE(lastProblem().find("InputMessage eof reached"), std::string::npos);
}

// A detail message whose first and last slots hold texts, then one
// statistics row per side.
Wire detailMessage(int slots, bool wide)
{
    Wire w(248);
    w.u16(Plain);
    // An empty slot is still a string on the wire, a zero length word, so the reader must step
    // over it to reach the last one.
    for (int i = 1; i <= slots; ++i) {
        if (i == 1)
            w.str("first");
        else if (i == slots)
            w.str("last");
        else
            w.u16(0);
    }
    // The sides differ only in the first number, 10 or 11, which shows in the event if they are
    // swapped. That number stays four bytes even when the three values after it are wide.
    for (int side = 0; side < 2; ++side) {
        w.u8(1).u32(10 + side);
        for (int value = 0; value < 3; ++value)
            wide ? w.u64(20 + value) : w.u32(20 + value);
    }
    return w;
}

TEST_F(MarketMessageTest, DetailSlotsPerVersion)
{
    setCalendar(1'700'000'123);
    // Most versions come in pairs around a change of the slot count, such as 1099 with 15 and 1100
    // with 17. 1280 and 1281 share a count but differ in the width of the values.
    const std::vector<std::pair<uint16_t, int>> rows = {{1099, 15}, {1100, 17}, {1269, 17}, {1270, 22}, {1280, 22}, {1281, 22}, {1282, 23},
        {1499, 23}, {1500, 25}, {1509, 25}, {1510, 26}};
    for (const auto& [version, slots] : rows) {
        SCOPED_TRACE(version);
        useVersion(version, {110});
        ASSERT_TRUE(parsesExactly(detailMessage(slots, version >= 1281)));
        // Empty slots leave no key behind, so just the first and the last remain.
        EXPECT_EQ(keys("captured.onMarketDetail[2]"), fmt::format("1 {}", slots));
        EXPECT_EQ(value("captured.onMarketDetail[2][" + std::to_string(slots) + "]"), "last");
    }

    // Rows count from the start of the current day, less one day.
    ASSERT_EQ(events().size(), 1u);
    // 1,700,000,123 lies in day 19675, which starts at 1,699,920,000; one day less gives
    // 1,699,833,600. Slot 26 belongs to 1510, the last row, since useVersion drops earlier events.
    EXPECT_EQ(events()[0], "onMarketDetail(100,{1=first 26=last},{1={1=1699833600 2=0 3=10 4=20 5=21 6=22}},{1={1=1699833600 2=1 3=11 4=20 5=21 "
                           "6=22}},0)");
}

TEST_F(MarketMessageTest, DetailSlot16NeedsItsFeature)
{
    setCalendar(86400 * 3);
    // Without the feature slot 16 takes no bytes: 22 slot words at 1300.
    useVersion(1300, {});
    Wire w(248);
    w.u16(Sword).u8(3);
    // 21 empty words and one text make 22, yet the text is reported as slot 23: the skipped slot
    // 16 keeps its number.
    for (int i = 0; i < 21; ++i)
        w.u16(0);
    w.str("slot 23").u8(0).u8(0);
    ASSERT_TRUE(parsesExactly(w));
    EXPECT_EQ(events(), (std::vector<std::string>{"onMarketDetail(105,{23=slot 23},{},{},3)"}));

    // Before 1281 no tier byte follows even a classified item.
    useVersion(1280, {});
    Wire older(248);
    older.u16(Sword);
    for (int i = 0; i < 21; ++i)
        older.u16(0);
    // One row for the first side and none for the second. The clock stands exactly at the start of
    // day 3, 259200, so the row is dated 172800.
    older.u8(1).u32(1).u32(2).u32(3).u32(4).u8(0);
    ASSERT_TRUE(parsesExactly(older));
    EXPECT_EQ(events(), (std::vector<std::string>{"onMarketDetail(105,{},{1={1=172800 2=0 3=1 4=2 5=3 6=4}},{},0)"}));
}

} // namespace
