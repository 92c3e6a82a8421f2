/*
 * Checks how the map keeps the texts floating over its squares: stacking and merging of animated
 * texts, joining of speech by speaker, the switch that turns texts off, and the tint passed from a
 * creature to an item. Adding a text merely queues it on the text dispatcher, so the tests call
 * pollText() before they look at the map's lists. Age matters for stacking and merging, so those
 * tests move the clock between two texts.
 */
#include <vector>

#include <gtest/gtest.h>

#include "client/map/map.h"
#include "client/world/animated_text.h"
#include "client/world/static_text.h"
#include "client/world/tile.h"
#include "framework/core/clock.h"
#include "framework/core/graphical_application.h"
#include "map_test_helpers.h"

namespace {

using namespace mapthings;

class MapTextsTest : public MapTest
{
protected:
    static AnimatedTextPtr text(const std::string& value, const Color& color = Color::red) { return std::make_shared<AnimatedText>(value, color); }
};

TEST_F(MapTextsTest, AnimatedTextsStackByAge)
{
    const Position square(20, 20, 7);
    const struct
    {
        // Age of the first text when the second arrives. The 12 pixels shrink evenly over 250 ms:
        // at 125 ms 6 are left, at 200 ms 12 - 9.6 = 2.4, cut to 2, and from 250 ms on none.
        int64_t age;
        int offset;
    } rows[] = {{0, 12}, {125, 6}, {200, 2}, {250, 0}, {400, 0}};
    for (const auto& row : rows) {
        // Without this the texts of the row before would still be listed and the count of two
        // would fail.
        g_map.cleanTexts();
        at(10000);
        g_map.addAnimatedText(text("a"), square);
        pollText();
        at(10000 + row.age);
        g_map.addAnimatedText(text("b"), square);
        pollText();
        ASSERT_EQ(g_map.getAnimatedTexts().size(), 2u) << row.age;
        EXPECT_EQ(g_map.getAnimatedTexts()[1]->getOffset().y, row.offset) << row.age;
    }
}

// Texts stacked on one square at once stand 12 above the first at most:
// each new offset is held at 12, not raised by 12 again.
TEST_F(MapTextsTest, StackedTextsRiseNoHigherThan12)
{
    const Position square(20, 20, 7);
    at(10000);
    for (const char* value : {"a", "b", "c", "d"})
        g_map.addAnimatedText(text(value), square);
    pollText();
    std::vector<int> offsets;
    for (const AnimatedTextPtr& shown : g_map.getAnimatedTexts())
        offsets.push_back(shown->getOffset().y);
    EXPECT_EQ(offsets, (std::vector<int>{0, 12, 12, 12}));

    // One that starts 125 ms after a text at 12 is held at 12 as well.
    at(10125);
    g_map.addAnimatedText(text("e"), square);
    pollText();
    EXPECT_EQ(g_map.getAnimatedTexts().back()->getOffset().y, 12);
}

TEST_F(MapTextsTest, NumbersMergeWithinTheWindow)
{
    const Position square(20, 20, 7);
    g_map.addAnimatedText(text("10"), square);
    g_map.addAnimatedText(text("5"), square);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty()) << "nothing before the text dispatcher runs";
    pollText();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "15");
    // One more than the 400 ms window, so "1" becomes a text of its own instead of turning "15"
    // into "16".
    at(g_clock.millis() + 401);
    g_map.addAnimatedText(text("1"), square);
    pollText();
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 2u) << "older than duration / 2.5";
}

TEST_F(MapTextsTest, TextsOffAddNothing)
{
    g_app.setDrawTexts(false);
    auto speech = std::make_shared<StaticText>();
    speech->addMessage("Ann", Ksc::MessageSay, "hi");
    g_map.addStaticText(speech, Position(5, 5, 7));
    g_map.addAnimatedText(text("1"), Position(5, 5, 7));
    // Texts are on again before the dispatcher runs, so the empty lists prove that the switch
    // counts at the time of adding, not when queued events run. It also restores a global setting
    // for later tests.
    g_app.setDrawTexts(true);
    pollText();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(MapTextsTest, SpeechJoinsItsSpeaker)
{
    const Position square(5, 5, 7);
    for (const char* name : {"Ann", "Ann", "Bob"}) {
        auto line = std::make_shared<StaticText>();
        line->addMessage(name, Ksc::MessageSay, "hello");
        g_map.addStaticText(line, square);
    }
    pollText();
    // Three lines make two texts: Ann's second line joins her first, while Bob gets his own on the
    // same square.
    ASSERT_EQ(g_map.getStaticTexts().size(), 2u);
    EXPECT_EQ(g_map.getStaticTexts()[0]->getMessageCount(), 2u);
    EXPECT_EQ(g_map.getStaticText(square), g_map.getStaticTexts()[0]);
    EXPECT_FALSE(g_map.removeStaticText(std::make_shared<StaticText>()));
    EXPECT_TRUE(g_map.removeStaticText(g_map.getStaticTexts()[1]));
}

TEST_F(MapTextsTest, ColourGoesToTheItem)
{
    draw({"."}, Position(5, 5, 7));
    const ItemPtr box = item(Box);
    g_map.addThing(box, Position(5, 5, 7));
    const CreaturePtr c = creature(3);
    g_map.addThing(c, Position(5, 5, 7));
    g_map.colorizeThing(c, Color::red);
    EXPECT_EQ(box->getColor(), Color::red) << "a creature tints its tile's top item";
    // The colour is taken off through the creature as well, and the box returns to Color::alpha,
    // its untinted value.
    g_map.removeThingColor(c);
    EXPECT_EQ(box->getColor(), Color::alpha);
    // There is nothing to compare here; the call merely has to return when given no thing.
    g_map.colorizeThing(nullptr, Color::red);
}

} // namespace
