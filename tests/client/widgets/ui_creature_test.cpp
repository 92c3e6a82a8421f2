// The creature widget: its creature and outfit, its style keys and its
// drawing.
#include <vector>

#include <gtest/gtest.h>

#include "client/widgets/ui_creature.h"
#include "widget_test_helpers.h"

namespace {

using Kind = drawsupport::Command::Kind;
using namespace widgetthings;

// Checks how the creature widget keeps its creature, outfit and direction together, and what it
// draws. The widget either makes a creature of its own for an outfit or shows one it shares with
// the world, and the two cases are treated differently when the looks disagree. Drawing is checked
// without pixels: a test clears the log, calls drawSelf and reads the recorded commands by kind.
// The log has to be cleared before each draw, since the checks go by a command's place in it.
Outfit look(uint16_t id)
{
    Outfit outfit;
    outfit.setCategory(ThingCategory::Creature);
    outfit.setId(id);
    return outfit;
}

class UICreatureTest : public WidgetTest
{
};

// The direction is held by the widget as well as by its creature. It can be set while there is no
// creature, is handed to the next one made, and outlives a creature that is taken away.
TEST_F(UICreatureTest, DirectionAndSize)
{
    auto widget = make<UICreature>();
    widget->setDirection(Ksc::South);
    EXPECT_EQ(widget->getDirection(), Ksc::InvalidDirection) << "no creature, no direction";
    EXPECT_FALSE(widget->isDraggable());

    widget->setRect(Rect(10, 20, 5, 5));
    widget->setCreatureSize(64);
    // The size replaces the old 5 by 5 and the top-left corner stays. Right and bottom are
    // inclusive: 10 + 64 - 1 = 73 and 20 + 64 - 1 = 83.
    EXPECT_EQ(widget->getRect(), Rect(Point(10, 20), Point(73, 83)));

    widget->setDirection(Ksc::West);
    widget->setOutfit(look(Knight));
    EXPECT_EQ(widget->getDirection(), Ksc::West);
    widget->setCreature(nullptr);
    EXPECT_EQ(widget->getCreature(), nullptr);
    EXPECT_TRUE(UICreature::sameOutfit(widget->getOutfit(), Outfit())) << "back to the default outfit";
    widget->setOutfit(look(Rat));
    EXPECT_EQ(widget->getDirection(), Ksc::West) << "the last direction is kept";
}

// Style keys act one after another, so the same two keys give different results when swapped. The
// value 3 is West.
TEST_F(UICreatureTest, OutfitStyleKeysApplyInTheirOrder)
{
    {
        auto widget = make<UICreature>();
        applyStyle(widget, {{"outfit-direction", "3"}, {"outfit-id", std::to_string(Knight)}});
        ASSERT_NE(widget->getCreature(), nullptr);
        EXPECT_EQ(widget->getCreature()->getOutfit().getId(), Knight);
        EXPECT_EQ(widget->getDirection(), Ksc::West);
    }
    {
        auto widget = make<UICreature>();
        // The id makes the creature at once, facing South, before the direction is read.
        applyStyle(widget, {{"outfit-id", std::to_string(Knight)}, {"outfit-direction", "3"}});
        EXPECT_EQ(widget->getDirection(), Ksc::South) << "the direction waits for the next outfit";
        widget->setOutfit(look(Rat));
        EXPECT_EQ(widget->getDirection(), Ksc::West);
    }
    {
        auto widget = make<UICreature>();
        applyStyle(widget, {{"outfit-head", "5"}});
        ASSERT_NE(widget->getCreature(), nullptr) << "the default outfit made a creature first";
        EXPECT_EQ(widget->getOutfit().getHead(), 5);
        // The id comes before the body colour here, and both must reach the creature that already
        // exists.
        applyStyle(widget, {{"outfit-id", std::to_string(Knight)}, {"outfit-body", "9"}, {"creature-center", "false"}});
        EXPECT_EQ(widget->getCreature()->getOutfit().getId(), Knight);
        EXPECT_EQ(widget->getCreature()->getOutfit().getBody(), 9);
        EXPECT_FALSE(widget->isCentered());
    }
}

// The creature belongs to the world, so the widget must not write its own look into it. It takes
// the outfit when the creature is set and from then on draws that one, whatever the world's
// creature wears.
TEST_F(UICreatureTest, ASharedCreatureKeepsTheServersOutfit)
{
    const CreaturePtr world = creature<Creature>(7, Knight);
    auto widget = make<UICreature>();
    widget->setRect(Rect(0, 0, 32, 32));
    widget->setCreature(world);
    EXPECT_EQ(widget->getDirection(), world->getDirection());

    // The server changes the look: the widget keeps showing the one it took.
    world->setOutfit(look(Rat), false);
    log.clear();
    widget->drawSelf(DrawPoolType::FOREGROUND);
    // Checked after the draw, because a widget that swapped the outfit for drawing without putting
    // it back would fail here.
    EXPECT_EQ(world->getOutfit().getId(), Rat) << "the map keeps the server's outfit";
    const auto things = commandsOf(Kind::Thing);
    ASSERT_FALSE(things.empty());
    EXPECT_EQ(things[0].type->getId(), Knight);

    // A script's outfit for the widget is shown the same way.
    widget->setOutfit(look(Rat));
    log.clear();
    widget->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_EQ(commandsOf(Kind::Thing)[0].type->getId(), Rat);
    widget->setOutfit(look(Knight));
    log.clear();
    widget->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_EQ(world->getOutfit().getId(), Rat);
    EXPECT_EQ(commandsOf(Kind::Thing)[0].type->getId(), Knight);

    // Nothing at all in other pools.
    log.clear();
    widget->drawSelf(DrawPoolType::MAP);
    EXPECT_TRUE(log.commands.empty());
}

// The opposite of the shared case: this creature was made by the widget, so drawing puts the
// widget's outfit back on the creature itself.
TEST_F(UICreatureTest, AnOwnedCreatureIsBroughtBackToTheWidgetsOutfit)
{
    auto widget = make<UICreature>();
    widget->setRect(Rect(0, 0, 32, 32));
    widget->setOutfit(look(Knight));
    widget->getCreature()->setOutfit(look(Rat), false);
    log.clear();
    widget->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_EQ(widget->getCreature()->getOutfit().getId(), Knight);
    const auto binds = commandsOf(Kind::BindFrameBuffer);
    const auto releases = commandsOf(Kind::ReleaseFrameBuffer);
    ASSERT_EQ(binds.size(), 1u);
    ASSERT_EQ(releases.size(), 1u);
    // The release carries the place where the finished picture goes, the rectangle inside the
    // padding.
    EXPECT_EQ(releases[0].rect, widget->getPaddingRect());

    // A look the data does not hold is tried once, not every frame.
    widget->setOutfit(look(999));
    // Counted after setOutfit, so only messages from the two draws matter. One message is allowed;
    // trying again on every draw would give two.
    const int before = countLogged("Invalid thing type for creature");
    widget->drawSelf(DrawPoolType::FOREGROUND);
    widget->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_LE(countLogged("Invalid thing type for creature") - before, 1);
}

// The image colour tints the widget's whole draw: the mount as well as the
// outfit, and a marked creature still gets its mark pass after it. The
// creature itself keeps no colour.
TEST_F(UICreatureTest, TheImageColourTintsTheDrawOnly)
{
    // Must differ from every image colour in the table, because the passes are told apart by
    // colour alone.
    const Color mark(0, 255, 0);
    const struct
    {
        const char* what;
        const char* imageColour;
        bool marked;
    } rows[] = {
        {"white", "#ffffffff", false},
        {"tinted", "#ff000080", false},
        {"tinted and marked", "#ff000080", true},
    };
    for (const auto& row : rows) {
        auto widget = make<UICreature>();
        widget->setRect(Rect(0, 0, 32, 32));
        Outfit mounted = look(Knight);
        mounted.setMount(Rat);
        // This makes the creature, so it has to come before the mark is set on it.
        widget->setOutfit(mounted);
        applyStyle(widget, {{"image-color", row.imageColour}});
        if (row.marked)
            widget->getCreature()->setMarkedColor(mark);
        log.clear();
        widget->drawSelf(DrawPoolType::FOREGROUND);
        const auto things = commandsOf(Kind::Thing);
        const Color tint = widget->getImageColor();
        std::vector<uint16_t> normal, marks;
        for (const auto& thing : things) {
            // Whatever lacks the tint lands in marks. For the unmarked rows that list must be
            // empty, so a part drawn without the tint fails the test.
            if (thing.color == tint)
                normal.push_back(static_cast<uint16_t>(thing.type->getId()));
            else
                marks.push_back(static_cast<uint16_t>(thing.type->getId()));
        }
        // At least two, since a look may be drawn in more than one part. The first two entries fix
        // the order: mount below, rider above.
        ASSERT_GE(normal.size(), 2u) << row.what;
        EXPECT_EQ(normal[0], Rat) << row.what << ": the mount first";
        EXPECT_EQ(normal[1], Knight) << row.what;
        if (row.marked) {
            ASSERT_GE(marks.size(), 2u) << row.what << ": the mark pass";
            EXPECT_EQ(marks[0], Rat) << row.what;
            EXPECT_EQ(marks[1], Knight) << row.what;
        } else {
            EXPECT_TRUE(marks.empty()) << row.what;
        }
        EXPECT_EQ(commandsOf(Kind::BindFrameBuffer).size(), 1u) << row.what << ": one frame buffer for both passes";
    }
}

} // namespace
