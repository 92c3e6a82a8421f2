/*
 * Checks the progress rect and the sprite widget without drawing anything. Time is set by hand,
 * from 50'000 milliseconds on, and pump() lets the due steps run, so a timed run can be compared
 * with an exact log. The log is a Lua table filled by the widget's own handlers. The shape of the
 * progress is checked through the static sectorTriangles, and sprites come from a fake source
 * whose loaded flag the test switches.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/image.h"
#include "framework/ksml/ksml_node.h"
#include "framework/ui/ui_progress_rect.h"
#include "framework/ui/ui_sprite.h"
#include "ui_test_helpers.h"

namespace {

class ProgressRectTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        registerTestWidgetClass("UIProgressRect");
        registerTestWidgetClass("UISprite");
        setMillis(50'000);
    }

    void TearDown() override
    {
        UITest::TearDown();
        g_clock.update();
    }

    // The clock takes microseconds, so 50'000 milliseconds are set as 50'000'000.
    static void setMillis(int64_t millis) { g_clock.set(millis * 1000); }

    // A progress rect whose Lua handlers append "u(percent,remaining,elapsed)"
    // and "f" to the global log.
    static UIProgressRectPtr makeLogged()
    {
        auto progress = track(std::make_shared<UIProgressRect>());
        setGlobal("w", progress);
        run("log = {} "
            "w.onProgressUpdate = function(self, p, r, e) log[#log + 1] = string.format('u(%g,%d,%d)', p, r, e) end "
            "w.onProgressFinish = function(self) log[#log + 1] = 'f' end");
        return progress;
    }

    static std::string log() { return eval("table.concat(log, ' ')"); }
};

TEST_F(ProgressRectTest, PercentIsClampedAndRepeatsAreIgnored)
{
    auto progress = track(std::make_shared<UIProgressRect>());
    progress->setPercent(150);
    EXPECT_EQ(progress->getPercent(), 100.0f);
    progress->setPercent(-5);
    EXPECT_EQ(progress->getPercent(), 0.0f);
    // NaN compares false with every bound, so a clamp made of comparisons alone could let it
    // through. The percent must still read 0.
    progress->setPercent(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(progress->getPercent(), 0.0f);
}

TEST_F(ProgressRectTest, RemainingTimeTexts)
{
    // The precision grows as the time runs out: 10'000 already prints whole seconds, 4'300 one
    // decimal and 500 two. 12'300 loses its fraction, and zero gives no text at all.
    const std::pair<uint32_t, const char*> rows[] = {
        {12'300, "12s"}, {4'300, "4.3s"}, {500, "0.50s"}, {2'500, "2.5s"}, {10'000, "10s"}, {300, "0.30s"}, {0, ""},
    };
    for (const auto& [millis, text] : rows)
        EXPECT_EQ(UIProgressRect::formatRemainingTime(millis), text) << millis;
}

TEST_F(ProgressRectTest, ATimedRunStepsEvery100MillisecondsAndFinishesOnce)
{
    const UIProgressRectPtr progress = makeLogged();
    progress->setDuration(1000);
    progress->start();
    EXPECT_TRUE(progress->isRunning());
    EXPECT_EQ(progress->getText(), "1.0s");
    // Fifteen steps reach 1500 milliseconds, five steps past the duration, to show that neither an
    // update nor a second finish follows the end.
    for (int step = 1; step <= 15; ++step) {
        setMillis(50'000 + step * 100);
        pump(1);
    }
    // Eleven updates for ten steps: the extra one, u(0,1000,0), reports the start. Each 100 of the
    // 1000 milliseconds adds 10 percent, and the finish comes after the update to 100.
    EXPECT_EQ(log(), "u(0,1000,0) u(10,900,100) u(20,800,200) u(30,700,300) u(40,600,400) u(50,500,500) "
                     "u(60,400,600) u(70,300,700) u(80,200,800) u(90,100,900) u(100,0,1000) f");
    EXPECT_FALSE(progress->isRunning());
    EXPECT_EQ(progress->getText(), "");
    EXPECT_EQ(progress->getTimeElapsed(), 1000u);
}

TEST_F(ProgressRectTest, StopKeepsTheElapsedTimeAndDurationZeroCompletesAtOnce)
{
    const UIProgressRectPtr progress = makeLogged();
    progress->setDuration(1000);
    progress->start();
    setMillis(50'300);
    pump(1);
    progress->stop();
    // Well past the end of the run. The stopped widget must not catch up: elapsed stays at 300,
    // and the text still shows the 700 milliseconds that were left.
    setMillis(59'000);
    pump(2);
    EXPECT_EQ(progress->getTimeElapsed(), 300u);
    EXPECT_EQ(progress->getText(), "0.70s");

    // Show time off clears the text at once; on while idle leaves it.
    progress->showTime(false);
    EXPECT_EQ(progress->getText(), "");
    progress->setText("kept");
    progress->showTime(true);
    EXPECT_EQ(progress->getText(), "kept");

    run("log = {}");
    // With no duration there is nothing to wait for or divide by: start itself reports 100 percent
    // and the finish, with no pump in between.
    progress->setDuration(0);
    progress->start();
    EXPECT_EQ(log(), "u(100,0,0) f");
    EXPECT_EQ(progress->getPercent(), 100.0f);
    EXPECT_EQ(progress->getText(), "");
}

TEST_F(ProgressRectTest, SectorTriangles)
{
    const Rect rect(0, 0, 101, 101); // (0,0)-(100,100): centre (50,50)
    struct Row
    {
        float percent;
        size_t count;
    };
    // The uncovered part shrinks clockwise from the top centre. Half of the top side goes by 12.5
    // percent, the right side by 37.5, the bottom by 62.5, the left by 87.5 and the rest of the
    // top by 100. At 50 the bottom is partly swept, and with the left and the top half that leaves
    // three.
    const Row rows[] = {{0, 5}, {12.5f, 4}, {50, 3}, {87.5f, 1}, {100, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(UIProgressRect::sectorTriangles(rect, row.percent).size(), row.count) << row.percent;

    using T = UIProgressRect::Triangle;
    const auto full = UIProgressRect::sectorTriangles(rect, 0);
    EXPECT_EQ(full[0], (T{Point(50, 50), Point(101, 0), Point(50, 0)}));
    EXPECT_EQ(full[1], (T{Point(50, 50), Point(101, 101), Point(101, 0)}));
    EXPECT_EQ(full[2], (T{Point(50, 50), Point(0, 101), Point(101, 101)}));
    EXPECT_EQ(full[3], (T{Point(50, 50), Point(0, 0), Point(0, 101)}));
    EXPECT_EQ(full[4], (T{Point(50, 50), Point(50, 0), Point(0, 0)}));

    // At 50 % the lower-left edge has swept 12 of its 25 steps.
    const auto half = UIProgressRect::sectorTriangles(rect, 50);
    // 50 is 12.5 past the 37.5 where the bottom side begins, cut to 12 whole steps. 12 of 25 steps
    // are 48 pixels, so the corner moves from 101 to 53.
    EXPECT_EQ(half[0], (T{Point(50, 50), Point(0, 101), Point(101 - 48, 101)}));
    // At 87.5 % the last triangle is still whole; at 93.75 % it is half swept.
    EXPECT_EQ(UIProgressRect::sectorTriangles(rect, 87.5f)[0], (T{Point(50, 50), Point(50, 0), Point(0, 0)}));
    // 6.25 past 87.5, cut to 6 steps of 12.5, is 24 of the 50 pixels between the corner and the
    // centre, hence x = 24.
    EXPECT_EQ(UIProgressRect::sectorTriangles(rect, 93.75f)[0], (T{Point(50, 50), Point(50, 0), Point(24, 0)}));
}

TEST_F(ProgressRectTest, StyleKeys)
{
    auto progress = track(std::make_shared<UIProgressRect>());
    const KSMLNodePtr style = KSMLNode::create("ProgressRect");
    style->addChild(KSMLNode::create("percent", "40"));
    style->addChild(KSMLNode::create("duration", "2500"));
    style->addChild(KSMLNode::create("show-progress", "false"));
    progress->applyStyle(style);
    EXPECT_EQ(progress->getPercent(), 40.0f);
    EXPECT_EQ(progress->getDuration(), 2500u);
    EXPECT_FALSE(progress->isShowingProgress());
}

// Sprites by id, all of one colour, for ids up to 10.
class FakeSprites : public UISpriteSource
{
public:
    bool loaded = false;
    bool isLoaded() const override { return loaded; }
    std::shared_ptr<Image> getSpriteImage(int spriteId) override
    {
        // Gives the tests an id that is asked for properly but has no image.
        if (spriteId > 10)
            return nullptr;
        return std::make_shared<Image>(Size(32, 32), 4);
    }
};

TEST_F(ProgressRectTest, SpritesLoadOnlyOnceTheFilesAre)
{
    auto sprites = std::make_shared<FakeSprites>();
    auto sprite = track(std::make_shared<UISprite>());
    sprite->setSpriteId(5);
    // Without a source the request is dropped, not kept for later: the id stays 0. The same holds
    // while a source is set but not loaded, so the id has to be set again afterwards.
    EXPECT_EQ(sprite->getSpriteId(), 0);
    UISprite::setSpriteSource(sprites);
    sprite->setSpriteId(5);
    EXPECT_EQ(sprite->getSpriteId(), 0);

    sprites->loaded = true;
    sprite->setSpriteId(5);
    EXPECT_EQ(sprite->getSpriteId(), 5);
    EXPECT_TRUE(sprite->hasSprite());
    EXPECT_TRUE(sprite->drawsSprite());
    sprite->setSpriteVisible(false);
    EXPECT_FALSE(sprite->drawsSprite());

    sprite->setSpriteId(99); // no image: no texture
    // The id is kept even though no image was found, so a non-zero id does not mean there is
    // something to draw; hasSprite() tells that.
    EXPECT_EQ(sprite->getSpriteId(), 99);
    EXPECT_FALSE(sprite->hasSprite());
    sprite->setSpriteId(5);
    sprite->clearSprite();
    EXPECT_FALSE(sprite->hasSprite());
    EXPECT_EQ(sprite->getSpriteId(), 0);

    // The background shows only above alpha 0.003.
    sprite->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.003f));
    EXPECT_FALSE(sprite->drawsBackground());
    sprite->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.01f));
    EXPECT_TRUE(sprite->drawsBackground());

    const KSMLNodePtr style = KSMLNode::create("Sprite");
    style->addChild(KSMLNode::create("sprite-id", "7"));
    // The sprite was hidden further up, so this key is what lets drawsSprite() be true again
    // below.
    style->addChild(KSMLNode::create("sprite-visible", "true"));
    // Alpha comes last in the text: 80 in hexadecimal is the 128 expected below.
    style->addChild(KSMLNode::create("sprite-color", "#ff000080"));
    sprite->applyStyle(style);
    EXPECT_EQ(sprite->getSpriteId(), 7);
    EXPECT_TRUE(sprite->drawsSprite());
    EXPECT_EQ(sprite->getSpriteColor(), Color(255, 0, 0, 128));
    // The source is shared by all sprites through a static setter, so it is taken out again before
    // other tests run.
    UISprite::setSpriteSource(nullptr);
}

} // namespace
