// Paperdoll templates and their registry, a creature's priority-ordered
// list with its events, and what a paperdoll records when it is drawn.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/things/light_view.h"
#include "client/things/thing_type_manager.h"
#include "client/world/paperdoll.h"
#include "client/world/paperdoll_manager.h"
#include "draw_test_helpers.h"
#include "framework/lua/lua_interface.h"

using namespace drawthings;

namespace {

using Lines = std::vector<std::string>;

// Covers paperdolls from template to drawing: registration and look-up, attaching to a creature,
// and the commands recorded when one is drawn. Most tests take a clone from doll(), change its
// settings, then either attach it to a creature or draw it directly. Drawing goes to the shared
// command log, which has to be cleared before the draw whose lines are compared. The registry is
// global too, so an id in use must be cleared or removed before it can be registered again.
class PaperdollTest : public DrawTest
{
protected:
    // A template of the doll type, registered and looked up.
    static PaperdollPtr doll(uint16_t id)
    {
        // The clone takes the test's changes, so the registered template keeps its own values.
        g_paperdolls.registerPaperdoll(id, Doll);
        return g_paperdolls.getById(id)->clone();
    }
    // Keeps the thing commands alone and cuts each description before " f", so "creature4 42,46 l0
    // p0,0,0 f1" becomes "creature4 42,46 l0 p0,0,0" and the expected rows need not name the
    // animation phase.
    Lines thingLines() const
    {
        Lines out;
        for (const auto& c : log.commands)
            if (c.kind == drawsupport::Command::Kind::Thing)
                out.push_back(describe(c).substr(0, describe(c).find(" f")));
        return out;
    }
};

TEST_F(PaperdollTest, AttachedInPriorityOrderAndDetachedWithEvents)
{
    const auto c = creature(7, Human);
    expose("c", c);
    run("events = {}");
    // The priorities go to ids 10 to 13 in turn. Ids 11 and 13 share priority 1, and the expected
    // order 11, 13, 12, 10 shows that equals keep the order in which they were attached.
    const uint8_t priorities[] = {3, 1, 2, 1};
    for (uint16_t i = 0; i < 4; ++i) {
        const PaperdollPtr p = doll(static_cast<uint16_t>(10 + i));
        p->setPriority(priorities[i]);
        expose("p", p);
        // The handlers sit on the paperdoll itself and are set before it is attached, since
        // attaching is what queues the event. The global p is replaced in each round, but the
        // handlers stay with their own object.
        run("p.onAttach = function(self, creature) table.insert(events, 'attach ' .. self:getId()) end\n"
            "p.onDetach = function(self, creature) table.insert(events, 'detach ' .. self:getId()) end");
        c->attachPaperdoll(p);
    }
    Lines order;
    for (const PaperdollPtr& p : c->getPaperdolls())
        order.push_back(fmt::format("{}:{}", p->getId(), p->getPriority()));
    EXPECT_EQ(order, (Lines{"11:1", "13:1", "12:2", "10:3"}));
    EXPECT_EQ(eval("#events"), "0") << "attach events wait for the dispatcher";
    poll();
    // The events come in the order of the attach calls, not in the priority order of the list.
    EXPECT_EQ(eval("table.concat(events, ',')"), "attach 10,attach 11,attach 12,attach 13");

    run("events = {}");
    // One call takes off both paperdolls of priority 1. No entry has priority 5, so the second
    // call returns false and adds no event.
    EXPECT_TRUE(c->detachPaperdollsByPriority(1));
    EXPECT_FALSE(c->detachPaperdollsByPriority(5));
    // Unlike the attach events, these are there without a poll in between.
    EXPECT_EQ(eval("table.concat(events, ',')"), "detach 11,detach 13");
    EXPECT_FALSE(c->detachPaperdollById(11));
    EXPECT_TRUE(c->hasPaperdoll(12));
    EXPECT_TRUE(c->detachPaperdollById(12));
    EXPECT_FALSE(c->hasPaperdoll(12));
    // Ids 11, 13 and 12 are gone by now, so clearing adds a single event, for id 10.
    c->clearPaperdolls();
    EXPECT_EQ(eval("table.concat(events, ',')"), "detach 11,detach 13,detach 12,detach 10");
    run("events = {}");
    c->clearPaperdolls();
    EXPECT_EQ(eval("#events"), "0") << "an empty list raises nothing";
}

TEST_F(PaperdollTest, RegistryFailuresAreToldAndChangeNothing)
{
    const PaperdollPtr first = g_paperdolls.registerPaperdoll(1, Doll);
    ASSERT_TRUE(first);
    EXPECT_EQ(g_paperdolls.registerPaperdoll(1, Human), nullptr);
    EXPECT_TRUE(logged("PaperdollManager::register(1, 1): has already been registered."));
    // The refused second registration must leave the first object in place, with its thing id
    // still Doll and not Human.
    EXPECT_EQ(g_paperdolls.getById(1), first);
    EXPECT_EQ(g_paperdolls.getById(1)->getThingId(), Doll);

    EXPECT_EQ(g_paperdolls.getById(2), nullptr);
    EXPECT_TRUE(logged("PaperdollManager::getById(2): not found."));
    // Thing id 900 is reported when the entry is looked up, and the look-up then gives null.
    g_paperdolls.registerPaperdoll(3, 900);
    EXPECT_EQ(g_paperdolls.getById(3), nullptr);
    EXPECT_EQ(g_paperdolls.getById(3), nullptr);
    EXPECT_EQ(countLogged("PaperdollManager::getById(3): invalid thing with id 900."), 2) << "told on every look-up";
    g_paperdolls.remove(3);
    // Id 99 was never registered. Removing it changes nothing, so only id 1 is left to count.
    g_paperdolls.remove(99);
    EXPECT_EQ(g_paperdolls.size(), 1u);
}

TEST_F(PaperdollTest, ValuesAddonsAndDirections)
{
    const PaperdollPtr p = doll(1);
    // The addons are a bit mask, while hasAddon takes an addon number counted from 1. Mask 1 lacks
    // addon 3; setAddon(6) makes it 1 | 6 = 7, which has it; removeAddon(2) takes out bit 2 and
    // leaves 5.
    p->setAddons(1);
    EXPECT_EQ(p->hasAddon(3), 0u);
    p->setAddon(6);
    EXPECT_EQ(p->hasAddon(3), 1u);
    p->removeAddon(2);
    EXPECT_EQ(p->getAddons(), 5u);

    p->setSpeed(3.0f);
    EXPECT_EQ(p->getSpeedPercent(), 255) << "clamped, not wrapped to 44";
    p->setOpacity(-1.0f);
    EXPECT_EQ(p->getOpacityPercent(), 0);
    p->setSpeed(0.5f);
    EXPECT_FLOAT_EQ(p->getSpeed(), 0.5f);

    p->setDirOffset(2, 4, -3, false);
    EXPECT_EQ(p->getDirControl(2, false).offset, Point(4, -3));
    EXPECT_FALSE(p->getDirControl(2, false).onTop);
    // Directions 0 to 3 have entries. The values 9, -1, 4 and 200 are each refused with one log
    // line, and 4 is the nearest value past the end.
    p->setDirOffset(9, 1, 1, true);
    p->setOnTopByDir(-1, false);
    p->setMountOnTopByDir(4, false);
    p->setMountDirOffset(200, 1, 1, false);
    EXPECT_EQ(countLogged("direction out of range, ignored"), 4);
    // Direction 0 of the mount set is still on top, so none of the refused calls was cut or
    // wrapped into a valid entry.
    EXPECT_TRUE(p->getDirControl(0, true).onTop);

    p->reset();
    EXPECT_EQ(p->getAddons(), 0u);
    EXPECT_TRUE(p->getDirControl(2, false).onTop);
    EXPECT_EQ(p->getDirControl(2, false).offset, Point(0, 0));
    EXPECT_FLOAT_EQ(p->getSpeed(), 0.5f) << "reset keeps the speed";

    const auto c = creature(1, Human);
    // Set before attaching, so the paperdoll must pick up the direction the creature already has;
    // turnTo below must then reach one that is attached. Diagonals become their sideways part:
    // north-east gives east, south-west gives west.
    c->setDirection(Ksc::NorthEast);
    c->attachPaperdoll(p);
    EXPECT_EQ(p->getDirection(), Ksc::East);
    c->turnTo(Ksc::SouthWest);
    EXPECT_EQ(p->getDirection(), Ksc::West) << "follows the creature's look";
}

// The doll has 2 layers and 3 y patterns: the base, then each taken
// pattern with its four masks.
TEST_F(PaperdollTest, DrawRows)
{
    struct Case
    {
        const char* what;
        bool onlyAddon;
        uint32_t addons;
        bool mounted;
        bool showOnMount;
        Lines things;
    };
    // The expected lines are compared in order: layer 0 first, then layers 4, 1, 2 and 3.
    const Lines pattern0{"creature4 50,50 l0 p0,0,0", "creature4 50,50 l4 p0,0,0", "creature4 50,50 l1 p0,0,0", "creature4 50,50 l2 p0,0,0",
                         "creature4 50,50 l3 p0,0,0"};
    // The line for layer 0 appears twice in a plain draw: once for the base and once as the start
    // of pattern 0.
    Lines base{"creature4 50,50 l0 p0,0,0"};
    base.insert(base.end(), pattern0.begin(), pattern0.end());
    // Addon bit 1 selects y pattern 1 and bit 2 selects y pattern 2. With only addons wanted, the
    // base and pattern 0 are left out, so an empty mask draws nothing.
    const Case cases[] = {
        {"plain", false, 0, false, true, base},
        {"only addons, none set", true, 0, false, true, {}},
        {"only addon 2", true, 2, false, true,
         {"creature4 50,50 l0 p0,2,0", "creature4 50,50 l4 p0,2,0", "creature4 50,50 l1 p0,2,0", "creature4 50,50 l2 p0,2,0",
          "creature4 50,50 l3 p0,2,0"}},
        {"riding, hidden on mounts", false, 0, true, false, {}},
        {"addon 1 of three patterns", false, 1, false, true, [&] {
             Lines lines = base;
             for (const int layer : {0, 4, 1, 2, 3})
                 lines.push_back(fmt::format("creature4 50,50 l{} p0,1,0", layer));
             return lines;
         }()},
    };
    for (const Case& c : cases) {
        const PaperdollPtr p = doll(1);
        p->setOnlyAddon(c.onlyAddon);
        p->setAddons(c.addons);
        p->setShowOnMount(c.showOnMount);
        log.clear();
        p->draw(Point(50, 50), 0, c.mounted, true, true, Color::white, nullptr);
        EXPECT_EQ(thingLines(), c.things) << c.what;
        // The next round registers id 1 again, which would be refused while the id is taken.
        g_paperdolls.clear();
    }

    const PaperdollPtr p = doll(1);
    log.clear();
    p->drawLight(Point(0, 0), false, nullptr);
    EXPECT_TRUE(log.lines.empty()) << "no light view, no light pass";
    p->setOnTopByDir(Ksc::North, false);
    log.clear();
    p->draw(Point(50, 50), 0, false, true, true, Color::white, nullptr);
    EXPECT_TRUE(log.lines.empty()) << "an entry under the creature is left out of the on-top pass";
    p->setUseMountPattern(true);
    // This also puts the north entry back on top; it was set under the creature just above, and
    // the draw below would otherwise stay empty.
    p->setDirOffset(Ksc::North, 4, 2, true);
    p->setOpacity(0.5f);
    log.scaleFactor = 2.0f;
    log.clear();
    p->draw(Point(50, 50), 1, false, true, true, Color::white, nullptr);
    ASSERT_GE(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "opacity 0.5 once");
    EXPECT_EQ(log.lines[1], "scale 1") << "its own size, whatever the zoom";
    // The offset 4,2 is multiplied by the scale factor 2 and subtracted: 50 - 8 = 42 and 50 - 4 =
    // 46.
    EXPECT_EQ(log.lines[2], "creature4 42,46 l0 p0,0,0 f1");
    // The scale in force before the draw is put back at the end, so whatever is drawn next is not
    // left at 1.
    EXPECT_EQ(log.lines.back(), "scale 2");

    log.clear();
    p->setSizeFactor(2.0f);
    // Riding uses the mount's direction entries. Their offset was not set, so the things are at
    // 50,50 again and not at 42,46.
    p->draw(Point(50, 50), 1, true, true, true, Color::white, nullptr);
    EXPECT_EQ(log.lines.size(), 9u) << "riding: opacity, base, pattern 0 on z pattern 1, its masks in multiply; the scale stays 2";
    EXPECT_EQ(thingLines()[1], "creature4 50,50 l0 p0,0,1");
}

TEST_F(PaperdollTest, PhaseFollowsSpeedAndStopsAtZero)
{
    EXPECT_EQ(doll(1)->getCurrentAnimationPhase(), 0) << "not animated";
    g_paperdolls.registerPaperdoll(2, Spinner);
    // Taken without a clone, so the speeds below are set on the registered template itself.
    const PaperdollPtr spinner = g_paperdolls.getById(2);
    ASSERT_FALSE(spinner->getThingType()->getAnimator()) << "the fixture has no animation blocks";
    struct Case
    {
        float speed;
        int64_t ms;
        int phase;
    };
    // 4 phases: 250 ms each at speed 1, 125 ms at speed 2.
    const Case cases[] = {{1.0f, 1000, 0}, {1.0f, 1250, 1}, {1.0f, 1999, 3}, {2.0f, 1125, 1}, {2.0f, 1500, 0}, {0.0f, 1250, 0}};
    // The phase is the clock time divided by the phase length, modulo 4. At speed 1, 1250 / 250 =
    // 5 gives phase 1 and 1999 / 250 = 7 gives phase 3; at speed 2, 1500 / 125 = 12 gives phase 0.
    // Speed 0 has no phase length and stays at phase 0.
    for (const Case& c : cases) {
        spinner->setSpeed(c.speed);
        at(c.ms);
        EXPECT_EQ(spinner->getCurrentAnimationPhase(), c.phase) << c.speed << " at " << c.ms;
    }
}

// After a data load every type is new: a paperdoll follows its id and
// never draws through the type it was given.
TEST_F(PaperdollTest, SurvivesADataReload)
{
    const auto c = creature(1, Human);
    const PaperdollPtr p = doll(1);
    c->attachPaperdoll(p);
    const ThingType* before = p->getThingType();
    ASSERT_TRUE(before);
    // A weak pointer, because a shared one held here would keep the old type alive and the expiry
    // check below could not pass.
    std::weak_ptr<ThingType> old = g_things.getThingTypes(ThingCategory::Creature)[Doll];

    // Runs the fixture down and up by hand inside the test, while the paperdoll lives on across
    // both.
    DrawTest::TearDown();
    DrawTest::SetUp();
    const auto again = creature(1, Human);
    again->attachPaperdoll(p);
    const ThingType* after = p->getThingType();
    ASSERT_TRUE(after);
    // Compared with the registry and not with the old address, since a new type may be placed
    // where the old one was.
    EXPECT_EQ(after, g_things.getThingTypes(ThingCategory::Creature)[Doll].get());
    EXPECT_TRUE(old.expired()) << "the old type is freed once nothing draws it";
    log.clear();
    p->draw(Point(0, 0), 0, false, true, true, Color::white, nullptr);
    EXPECT_FALSE(log.lines.empty());
}

TEST_F(PaperdollTest, CreatureDrawsItsPaperdollsAroundTheOutfit)
{
    const auto c = creature(1, Plain);
    const PaperdollPtr under = doll(1);
    under->setOnTop(false);
    under->setOnlyAddon(true);
    under->setAddons(1);
    c->attachPaperdoll(under);
    const PaperdollPtr over = doll(2);
    over->setOnlyAddon(true);
    over->setAddons(2);
    c->attachPaperdoll(over);
    // Expected order: the paperdoll that is not on top with addon pattern 1, then the outfit, then
    // the on-top one with pattern 2. The x pattern 2 in the paperdolls' lines is the south look.
    c->draw(Point(0, 0));
    // The paperdolls take the creature's look, south.
    EXPECT_EQ(thingLines(), (Lines{"creature4 0,0 l0 p2,1,0", "creature4 0,0 l4 p2,1,0", "creature4 0,0 l1 p2,1,0", "creature4 0,0 l2 p2,1,0",
                                   "creature4 0,0 l3 p2,1,0", "creature3 0,0 l0 p0,0,0", "creature4 0,0 l0 p2,2,0", "creature4 0,0 l4 p2,2,0",
                                   "creature4 0,0 l1 p2,2,0", "creature4 0,0 l2 p2,2,0", "creature4 0,0 l3 p2,2,0"}));

    LightView lights;
    log.clear();
    // The addon masks play no part here: both paperdolls give one line with y pattern 0, though
    // each was set to show only an addon.
    c->drawLight(Point(0, 0), &lights);
    EXPECT_EQ(thingLines(), (Lines{"creature4 0,0 l0 p2,0,0", "creature4 0,0 l0 p2,0,0"})) << "each paperdoll once, for its light";
    EXPECT_EQ(log.commands[0].drawThings, false);
}

TEST_F(PaperdollTest, LuaRegistryAndCreatureMembers)
{
    const auto c = creature(1, Human);
    expose("c", c);
    // The values are set on the registered template before it is cloned, so the reads below also
    // prove that a clone carries colour and addons over.
    run("local p = g_paperdolls.register(5, 4)\n"
        "p:setPriority(2) p:setColor(7) p:setAddons(3)\n"
        "c:attachPaperdoll(g_paperdolls.getById(5):clone())");
    EXPECT_EQ(eval("#c:getPaperdolls()"), "1");
    EXPECT_EQ(eval("c:getPaperdollById(5):getHeadColor()"), "7");
    EXPECT_EQ(eval("c:getPaperdollById(5):hasAddon(2)"), "1");
    EXPECT_EQ(eval("g_paperdolls.register(5, 4)"), "nil");
    EXPECT_EQ(eval("c:detachPaperdollById(5)"), "true");
    run("g_paperdolls.clear()");
    EXPECT_EQ(eval("g_paperdolls.getById(5)"), "nil");
}

} // namespace
