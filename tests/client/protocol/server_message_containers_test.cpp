// Containers, inventory, trades and inspections, and the records they hand
// to scripts.
#include "client/game/game.h"
#include "client/things/race_type.h"
#include "client/world/item.h"
#include "framework/lua/lua_interface.h"
#include "server_message_helpers.h"

namespace {

using namespace fixture;

// Container, trade and inspection messages go through the full parser and are checked by how many
// bytes they use, by the recorded Lua events or by the player's inventory. The market readers are
// called directly on a message instead, so that their results can be compared field by field.
// Features passed to useVersion change the layout just as the version does.
class ContainerMessageTest : public ServerMessageTest
{};

TEST_F(ContainerMessageTest, OpenAndChangeLayouts)
{
    useVersion(1100, {});
    EXPECT_TRUE(parsesExactly(Wire(110).u8(0).u16(Bag).str("bag").u8(8).u8(0).u8(2).u16(Plain).u16(Stack).u8(3)));
    EXPECT_TRUE(parsesExactly(Wire(112).u8(0).u16(Plain)));
    EXPECT_TRUE(parsesExactly(Wire(113).u8(0).u8(1).u16(Plain)));
    EXPECT_TRUE(parsesExactly(Wire(111).u8(0)));

    useVersion(1100, {40, 113});
    // With these features, add and change messages carry a u16 slot, and an open message has two
    // more bytes and two u16 values before the item count and a filter list after the items.
    EXPECT_TRUE(parsesExactly(
        Wire(110).u8(0).u16(Bag).str("bag").u8(8).u8(1).u8(1).u8(0).u16(20).u16(0).u8(1).u16(Plain).u8(0).u8(1).u8(3).str("filter")));
    EXPECT_TRUE(parsesExactly(Wire(112).u8(0).u16(4).u16(Plain)));
    EXPECT_TRUE(parsesExactly(Wire(113).u8(0).u16(4).u16(Plain)));

    useVersion(1340, {40});
    // At 1340 four single bytes, not three, stand between the capacity and the two u16 values.
    // Empty item and filter lists still send their counts.
    EXPECT_TRUE(parsesExactly(Wire(110).u8(0).u16(Bag).str("bag").u8(8).u8(0).u8(0).u8(1).u8(0).u16(0).u16(0).u8(0).u8(0).u8(0)));

    useVersion(1100, {});
    ASSERT_TRUE(parsesExactly(Wire(120).u8(2).u16(Stack).u8(12)));
    ASSERT_NE(m_player->getInventoryItem(2), nullptr);
    EXPECT_EQ(m_player->getInventoryItem(2)->getCount(), 12);
    ASSERT_TRUE(parsesExactly(Wire(121).u8(2)));
    EXPECT_EQ(m_player->getInventoryItem(2), nullptr);
}

TEST_F(ContainerMessageTest, TradeNamesAndItems)
{
    useVersion(1100, {22});
    // Feature 22 capitalises the words of the name; the same name sent below without the feature
    // reaches the script unchanged.
    ASSERT_TRUE(parsesExactly(Wire(125).str("john smith").u8(2).u16(Plain).u16(Stack).u8(5)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onOwnTrade(John Smith,{1=object 2=object})"}));
    useVersion(1100, {});
    ASSERT_TRUE(parsesExactly(Wire(126).str("john smith").u8(0)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onCounterTrade(john smith,{})"}));
}

TEST_F(ContainerMessageTest, InspectionRecordsCarryTheirKeys)
{
    useVersion(1100, {});
    ASSERT_TRUE(parsesExactly(Wire(118)
                                  .u8(1).u8(9).u32(0x1000'0007).u8(1)
                                  .u8(1).str("helmet").u16(Plain).u8(1).u16(44).u8(1).str("Armor").str("5")
                                  .str("Knight").u8(3).repeat(0, 4)
                                  .u8(1).str("Level").str("8")));
    ASSERT_TRUE(parsesExactly(Wire(118).u8(0).u8(4).u32(12).u8(0).str("sword").u16(Plain).u8(0).u8(1).str("Attack").str("7")));
    // The character record has inspectionType 3 although its wire byte is 9, while the item record
    // passes on its 4. Keys are printed in alphabetical order, so a new field belongs at its
    // sorted place in this text.
    EXPECT_EQ(events(),
        (std::vector<std::string>{"onParseCharacterInspection({creatureId=268435463 inspectionType=3 inventoryItems={1={descriptions={1={key=Armor "
                                  "value=5}} imbuements={1=44} item=object name=helmet slot=1}} outfit={auxType=0 body=0 feet=0 head=0 legs=0 "
                                  "type=3} playerDescriptions={1={key=Level value=8}} playerName=Knight})",
            "onParseItemDetail({creatureId=12 descriptions={1={key=Attack value=7}} imbuements={} inspectionType=4 item=object name=sword})"}));
}

TEST_F(ContainerMessageTest, MarketOffersAndSoulseals)
{
    useVersion(1300, {});
    // 0xEE is a sentinel behind the offer: reading it next proves that the reader consumed exactly
    // its own fields. Plain brings no tier byte, so its tier is 0, unlike Sword below.
    InputMessagePtr message = messageOf(Wire().u32(100).u16(2).u16(Plain).u16(5).u64(999).u8(0xEE));
    MarketOffer offer = m_protocol->readMarketOffer(message, 1, 2);
    EXPECT_EQ(offer.price, 999u);
    EXPECT_EQ(offer.tier, 0);
    EXPECT_EQ(message->getU8(), 0xEE);

    message = messageOf(Wire().u32(100).u16(2).u16(Sword).u8(4).u16(5).u64(999).u8(3).u8(0xEE));
    offer = m_protocol->readMarketOffer(message, 0, 1);
    EXPECT_EQ(offer.tier, 4);
    EXPECT_EQ(offer.state, 3);
    EXPECT_EQ(message->getU8(), 0xEE);

    useVersion(1280, {});
    // When the last argument is an item id such as 3000, the wire has no item id but ends with the
    // holder's name. The price is a u32 at 1280, not a u64.
    message = messageOf(Wire().u32(100).u16(2).u16(5).u32(999).str("holder").u8(0xEE));
    offer = m_protocol->readMarketOffer(message, 1, 3000);
    EXPECT_EQ(offer.itemId, 3000);
    EXPECT_EQ(offer.holder, "holder");
    EXPECT_EQ(message->getU8(), 0xEE);
    EXPECT_EQ(events().back(), "onMarketReadOffer(1,5,2,3000,holder,999,0,100,3000,0)");

    message = messageOf(Wire().u8(2).u32(3).u32(1).u32(2).u32(3).u32(4).u32(5).u32(6).u32(7).u32(8));
    const auto statistics = m_protocol->parseMarketStatistics(message, 1, 100'000, false);
    ASSERT_EQ(statistics.size(), 2u);
    // The first row is dated one day before the given time, 100000 - 86400 = 13600. Then come the
    // action 1 and the four wire values 3, 1, 2, 3.
    EXPECT_EQ(statistics[0], (std::vector<uint64_t>{100'000 - 86400, 1, 3, 1, 2, 3}));
    EXPECT_TRUE(m_protocol->parseMarketStatistics(messageOf(Wire().u8(0)), 1, 10, true).empty());

    RaceType race;
    race.hasCategory = true;
    race.category = 7;
    race.outfit.type = 3;
    SoulsealEntry entry = makeSoulsealEntry(55, race, true);
    EXPECT_EQ(entry.name, "55");
    EXPECT_EQ(entry.soulsealPoints, 80);
    EXPECT_EQ(entry.category, 7);
    EXPECT_EQ(entry.outfit.getId(), 3);
    // category still holds 7 here, but with hasCategory off it must not earn points.
    race.hasCategory = false;
    race.name = "Dragon";
    entry = makeSoulsealEntry(55, race, false);
    EXPECT_EQ(entry.name, "Dragon");
    EXPECT_EQ(entry.soulsealPoints, 0);
    race.hasCategory = true;
    race.category = 70000;
    // 70000 fits neither field, so each is held at its maximum; plain truncation to 8 bits would
    // make the category 70000 - 273 * 256 = 112.
    EXPECT_EQ(makeSoulsealEntry(1, race, false).soulsealPoints, 65535);
    EXPECT_EQ(makeSoulsealEntry(1, race, false).category, 255);

    race.category = 7;
    // The push leaves the record on top of the Lua stack and setGlobal takes it from there, so
    // nothing may be pushed in between.
    luavalue_push(makeSoulsealEntry(9, race, true));
    g_lua.setGlobal("entry");
    ASSERT_EQ(m_recorder->run("recordEvent('soulseal', entry)"), "");
    EXPECT_EQ(m_recorder->events().back(),
        "soulseal({category=7 done=true name=Dragon outfit={auxType=0 body=0 feet=0 head=0 legs=0 type=3} raceId=9 soulsealPoints=80})");
}

} // namespace
