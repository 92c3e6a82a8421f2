// Animator phases on a scripted clock with a seeded random source.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "client/things/animator.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/file_stream.h"
#include "framework/core/timer.h"
#include "framework/stdext/random.h"
#include "clock_guard.h"

namespace {

using Durations = std::vector<std::pair<uint32_t, uint32_t>>;

// The clock is set in microseconds while the tests count in milliseconds, so 1250 here becomes
// 1250000.
void setMillis(int64_t ms) { g_clock.set(ms * 1000); }

// An animator read from a DAT animation block.
std::unique_ptr<Animator> datAnimator(int32_t loopCount, Durations durations, int8_t startPhase = 0, uint8_t synchronous = 0)
{
    datwriter::Animation animation{synchronous, loopCount, startPhase, durations};
    // The writer and unserialize get the same phase count. If they disagreed, the reader would
    // stop before the end of the block or run past it, which the tell check below catches. The
    // cast keeps 8 bits, so a list must stay within 255 phases.
    FileStream fin("animation", datwriter::writeAnimation(animation, static_cast<uint8_t>(durations.size())));
    auto animator = std::make_unique<Animator>();
    animator->unserialize(static_cast<int>(durations.size()), fin);
    EXPECT_EQ(fin.tell(), fin.size()) << "the whole block is read";
    return animator;
}

// The phases at clock times 0, step, 2 step ...
std::vector<int> phasesEvery(Animator& animator, int64_t step, int count)
{
    // The animator keeps state between asks, so the result depends on the whole series of calls
    // and not just on the last time set.
    std::vector<int> phases;
    for (int i = 0; i < count; ++i) {
        setMillis(i * step);
        phases.push_back(animator.getPhase());
    }
    return phases;
}

class AnimatorTest : public ::testing::Test
{
protected:
    // The tests script the clock; it reads the real time after each one.
    const ClockGuard m_clockGuard;
    void SetUp() override
    {
        // Runs before the test body makes its animators, so their phase times count from 0. The
        // fixed seed makes the random draws repeat from run to run.
        setMillis(0);
        stdext::random_generator().seed(7);
    }
};

TEST_F(AnimatorTest, LoopsCountedForeverAndBackAndForth)
{
    const Durations three = {{100, 100}, {100, 100}, {100, 100}};
    {
        auto counted = datAnimator(2, three);
        // The second pass reaches phase 2 at 500 ms. At 600 ms both loops are used up, so the
        // phase holds instead of going back to 0.
        EXPECT_EQ(phasesEvery(*counted, 100, 9), (std::vector<int>{0, 1, 2, 0, 1, 2, 2, 2, 2}));
        EXPECT_TRUE(counted->isComplete()) << "stays on the last phase";
    }
    {
        auto forever = datAnimator(0, three);
        EXPECT_EQ(phasesEvery(*forever, 100, 8), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1}));
        EXPECT_FALSE(forever->isComplete());
    }
    {
        auto pingPong = datAnimator(-1, three);
        // The end phases are not shown twice at a turn: 0, 1, 2, 1 is one full cycle of four
        // steps, and 0 at 400 ms starts the next.
        EXPECT_EQ(phasesEvery(*pingPong, 100, 9), (std::vector<int>{0, 1, 2, 1, 0, 1, 2, 1, 0}));
    }
    {
        auto single = datAnimator(0, {{100, 100}});
        setMillis(100);
        EXPECT_EQ(single->getPhase(), 0);
        EXPECT_TRUE(single->isComplete()) << "a single phase completes at its first step";
        auto singlePingPong = datAnimator(-1, {{100, 100}});
        EXPECT_EQ(phasesEvery(*singlePingPong, 100, 4), (std::vector<int>{0, 0, 0, 0})) << "never a phase outside the list";
    }
}

TEST_F(AnimatorTest, PhasesRunOutTheirDurations)
{
    // The start phase has no time left: the next one begins at the clock's 0.
    auto animator = datAnimator(0, {{100, 100}, {300, 300}});
    setMillis(100);
    EXPECT_EQ(animator->getPhase(), 1);
    EXPECT_EQ(animator->getPhase(), 1) << "a second ask in the same millisecond changes nothing";
    // Phase 1 counts its 300 ms from 0 and ends at 300. Phase 0 then lasts until 400, and phase 1
    // until 700, so 699 is still phase 1.
    for (const auto& [now, phase] : std::vector<std::pair<int64_t, int>>{{200, 1}, {299, 1}, {300, 0}, {399, 0}, {400, 1}, {699, 1}}) {
        setMillis(now);
        EXPECT_EQ(animator->getPhase(), phase) << now;
    }
    // One call moves one phase, however long it has been.
    setMillis(10'000);
    EXPECT_EQ(animator->getPhase(), 0);
    // Phase 0 was entered so late that its 100 ms were already spent, so a single millisecond more
    // is enough to leave it.
    setMillis(10'001);
    EXPECT_EQ(animator->getPhase(), 1);
}

TEST_F(AnimatorTest, DurationsAndRandomDraws)
{
    auto animator = datAnimator(0, {{100, 100}, {100, 200}});
    // This is a copy of the generator's state. Any draw would advance the original and make the
    // comparison below fail.
    const std::mt19937 before = stdext::random_generator();
    EXPECT_EQ(animator->getPhaseDuration(0), 100);
    EXPECT_TRUE(stdext::random_generator() == before) << "a fixed duration draws nothing";
    std::set<int> drawn;
    // With 101 possible values, 500 draws hit each end about five times on average, and the seed
    // keeps the outcome stable.
    for (int i = 0; i < 500; ++i) {
        const int d = animator->getPhaseDuration(1);
        ASSERT_GE(d, 100);
        ASSERT_LE(d, 200);
        drawn.insert(d);
    }
    EXPECT_TRUE(drawn.contains(100) && drawn.contains(200)) << "both ends are included";

    // Each duration fits in 16 bits but the sum does not: 70000 would wrap to 4464. A loop count
    // of 0 is totalled as one pass.
    EXPECT_EQ(datAnimator(0, {{40000, 40000}, {30000, 30000}})->getTotalDuration(), 70000u) << "no 16-bit wrap";
    // One pass is 30000 ms and the loop count of 3 multiplies it.
    EXPECT_EQ(datAnimator(3, {{15000, 15000}, {15000, 15000}})->getTotalDuration(), 90000u);
    EXPECT_EQ(datAnimator(-1, {{10, 20}, {30, 40}})->getTotalDuration(), 60u) << "maxima, once for ping-pong";
}

TEST_F(AnimatorTest, DatSetUp)
{
    // The minimum is not a plain one over the list: it goes 50, 0, 30 here. In the next line the 0
    // comes last, with nothing after it to replace it.
    EXPECT_EQ(datAnimator(0, {{50, 60}, {0, 10}, {30, 40}})->getMinDuration(), 30) << "a 0 minimum is replaced by the next one";
    EXPECT_EQ(datAnimator(0, {{50, 60}, {30, 40}, {0, 10}})->getMinDuration(), 0);

    // 258 is 0x102 and keeps its low byte, 2. In the same way 0x10064 keeps 0x64, which is 100,
    // and 0x200C8 keeps 0xC8, which is 200. The synchronous byte 3 counts as set, as any value but
    // 0 is expected to.
    auto animator = datAnimator(258, {{0x10064, 0x200C8}, {1, 2}}, 1, 3);
    EXPECT_EQ(animator->getLoopCount(), 2) << "the loop count keeps 8 bits";
    EXPECT_EQ(animator->getLoopType(), 1);
    EXPECT_FALSE(animator->isAsync());
    EXPECT_EQ(animator->getPhaseDurations()[0], (Animator::DurationPair{100, 200})) << "durations keep 16 bits";
    EXPECT_EQ(animator->getStartPhase(), 1);
    EXPECT_TRUE(datAnimator(0, {{1, 1}, {1, 1}}, 0, 0)->isAsync());

    // A start past the phases is taken modulo their count.
    auto late = datAnimator(0, {{100, 100}, {100, 100}, {100, 100}}, 5);
    EXPECT_EQ(late->getStartPhase(), 2);
    EXPECT_EQ(late->getPhase(), 2);

    std::set<int> starts;
    for (unsigned seed = 0; seed < 40; ++seed) {
        // Seeded before the animator is made, so that a draw during reading or at the first ask
        // depends on this seed alone.
        stdext::random_generator().seed(seed);
        const int start = datAnimator(0, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, -1)->getPhase();
        ASSERT_GE(start, 0);
        ASSERT_LE(start, 3);
        starts.insert(start);
    }
    EXPECT_GT(starts.size(), 1u) << "a negative start is drawn at random";
}

TEST_F(AnimatorTest, AppearanceSetUp)
{
    Animator::AppearanceAnimation record;
    record.phaseDurations = {{0, 0}, {50, 80}, {0, 0}};
    record.synchronized = true;
    record.loopCount = -1;
    record.defaultStartPhase = 4;
    // Pairs of zeros on both sides of the timed phase take its 50 to 80.
    Animator filled(record);
    for (const auto& pair : filled.getPhaseDurations())
        EXPECT_EQ(pair, (Animator::DurationPair{50, 80}));
    // Not taken from the filled pairs, whose minimum would be 50.
    EXPECT_EQ(filled.getMinDuration(), 0);
    EXPECT_EQ(filled.getLoopType(), 0) << "no loop type in the record";
    EXPECT_FALSE(filled.isAsync());
    // The start phase 4 is taken modulo the three phases.
    EXPECT_EQ(filled.getStartPhase(), 1);

    // With no timed phase to copy from, each pair falls back to 1 ms.
    record.phaseDurations = {{0, 0}, {0, 0}};
    record.loopType = -1;
    Animator untimed(record);
    EXPECT_EQ(untimed.getPhaseDurations()[1], (Animator::DurationPair{1, 1}));
    EXPECT_EQ(untimed.getLoopType(), -1);
}

TEST_F(AnimatorTest, SynchronousPhasesFollowTheClock)
{
    auto animator = datAnimator(0, {{100, 100}, {100, 100}, {100, 100}}, 0, 1);
    // A pass lasts 300 ms: 1250 is 50 ms into one, 1420 is 220 and 1399 is 199. The last time lies
    // before the one ahead of it, so the phase comes from the clock and not from earlier steps.
    for (const auto& [now, phase] : std::vector<std::pair<int64_t, int>>{{1250, 0}, {1420, 2}, {1399, 1}}) {
        setMillis(now);
        animator->calculateSynchronous();
        EXPECT_EQ(animator->getPhase(), phase) << now;
    }
    // Late by more than a phase: it jumps to where the clock is.
    setMillis(1399);
    animator->calculateSynchronous();
    setMillis(1770);
    EXPECT_EQ(animator->getPhase(), 2);

    // Durations of 0 everywhere give no place in time: the phase stays.
    auto untimed = datAnimator(0, {{0, 0}, {0, 0}, {0, 0}}, 1, 1);
    for (int64_t t : {0, 5, 1000, 123456}) {
        setMillis(t);
        EXPECT_EQ(untimed->getPhase(), 1) << t;
        untimed->calculateSynchronous();
        EXPECT_EQ(untimed->getPhase(), 1) << t;
    }
}

TEST_F(AnimatorTest, PhaseOnAnObjectsTimer)
{
    auto animator = datAnimator(0, {{100, 100}, {100, 100}});
    setMillis(1000);
    Timer timer;
    // At speed 2 a phase of 100 ms lasts 50, so the change falls between 40 and 60 and the whole
    // pass ends at 100.
    for (const auto& [elapsed, phase] : std::vector<std::pair<int64_t, int>>{{40, 0}, {60, 1}, {99, 1}}) {
        setMillis(1000 + elapsed);
        EXPECT_EQ(animator->getPhaseAt(timer, 2.0f), phase) << elapsed;
    }
    setMillis(1110);
    EXPECT_EQ(animator->getPhaseAt(timer, 2.0f), 1) << "past the end: the last phase";
    EXPECT_EQ(timer.ticksElapsed(), 0) << "and the timer restarts";
    EXPECT_EQ(animator->getPhaseAt(timer, 0.0f), 0) << "no speed: the first phase, no division";
}

} // namespace
