// Scripts mark squares with a text, a countdown and a fill, and select the
// thing a click on the square means.
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/world/client.h"
#include "client/world/static_text.h"
#include "framework/core/clock.h"
#include "framework/ui/ui_widget.h"
#include "draw_test_helpers.h"
#include "map_object_test_helpers.h"

using namespace mapthings;

namespace {

// The fixture adds nothing to MapObjectTest; it only groups the tests on marks.
class TileMarksTest : public MapObjectTest
{
};

TEST_F(TileMarksTest, TimerLimitsAndCountdown)
{
    const TilePtr t = tile(Position(10, 10, 7));
    EXPECT_EQ(t->getTimer(), 0);
    t->setTimer(300000, Color::red);
    EXPECT_EQ(t->getTimer(), 300000);
    at(g_clock.millis() + 1000);
    // One millisecond above the limit is refused whole, neither cut to 300000 nor started anew:
    // 300000 less the second that has passed leaves 299000.
    t->setTimer(300001, Color::red);
    EXPECT_TRUE(logged("Max tile timer value is 300000 (300s)!"));
    EXPECT_EQ(t->getTimer(), 299000) << "the running timer stays";

    t->setTimer(1500, Color::white);
    EXPECT_EQ(t->drawTexts(Point(0, 0)), 1);
    EXPECT_EQ(t->getTimerText()->getText(), "1.5");
    // The whole 1500 ms have passed, so nothing is left to show. The text object remains, and a
    // caller has to ask the timer, not the pointer, whether it runs.
    at(g_clock.millis() + 1500);
    EXPECT_EQ(t->getTimer(), 0);
    EXPECT_EQ(t->drawTexts(Point(0, 0)), 0) << "run out: no longer drawn";
    EXPECT_NE(t->getTimerText(), nullptr);
}

TEST_F(TileMarksTest, TimerAboveTheText)
{
    const TilePtr t = tile(Position(11, 10, 7));
    t->setText("here", Color::green);
    EXPECT_EQ(t->getText(), "here");
    EXPECT_EQ(t->drawTexts(Point(100, 100)), 1);
    EXPECT_EQ(t->getTextObject()->getLastDrawRect().top(), 100 + 5) << "alone, at the point";
    t->setTimer(5000, Color::red);
    EXPECT_EQ(t->drawTexts(Point(100, 100)), 2);
    // With both shown they part around the point by 8 pixels each: the timer at 100 - 8 = 92, the
    // text at 100 + 8 = 108.
    EXPECT_EQ(t->getTimerText()->getLastDrawRect().top(), 92 + 5);
    EXPECT_EQ(t->getTextObject()->getLastDrawRect().top(), 108 + 5);
    // Each in its own colour, the timer as seconds with one decimal.
    CommandLog log;
    drawsupport::setRecorder(&log);
    t->drawTexts(Point(100, 100));
    // The recorder holds the address of a local log, so it is taken off before the assertion below
    // can leave the test early.
    drawsupport::setRecorder(nullptr);
    ASSERT_EQ(log.commands.size(), 2u);
    EXPECT_EQ(log.commands[0].text, "5.0");
    EXPECT_EQ(log.commands[0].color, Color::red);
    EXPECT_EQ(log.commands[1].text, "here");
    EXPECT_EQ(log.commands[1].color, Color::green);
    t->setText("", Color::green);
    EXPECT_EQ(t->drawTexts(Point(100, 100)), 1) << "an empty text is skipped";
}

TEST_F(TileMarksTest, ForegroundRegistrationWaitsABeat)
{
    g_game.setServerBeat(50);
    g_client.setMapWidget(std::make_shared<UIWidget>());
    const TilePtr t = tile(Position(12, 10, 7));
    t->setText("x", Color::white);
    t->setTimer(100, Color::white);
    // No time has passed since the marks were set, so this poll must not register the tile yet;
    // after the 50 ms beat it must, while the 100 ms timer still runs.
    poll();
    EXPECT_TRUE(g_map.getForegroundTiles().empty());
    at(g_clock.millis() + 50);
    poll();
    EXPECT_EQ(g_map.getForegroundTiles(), std::vector<TilePtr>{t}) << "once, for text and timer";
    t->clean();
    at(g_clock.millis() + 50);
    poll();
    EXPECT_TRUE(g_map.getForegroundTiles().empty());
    EXPECT_EQ(t->getText(), "x") << "the texts stay on the tile";
}

TEST_F(TileMarksTest, SelectionPicksByType)
{
    // Gives the indexes of all marked things, so comparing with a single index also shows that
    // nothing else is marked.
    const auto marked = [](const TilePtr& t) {
        std::vector<int> indexes;
        for (int i = 0; i < t->getThingCount(); ++i) {
            if (t->getThing(i)->isMarked())
                indexes.push_back(i);
        }
        return indexes;
    };

    const TilePtr busy = tile(Position(20, 20, 7));
    busy->addThing(item(Grass));
    busy->addThing(item(Box));
    // The creature goes in front of the box, at index 1 of ground, creature, box.
    busy->addThing(creature(40));
    busy->select(FILTERED_SELECTION);
    EXPECT_TRUE(busy->isSelected());
    EXPECT_EQ(marked(busy), std::vector<int>{1}) << "the creature";

    const TilePtr walled = tile(Position(21, 20, 7));
    walled->addThing(item(Grass));
    walled->addThing(item(Wall));
    walled->select(UNFILTERED_SELECTION);
    EXPECT_EQ(marked(walled), std::vector<int>{1}) << "the bottom thing";

    const TilePtr bare = tile(Position(22, 20, 7));
    bare->addThing(item(Grass));
    bare->select(UNFILTERED_SELECTION);
    EXPECT_EQ(marked(bare), std::vector<int>{0}) << "the ground";

    const TilePtr leaves = tile(Position(23, 20, 7));
    leaves->addThing(item(Leaf));
    leaves->select(FILTERED_SELECTION);
    EXPECT_EQ(leaves->getSelectedIndex(), -1);
    EXPECT_TRUE(marked(leaves).empty()) << "an ignored thing without light or use";

    const TilePtr arch = tile(Position(24, 20, 7));
    arch->addThing(item(Grass));
    arch->addThing(item(Arch));
    arch->select(FILTERED_SELECTION);
    EXPECT_EQ(marked(arch), std::vector<int>{1}) << "an on-top thing with lens help";

    // The tile is still selected from above, so an added item takes the mark from the ground
    // without another select.
    bare->addThing(item(Box));
    EXPECT_EQ(marked(bare), std::vector<int>{1}) << "the mark moves to the new item";
    bare->unselect();
    EXPECT_FALSE(bare->isSelected());
    EXPECT_TRUE(marked(bare).empty());
    EXPECT_EQ(bare->getSelectedIndex(), 1) << "the index stays";
}

TEST_F(TileMarksTest, MarksFromLua)
{
    const TilePtr t = tile(Position(30, 30, 7));
    t->addThing(item(Grass));
    expose("t", t);
    // The second timer is refused as it is from C++, and the clock stands still, so the full
    // 300000 is read back.
    run("t:setTimer(300000, 'red') t:setTimer(300001, 'red') t:setText('hi', 'white') t:setFill('blue') t:select(2)");
    EXPECT_EQ(eval("t:getTimer() .. ' ' .. t:getText() .. ' ' .. tostring(t:isSelected())"), "300000 hi true");
    EXPECT_EQ(t->getFill(), Color::blue);
    // The colour name 'alpha' has all four channels at zero, so no trace of the blue fill is left.
    run("t:unselect() t:setFill('alpha')");
    EXPECT_FALSE(t->isSelected());
    EXPECT_EQ(t->getFill().rgba(), 0u);
}

} // namespace
