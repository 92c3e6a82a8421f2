#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/timer.h"
#include "framework/stdext/time.h"
#include "fresh_process.h"

namespace {

// What the clock reads before its first update can be seen only in a process
// where nothing has updated it yet.
TEST(Clock, ReadsZeroBeforeTheFirstUpdate)
{
    if (!inFreshProcess()) {
        EXPECT_EQ(runInFreshProcess(), 0);
        return;
    }
    EXPECT_EQ(g_clock.micros(), 0);
    EXPECT_EQ(g_clock.millis(), 0);
    EXPECT_EQ(g_clock.seconds(), 0.0f);
    const Timer plain;
    EXPECT_EQ(plain.startTicks(), 0);
    Timer shifted;
    shifted.restart(250);
    EXPECT_EQ(shifted.startTicks(), -250);
    EXPECT_EQ(shifted.ticksElapsed(), 250);
}

TEST(Clock, CachedValuesMoveOnlyOnUpdate)
{
    g_clock.update();
    const int64_t cached = g_clock.millis();
    const int64_t cachedMicros = g_clock.micros();
    stdext::millisleep(15);
    EXPECT_EQ(g_clock.millis(), cached);
    EXPECT_EQ(g_clock.micros(), cachedMicros);
    EXPECT_GE(g_clock.realMillis(), cached + 15);
    EXPECT_GE(g_clock.realMicros(), cachedMicros + 15000);
    g_clock.update();
    EXPECT_GE(g_clock.millis(), cached + 15);
}

TEST(Clock, MillisAndSecondsDeriveFromTheSameMicros)
{
    for (int i = 0; i < 5; ++i) {
        g_clock.update();
        const int64_t us = g_clock.micros();
        EXPECT_EQ(g_clock.millis(), us / 1000); // truncated: 1999 us is 1 ms
        EXPECT_EQ(g_clock.seconds(), static_cast<float>(us) / 1000000.0f);
        stdext::microsleep(1500);
    }
}

TEST(Timer, WorksOverTheCachedClock)
{
    g_clock.update();
    Timer timer;
    timer.restart(100);
    EXPECT_EQ(timer.ticksElapsed(), 100); // no update between: exactly the shift
    EXPECT_TRUE(timer.running());

    Timer plain;
    stdext::millisleep(20);
    EXPECT_EQ(plain.ticksElapsed(), 0); // the clock was not updated
    g_clock.update();
    EXPECT_GE(plain.ticksElapsed(), 20);
    EXPECT_GE(timer.ticksElapsed(), 120);

    timer.restart(-50); // a negative shift starts in the future
    EXPECT_EQ(timer.ticksElapsed(), -50);
    timer.stop();
    EXPECT_FALSE(timer.running());
    timer.restart();
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(timer.ticksElapsed(), 0);
}

} // namespace
