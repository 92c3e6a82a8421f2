// The daily-reward wall, the blessings dialog and the small prey messages.
#include "client/game/game.h"
#include "periphery_message_helpers.h"

namespace {

using namespace fixture;
using Events = std::vector<std::string>;

class RewardMessageTest : public PeripheryMessageTest
{};

TEST_F(RewardMessageTest, DailyRewardsAlternateFreeAndPremium)
{
    useVersion(1281);
    ASSERT_TRUE(parsesExactly(Wire(228).u8(0).u8(0).u8(5)));
    // Table keys are printed in alphabetical order, not wire order. The three bytes are the day
    // count, the bonus count and the number of dragons, so the 5 that comes last on the wire shows
    // up in the middle.
    EXPECT_EQ(events(), (Events{"onDailyReward({bonuses={} days=0 freeRewards={} maxUnlockableDragons=5 premiumRewards={}})"}));

    // Each of the two days sends its free reward first and then its premium one, each led by a
    // mode byte. Mode 1 carries a pick limit and a list of items, mode 2 a list of bundles, and
    // modes 0 and 3 nothing more. The bonuses and the dragon count follow the last day.
    ASSERT_TRUE(parsesExactly(Wire(228)
                                  .u8(2)
                                  .u8(1).u8(2).u8(1).u16(Plain).str("Potion").u32(10)
                                  .u8(2).u8(4).u8(1).u16(Stack).str("Gold").u8(50).u8(2).u8(4).u8(3).u16(60).u8(7)
                                  .u8(0)
                                  .u8(3)
                                  .u8(1).str("Shrine").u8(2)
                                  .u8(1)));
    EXPECT_EQ(arg("#args[1].freeRewards .. '/' .. #args[1].premiumRewards"), "2/2");
    EXPECT_EQ(arg("args[1].freeRewards[1].itemsToSelect .. '/' .. args[1].freeRewards[1].selectableItems[1].name .. '/' .. "
                  "args[1].freeRewards[1].selectableItems[1].weight"),
        "2/Potion/10");
    // Concatenating nil is an error in Lua, so this helper also demands that every bundle it is
    // given has all four fields, whatever its type.
    const std::string bundle = "(function(b) return b.bundleType .. ':' .. b.itemId .. ':' .. b.name .. ':' .. b.count end)";
    EXPECT_EQ(arg(bundle + "(args[1].premiumRewards[1].bundleItems[1])"), "1:101:Gold:50");
    // Types 2 and 3 have no name on the wire; the client supplies it. The byte of type 2 becomes
    // the count, while the u16 of type 3 is stored as the item id and leaves the count at 0.
    EXPECT_EQ(arg(bundle + "(args[1].premiumRewards[1].bundleItems[2])"), "2:0:Prey Wildcards:4");
    EXPECT_EQ(arg(bundle + "(args[1].premiumRewards[1].bundleItems[3])"), "3:60:XP Boost:0");
    // An unknown bundle type reads nothing after its type byte and still yields an entry, with an
    // empty name and zeros.
    EXPECT_EQ(arg(bundle + "(args[1].premiumRewards[1].bundleItems[4])"), "7:0::0");
    EXPECT_EQ(arg("args[1].freeRewards[2].redeemMode .. '/' .. args[1].premiumRewards[2].redeemMode .. '/' .. "
                  "#args[1].premiumRewards[2].bundleItems"),
        "0/3/0");
    EXPECT_EQ(arg("args[1].bonuses[1].name .. args[1].bonuses[1].id .. args[1].maxUnlockableDragons"), "Shrine21");
}

TEST_F(RewardMessageTest, RewardWallLayouts)
{
    useVersion(1281);
    ASSERT_TRUE(parsesExactly(Wire(226).u8(1).u32(2).u8(3).u8(1).str("txt").u8(0).u16(8)));
    // After the text, a byte says whether one more u16 follows: 1 brings the 6, while 0 in the
    // message above leaves that argument at 0.
    ASSERT_TRUE(parsesExactly(Wire(226).u8(1).u32(2).u8(3).u8(1).str("txt").u8(1).u16(6).u16(8)));
    // With the flag at 0 there is no text. A byte is skipped (the 9 appears nowhere in the event),
    // and the u32 7 precedes the u16 6 on the wire but comes after it in the event.
    ASSERT_TRUE(parsesExactly(Wire(226).u8(1).u32(2).u8(3).u8(0).u8(9).u32(7).u16(6).u16(8)));
    ASSERT_TRUE(parsesExactly(Wire(222).u8(1)));
    EXPECT_EQ(events(), (Events{"onOpenRewardWall(1,2,3,1,txt,0,0,8)", "onOpenRewardWall(1,2,3,1,txt,6,0,8)", "onOpenRewardWall(1,2,3,0,,6,7,8)",
                            "onDailyRewardCollectionState(1)"}));
}

TEST_F(RewardMessageTest, BlessDialog)
{
    useVersion(1281);
    // The nine middle bytes have distinct values, so two swapped fields would show in the expected
    // table. With the opcode and the two zero counts that makes 12 bytes.
    const Wire empty = Wire(155).u8(0).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8).u8(9).u8(0);
    EXPECT_EQ(empty.size(), 12u);
    ASSERT_TRUE(parsesExactly(empty));
    EXPECT_EQ(events(), (Events{"onUpdateBlessDialog({aol=9 blesses={} equipPveLoss=7 equipPvpLoss=6 logs={} premium=1 promotion=2 pveExpLoss=5 "
                                "pvpMaxXpLoss=4 pvpMinXpLoss=3 skull=8 totalBless=0})"}));
    ASSERT_TRUE(parsesExactly(Wire(155).u8(1).u16(2).u8(1).u8(0).repeat(0, 9).u8(1).u32(100).u8(1).str("bought")));
    EXPECT_EQ(arg("args[1].blesses[1].blessBitwise .. '/' .. args[1].blesses[1].playerBlessCount .. '/' .. args[1].blesses[1].store"), "2/1/0");
    EXPECT_EQ(arg("args[1].logs[1].timestamp .. '/' .. args[1].logs[1].colorMessage .. '/' .. args[1].logs[1].historyMessage"), "100/1/bought");
}

TEST_F(RewardMessageTest, PreyMessages)
{
    useVersion(1229);
    ASSERT_TRUE(parsesExactly(Wire(233).u32(500)));
    useVersion(1230);
    // From 1230 the price is followed by two bytes and then by ten more. Feature 134 removes those
    // ten, as the next message shows.
    ASSERT_TRUE(parsesExactly(Wire(233).u32(500).u8(1).u8(2).u32(0).u32(0).u8(0).u8(0)));
    useVersion(1230, {134});
    ASSERT_TRUE(parsesExactly(Wire(233).u32(501).u8(1).u8(2)));
    ASSERT_TRUE(parsesExactly(Wire(231).u8(2).u16(3600)));
    // The list starts at 501: the two prices of 500 parsed under the earlier settings are not in
    // it.
    EXPECT_EQ(events(), (Events{"onPreyRerollPrice(501,1,2)", "onPreyTimeLeft(2,3600)"}));

    useVersion(1100);
    ASSERT_TRUE(parsesExactly(Wire(233).u32(500)));
    ASSERT_TRUE(parsesExactly(Wire(230).u8(1).u16(300)));
    // At 1100 the price message stops after its u32, and the two arguments that have no bytes are
    // passed as 0.
    EXPECT_EQ(events(), (Events{"onPreyRerollPrice(500,0,0)", "onPreyFreeRerolls(1,300)"}));
    // With feature 97 the opcode is one ignored u32.
    useVersion(1100, {97});
    ASSERT_TRUE(parsesExactly(Wire(230).u32(5)));
    EXPECT_EQ(events(), Events{});
}

} // namespace
