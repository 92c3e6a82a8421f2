// The player actions as the server reads them: each call goes through the
// game's tests and a connected protocol to the fake game server, and its
// messages and events are compared with what the table expects.
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/logger.h"
#include "log_since.h"
#include "online_game_helpers.h"

using fake::Bytes;
using Sent = std::vector<Bytes>;
using Events = std::vector<std::string>;

namespace {

// Runs tables of player actions against one logged-in game. State is kept from row to row, so a
// row may depend on what the rows above it changed, and reordering a table can change its expected
// bytes.
class GameActionsTest : public OnlineGameTest
{
protected:
    // What a row leaves out is still tested: without events or log text, the call must fire no
    // recorded event and log nothing.
    struct Row
    {
        std::string name;
        std::function<void()> call;
        // One entry for each message, in sending order. {{106}} is one message of one byte, cat
        // joins pieces into one message, and {} means that nothing may go out.
        Sent expected;
        Events events = {};
        // Part of the single line the call must log, not the whole line.
        std::string log = {};
    };

    // Runs the rows in order and compares messages, events and log lines, each measured from just
    // before the row's own call.
    void check(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            // Adds the row's name to every failure in this pass, including one from an EXPECT
            // inside the row's own lambda.
            SCOPED_TRACE(row.name);
            clearEvents();
            // Taken before the call, so that lines logged by the login or by earlier rows don't
            // count against this one.
            const size_t mark = logMark();
            // This runs the call, so the events and the log can only be read after it.
            EXPECT_EQ(sent(row.call), row.expected);
            EXPECT_EQ(events(), row.events);
            const auto lines = logSince(mark);
            if (row.log.empty()) {
                // The streamed part is evaluated only on failure, so front() is not called on an
                // empty list.
                EXPECT_TRUE(lines.empty()) << lines.front();
            } else {
                // An ASSERT, because lines[0] is read next. When it fails it leaves check, and the
                // remaining rows of the table are not run.
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_NE(lines[0].find(row.log), std::string::npos) << lines[0];
            }
        }
    }
};

// The position given to the things on the map. There is one step away diagonally, so source and
// target differ in both x and y in the move messages.
const Position Here(100, 200, 7);
const Position There(101, 201, 7);

// Covers the basic actions on creatures and items, with the arguments that are refused beside
// those that are sent.
TEST_F(GameActionsTest, WalkingTurningAndThings)
{
    login();
    // A row with no events therefore also proves that none of these three callbacks fired.
    m_recorder->watchGame({"onWalk", "onForceWalk", "onUse"});
    // The move row shows how a creature is written where an item would be: id 99 and stack
    // position 1, with its real id left out. The trade row sends the real id as four bytes.
    const CreaturePtr monster = creature(0x40000010, Here);
    const ItemPtr plain = item(Plain, Here, 2);
    const ItemPtr stack = item(Stackable, Here, 3);
    // The count of 30 is what the buy and inspect rows look for in their messages; the plain item
    // gives 0 when sold and 1 when inspected.
    stack->setCountOrSubType(30);
    const ItemPtr fluid = item(Fluid, Here, 1);
    // The 5 comes back as the second byte of the item info message.
    fluid->setCountOrSubType(5);

    // Counts go out as one byte: 0 is raised to 1 when moving to a square, and 70000, which is
    // 0x11170, leaves as 0x70. Moving to the parent container instead refuses a count of 0, and
    // otherwise keeps x and y and sets z to 254. Quick loot of nothing still sends a message of
    // zeros, while an item off the map gets stack position 255. Using an inventory item writes the
    // position (65535, 0, 0).
    check({
        {"walk refuses the invalid direction", [] { EXPECT_FALSE(g_game.walk(Ksc::InvalidDirection)); }, {}},
        {"walk north-east", [] { EXPECT_TRUE(g_game.walk(Ksc::NorthEast)); }, {{106}}, {"onWalk(4)", "onForceWalk(4)"}},
        {"force walk past the directions", [] { g_game.forceWalk(static_cast<Ksc::Direction>(9)); }, {}, {"onForceWalk(9)"}},
        {"turn west", [] { g_game.turn(Ksc::West); }, {{114}}},
        {"turn diagonally", [] { g_game.turn(Ksc::SouthEast); }, {}},
        {"look at an item", [&] { g_game.look(plain); }, {cat({{140}, pos(Here), u16(Plain), {2}})}},
        {"look at nothing", [] { g_game.look(nullptr); }, {}},
        {"move to the same square", [&] { g_game.move(plain, Here, 5); }, {}},
        {"move a count of 0 moves one", [&] { g_game.move(plain, There, 0); }, {cat({{120}, pos(Here), u16(Plain), {2}, pos(There), {1}})}},
        {"move a creature", [&] { g_game.move(monster, There, 70000); }, {cat({{120}, pos(Here), u16(99), {1}, pos(There), {0x70}})}},
        {"to the parent container with count 0", [&] { g_game.moveToParentContainer(plain, 0); }, {}},
        {"to the parent container", [&] { g_game.moveToParentContainer(plain, 2); },
            {cat({{120}, pos(Here), u16(Plain), {2}, pos(Position(100, 200, 254)), {2}})}},
        {"rotate", [&] { g_game.rotate(plain); }, {cat({{133}, pos(Here), u16(Plain), {2}})}},
        {"wrap", [&] { g_game.wrap(plain); }, {cat({{139}, pos(Here), u16(Plain), {2}})}},
        {"item info of a fluid", [&] { g_game.requestItemInfo(fluid, 3); }, {cat({{243, 5}, u16(Fluid), {3}})}},
        {"quick loot of nothing", [] { g_game.sendQuickLoot(1, nullptr); }, {cat({{143}, pos(Position(0, 0, 0)), u16(0), {0}})}},
        {"quick loot of an item off the map", [] { g_game.sendQuickLoot(1, item(Plain)); }, {cat({{143}, pos(Position(0, 0, 0)), u16(Plain), {255}})}},
        {"buy writes the count byte", [&] { g_game.buyItem(stack, 2, true, false); }, {cat({{122}, u16(Stackable), {30, 2, 1, 0}})}},
        {"sell writes the sub type", [&] { g_game.sellItem(plain, 2, true); }, {cat({{123}, u16(Plain), {0, 2, 1}})}},
        {"inspect a stack", [&] { g_game.inspectNpcTrade(stack); }, {cat({{121}, u16(Stackable), {30}})}},
        {"inspect a plain item", [&] { g_game.inspectNpcTrade(plain); }, {cat({{121}, u16(Plain), {1}})}},
        {"trade without a partner", [&] { g_game.requestTrade(plain, nullptr); }, {}},
        {"trade", [&] { g_game.requestTrade(plain, monster); }, {cat({{125}, pos(Here), u16(Plain), {2}, u32(0x40000010)})}},
        {"use an inventory item", [] { g_game.useInventoryItem(Plain); }, {cat({{130}, pos(Position(65535, 0, 0)), u16(Plain), {0, 0}})},
            {"onUse({x=65535 y=0 z=0},102,0,0)"}},
        {"use an inventory item past the types", [] { g_game.useInventoryItem(ItemTypeCount); }, {}},
        {"use inventory item 0", [] { g_game.useInventoryItem(0); }, {}},
    });
}

// Tests each switch on both sides of its limit. The second version number decides the form of a
// battle-list look and the first that of the item info request, and the other number stays at
// 1000, so that only one cause can change the bytes.
TEST_F(GameActionsTest, VersionAndFeatureSwitches)
{
    login();
    const CreaturePtr monster = creature(0x40000010, Here);
    const ItemPtr plain = item(Plain, Here, 2);
    const ItemPtr classified = item(Classified, Here, 1);
    // The tier of 3 and the stack's count of 7 differ, so the last byte of an equip message shows
    // which of the two was written.
    classified->setTier(3);
    const ItemPtr stack = item(Stackable, Here, 1);
    stack->setCountOrSubType(7);

    // Up to 960 a battle-list look names the creature by position, id 99 and stack position.
    setVersions(1000, 960);
    check({{"battle-list look at 960", [&] { g_game.look(monster, true); }, {cat({{140}, pos(Here), u16(99), {1}})}}});
    // From 961 the battle-list look is message 141 with the creature id alone, while a plain look
    // at the same creature keeps the older form.
    setVersions(1000, 961);
    check({{"battle-list look at 961", [&] { g_game.look(monster, true); }, {cat({{141}, u32(0x40000010)})}},
        {"plain look at a creature at 961", [&] { g_game.look(monster, false); }, {cat({{140}, pos(Here), u16(99), {1}})}}});

    // For a plain item the byte after 243 is 1 at 862 and 0 from 863 on.
    setVersions(862, 1000);
    check({{"item info at 862", [&] { g_game.requestItemInfo(plain, 0); }, {cat({{243, 1}, u16(Plain), {0}})}}});
    setVersions(863, 1000);
    check({{"item info at 863", [&] { g_game.requestItemInfo(plain, 0); }, {cat({{243, 0}, u16(Plain), {0}})}}});
    // Puts both numbers back, so that the equip rows below depend on the features alone.
    setVersions(1000, 1000);

    // Without feature 86 equipItem leaves out the tier and sends 0 for the classified item, but
    // equipItemId passes on the 3 it was given.
    setFeatures({18});
    check({
        {"equip a classified item without feature 86", [&] { g_game.equipItem(classified); }, {cat({{119}, u16(Classified), {0}})}},
        {"equip by id without feature 86", [&] { g_game.equipItemId(Classified, 3); }, {cat({{119}, u16(Classified), {3}})}},
    });
    // With feature 86 the classified item sends its tier, 3, and the unclassified stack its count,
    // 7. An id that has no type, 5000, is still sent with the value given.
    setFeatures({18, 86});
    check({
        {"equip a classified item", [&] { g_game.equipItem(classified); }, {cat({{119}, u16(Classified), {3}})}},
        {"equip a plain stack", [&] { g_game.equipItem(stack); }, {cat({{119}, u16(Stackable), {7}})}},
        {"equip by id with a classification", [&] { g_game.equipItemId(Classified, 3); }, {cat({{119}, u16(Classified), {3}})}},
        {"equip by an id without a type", [] { g_game.equipItemId(5000, 2); }, {cat({{119}, u16(5000), {2}})}},
    });
}

// Covers actions that do their own tests before sending: empty text or names, id 0, a null
// container and a VIP that isn't in the list all end without a message.
TEST_F(GameActionsTest, TalkModesAndOwnTests)
{
    login(1098);
    m_recorder->watchGame({"onFightModeChange", "onChaseModeChange", "onSafeFightChange", "onPVPModeChange", "onMarketLeave"});
    // A mode change sends all the modes again, not just the new one, so these rows build on each
    // other: {160, 1, 0, 1} after the fight mode, {160, 1, 1, 1} after the chase mode and {160, 1,
    // 1, 0} after safe fight is turned off. Setting the mode that is already current sends
    // nothing.
    check({
        {"talk", [] { g_game.talk("hi"); }, {cat({{150, 1}, str("hi")})}},
        {"empty talk", [] { g_game.talk(""); }, {}},
        {"private talk without a receiver", [] { g_game.talkPrivate(Ksc::MessagePrivateTo, "", "hi"); }, {}},
        {"private talk", [] { g_game.talkPrivate(Ksc::MessagePrivateTo, "bob", "hi"); }, {cat({{150, 5}, str("bob"), str("hi")})}},
        {"channel talk", [] { g_game.talkChannel(Ksc::MessageChannel, 9, "hi"); }, {cat({{150, 7}, u16(9), str("hi")})}},
        {"the current fight mode", [] { g_game.setFightMode(Ksc::FightBalanced); }, {}},
        {"offensive", [] { g_game.setFightMode(Ksc::FightOffensive); }, {{160, 1, 0, 1}}, {"onFightModeChange(1)"}},
        {"chase", [] { g_game.setChaseMode(Ksc::ChaseOpponent); }, {{160, 1, 1, 1}}, {"onChaseModeChange(1)"}},
        {"unsafe", [] { g_game.setSafeFight(false); }, {{160, 1, 1, 0}}, {"onSafeFightChange(false)"}},
        {"PvP mode without feature 50", [] { g_game.setPVPMode(Ksc::RedFist); }, {}},
        {"VIP of an empty name", [] { g_game.addVip(""); }, {}},
        {"VIP", [] { g_game.addVip("bob"); }, {cat({{220}, str("bob")})}},
        {"private channel without a name", [] { g_game.openPrivateChannel(""); }, {}},
        {"inspect player 0", [] { g_game.inspectCharacter(0, 1); }, {}},
        {"inspect a player", [] { g_game.inspectCharacter(9, 1); }, {cat({{206, 1}, u32(9)})}},
        {"soulseal 0", [] { g_game.soulsealFightAction(0); }, {}},
        {"exiva options without permission", [] { g_game.sendExivaOptions(true, true, true, true, true, true, {}, {}, {}, {}); }, {}},
        {"removing a VIP not in the list", [] { g_game.removeVip(77); }, {}},
        {"close no container", [] { g_game.close(nullptr); }, {}},
        {"leave market", [] { g_game.leaveMarket(); }, {{244}}, {"onMarketLeave()"}},
        {"party analyzer price value", [] { g_game.sendPartyAnalyzerPriceValue(); }, {{43, 2}}},
    });
    // Feature 50 adds the PvP mode as a further byte. The 1, 1, 0 before it are the modes left by
    // the table above.
    setFeatures({18, 50});
    check({{"PvP mode", [] { g_game.setPVPMode(Ksc::RedFist); }, {{160, 1, 1, 0, 3}}, {"onPVPModeChange(3)"}}});

    // Offline nothing is sent, fired or logged.
    g_game.setOnline(false);
    // Refusal shows in the results too: walk gives false and open gives -1. The board row uses
    // type 9, and online an unknown type is logged, so its empty log shows that the online test
    // comes before the type test.
    check({
        {"offline talk", [] { g_game.talk("hi"); }, {}},
        {"offline walk", [] { EXPECT_FALSE(g_game.walk(Ksc::North)); }, {}},
        {"offline mode", [] { g_game.setFightMode(Ksc::FightDefensive); }, {}},
        {"offline board", [] { g_game.bountyTaskAction(9, 0); }, {}},
        {"offline open", [] { EXPECT_EQ(g_game.open(item(Plain, Here), nullptr), -1); }, {}},
    });
}

// Board messages start with 95 and an action number, which is not the type the caller passes:
// preferred types 0 to 5 become 0, 12, 15, 16, 13 and 14. A caller's type must therefore never be
// written to the message directly.
TEST_F(GameActionsTest, TaskBoardChoices)
{
    login();
    // Values are adapted as well. Weekly difficulty 2 becomes 1 and 7 becomes 3, while 0 is logged
    // as invalid yet still sent as 1. A weekly choice of 300 is limited to 255 rather than cut to
    // its low byte, which would be 44. An unknown type or talisman path 4 logs a line and sends
    // nothing, whereas a preferred action with a needed id of 0 is dropped silently.
    check({
        {"shop request", [] { g_game.taskHuntingShopRequest(); }, {{95, 10}}},
        {"shop purchase", [] { g_game.taskHuntingShopPurchase(7); }, {{95, 11, 7, 0}}},
        {"talisman path 3", [] { g_game.bountyTalismanUpgrade(3); }, {{95, 7, 3}}},
        {"talisman path 4", [] { g_game.bountyTalismanUpgrade(4); }, {}, {}, "BountyTalismanUpgrade: invalid pathIndex 4"},
        {"preferred 0", [] { g_game.bountyPreferredAction(0, 5, 6); }, {{95, 0}}},
        {"preferred 1", [] { g_game.bountyPreferredAction(1, 300, 0); }, {cat({{95, 12}, u16(300)})}},
        {"preferred 1 of 0", [] { g_game.bountyPreferredAction(1, 0, 0); }, {}},
        {"preferred 2", [] { g_game.bountyPreferredAction(2, 5, 6); }, {cat({{95, 15}, u16(5), u16(6)})}},
        {"preferred 2 with b = 0", [] { g_game.bountyPreferredAction(2, 5, 0); }, {}},
        {"preferred 3", [] { g_game.bountyPreferredAction(3, 5, 6); }, {cat({{95, 16}, u16(5), u16(6)})}},
        {"preferred 4", [] { g_game.bountyPreferredAction(4, 5, 0); }, {cat({{95, 13}, u16(5)})}},
        {"preferred 5", [] { g_game.bountyPreferredAction(5, 5, 0); }, {cat({{95, 14}, u16(5)})}},
        {"preferred 6", [] { g_game.bountyPreferredAction(6, 5, 6); }, {}, {}, "Unknown bounty preferred action type 6"},
        {"weekly difficulty 0", [] { g_game.weeklyTaskAction(0, 0); }, {{95, 9, 1}}, {}, "ToServerDifficulty received invalid UI difficulty 0"},
        {"weekly difficulty 2", [] { g_game.weeklyTaskAction(0, 2); }, {{95, 9, 1}}},
        {"weekly difficulty 7", [] { g_game.weeklyTaskAction(0, 7); }, {{95, 9, 3}}},
        {"weekly 1", [] { g_game.weeklyTaskAction(1, 300); }, {{95, 8, 255}}},
        {"weekly 2", [] { g_game.weeklyTaskAction(2, 9); }, {{95, 1}}},
        {"weekly 3", [] { g_game.weeklyTaskAction(3, 9); }, {}, {}, "Unknown weekly task action type 3"},
        {"bounty 0", [] { g_game.bountyTaskAction(0, 9); }, {{95, 3}}},
        {"bounty 1", [] { g_game.bountyTaskAction(1, 9); }, {{95, 5, 9}}},
        {"bounty 2", [] { g_game.bountyTaskAction(2, 9); }, {{95, 6}}},
        {"bounty 3", [] { g_game.bountyTaskAction(3, 1); }, {{95, 2, 0}}},
        {"bounty 4", [] { g_game.bountyTaskAction(4, 9); }, {{95, 0}}},
        {"bounty 5", [] { g_game.bountyTaskAction(5, 9); }, {{95, 4}}},
        {"bounty 6", [] { g_game.bountyTaskAction(6, 9); }, {}, {}, "Unknown bounty task action type 6"},
        {"imbuement item", [] { g_game.selectImbuementItem(9, Here, 2); }, {cat({{178, 1}, pos(Here), u16(9), {2}})}},
        {"imbuement scroll", [] { g_game.selectImbuementScroll(); }, {{178, 2}}},
    });
}

// Calls the actions through the Lua binding, where arguments are converted first. The recorder's
// run gives an empty string on success and something else when the script fails.
TEST_F(GameActionsTest, ScriptsReachTheActionsAndBadArgumentsAreErrors)
{
    login();
    // The reward map is written in the order of its keys, not that of the script: a count of 2,
    // then 3 with 4, then 5 with 6. The quick-loot list has its length in two bytes before the
    // ids.
    check({
        {"from Lua", [&] { EXPECT_EQ(m_recorder->run("g_game.bountyTaskAction(1, 4)"), ""); }, {{95, 5, 4}}},
        {"a daily reward map", [&] { EXPECT_EQ(m_recorder->run("g_game.requestGetRewardDaily(1, {[5] = 6, [3] = 4})"), ""); },
            {cat({{218, 1, 2}, u16(3), {4}, u16(5), {6}})}},
        {"a quick-loot list", [&] { EXPECT_EQ(m_recorder->run("g_game.requestQuickLootBlackWhiteList(1, 9, {7, 8})"), ""); },
            {cat({{145, 1}, u16(2), u16(7), u16(8)})}},
    });
    // A wrong argument is the script's error; nothing goes out.
    check({{"a string for a creature", [&] { EXPECT_NE(m_recorder->run("g_game.attack('x')"), ""); }, {}, {}, "attempt to cast a 'string' lua value"},
        {"a list too long for one message",
            [&] { EXPECT_NE(m_recorder->run("local ids = {} for i = 1, 40000 do ids[i] = 7 end g_game.requestBestiaryOverview('', true, ids)"), ""); },
            {}, {}, "C++ call failed"}});
}

} // namespace
