// The forge window content, configuration, results and history.
#include "client/game/game.h"
#include "periphery_message_helpers.h"

namespace {

using namespace fixture;
using Events = std::vector<std::string>;

// Adds nothing to its base and gives the forge tests their own suite name. The opcodes 134, 135
// and 138 are also sent at 1280, because there the same numbers have another layout and must raise
// no forge event.
class ForgeMessageTest : public PeripheryMessageTest
{};

TEST_F(ForgeMessageTest, OpenForge)
{
    useVersion(1281);
    // An empty window still has its four list counts, two of them two bytes wide and two of them
    // one byte, followed by the dust level 77.
    ASSERT_TRUE(parsesExactly(Wire(135).u16(0).u16(0).u8(0).u8(0).u16(77)));
    EXPECT_EQ(events(), (Events{"onOpenForge({convergenceFusion={} convergenceTransfers={} dustLevel=77 fusionItems={} transfers={}})"}));

    // Receivers carry no tier on the wire.
    ASSERT_TRUE(parsesExactly(Wire(135)
                                  .u16(1).u8(9).u16(Sword).u8(2).u16(3)
                                  .u16(1).u8(1).u16(Plain).u8(1).u16(1)
                                  .u8(1).u16(1).u16(Sword).u8(3).u16(1).u16(1).u16(Plain).u16(2)
                                  .u8(1).u16(0).u16(0)
                                  .u16(5)));
    // arg evaluates a Lua expression on the recorded event, so single fields can be checked
    // without spelling out the whole table. The byte 9 ahead of the sword is consumed but not
    // looked at here.
    EXPECT_EQ(arg("args[1].fusionItems[1].id .. '/' .. args[1].fusionItems[1].tier .. '/' .. args[1].fusionItems[1].count"), "105/2/3");
    // Two indexes are needed because convergence fusion is a list of lists.
    EXPECT_EQ(arg("args[1].convergenceFusion[1][1].id"), "100");
    EXPECT_EQ(arg("args[1].transfers[1].donors[1].tier"), "3");
    // The receiver has just an id and the count 2 in the message, so its tier of 0 is filled in by
    // the parser.
    EXPECT_EQ(arg("args[1].transfers[1].receivers[1].tier .. '/' .. args[1].transfers[1].receivers[1].count"), "0/2");
    // A transfer without donors or receivers is still an entry, with empty lists inside.
    EXPECT_EQ(arg("#args[1].convergenceTransfers[1].donors"), "0");

    // At 1280 the opcode is the trappers message.
    useVersion(1280);
    ASSERT_TRUE(parsesExactly(Wire(135).u8(0)));
    // The empty list relies on useVersion having dropped the events recorded before it.
    EXPECT_EQ(events(), Events{});
}

TEST_F(ForgeMessageTest, ForgeDataWithoutGradesSkipsItsFixedBlock)
{
    struct Row
    {
        uint16_t version;
        std::vector<int> features;
        // Bytes after the class prices: four single values, two dust limits, two dust costs and
        // three chances make 11 at 1315. Version 1316 widens the limits by 2 bytes and feature 119
        // adds 2 more dust costs, so both together give 15.
        size_t skipped;
    };
    for (const Row& row : std::vector<Row>{{1315, {}, 11}, {1316, {}, 13}, {1315, {119}, 13}, {1316, {119}, 15}}) {
        SCOPED_TRACE(std::to_string(row.version) + " skips " + std::to_string(row.skipped));
        useVersion(row.version, row.features);
        // The filler is 0xAB rather than zero, so a skipped byte mistaken for a count or a value
        // would show up in the sum checked below.
        ASSERT_TRUE(parsesExactly(Wire(134).u8(1).u8(1).u8(1).u8(1).u64(5000).repeat(0xAB, row.skipped)));
        ASSERT_EQ(events().size(), 1u);
        EXPECT_EQ(arg("args[1].classPrices[1].classId .. '/' .. args[1].classPrices[1].tiers[1].price"), "1/5000");
        EXPECT_EQ(arg("#args[1].fusionGrades + #args[1].convergenceFusionPrices + args[1].dustPercent + args[1].maxDustCap"), "0");
        EXPECT_EQ(arg("args[1].hasConvergence"), row.features.empty() ? "false" : "true");
    }
}

TEST_F(ForgeMessageTest, ForgeDataInFull)
{
    useVersion(1316, {93, 119});
    ASSERT_TRUE(parsesExactly(Wire(134)
                                  .u8(0)
                                  .u8(1).u8(1).u8(2)
                                  .u8(1).u8(1).u64(10)
                                  .u8(0)
                                  .u8(10).u8(3).u8(4).u8(50)
                                  .u16(300).u16(400)
                                  .u8(1).u8(2).u8(3).u8(4)
                                  .u8(5).u8(6).u8(7)));
    // The recorder prints keys in alphabetical order, not wire order. The four dust costs arrive
    // as 1, 2, 3, 4 and alternate between normal and convergence: fusion first, then transfer. 300
    // and 400 would not fit the single bytes used below 1316.
    EXPECT_EQ(events(), (Events{"forgeData({classPrices={} convergenceDustFusion=2 convergenceDustTransfer=4 convergenceFusionPrices={1={price=10 "
                                "tier=1}} convergenceTransferPrices={} dustPercent=10 dustPercentUpgrade=50 dustToSliver=3 fusionChanceBase=5 "
                                "fusionChanceImproved=6 fusionGrades={1={exaltedCores=2 tier=1}} fusionReduceTierLoss=7 hasConvergence=true "
                                "maxDustCap=400 maxDustLevel=300 normalDustFusion=1 normalDustTransfer=3 sliverToCore=4})"}));

    // Below 1316 the dust limits are single bytes; without convergence
    // neither its prices nor its dust values are on the wire or in Lua.
    useVersion(1315, {93});
    ASSERT_TRUE(parsesExactly(Wire(134).u8(0).u8(0).u8(10).u8(3).u8(4).u8(50).u8(30).u8(40).u8(1).u8(3).u8(5).u8(6).u8(7)));
    EXPECT_EQ(events(), (Events{"forgeData({classPrices={} convergenceFusionPrices={} convergenceTransferPrices={} dustPercent=10 "
                                "dustPercentUpgrade=50 dustToSliver=3 fusionChanceBase=5 fusionChanceImproved=6 fusionGrades={} "
                                "fusionReduceTierLoss=7 hasConvergence=false maxDustCap=40 maxDustLevel=30 normalDustFusion=1 "
                                "normalDustTransfer=3 sliverToCore=4})"}));

    // At 1280 the opcode marks a creature.
    useVersion(1280);
    ASSERT_TRUE(parsesExactly(Wire(134).u32(5).u8(1)));
    EXPECT_EQ(events(), Events{});
}

TEST_F(ForgeMessageTest, ResultsByBonus)
{
    useVersion(1281);
    struct Row
    {
        uint8_t actionType;
        uint8_t convergence;
        // What follows the common head, starting with the byte that is the bonus when actionType
        // is 0.
        Wire tail;
        const char* expected;
    };
    // For actionType 1 the last byte, 99, is consumed but the bonus stays 0. Bonus 2 is followed
    // by a core count, and bonus 5 by an item and tier that replace the left ones, here 109 and 3.
    // Convergence is true for 1 and false for 2.
    const std::vector<Row> rows = {
        {1, 1, Wire().u8(99), "actionType=1 bonus=0 convergence=true coreCount=0 leftItemId=100 leftTier=1"},
        {0, 2, Wire().u8(1), "actionType=0 bonus=1 convergence=false coreCount=0 leftItemId=100 leftTier=1"},
        {0, 1, Wire().u8(2).u8(4), "actionType=0 bonus=2 convergence=true coreCount=4 leftItemId=100 leftTier=1"},
        {0, 1, Wire().u8(3), "actionType=0 bonus=3 convergence=true coreCount=0 leftItemId=100 leftTier=1"},
        {0, 1, Wire().u8(5).u16(Torch).u8(3), "actionType=0 bonus=5 convergence=true coreCount=0 leftItemId=109 leftTier=3"},
        {0, 1, Wire().u8(9), "actionType=0 bonus=9 convergence=true coreCount=0 leftItemId=100 leftTier=1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // The version does not change inside the loop, so the previous row's event has to be
        // cleared by hand.
        clearEvents();
        ASSERT_TRUE(parsesExactly(Wire(138).u8(row.actionType).u8(row.convergence).u8(1).u16(Plain).u8(1).u16(Sword).u8(2).bytes(row.tail.data())));
        EXPECT_EQ(events(), (Events{std::string("forgeResultData({") + row.expected + " rightItemId=105 rightTier=2 success=true})"}));
    }

    // Up to 1280 the opcode has no fields.
    useVersion(1280);
    ASSERT_TRUE(parsesExactly(Wire(138)));
    EXPECT_EQ(events(), Events{});
}

TEST_F(ForgeMessageTest, History)
{
    useVersion(1281);
    ASSERT_TRUE(parsesExactly(Wire(136).u16(1).u16(3).u8(1).u32(1'700'000'000).u8(2).str("fused").u8(1)));
    // A page without entries still raises the event, with an empty table.
    ASSERT_TRUE(parsesExactly(Wire(136).u16(1).u16(1).u8(0)));
    EXPECT_EQ(events(), (Events{"onBrowseForgeHistory(1,3,1,{1={actionType=2 bonus=1 createdAt=1700000000 description=fused}})",
                            "onBrowseForgeHistory(1,1,0,{})"}));
}

} // namespace
