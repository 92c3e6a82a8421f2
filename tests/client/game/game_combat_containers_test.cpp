// Attack and follow with their sequence numbers and change events, the
// auto-walk path limit, the containers the server opens and changes, the
// use actions and the VIP list.
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/outfit.h"
#include "framework/core/logger.h"
#include "log_since.h"
#include "online_game_helpers.h"

using fake::Bytes;
using Sent = std::vector<Bytes>;
using Events = std::vector<std::string>;

namespace {

// The two ids differ, so that a message shows which creature it is about; from version 963 on they
// also serve as sequence numbers.
constexpr uint32_t Rat = 0x40000001;
constexpr uint32_t Wolf = 0x40000002;
const Position Spot(100, 200, 7);

// The creature id and the sequence number take four bytes each. Id 0 stands for cancelling, so
// attackMessage(0, 2) is a cancel with sequence number 2.
Bytes attackMessage(uint32_t id, uint32_t seq) { return cat({{161}, u32(id), u32(seq)}); }
Bytes followMessage(uint32_t id, uint32_t seq) { return cat({{162}, u32(id), u32(seq)}); }

// Gives each test a logged-in player and two creatures on neighbouring squares, with the attack,
// follow and auto-walk events recorded.
class CombatTest : public OnlineGameTest
{
protected:
    void SetUp() override
    {
        OnlineGameTest::SetUp();
        login();
        setFeatures({32});
        m_recorder->watchGame({"onAttackingCreatureChange", "onFollowingCreatureChange", "onCancelAttackAndFollow", "onAutoWalk"});
        // Present: on the map.
        draw({".."}, Spot);
        rat = creature(Rat, Spot);
        wolf = creature(Wolf, Position(101, 200, 7));
        g_map.addThing(rat, Spot);
        g_map.addThing(wolf, Position(101, 200, 7));
    }

    CreaturePtr rat;
    CreaturePtr wolf;
};

// At 962 the number is a counter that starts at 1 and grows with each message, whether it attacks
// or cancels.
TEST_F(CombatTest, SequenceNumbersCountUpTo962)
{
    setVersions(1000, 962);
    EXPECT_EQ(sent([&] { g_game.attack(rat); }), (Sent{attackMessage(Rat, 1)}));
    EXPECT_EQ(g_game.getAttackingCreature(), rat);
    EXPECT_EQ(sent([] { g_game.cancelAttack(); }), (Sent{attackMessage(0, 2)}));
    // Cancelling with no target still sends a message and uses up number 3, but fires no event,
    // because the target doesn't change.
    EXPECT_EQ(sent([] { g_game.cancelAttack(); }), (Sent{attackMessage(0, 3)}));
    // The event's first argument is the new target and the second the old one.
    EXPECT_EQ(events(), (Events{"onAttackingCreatureChange(object,nil)", "onAttackingCreatureChange(nil,object)"}));

    // Attacking the target again cancels it.
    sent([&] { g_game.attack(rat); });
    clearEvents();
    // The attack just before took number 4, so the cancel that this repeated attack turns into
    // carries 5.
    EXPECT_EQ(sent([&] { g_game.attack(rat); }), (Sent{attackMessage(0, 5)}));
    EXPECT_EQ(events(), (Events{"onAttackingCreatureChange(nil,object)"}));
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);

    // Nothing for the player itself.
    EXPECT_EQ(sent([] { g_game.attack(g_game.getLocalPlayer()); }), Sent{});
}

// From 963 the creature's own id takes the counter's place. A cancel has id 0 but keeps the id of
// the last target as its sequence number, so the game has to remember that id after the target is
// gone.
TEST_F(CombatTest, CreatureIdIsTheSequenceFrom963)
{
    setVersions(1000, 963);
    EXPECT_EQ(sent([&] { g_game.attack(rat); }), (Sent{attackMessage(Rat, Rat)}));
    EXPECT_EQ(sent([] { g_game.cancelAttack(); }), (Sent{attackMessage(0, Rat)}));
    EXPECT_EQ(sent([&] { g_game.follow(wolf); }), (Sent{followMessage(Wolf, Wolf)}));
    EXPECT_EQ(sent([] { g_game.cancelFollow(); }), (Sent{followMessage(0, Wolf)}));
}

// Starting one of the two ends the other first, both on the wire and in the events. Attack and
// follow draw their numbers from the same counter.
TEST_F(CombatTest, AttackAndFollowExcludeEachOther)
{
    setVersions(1000, 962);
    sent([&] { g_game.follow(wolf); });
    clearEvents();
    // The follow took number 1, so its cancel is 2 and the attack 3. The cancel must come first,
    // or the server would see both at once.
    EXPECT_EQ(sent([&] { g_game.attack(rat); }), (Sent{followMessage(0, 2), attackMessage(Rat, 3)}));
    EXPECT_EQ(events(), (Events{"onFollowingCreatureChange(nil,object)", "onAttackingCreatureChange(object,nil)"}));

    clearEvents();
    EXPECT_EQ(sent([&] { g_game.follow(wolf); }), (Sent{attackMessage(0, 4), followMessage(Wolf, 5)}));
    EXPECT_EQ(events(), (Events{"onAttackingCreatureChange(nil,object)", "onFollowingCreatureChange(object,nil)"}));

    // Stop ends the following first.
    EXPECT_EQ(sent([] { g_game.stop(); }), (Sent{followMessage(0, 6), {105}}));

    sent([&] { g_game.attack(rat); });
    // Sets the follow target directly, which leaves the attack in place. This is how the test gets
    // both targets at once, since g_game.follow would have cancelled the attack.
    sent([&] { g_game.setFollowingCreature(wolf); });
    clearEvents();
    // One message, 190, ends both, with no separate cancels. The events still come one by one:
    // follow, attack, then the combined one.
    EXPECT_EQ(sent([] { g_game.cancelAttackAndFollow(); }), (Sent{{190}}));
    EXPECT_EQ(events(), (Events{"onFollowingCreatureChange(nil,object)", "onAttackingCreatureChange(nil,object)", "onCancelAttackAndFollow()"}));
}

// The server names the attack it cancels by sequence number. The game acts on the current number
// or on 0, and answers with a cancel of its own.
TEST_F(CombatTest, ServerAttackCancel)
{
    setVersions(1000, 962);
    sent([&] { g_game.attack(rat); });
    // A stale number is not the current attack.
    EXPECT_EQ(sent([] { g_game.processAttackCancel(7); }), Sent{});
    EXPECT_EQ(g_game.getAttackingCreature(), rat);
    // The attack has number 1, so this one matches, and the answer takes the next number, 2.
    EXPECT_EQ(sent([] { g_game.processAttackCancel(1); }), (Sent{attackMessage(0, 2)}));
    sent([&] { g_game.attack(rat); });
    // 0 fits whatever attack is current. The second attack took number 3, so the answer is 4.
    EXPECT_EQ(sent([] { g_game.processAttackCancel(0); }), (Sent{attackMessage(0, 4)}));
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);
    // Without a target there is nothing to cancel.
    EXPECT_EQ(sent([] { g_game.processAttackCancel(0); }), Sent{});
}

// 127 steps is the longest path that is sent, and a longer one is refused whole, not shortened.
TEST_F(CombatTest, AutoWalkPathLimit)
{
    const std::vector<Ksc::Direction> longest(127, Ksc::East);
    // The message is 100, the number of steps, then one byte for each step, where east is 1.
    Bytes expected = {100, 127};
    expected.insert(expected.end(), 127, 1);
    EXPECT_EQ(sent([&] { g_game.autoWalk(longest, Spot); }), Sent{expected});
    // Not pre-walked: the player stands elsewhere, yet scripts hear of it.
    EXPECT_EQ(events().size(), 1u);
    // The 17 characters cover the event's name and its first argument; the rest of the event is
    // not compared.
    EXPECT_EQ(events()[0].substr(0, 17), "onAutoWalk(object");

    clearEvents();
    const size_t mark = logMark();
    // One step past the limit: no message, no event and a single log line.
    EXPECT_EQ(sent([] { g_game.autoWalk(std::vector<Ksc::Direction>(128, Ksc::East), Spot); }), Sent{});
    EXPECT_EQ(logSince(mark), (std::vector<std::string>{"Auto walk path too great"}));
    EXPECT_TRUE(events().empty());
    // An empty path sends nothing either.
    EXPECT_EQ(sent([] { g_game.autoWalk({}, Spot); }), Sent{});
}

// Plays the server's side by calling the process functions directly, then looks at the game's
// state, the messages sent in reply and the events that scripts see.
class ContainersTest : public OnlineGameTest
{
protected:
    void SetUp() override
    {
        OnlineGameTest::SetUp();
        login();
        m_recorder->watchGame({"onUse", "onUseWith", "onAddVip", "onVipStateChange"});
    }

    // Opens a container as the server would, with the item count taken from the list itself so
    // that the two agree. The pointer is read back by id, so it is the container g_game holds. No
    // script handlers are attached here; a test adds them through expose.
    ContainerPtr openWatched(uint8_t id, const std::string& name, const std::vector<ItemPtr>& items = {})
    {
        g_game.processOpenContainer(id, item(Plain), name, 8, false, items, true, false, static_cast<uint16_t>(items.size()), 0);
        const ContainerPtr container = g_game.getContainer(id);
        return container;
    }
};

// Follows container id 0 from opening through replacement and changes to closing.
TEST_F(ContainersTest, OpenReplaceChangeAndClose)
{
    const ContainerPtr first = openWatched(0, "bag");
    m_recorder->expose("first", first);
    // By the time the old one closes, the new one holds the id and its items.
    m_recorder->run("function first:onClose() local now = g_game.getContainer(0) recordEvent('first.onClose', now:getName(), now:getItemsCount()) end");
    // Id 0 is taken by the bag, so the lowest free id is 1.
    EXPECT_EQ(g_game.findEmptyContainerId(), 1);

    clearEvents();
    // Opening on an id in use replaces the container there: a new object is made and the old one
    // is closed, not refilled.
    const ContainerPtr second = openWatched(0, "chest", {item(Plain), item(Stackable)});
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(second->isClosed());
    EXPECT_EQ(events(), (Events{"first.onClose(chest,2)"}));

    // The handlers are attached after the opening, so only the later changes are recorded.
    m_recorder->expose("second", second);
    m_recorder->run(R"(
        function second:onAddItem(slot) recordEvent('onAddItem', slot) end
        function second:onUpdateItem(slot) recordEvent('onUpdateItem', slot) end
        function second:onRemoveItem(slot) recordEvent('onRemoveItem', slot) end
        function second:onClose() recordEvent('onClose', self:getName()) end
    )");
    clearEvents();
    // The chest starts with two items. Adding makes three, updating slot 1 keeps three, and
    // removing slot 0 brings it back to two, the count tested below.
    g_game.processContainerAddItem(0, item(Plain), 0);
    g_game.processContainerUpdateItem(0, 1, item(Fluid));
    g_game.processContainerRemoveItem(0, 0, nullptr);
    // Ids with nothing open change nothing.
    g_game.processContainerAddItem(5, item(Plain), 0);
    g_game.processContainerUpdateItem(5, 0, item(Plain));
    g_game.processContainerRemoveItem(5, 0, nullptr);
    g_game.processCloseContainer(5);
    EXPECT_EQ(events(), (Events{"onAddItem(0)", "onUpdateItem(1)", "onRemoveItem(0)"}));
    EXPECT_EQ(second->getItemsCount(), 2);

    clearEvents();
    // Closing frees the id, yet the container can still give its name to its onClose handler, and
    // id 0 is offered again afterwards.
    g_game.processCloseContainer(0);
    EXPECT_EQ(g_game.getContainer(0), nullptr);
    EXPECT_TRUE(second->isClosed());
    EXPECT_EQ(events(), (Events{"onClose(chest)"}));
    EXPECT_EQ(g_game.findEmptyContainerId(), 0);
}

// Tests the messages for using and opening things, where the form depends on whether the thing
// lies on the map and on what it is used with.
TEST_F(ContainersTest, UseOpenAndUseWith)
{
    const CreaturePtr rat = creature(0x40000001, Position(101, 200, 7));
    // The stack positions 2 and 3 differ, so a message shows whether its byte came from the used
    // item or from the target.
    const ItemPtr onMap = item(Plain, Position(100, 200, 7), 2);
    const ItemPtr loose = item(Plain);
    const ItemPtr target = item(Stackable, Position(102, 200, 7), 3);
    // The position written for a thing that has no place on the map.
    const Bytes noPlace = pos(Position(65535, 0, 0));

    // Off the map the thing's stack position is its floor byte, 255.
    EXPECT_EQ(sent([&] { g_game.use(loose); }), (Sent{cat({{130}, noPlace, u16(Plain), {255, 0}})}));
    EXPECT_EQ(events(), (Events{"onUse({x=65535 y=0 z=0},102,255,0)"}));

    openWatched(0, "bag");
    // Starts at a value that none of the calls below gives, so the tests prove that open really
    // returned something.
    int id = -2;
    // The last byte is the container id to open in. With no previous container it is the lowest
    // free one, 1, since the bag holds 0.
    EXPECT_EQ(sent([&] { id = g_game.open(onMap, nullptr); }), (Sent{cat({{130}, pos(Position(100, 200, 7)), u16(Plain), {2, 1}})}));
    EXPECT_EQ(id, 1);
    // Given a previous container, open reuses its id, 0, so the new one takes the bag's place.
    EXPECT_EQ(sent([&] { id = g_game.open(onMap, g_game.getContainer(0)); }), (Sent{cat({{130}, pos(Position(100, 200, 7)), u16(Plain), {2, 0}})}));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(sent([&] { id = g_game.open(nullptr, nullptr); }), Sent{});
    EXPECT_EQ(id, -1);

    clearEvents();
    // A creature as target gives message 132 with its id, while an item gives 131 with its
    // position, type id and stack position.
    EXPECT_EQ(sent([&] { g_game.useWith(onMap, rat); }), (Sent{cat({{132}, pos(Position(100, 200, 7)), u16(Plain), {2}, u32(0x40000001)})}));
    EXPECT_EQ(sent([&] { g_game.useWith(onMap, target); }),
        (Sent{cat({{131}, pos(Position(100, 200, 7)), u16(Plain), {2}, pos(Position(102, 200, 7)), u16(Stackable), {3}})}));
    EXPECT_EQ(sent([&] { g_game.useWith(onMap, nullptr); }), Sent{});
    // Both targets are recorded as "object", so the two events look the same. The call with a null
    // target adds none.
    EXPECT_EQ(events(), (Events{"onUseWith({x=100 y=200 z=7},102,object,2)", "onUseWith({x=100 y=200 z=7},102,object,2)"}));

    // From 780 on the inventory item goes by id alone.
    clearEvents();
    EXPECT_EQ(sent([&] { g_game.useInventoryItemWith(Fluid, rat); }), (Sent{cat({{132}, noPlace, u16(Fluid), {0}, u32(0x40000001)})}));
    EXPECT_EQ(events(), (Events{"onUseWith({x=65535 y=0 z=0},104,object,0)"}));
}

// At 772 the game first searches the open containers for the item and sends the place where it
// lies, and falls back to the id form if it finds none.
TEST_F(ContainersTest, OldServersUseTheItemWhereItLies)
{
    const CreaturePtr rat = creature(0x40000001, Position(101, 200, 7));
    openWatched(0, "bag");
    // An id other than 0 makes the container part of the position visible, 0x43, and the empty bag
    // before it has to be passed over in the search.
    openWatched(3, "backpack", {item(Plain), item(Fluid)});
    setVersions(772, 1000);
    // The backpack's second slot: (65535, 0x40 | 3, 1).
    EXPECT_EQ(sent([&] { g_game.useInventoryItemWith(Fluid, rat); }),
        (Sent{cat({{132}, pos(Position(65535, 0x43, 1)), u16(Fluid), {1}, u32(0x40000001)})}));
    // Nowhere to be found: the id form.
    EXPECT_EQ(sent([&] { g_game.useInventoryItemWith(Stackable, rat); }),
        (Sent{cat({{132}, pos(Position(65535, 0, 0)), u16(Stackable), {0}, u32(0x40000001)})}));
}

// Keeps the local VIP table, its events and the edit messages in step, with and without the
// features that change the message.
TEST_F(ContainersTest, VipListAndEdits)
{
    g_game.processVipAdd(7, "Bob", 1, "pal", 3, true, {1, 2});
    // Adding an id that is already there replaces the whole entry, so nothing of "Bob" is left,
    // and onAddVip fires again.
    g_game.processVipAdd(7, "Bobby", 0, "", 0, false, {});
    EXPECT_EQ(g_game.getVips().at(7), Vip("Bobby", 0, "", 0, false, {}));
    // A state change for an unknown id creates an entry with an empty name and the state given.
    g_game.processVipStateChange(9, 1);
    EXPECT_EQ(g_game.getVips().at(9), Vip("", 1, "", 0, false, {}));
    EXPECT_EQ(events(), (Events{"onAddVip(7,Bob,1,pal,3,true,{1=1 2=2})", "onAddVip(7,Bobby,0,,0,false,{})", "onVipStateChange(9,1,{})"}));

    // Without feature 52 the table changes and nothing is sent.
    setFeatures({});
    EXPECT_EQ(sent([] { g_game.editVip(7, "friend", 4, true, {5}); }), Sent{});
    // The edit changes the description, icon, notification and groups, but leaves the name and the
    // state as they were.
    EXPECT_EQ(g_game.getVips().at(7), Vip("Bobby", 0, "friend", 4, true, {5}));
    setFeatures({52});
    EXPECT_EQ(sent([] { g_game.editVip(7, "friend", 4, true, {5}); }), (Sent{cat({{222}, u32(7), str("friend"), u32(4), {1}})}));
    setFeatures({52, 96});
    // Feature 96 appends the groups: after the notification byte come a count of 1 and the group
    // 5. Without it they are kept locally and not sent.
    EXPECT_EQ(sent([] { g_game.editVip(7, "friend", 4, true, {5}); }), (Sent{cat({{222}, u32(7), str("friend"), u32(4), {1, 1, 5}})}));
    // Unlike a state change, an edit of an unknown id neither sends anything nor creates an entry.
    EXPECT_EQ(sent([] { g_game.editVip(8, "x", 0, false, {}); }), Sent{});
    EXPECT_FALSE(g_game.getVips().contains(8));

    // The entry is removed locally along with the message, without waiting for an answer.
    EXPECT_EQ(sent([] { g_game.removeVip(7); }), (Sent{cat({{221}, u32(7)})}));
    EXPECT_FALSE(g_game.getVips().contains(7));
}

// Tests how lists and structures arrive in Lua: as tables counted from 1, with the fields of an
// entry numbered by position.
TEST_F(ContainersTest, DialogsAndOutfitWindowReachScripts)
{
    m_recorder->watchGame({"onOpenOutfitWindow", "onModalDialog", "onPlayerGoods"});
    clearEvents();
    Outfit outfit;
    outfit.setCategory(ThingCategory::Creature);
    outfit.setId(1);
    // The outfit has a mount in both calls below, so the nil and the object in the events come
    // from feature 12 alone.
    outfit.setMount(1);
    // Without mounts the window gets no mount preview.
    setFeatures({});
    g_game.processOpenOutfitWindow(outfit, {{1, "Citizen", 3, 0}}, {{1, "Horse", 0}}, {}, {{4, "w"}}, {}, {}, {});
    setFeatures({12});
    g_game.processOpenOutfitWindow(outfit, {}, {}, {}, {}, {}, {}, {{6, "s"}});
    g_game.processModalDialog(5, "t", "m", {{1, "Ok"}}, 1, 2, {{3, "c"}}, true);
    g_game.processPlayerGoods(1000, {{3031, 5}});
    // {1, "Citizen", 3, 0} is recorded as {1=1 2=Citizen 3=3 4=0} inside a list whose only key is
    // 1. Empty lists arrive as empty tables, not as nil, so scripts can loop over them without a
    // test.
    EXPECT_EQ(events(), (Events{"onOpenOutfitWindow(object,{1={1=1 2=Citizen 3=3 4=0}},nil,{1={1=1 2=Horse 3=0}},{},{1={1=4 2=w}},{},{},{})",
                            "onOpenOutfitWindow(object,{},object,{},{},{},{},{},{1={1=6 2=s}})", "onModalDialog(5,t,m,{1={1=1 2=Ok}},1,2,{1={1=3 2=c}},true)",
                            "onPlayerGoods(1000,{1={1=3031 2=5}})"}));
}

} // namespace
