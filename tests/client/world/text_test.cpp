// Static texts gather a speaker's lines and let each expire; animated
// texts add up numbers and rise and fade over their life.
#include <gtest/gtest.h>

#include "../../framework/graphics/text_fixtures.h"

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/world/animated_text.h"
#include "client/world/static_text.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "draw_test_helpers.h"
#include "map_object_test_helpers.h"

namespace {

// Tests speech bubbles and floating numbers through their timing, merging, placement and drawing.
// Time is set by hand with at(), and nothing expires or joins the map until a dispatcher is
// polled, so a step usually moves the clock, polls and then checks. Placement is checked with
// fonts of fixed glyph size, which makes each rectangle a plain sum. Drawn text is read back
// through a recorder that is installed for a single draw call.
class TextTest : public MapObjectTest
{
protected:
    // Both queues are run, so the checks after it do not depend on which of them holds the expiry
    // steps.
    static void pollAll()
    {
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    // A message said at the square, as the map takes it in: on the text
    // dispatcher's next poll.
    static StaticTextPtr say(const std::string& name, const std::string& text, const Position& square)
    {
        auto line = std::make_shared<StaticText>();
        line->addMessage(name, Ksc::MessageSay, text);
        g_map.addStaticText(line, square);
        g_textDispatcher.poll();
        // The map may join the new line to a bubble it already holds, in which case the object
        // made above is not the one on the map. The bubble is therefore looked up by square and
        // speaker.
        for (const StaticTextPtr& held : g_map.getStaticTexts()) {
            if (held->getPosition() == square && held->getName() == name)
                return held;
        }
        return nullptr;
    }
    static AnimatedTextPtr number(const std::string& text, const Color& color = Color::red)
    {
        return std::make_shared<AnimatedText>(text, color);
    }
    // The text commands of one draw call, through a recorder.
    template<class T, class... Args>
    static std::vector<drawsupport::Command> textsDrawnBy(T& text, Args&&... args)
    {
        CommandLog log;
        drawsupport::setRecorder(&log);
        text.drawText(std::forward<Args>(args)...);
        // The recorder points to a local log, so it must be taken out before the function returns.
        drawsupport::setRecorder(nullptr);
        std::vector<drawsupport::Command> texts;
        for (const drawsupport::Command& c : log.commands) {
            if (c.kind == drawsupport::Command::Kind::Text)
                texts.push_back(c);
        }
        return texts;
    }
};

TEST_F(TextTest, StaticLineDurations)
{
    const struct
    {
        Ksc::MessageMode mode;
        size_t length;
        int64_t duration;
    } rows[] = {{Ksc::MessageSay, 10, 3000}, {Ksc::MessageSay, 60, 3600}, {Ksc::MessageYell, 60, 7200}, {static_cast<Ksc::MessageMode>(43), 10, 6000}};
    // A line lasts 60 ms per character but at least 3000 ms: 10 characters give 600, raised to
    // 3000, and 60 give 3600. A yell and mode 43 last twice as long, 7200 for 60 characters and
    // 6000 for 10. The speaker's name is not counted.
    for (const auto& row : rows) {
        const auto text = std::make_shared<StaticText>();
        ASSERT_TRUE(text->addMessage("Ann", row.mode, std::string(row.length, 'a')));
        EXPECT_EQ(text->getFirstExpiry() - g_clock.millis(), row.duration) << int(row.mode) << " " << row.length;
    }
    g_app.optimize(true);
    const auto halved = std::make_shared<StaticText>();
    halved->addMessage("Ann", Ksc::MessageSay, "0123456789");
    EXPECT_EQ(halved->getFirstExpiry() - g_clock.millis(), 1500) << "the optimised mode halves it";
}

TEST_F(TextTest, StaticTextsMergeBySpeakerAndMode)
{
    // The first message fixes the speaker and the mode. One that differs in either is refused with
    // false and leaves the text alone, and the heading with the name is written once for all the
    // lines.
    const auto text = std::make_shared<StaticText>();
    EXPECT_TRUE(text->addMessage("Ann", Ksc::MessageSay, "hello"));
    EXPECT_FALSE(text->addMessage("Bob", Ksc::MessageSay, "hi"));
    EXPECT_FALSE(text->addMessage("Ann", Ksc::MessageYell, "HI"));
    EXPECT_TRUE(text->addMessage("Ann", Ksc::MessageSay, "again"));
    EXPECT_EQ(text->getText(), "Ann says:\nhello\nagain");
    EXPECT_EQ(text->getColor(), Color(0xEF, 0xEF, 0x00));

    const auto odd = std::make_shared<StaticText>();
    // Set before the message: mode 4 has no colour of its own, so the blue must survive, and the
    // line gets no heading.
    odd->setColor(Color::blue);
    odd->addMessage("Ann", static_cast<Ksc::MessageMode>(4), "psst");
    EXPECT_TRUE(logged("Unknown speak type: 4"));
    EXPECT_EQ(odd->getText(), "psst");
    EXPECT_EQ(odd->getColor(), Color::blue);

    const auto orange = std::make_shared<StaticText>();
    // Mode 9 is a known mode with its own colour, yet its line has no speaker heading either.
    orange->addMessage("Ann", static_cast<Ksc::MessageMode>(9), "x");
    EXPECT_EQ(orange->getText(), "x");
    EXPECT_EQ(orange->getColor(), Color(0xFE, 0x65, 0x00));
}

TEST_F(TextTest, ElevenLinesThatExpireOneByOne)
{
    const Position square(10, 10, 7);
    const int64_t t0 = g_clock.millis();
    StaticTextPtr text;
    for (int i = 0; i < 11; ++i) {
        // The lines are 100 ms apart and all short enough for the 3000 ms minimum, so line i ends
        // at t0 + i * 100 + 3000.
        at(t0 + i * 100);
        text = say("Ann", "line " + std::to_string(i) + "...", square);
    }
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    EXPECT_EQ(text->getMessageCount(), 11u);
    at(t0 + 1100);
    say("Ann", "line 11...", square);
    EXPECT_EQ(text->getMessageCount(), 11u);
    EXPECT_EQ(text->getText().find("line 0."), std::string::npos) << "the oldest went";
    EXPECT_EQ(text->getFirstExpiry(), t0 + 100 + 3000);

    at(t0 + 3099);
    pollAll();
    EXPECT_EQ(text->getMessageCount(), 11u);
    at(t0 + 3100);
    pollAll();
    EXPECT_EQ(text->getMessageCount(), 10u) << "the expiry follows the new oldest line";
    EXPECT_NE(say("Bob", "hi", square), text) << "another speaker opens a bubble";
    EXPECT_EQ(g_map.getStaticTexts().size(), 2u);

    // Ann's last line ends at t0 + 4100 and Bob's at t0 + 6100, so hers is the text that leaves
    // first. The limit of 20 rounds ends the test even if no text ever goes.
    for (int i = 0; i < 20 && g_map.getStaticTexts().size() == 2; ++i) {
        at(g_clock.millis() + 200);
        pollAll();
    }
    EXPECT_EQ(g_map.getStaticTexts().size(), 1u) << "a text whose last line expired leaves the map";
}

TEST_F(TextTest, StaticTextPlacement)
{
    // Ten glyphs of 10 x 20: a box of 100 x 20.
    const auto text = std::make_shared<StaticText>();
    text->setFontObject(unitFont(10, 20));
    text->setText("0123456789");
    const Rect parent(Point(0, 0), Point(63, 63));
    // Unclamped, the left edge is 50 + 20 - 100 / 2 = 20 and the top 50 + 5 - 20 = 35. The box is
    // wider than the parent, so only one side can be met; the left edge is applied last and wins.
    const Rect clamped = text->getTextRect(Point(50, 50), parent);
    EXPECT_EQ(clamped.left(), parent.left()) << "moved left, then right to the parent's edge";
    EXPECT_EQ(clamped.width(), 100);
    EXPECT_EQ(clamped.top(), 35);
    EXPECT_EQ(text->getTextRect(Point(50, 50), Rect()).left(), 20) << "a null parent clamps nothing";

    g_app.setStaticTextScale(2.0f);
    // The offset 20,5 is divided by the text scale, with the fraction cut: 10,2. The box keeps its
    // size of 100 x 20, and this time the same parent does not move it.
    const Rect scaled = text->getTextRect(Point(50, 50), parent);
    EXPECT_EQ(scaled.left(), 50 + 10 - 50);
    EXPECT_EQ(scaled.top(), 50 + 2 - 20);
}

TEST_F(TextTest, AnimatedNumbersMerge)
{
    const struct
    {
        const char* receiving;
        const char* other;
        int64_t age;
        bool merged;
        const char* result;
    } rows[] = {
        {"30", "12", 100, true, "42"},
        {"30", "12", 500, false, "30"},
        {"-5", "7", 0, true, "2"},
        {"", "7", 0, true, "7"},
        {"1-", "7", 0, false, "1-"},
        {"abc", "7", 0, false, "abc"},
        {"9223372036854775807", "1", 0, false, "9223372036854775807"},
        {"-9223372036854775808", "-1", 0, false, "-9223372036854775808"},
        {"99999999999999999999", "1", 0, false, "99999999999999999999"},
    };
    // Both texts must be whole numbers that fit 64 bits, and so must their sum; otherwise merge
    // returns false and the receiving text keeps its value. An empty receiving text counts as 0,
    // so "" and "7" give "7".
    for (const auto& row : rows) {
        const int64_t start = g_clock.millis();
        const auto text = number(row.receiving);
        // Only the receiving text ages, as the other is made after the clock has moved. At 100 ms
        // it still takes a number in; at 500 ms it no longer does.
        at(start + row.age);
        EXPECT_EQ(text->merge(number(row.other)), row.merged) << row.receiving << " + " << row.other;
        EXPECT_EQ(text->getText(), row.result);
    }
    EXPECT_FALSE(number("1")->merge(number("2", Color::blue))) << "colours must match";
}

TEST_F(TextTest, AnimatedTextsRiseFadeAndLeave)
{
    const auto text = number("5");
    text->setFont(unitFont(10, 10));
    const Rect view(Point(0, 0), Point(999, 999));
    const Point dest(100, 100);
    const int64_t start = g_clock.millis();
    // The start time was read just before, so the ages below count from the same moment as the
    // text's timer.
    text->getTimer().restart();
    EXPECT_EQ(text->getPlacement(dest, view).rect.top(), 108);
    EXPECT_EQ(text->getPlacement(dest, view).rect.left(), 100 + 24 - 5);
    at(start + 500);
    // Halfway through the 1000 ms life the text has risen half of 48 pixels: 108 - 24 = 84.
    EXPECT_EQ(text->getPlacement(dest, view).rect.top(), 84);
    at(start + 900);
    EXPECT_NEAR(text->getPlacement(dest, view).color.aF(), 0.6f, 0.01f);
    EXPECT_FALSE(text->getPlacement(Point(995, 100), view).visible) << "crossing the edge draws nothing";

    g_game.enableFeature(Ksc::GameAnimatedTextDrift);
    g_gameConfig.setAnimatedTextDuration(60000);
    // The timer already stands at 900 ms, so it is restarted to make the next reading exactly half
    // of the 60000 ms life.
    text->getTimer().restart();
    const int straight = 100 + 24 - 5;
    at(g_clock.millis() + 30000);
    EXPECT_EQ(text->getPlacement(dest, view).rect.left(), straight - 4) << "a long life drifts without overflow";
    // The shorter life is put back because the last step of this test expects the texts to be gone
    // after 1000 ms.
    g_gameConfig.setAnimatedTextDuration(1000);

    const Position square(20, 20, 7);
    // The first two have the same colour and are both young, so the map joins them into "15". The
    // third is neither a number nor of that colour and gets an entry of its own.
    g_map.addAnimatedText(number("10"), square);
    g_map.addAnimatedText(number("5"), square);
    g_map.addAnimatedText(number("up", Color::green), square);
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 2u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "15");
    EXPECT_EQ(g_map.getAnimatedTexts()[1]->getOffset(), Point(0, 12)) << "a text that cannot join a young one is offset by 12";
    at(g_clock.millis() + 1000);
    pollAll();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

// In a font of 10 x 10 glyphs: "Ann says:" is 90 wide and each line 10 high.
TEST_F(TextTest, StaticTextsDrawTheirWrappedLinesInTheModeColour)
{
    // No font is set on the text itself, so the 10 x 10 glyphs in the sums below come from the
    // configuration.
    g_gameConfig.setStaticTextFont(unitFont(10, 10));
    const auto text = std::make_shared<StaticText>();
    text->addMessage("Ann", Ksc::MessageSay, "hello");
    // The null parent rectangle turns clamping off, so the box stays where the sums put it.
    auto drawn = textsDrawnBy(*text, Point(200, 200), Rect());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "Ann says:\nhello");
    // Two lines of 10 make the height 20, and the wider line, "Ann says:", gives 90. The left edge
    // is 200 + 20 - 45 = 175 and the top 200 + 5 - 20 = 185.
    EXPECT_EQ(drawn[0].rect, Rect(200 + 20 - 45, 200 + 5 - 20, 90, 20));
    EXPECT_EQ(drawn[0].color, Color(0xEF, 0xEF, 0x00));

    // Ten words of 40 pixels and their spaces make 490 pixels: five to a
    // line and the space after them stay within 275 (250), a sixth word
    // would not (290). The space stays at the end of its line.
    std::string words = "word";
    for (int i = 1; i < 10; ++i)
        words += " word";
    text->addMessage("Ann", Ksc::MessageSay, words);
    drawn = textsDrawnBy(*text, Point(200, 200), Rect());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "Ann says:\nhello\nword word word word word \nword word word word word");
    // The space at the end of the wrapped line counts towards the width: 25 glyphs make 250, half
    // of which is 125. Four lines make the height 40.
    EXPECT_EQ(drawn[0].rect, Rect(200 + 20 - 125, 200 + 5 - 40, 250, 40));

    const auto channel = std::make_shared<StaticText>();
    // Unlike mode 9, mode 10 keeps the speaker heading and has a colour of its own.
    channel->addMessage("Bo", static_cast<Ksc::MessageMode>(10), "hi");
    drawn = textsDrawnBy(*channel, Point(200, 200), Rect());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "Bo says:\nhi");
    EXPECT_EQ(drawn[0].color, Color(0x5F, 0xF7, 0xF7));

}

TEST_F(TextTest, AnimatedTextsDrawRisingAndFadingInTheirColour)
{
    g_gameConfig.setAnimatedTextFont(unitFont(10, 10));
    const auto text = number("25", Color::red);
    const Rect view(Point(0, 0), Point(999, 999));
    const int64_t start = g_clock.millis();
    text->getTimer().restart();
    auto drawn = textsDrawnBy(*text, Point(100, 100), view);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "25");
    // Two glyphs are 20 wide, so half of that, 10, is taken off the centre at 100 + 24.
    EXPECT_EQ(drawn[0].rect, Rect(100 + 24 - 10, 100 + 8, 20, 10));
    EXPECT_EQ(drawn[0].color, Color::red);
    // Numbers of another font do not add up.
    const auto other = number("5", Color::red);
    other->setFont(unitFont(6, 6));
    // The colour is the same and the text has just been restarted, which leaves the font as the
    // only reason for the refusal.
    EXPECT_FALSE(text->merge(other));

    // 48 x 900 / 1000 = 43.2 up from 8 below the point: 64.8, cut to 64.
    at(start + 900);
    drawn = textsDrawnBy(*text, Point(100, 100), view);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect.top(), 64);
    EXPECT_NEAR(drawn[0].color.aF(), 0.6f, 0.01f);
    EXPECT_EQ(drawn[0].color.r(), 255);
    // The box would start at 980 + 24 - 10 = 994 and, being 20 wide, run past the view's right
    // edge at 999.
    EXPECT_TRUE(textsDrawnBy(*text, Point(980, 100), view).empty()) << "crossing the edge draws nothing";
}

} // namespace
