#include <gtest/gtest.h>

#include "framework/core/frame_counter.h"

namespace {

// A clock that only moves when the counter sleeps or the test advances it.
struct FakeClock
{
    static inline int64_t now = 0; // us
    static inline int64_t oversleep = 0; // us every sleep runs long, as a real one does
    static inline std::vector<int64_t> sleeps;
    static int64_t micros() { return now; }
    static int64_t millis() { return now / 1000; }
    static void microsleep(int64_t us)
    {
        sleeps.push_back(us);
        now += us + oversleep;
    }
    static void reset()
    {
        now = 0;
        oversleep = 0;
        sleeps.clear();
    }
};

const FrameClock fakeClock{&FakeClock::micros, &FakeClock::millis, &FakeClock::microsleep};

TEST(FrameCounter, PacingTable)
{
    struct Case { const char* name; uint16_t target; uint16_t max; int64_t frameWork; int64_t sleep; };
    const Case cases[] = {
        {"target wins over max", 60, 30, 0, 1'000'000 / 60},
        {"max alone", 0, 250, 0, 4000},
        {"no limits: no sleep", 0, 0, 0, -1},
        {"over budget: no sleep", 60, 0, 20'000, -1},
        {"target 1: a second", 1, 0, 0, 1'000'000},
        {"part of the period used", 100, 0, 4000, 10'000 - 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock::reset();
        FrameCounter counter(c.target, &fakeClock);
        counter.setMaxFps(c.max);
        FakeClock::now += c.frameWork;
        counter.update();
        if (c.sleep < 0)
            EXPECT_TRUE(FakeClock::sleeps.empty());
        else
            EXPECT_EQ(FakeClock::sleeps, std::vector<int64_t>{c.sleep});
    }
}

// Ten seconds of frames that each take some work, with sleeps that end late
// as real ones do: the rate is the one set, not a few frames more or less.
TEST(FrameCounter, HoldsItsRateOverManySeconds)
{
    struct Case { uint16_t target; int64_t work; int64_t oversleep; };
    for (const Case& c : {Case{60, 3000, 150}, Case{60, 12'000, 900}, Case{30, 0, 60}, Case{500, 300, 80}}) {
        SCOPED_TRACE(testing::Message() << c.target << " fps, " << c.work << " us of work, sleeps " << c.oversleep << " us long");
        FakeClock::reset();
        FakeClock::oversleep = c.oversleep;
        FrameCounter counter(c.target, &fakeClock);
        int frames = 0;
        std::vector<uint16_t> published;
        while (FakeClock::now < 10'000'000) {
            FakeClock::now += c.work;
            if (counter.update())
                published.push_back(counter.getFps());
            ++frames;
        }
        EXPECT_NEAR(frames, 10 * c.target, 1);
        // Each second reads the rate set, give or take the frame on its edge.
        ASSERT_GE(published.size(), 9u);
        for (const uint16_t fps : published)
            EXPECT_NEAR(fps, c.target, 1);
    }

    // A frame late by more than a period is not made up for with a burst.
    FakeClock::reset();
    FrameCounter counter(60, &fakeClock);
    counter.update();
    FakeClock::now += 100'000; // a long stall
    counter.update();
    FakeClock::sleeps.clear();
    counter.update();
    EXPECT_EQ(FakeClock::sleeps, std::vector<int64_t>{1'000'000 / 60});
}

TEST(FrameCounter, PublishesOncePerSecond)
{
    FakeClock::reset();
    FrameCounter counter(0, &fakeClock);
    int published = 0;
    for (int frame = 0; frame < 2500; ++frame) {
        FakeClock::now += 1000; // 1000 frames per second
        if (counter.update())
            ++published;
        if (frame == 1000) {
            EXPECT_EQ(counter.getFps(), 1000);
        }
    }
    EXPECT_EQ(published, 2);
}

TEST(FrameCounter, TargetStoredOnlyWhenChanged)
{
    FakeClock::reset();
    FrameCounter counter(60, &fakeClock);
    counter.setTargetFps(60);
    EXPECT_EQ(counter.getTargetFps(), 60);
    counter.setMaxFps(300);
    EXPECT_EQ(counter.getMaxFps(), 300);
    counter.resetTargetFps();
    EXPECT_EQ(counter.getTargetFps(), 0);
}

} // namespace
