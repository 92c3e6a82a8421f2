/*
 * Drives one-shot and timed events by hand: a test builds an event around a lambda, calls execute,
 * cancel and nextCycle itself and then reads flags, counters and due time. The event owns its
 * callback, and many checks are about when it lets that callback go: after a completed run, on
 * cancel, or once the cycles are used up. Tests that check due times set the shared g_clock under
 * a ClockGuard; the clock is set in microseconds, while delays and ticks are in milliseconds.
 */
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/event.h"
#include "framework/core/scheduled_event.h"
#include "clock_guard.h"

namespace {

TEST(Event, RunsOnceAndFreesWhatItCaptured)
{
    int runs = 0;
    // Once the local pointer is reset, the lambda inside the event is the sole owner, so an
    // expired watch proves that the event dropped the lambda itself.
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    auto event = std::make_shared<Event>("Event", [&runs, captured] { ++runs; });
    captured.reset();

    event->execute();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(event->isExecuted());
    EXPECT_FALSE(event->isCanceled());
    EXPECT_TRUE(watch.expired()) << "the callback is released right after it ran";

    event->execute();
    EXPECT_EQ(runs, 1);
    event->cancel();
    EXPECT_TRUE(event->isCanceled());
    EXPECT_TRUE(event->isExecuted()) << "cancelling after the run leaves both flags set";
}

TEST(Event, CancelBeforeRunAndEmptyCallback)
{
    int runs = 0;
    Event cancelled("Event", [&] { ++runs; });
    cancelled.cancel();
    cancelled.cancel();
    cancelled.execute();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(cancelled.isCanceled());
    EXPECT_FALSE(cancelled.isExecuted());

    // A null callback is accepted: execute neither throws nor marks the event as executed.
    Event empty("Event", nullptr);
    empty.execute();
    EXPECT_FALSE(empty.isExecuted());
}

// The executed flag is set and the callback released only after the callback returns, so a throw
// leaves the event ready for another try.
TEST(Event, ThrowingCallbackIsKeptAndRunsAgain)
{
    int runs = 0;
    Event event("Event", [&] {
        if (++runs == 1)
            throw std::runtime_error("first");
    });
    EXPECT_THROW(event.execute(), std::runtime_error);
    EXPECT_FALSE(event.isExecuted());
    EXPECT_TRUE(event.hasCallback());
    event.execute();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(event.isExecuted());
}

TEST(Event, CallbackMayCancelItsOwnEvent)
{
    // The callback's captures must stay alive while it runs, even though
    // cancel releases the event's callback.
    auto payload = std::make_shared<std::string>("alive");
    // The lambda is built before the event exists, so it captures a box that is filled afterwards.
    // The box holds a weak pointer because a shared one would make the event own itself through
    // its callback.
    auto self = std::make_shared<std::weak_ptr<ScheduledEvent>>();
    std::string seen;
    auto event = std::make_shared<ScheduledEvent>("CycleEvent", [self, payload, &seen] {
        self->lock()->cancel();
        seen = *payload;
    }, 10, 0);
    *self = event;
    payload.reset();
    event->execute();
    EXPECT_EQ(seen, "alive");
    EXPECT_TRUE(event->isCanceled());
    EXPECT_FALSE(event->hasCallback());
    // A maximum of 0 cycles sets no limit, so it is the cancel that ends the event here.
    EXPECT_FALSE(event->nextCycle());
}

// The callback holds the last reference to the event's owner, whose
// destructor cancels the event again: every way of letting the callback go
// frees the owner once.
TEST(Event, ReleasingTheCallbackMayDestroyAnOwnerThatCancelsIt)
{
    // Owner and event hold each other, the event through its callback's capture. Releasing the
    // callback breaks the ring, and ~Owner then calls cancel on the event in the middle of that
    // release.
    struct Owner
    {
        ScheduledEventPtr event;
        int* destroyed = nullptr;
        ~Owner()
        {
            event->cancel();
            ++*destroyed;
        }
    };
    // Three ways to lose the callback: cancel alone, a run whose single cycle is used up, and an
    // execute after cancel.
    const std::function<void(ScheduledEvent&)> releases[] = {
        [](ScheduledEvent& e) { e.cancel(); },
        [](ScheduledEvent& e) {
            e.execute();
            e.nextCycle();
        },
        [](ScheduledEvent& e) {
            e.cancel();
            e.execute();
        },
    };
    for (const auto& release : releases) {
        int destroyed = 0;
        auto owner = std::make_shared<Owner>();
        owner->destroyed = &destroyed;
        owner->event = std::make_shared<ScheduledEvent>("owned", [owner] {}, 10, 1);
        // Keeps the event alive after its owner is gone, so that release and the last check work
        // on a live object.
        const ScheduledEventPtr event = owner->event;
        owner.reset();
        release(*event);
        EXPECT_EQ(destroyed, 1);
        EXPECT_FALSE(event->hasCallback());
    }
}

TEST(ScheduledEvent, DueTimeFollowsTheCachedClock)
{
    const ClockGuard clockGuard;
    // 5'000'000 us is 5000 ms, so the due times are 5000 + 250 = 5250 and 5000 - 30 = 4970. At
    // 5100 ms that leaves 150 and -130, and resetTicks counts afresh from now: 5100 + 250 = 5350.
    g_clock.set(5'000'000);
    ScheduledEvent later("ScheduledEvent", [] {}, 250, 1);
    ScheduledEvent past("ScheduledEvent", [] {}, -30, 1);
    g_clock.set(5'100'000);
    EXPECT_EQ(later.ticks(), 5250);
    EXPECT_EQ(later.remainingTicks(), 150);
    EXPECT_EQ(past.ticks(), 4970);
    EXPECT_EQ(past.remainingTicks(), -130);
    later.resetTicks();
    EXPECT_EQ(later.ticks(), 5350);
}

TEST(ScheduledEvent, OneShotEndsAfterItsRun)
{
    const ClockGuard clockGuard;
    g_clock.set(0);
    int runs = 0;
    ScheduledEvent event("ScheduledEvent", [&] { ++runs; }, 10, 1);
    event.execute();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(event.cyclesExecuted(), 1);
    EXPECT_TRUE(event.isExecuted());
    EXPECT_FALSE(event.nextCycle());
    EXPECT_FALSE(event.hasCallback());
}

TEST(ScheduledEvent, FourRunsOfThreeCycles)
{
    const ClockGuard clockGuard;
    g_clock.set(0);
    int runs = 0;
    ScheduledEvent event("ScheduledEvent", [&] { ++runs; }, 10, 3);
    for (int i = 0; i < 4; ++i)
        event.execute();
    // The fourth call finds the three cycles used up: it runs nothing, yet the counter still goes
    // to 4.
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(event.cyclesExecuted(), 4);
    EXPECT_FALSE(event.hasCallback());
}

TEST(ScheduledEvent, NextCycleKeepsTheCadence)
{
    const ClockGuard clockGuard;
    g_clock.set(0);
    ScheduledEvent event("CycleEvent", [] {}, 100, 0);
    g_clock.set(350'000); // a late run does not shift later cycles
    event.execute();
    EXPECT_TRUE(event.nextCycle());
    // The next due time is the old one plus the delay, 100 + 100 = 200, although the clock already
    // stands at 350 ms.
    EXPECT_EQ(event.ticks(), 200);
    event.cancel();
    EXPECT_FALSE(event.nextCycle());
    event.execute();
    EXPECT_EQ(event.cyclesExecuted(), 2) << "a cancelled run still counts";
}

TEST(ScheduledEvent, ThrowingCallbackIsNotCounted)
{
    int runs = 0;
    ScheduledEvent event("ScheduledEvent", [&] {
        if (++runs == 1)
            throw std::runtime_error("first");
    }, 0, 1);
    EXPECT_THROW(event.execute(), std::runtime_error);
    // The count moves only after the callback returns, so the failed run does not use up the
    // single cycle.
    EXPECT_EQ(event.cyclesExecuted(), 0);
    EXPECT_FALSE(event.isExecuted());
    event.execute();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(event.cyclesExecuted(), 1);
}

} // namespace
