// The task board: bounty, weekly and shop subtypes, their derived values and
// the clock the weekly remaining days are counted against.
#include "character_pages_helpers.h"
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"

namespace {

using namespace fixture;

// The end time travels as a u32, so this has to leave room for the offsets added later: 300 days
// more is 1,825,920,000, still below 4,294,967,295.
constexpr int64_t Now = 1'800'000'000;
int64_t fixedNow() { return Now; }

// The two upgrade fields the tests vary; the bytes between them are fixed in bounty().
struct Upgrade
{
    uint8_t level;
    uint16_t cost;
};

// A bounty message with one task in the given state and rarity, the
// difficulty byte, four upgrades and two preferred slots.
Wire bounty(uint8_t state, uint8_t rarity, uint8_t difficulty, const std::vector<Upgrade>& upgrades)
{
    // Opcode 91 is shared by the whole board and the next byte picks the subtype: 0 here, 1 in
    // weekly(), 2 for the shop.
    Wire w(91);
    w.u8(0).u8(1);
    // The values differ from one another so that swapped fields are noticed: race 35, 50000
    // experience and 17 current kills are looked up again by the first test.
    w.u8(3).u16(35).u16(200).u32(50000).u8(4).u16(17).u8(state).u8(rarity);
    w.u8(6).u8(0).u8(difficulty);
    // No count goes before the upgrades. The caller has to pass four, or the preferred slots
    // behind them would be read from the wrong place.
    for (const Upgrade& u : upgrades)
        w.u8(u.level).u8(99).u8(1).u16(u.cost);
    // Two slots, each a byte and two race ids. The byte is turned round on the way to Lua: 0 gives
    // locked 1 and 1 gives locked 0.
    w.u8(2).u8(0).u16(35).u16(36).u8(1).u16(0).u16(0);
    return w;
}

const std::vector<Upgrade> AnyUpgrades = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};

class TaskBoardTest : public CharacterPagesTest
{
protected:
    void SetUp() override
    {
        CharacterPagesTest::SetUp();
        // The clock is set on the class and not on one object, so it would outlast this test if
        // TearDown did not replace it.
        ProtocolGame::setWallClock(&fixedNow);
        useVersion(1340);
    }
    void TearDown() override
    {
        ProtocolGame::setWallClock(nullptr);
        CharacterPagesTest::TearDown();
    }

    // A weekly message: overall total and current, the kill tasks, the
    // deliveries, difficulty, finished byte, end time and extra slot flag.
    static Wire weekly(uint16_t total, uint16_t current, const std::vector<std::array<uint16_t, 3>>& kills, int deliveries, uint8_t difficulty,
        uint8_t finished, uint32_t endTime, uint8_t extraSlot)
    {
        Wire w(91);
        // Total goes before current, here and in each kill entry. The overall pair is always
        // written, even when both are 0.
        w.u8(1).u16(total).u16(current).u8(static_cast<uint8_t>(kills.size()));
        for (const auto& k : kills)
            w.u16(k[0]).u16(k[1]).u16(k[2]);
        w.u8(static_cast<uint8_t>(deliveries));
        // The first delivery has 3 of 10 and the others 10 of 10, so only the first is unfinished.
        for (int i = 0; i < deliveries; ++i)
            w.u8(static_cast<uint8_t>(i)).u16(Plain).u8(0).u8(0).u32(10).u32(static_cast<uint32_t>(i == 0 ? 3 : 10)).u8(0);
        w.u8(difficulty).u32(1000).u32(2000).u8(3).u8(4).u8(finished).u8(2).u32(endTime).u8(extraSlot).u32(70).u32(80);
        return w;
    }
};

TEST_F(TaskBoardTest, BountyTasksSummaryAndUpgradeScales)
{
    struct StateCase
    {
        uint8_t state, rarity;
        const char* active;
        const char* completed;
        const char* shownRarity;
    };
    // States 1 and 2 count as active, 3 as completed and 0 as neither. Rarity 7 is held at 2, the
    // same value a sent 2 shows.
    for (const StateCase& c : {StateCase{2, 7, "1", "0", "2"}, StateCase{1, 1, "1", "0", "1"}, StateCase{3, 0, "0", "1", "0"},
             StateCase{0, 2, "0", "0", "2"}}) {
        // A uint8_t would be streamed as a character, hence the int.
        SCOPED_TRACE(int(c.state));
        ASSERT_TRUE(parsesWhole(bounty(c.state, c.rarity, 0, AnyUpgrades)));
        EXPECT_EQ(eval("captured.onBountyTaskData[2][1].isActive"), c.active);
        EXPECT_EQ(eval("captured.onBountyTaskData[2][1].isCompleted"), c.completed);
        EXPECT_EQ(eval("captured.onBountyTaskData[2][1].rarity"), c.shownRarity);
    }
    // The whole key list is compared, so a field added, dropped or renamed in the Lua table fails
    // here even if no test reads its value.
    EXPECT_EQ(keysOf("captured.onBountyTaskData[2][1]"),
        "currentKills,isActive,isCompleted,raceId,rarity,rewardPoints,rewardReroll,rewardXp,taskIndex,totalKills");
    EXPECT_EQ(eval("captured.onBountyTaskData[2][1].rewardXp"), "50000");
    EXPECT_EQ(eval("captured.onBountyTaskData[2][1].currentKills"), "17");
    EXPECT_EQ(eval("captured.onBountyTaskData[2][1].rewardReroll"), "1");
    EXPECT_EQ(keysOf("captured.onBountyTaskData[1]"), "claimDaily,difficulty,rerollPoints");
    EXPECT_EQ(eval("captured.onBountyTaskData[1].claimDaily"), "1");
    EXPECT_EQ(keysOf("captured.onBountyTaskData[3][4]"), "currentValue,isActiveUpgrade,nextValue,upgradeCost");

    // The shown difficulty is the byte plus one, kept within 1 to 4: 3 gives 4 and 9 stays at 4.
    // 255 lands on the low end, 1, as a sum that wraps to 0 in a byte would.
    for (const auto& [byte, difficulty] : std::vector<std::pair<uint8_t, std::string>>{{0, "1"}, {1, "2"}, {3, "4"}, {9, "4"}, {255, "1"}}) {
        ASSERT_TRUE(parsesWhole(bounty(0, 0, byte, AnyUpgrades)));
        EXPECT_EQ(eval("captured.onBountyTaskData[1].difficulty"), difficulty) << int(byte);
    }

    // {upgrade index, level, cost, current, next}
    struct ScaleCase
    {
        int index;
        uint8_t level;
        uint16_t cost;
        const char* current;
        const char* next;
    };
    // Upgrade 1 gains 25 a level from level 26 on: 1500 + 139 * 25 = 4975 at level 165. Upgrade 4
    // gains 50 a level from 20 on: 2000 + 159 * 50 = 9950 at level 179. The next value is 0 at the
    // top of a scale, 5000 or 10000, and also at any level when the cost is 0, as the last two
    // rows show.
    const ScaleCase scales[] = {
        {1, 26, 5, "1500", "1525"},
        {1, 165, 5, "4975", "5000"},
        {2, 166, 5, "5000", "0"},
        {3, 0, 5, "0", "250"},
        {4, 20, 5, "2000", "2050"},
        {4, 0, 5, "0", "100"},
        {4, 179, 5, "9950", "10000"},
        {4, 180, 5, "10000", "0"},
        {1, 26, 0, "1500", "0"},
        {4, 20, 0, "2000", "0"},
    };
    for (const ScaleCase& c : scales) {
        SCOPED_TRACE(fmt::format("upgrade {} level {} cost {}", c.index, c.level, c.cost));
        // A fresh copy for each case keeps the other three upgrades at level 1. The index counts
        // from 1 as in Lua, so one is taken off for the vector.
        std::vector<Upgrade> upgrades = AnyUpgrades;
        upgrades[c.index - 1] = {c.level, c.cost};
        ASSERT_TRUE(parsesWhole(bounty(0, 0, 0, upgrades)));
        const std::string entry = fmt::format("captured.onBountyTaskData[3][{}]", c.index);
        EXPECT_EQ(eval(entry + ".currentValue"), c.current);
        EXPECT_EQ(eval(entry + ".nextValue"), c.next);
        EXPECT_EQ(eval(entry + ".upgradeCost"), std::to_string(c.cost));
        EXPECT_EQ(eval(entry + ".isActiveUpgrade"), "1");
    }
}

TEST_F(TaskBoardTest, PreferredSlotsAndTheRaceList)
{
    // Only 3, 7 and 40 may come out, in rising order. The second 40 is merged with the first, 0 is
    // left out, 70000 does not fit the u16 that race ids travel in, and 12 is dropped for being a
    // boss.
    setRaces({race(40, "Wolf", true, 1), race(3, "Rat", false), race(40, "Wolf again", true, 1), race(0, "Nothing", true),
        race(70000, "Too big", true), race(12, "Boss", true, 1, true), race(7, "Bug", true)});
    ASSERT_TRUE(parsesWhole(bounty(0, 0, 0, AnyUpgrades)));
    EXPECT_EQ(argumentCount("onBountyPreferredData"), 3);
    EXPECT_EQ(keysOf("captured.onBountyPreferredData[1][1]"), "locked,preferred,price,slot,unwanted");
    EXPECT_EQ(eval("captured.onBountyPreferredData[1][1].locked"), "1");
    EXPECT_EQ(eval("captured.onBountyPreferredData[1][1].preferred"), "35");
    EXPECT_EQ(eval("captured.onBountyPreferredData[1][1].unwanted"), "36");
    EXPECT_EQ(eval("captured.onBountyPreferredData[1][2].slot"), "2");
    EXPECT_EQ(eval("captured.onBountyPreferredData[1][2].locked"), "0");
    EXPECT_EQ(eval("captured.onBountyPreferredData[2]"), "0");
    EXPECT_EQ(eval("table.concat(captured.onBountyPreferredData[3], ',')"), "3,7,40");
    // The board event comes first.
    const std::vector<std::string> recorded = events();
    ASSERT_EQ(recorded.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests a prefix without spelling
    // out the long argument text.
    EXPECT_EQ(recorded[0].rfind("onBountyTaskData(", 0), 0u);
}

TEST_F(TaskBoardTest, WeeklyTasksAndDerivedValues)
{
    // The level is not in the message; it is taken from the local player, so it has to be set
    // before parsing.
    m_player->setLevel(88, 0);
    // Overall 10 of 10 is done, and so is race 35 with 7 kills where 5 were asked. Race 36 has 0
    // of 0.
    ASSERT_TRUE(parsesWhole(weekly(10, 10, {{{35, 5, 7}}, {{36, 0, 0}}}, 2, 1, 1, 0, 1)));
    EXPECT_EQ(keysOf("captured.onWeeklyTaskData[1]"),
        "completedDeliveryTasks,completedKillTasks,currentPlayerLevel,difficulty,extraSlot,maxDeliveryExperience,maxExperience,pointsEarned,"
        "remainingDays,soulsealsEarned,totalTaskSlots,unlockedDifficulty,weeklyProgressFinished");
    // Both difficulties are the sent byte plus one: 1 gives 2, and the fixed byte 2 gives 3 for
    // the unlocked one.
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].difficulty"), "2");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].unlockedDifficulty"), "3");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].currentPlayerLevel"), "88");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].extraSlot"), "1");
    // Six slots, and three more with the extra slot flag; the message without the flag below shows
    // 6.
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].totalTaskSlots"), "9");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].soulsealsEarned"), "80");
    // The overall entry leads the kill list.
    EXPECT_EQ(eval("#captured.onWeeklyTaskData[2]"), "3");
    EXPECT_EQ(keysOf("captured.onWeeklyTaskData[2][1]"), "current,raceId,state,total");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[2][1].raceId"), "0");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[2][1].state"), "1");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[2][2].state"), "1");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[2][3].state"), "0") << "total 0 is never done";
    EXPECT_EQ(keysOf("captured.onWeeklyTaskData[3][1]"), "claimed,current,itemId,slotIndex,state,total");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[3][1].state"), "0");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[3][2].state"), "1");

    // Nothing sent yet: difficulty 0 whatever its byte; no overall entry.
    ASSERT_TRUE(parsesWhole(weekly(0, 0, {}, 0, 3, 0, 0, 0)));
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].difficulty"), "0");
    EXPECT_EQ(eval("#captured.onWeeklyTaskData[2]"), "0");
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].totalTaskSlots"), "6");
    // The same empty message with the finished byte set shows its difficulty again: byte 3 gives
    // 4.
    ASSERT_TRUE(parsesWhole(weekly(0, 0, {}, 0, 3, 1, 0, 0)));
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].difficulty"), "4");

    // Without a local player the level falls back to 0. The player is put back because g_game is
    // shared beyond this test.
    g_game.setLocalPlayer(nullptr);
    ASSERT_TRUE(parsesWhole(weekly(0, 0, {}, 0, 3, 0, 0, 0)));
    EXPECT_EQ(eval("captured.onWeeklyTaskData[1].currentPlayerLevel"), "0");
    g_game.setLocalPlayer(m_player);
}

TEST_F(TaskBoardTest, RemainingDaysOnASetClock)
{
    // A started day counts as a whole one: 86400 seconds are 1 day and 86401 are 2. Times past or
    // equal to now give 0, and 300 days are held at 255. The offset -Now sends an end time of 0.
    const std::vector<std::pair<int64_t, const char*>> cases = {
        {-Now, "0"}, {-5, "0"}, {0, "0"}, {1, "1"}, {86400, "1"}, {86401, "2"}, {300 * 86400, "255"}};
    for (const auto& [ahead, days] : cases) {
        ASSERT_TRUE(parsesWhole(weekly(0, 0, {}, 0, 0, 0, static_cast<uint32_t>(Now + ahead), 0)));
        EXPECT_EQ(eval("captured.onWeeklyTaskData[1].remainingDays"), days) << ahead;
    }
}

TEST_F(TaskBoardTest, ShopOffersAsTexts)
{
    Wire w(91);
    w.u8(2).u8(6);
    // Type 4 has no title or description: a u16, the next cost and the closing byte. The purchases
    // shown are the u16 less one but not below 0, so 0 gives 0 and the 3 in the next offer gives
    // 2.
    w.u8(4).u16(0).u32(0).u8(0);
    w.u8(4).u16(3).u32(500).u8(4);
    // Types 1 to 3 begin with both texts and differ in the middle: a look, a look with addons, or
    // an item followed by one more u32. The closing byte 4 marks an offer as bought.
    w.u8(1).str("Outfit").str("A look").u32(130).u32(900).u8(4);
    w.u8(2).str("Addon").str("More").u32(131).u8(3).u32(901).u8(0);
    w.u8(3).str("Box").str("Things").u32(Plain).u32(77).u32(902).u8(0);
    // Type 7 is read with an item and a price and keeps its number in offerType. Had its length
    // been misjudged, the message would not be read whole.
    w.u8(7).str("Odd").str("Like 0").u32(Stack).u32(903).u8(4);
    ASSERT_TRUE(parsesWhole(w));
    EXPECT_EQ(keysOf("captured.onTaskHuntingShopData[1][1]"),
        "bought,currentPurchases,description,id,itemId,lookAddons,lookType,maxPurchases,nextCost,offerType,price,title");
    // Offers are counted from 1 in the Lua table while their ids start at 0, so offer 6 has id 5.
    const auto offer = [&](int index, const std::string& key) { return eval(fmt::format("captured.onTaskHuntingShopData[1][{}].{}", index, key)); };
    EXPECT_EQ(offer(1, "id"), "0");
    EXPECT_EQ(offer(1, "bought"), "1") << "free offers count as bought";
    EXPECT_EQ(offer(1, "currentPurchases"), "0");
    EXPECT_EQ(offer(1, "title"), "");
    EXPECT_EQ(offer(2, "currentPurchases"), "2");
    EXPECT_EQ(offer(2, "nextCost"), "500");
    EXPECT_EQ(offer(2, "bought"), "1");
    EXPECT_EQ(offer(3, "lookType"), "130");
    EXPECT_EQ(offer(3, "bought"), "1");
    EXPECT_EQ(offer(4, "lookAddons"), "3");
    EXPECT_EQ(offer(4, "price"), "901");
    EXPECT_EQ(offer(4, "bought"), "0");
    EXPECT_EQ(offer(5, "itemId"), std::to_string(Plain));
    EXPECT_EQ(offer(5, "price"), "902");
    EXPECT_EQ(offer(6, "offerType"), "7");
    EXPECT_EQ(offer(6, "itemId"), std::to_string(Stack));
    EXPECT_EQ(offer(6, "id"), "5");
    // eval returns text for numbers as well, so only asking Lua for the type shows that the price
    // really arrives as a string.
    EXPECT_EQ(eval("type(captured.onTaskHuntingShopData[1][6].price)"), "string");
}

TEST_F(TaskBoardTest, UnknownSubtypesAndCutMessagesRaiseNothing)
{
    EXPECT_FALSE(parsesWhole(Wire(91).u8(3)));
    EXPECT_TRUE(logged("[ProtocolGame::parseTaskBoardData] Unknown subtype 3"));
    const std::string whole = bounty(0, 0, 0, AnyUpgrades).data();
    // Tries each cut from the opcode alone to one byte short. A cut within the preferred slots
    // comes after the task data is complete, yet even the first event must hold back until the
    // whole message is read.
    for (size_t length = 1; length < whole.size(); ++length) {
        parse(whole.substr(0, length));
        EXPECT_FALSE(fired("onBountyTaskData") || fired("onBountyPreferredData")) << length;
    }
}

} // namespace
