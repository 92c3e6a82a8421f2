// NPC trade, item information and inventory counts; the supply stash, loot,
// reward history, premium and extended-opcode messages.
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "server_message_helpers.h"

namespace {

using namespace fixture;

class ItemListTest : public ServerMessageTest
{
protected:
    // The base has to run first because it recreates the game whose version is set here.
    // useVersion turns off unlisted features, so tests that switch version list 35 again.
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        useVersion(1500, {35});
    }
};

TEST_F(ItemListTest, CompactInventoryCounts)
{
    // The top two bits of the first byte give the length: 00 one byte, 01 two, 10 and 11 four,
    // high byte first. 0x40 0x05 leaves 5 once the marker is removed, and 0x7F 0xFF leaves 16383.
    // In the last row the whole 0xFF adds nothing, so the count is 1. The explicit lengths keep
    // the zero bytes in the strings.
    const std::vector<std::pair<std::string, uint32_t>> rows = {
        {std::string("\x3F", 1), 63}, {std::string("\x40\x05", 2), 5}, {std::string("\x7F\xFF", 2), 16383},
        {std::string("\x80\x01\x00\x00", 4), 65536}, {std::string("\xFF\x00\x00\x01", 4), 1}};
    Wire wire = Wire(245).u16(static_cast<uint16_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        wire.u16(static_cast<uint16_t>(Plain + i)).u8(0).bytes(rows[i].first);
    ASSERT_TRUE(parsesExactly(wire));
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(m_player->getInventoryCount(static_cast<uint16_t>(Plain + i), 0), rows[i].second) << i;
    // A single event covers the whole message, however many rows it has.
    EXPECT_EQ(events(), std::vector<std::string>{"updateInventoryItems()"});

    // Below 1500 the count is a plain 16-bit number. Stack had 5 from the first message and is
    // absent from this one, so it reads 0 afterwards.
    useVersion(1499, {35});
    ASSERT_TRUE(parsesExactly(Wire(245).u16(1).u16(Plain).u8(0).u16(700)));
    EXPECT_EQ(m_player->getInventoryCount(Plain, 0), 700u);
    EXPECT_EQ(m_player->getInventoryCount(Stack, 0), 0u) << "the map is replaced";
}

TEST_F(ItemListTest, TiersSumsAndTheEntryLimit)
{
    // Sword is classified, so its tiers 1 and 2 are kept apart as 3 and 4. The two Plain rows
    // carry tiers 3 and 0 but are added together, 5 + 6 = 11.
    Wire wire = Wire(245).u16(4).u16(Sword).u8(1).u8(3).u16(Sword).u8(2).u8(4).u16(Plain).u8(3).u8(5).u16(Plain).u8(0).u8(6);
    ASSERT_TRUE(parsesExactly(wire));
    EXPECT_EQ(m_player->getInventoryCount(Sword, 1), 3u);
    EXPECT_EQ(m_player->getInventoryCount(Sword, 2), 4u);
    EXPECT_EQ(m_player->getInventoryCount(Plain, 0), 11u) << "an unclassified item has tier 0";

    // Each row holds 16777215, the largest four-byte count. 256 of them still fit in 32 bits, but
    // 257 make 4311744255, so the sum has to stop at 4294967295 instead of wrapping.
    Wire big = Wire(245).u16(257);
    for (int i = 0; i < 257; ++i)
        big.u16(Plain).u8(0).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF);
    ASSERT_TRUE(parsesExactly(big));
    EXPECT_EQ(m_player->getInventoryCount(Plain, 0), 4294967295u);

    // Exactly 10000 rows are still accepted.
    Wire limit = Wire(245).u16(10000);
    for (int i = 0; i < 10000; ++i)
        limit.u16(Stack).u8(0).u8(1);
    ASSERT_TRUE(parsesExactly(limit));
    EXPECT_EQ(m_player->getInventoryCount(Stack, 0), 10000u);

    clearEvents();
    // The announced size alone causes the refusal, since a single row follows it. No event fires
    // and the counts from the previous message stay.
    Wire over = Wire(245).u16(10001).u16(Stack).u8(0).u8(1);
    EXPECT_FALSE(parsesExactly(over)) << "the rest of the message is dropped, never read as opcodes";
    EXPECT_EQ(lastProblem(), "[game_actionBar][parsePlayerInventory]: inventory size 10001 exceeds maximum allowed 10000");
    EXPECT_EQ(events(), std::vector<std::string>{});
    EXPECT_EQ(m_player->getInventoryCount(Stack, 0), 10000u);
}

TEST_F(ItemListTest, NpcTradeAndItemInformation)
{
    // Of the three 32-bit numbers after the item name, the first keeps its maximum value, while
    // the same maximum in the second is reported as 0.
    useVersion(1281, {35, 5});
    ASSERT_TRUE(parsesExactly(Wire(122).str("npc").u16(1).str("x").u16(1).u16(Stack).u8(3).str("bread").u32(4294967295u).u32(4294967295u)
                                  .u32(9)));
    EXPECT_EQ(events(), std::vector<std::string>{"onOpenNpcTrade({1={1=object 2=bread 3=4294967295 4=0 5=9}})"});
    clearEvents();
    // In this older version the body is just a one-byte row count, without the name and the fields
    // that precede the rows above.
    useVersion(899, {35});
    ASSERT_TRUE(parsesExactly(Wire(122).u8(0)));
    EXPECT_EQ(events(), std::vector<std::string>{"onOpenNpcTrade({})"});

    clearEvents();
    useVersion(1100, {35, 104});
    ASSERT_TRUE(parsesExactly(Wire(244).u8(1).u16(Stack).u16(300).str("loaf")));
    ASSERT_TRUE(parsesExactly(Wire(244).u8(0)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onItemInfo({1={1=object 2=loaf}})", "onItemInfo({})"}));
}

TEST_F(ItemListTest, StashLootRewardsAndPremium)
{
    // Up to 1409 a second 16-bit number ends the stash message; from 1410 the rows end it. The
    // next useVersion clears the event fired here, so it is missing from the list below.
    useVersion(1409, {35});
    ASSERT_TRUE(parsesExactly(Wire(41).u16(0).u16(0)));
    useVersion(1410, {35});
    ASSERT_TRUE(parsesExactly(Wire(41).u16(1).u16(Plain).u32(5)));
    ASSERT_TRUE(parsesExactly(Wire(207).u16(Plain).str("from a rat")));
    // The byte 7 arrives as true, so a nonzero value other than 1 counts as well.
    ASSERT_TRUE(parsesExactly(Wire(229).u8(1).u32(3).u8(7).str("box").u16(2)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onSupplyStashEnter({1={1=100 2=5}})", "onLootStats(object,from a rat)",
                            "onRewardHistory({1={1=3 2=true 3=box 4=2}})"}));

    clearEvents();
    useVersion(1100, {35});
    m_recorder->watchObject(m_player, {"onVocationChange", "onPremiumChange", "onSpellsChange"});
    // Gives the player a known old vocation, which later shows up as the 1 in
    // onVocationChange(5,1). The event from this call itself is cleared.
    m_player->setVocation(1);
    clearEvents();
    ASSERT_TRUE(parsesExactly(Wire(159).u8(1).u8(5).u16(3).u8(1).u8(2).u8(3)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onPremiumChange(true)", "onVocationChange(5,1)", "onSpellsChange({1=1 2=2 3=3},{})"}));
    clearEvents();
    useVersion(1281, {35, 91, 57, 82});
    // Switching version leaves the player as he was, so premium and vocation 5 are unchanged and
    // fire nothing. The spell event carries the earlier list as its old value, and spell 300 now
    // takes two bytes.
    ASSERT_TRUE(parsesExactly(Wire(159).u8(1).u32(0).u8(5).u8(0).u16(1).u16(300).u8(0)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onSpellsChange({1=300},{1=1 2=2 3=3})"}));
}

TEST_F(ItemListTest, ExtendedOpcodes)
{
    m_recorder->watchObject(m_protocol, {"onExtendedOpcode"});
    EXPECT_FALSE(m_protocol->isExtendedOpcodesEnabled());
    // Type 0 switches extended opcodes on, type 2 is consumed without an event, and type 1 passes
    // its text to the callback, which is watched on the protocol object rather than on the game.
    ASSERT_TRUE(parsesExactly(Wire(50).u8(0).str("hello")));
    EXPECT_TRUE(m_protocol->isExtendedOpcodesEnabled());
    ASSERT_TRUE(parsesExactly(Wire(50).u8(2).str("")));
    ASSERT_TRUE(parsesExactly(Wire(50).u8(1).str("payload")));
    EXPECT_EQ(events(), std::vector<std::string>{"onExtendedOpcode(1,payload)"});
}

} // namespace
