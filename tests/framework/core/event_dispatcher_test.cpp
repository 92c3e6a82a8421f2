#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/worker_pool.h"
#include "framework/stdext/thread.h"
#include "log_since.h"
#include "clock_guard.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// The run order as the owning thread sees it, with the clock scripted in
// milliseconds.
class DispatcherOrder : public testing::Test
{
protected:
    const ClockGuard m_clockGuard;
    void SetUp() override
    {
        g_clock.set(1'000'000);
        dispatcher.init();
    }

    void at(int64_t millis) { g_clock.set(millis * 1000); }
    Event::Callback mark(std::string name)
    {
        return [this, name] { order.push_back(name); };
    }
    std::vector<std::string> pollOnce()
    {
        order.clear();
        dispatcher.poll();
        return order;
    }
    uint32_t slotOf(uint16_t threadId) const { return threadId % g_asyncPool->getThreadCount(); }

    // Posts from a fresh thread and reports that thread's id.
    template<typename F>
    uint16_t fromThread(F&& post)
    {
        uint16_t id = 0;
        std::thread thread([&] {
            id = stdext::getThreadId();
            post();
        });
        thread.join();
        return id;
    }

    EventDispatcher dispatcher;
    std::vector<std::string> order;
};

TEST_F(DispatcherOrder, PlainScheduledThenDeferredWithinOnePoll)
{
    dispatcher.deferEvent(mark("defer"));
    dispatcher.scheduleEvent(mark("scheduled"), 0);
    dispatcher.addEvent(mark("plain"));
    EXPECT_THAT(pollOnce(), ElementsAre("plain", "scheduled", "defer"));
    EXPECT_TRUE(pollOnce().empty());
}

// The stamp a deferred post leaves stands until something else is deferred
// from the same slot or the poll takes the list; a refused post leaves none.
TEST_F(DispatcherOrder, TheDeferredStampStandsUntilTheNextPostOrTheTake)
{
    const uint64_t first = dispatcher.deferEvent(mark("first"));
    EXPECT_NE(first, 0u);
    EXPECT_EQ(dispatcher.deferredStamp(), first);
    dispatcher.addEvent(mark("plain"));
    dispatcher.scheduleEvent(mark("scheduled"), 0);
    EXPECT_EQ(dispatcher.deferredStamp(), first) << "only deferred work moves the stamp";

    const uint64_t second = dispatcher.deferEvent(mark("second"));
    EXPECT_NE(second, first);
    EXPECT_EQ(dispatcher.deferredStamp(), second);

    uint64_t seenInside = 0;
    dispatcher.deferEvent([&] { seenInside = dispatcher.deferredStamp(); });
    const uint64_t beforePoll = dispatcher.deferredStamp();
    EXPECT_THAT(pollOnce(), ElementsAre("plain", "scheduled", "first", "second"));
    EXPECT_NE(seenInside, beforePoll) << "taken to run, the list may not be added to";

    dispatcher.shutdown();
    EXPECT_EQ(dispatcher.deferEvent(mark("late")), 0u);
}

TEST_F(DispatcherOrder, PlainEventsFromTwoThreadsKeepTheirPostingOrder)
{
    constexpr int PerThread = 200;
    std::thread a([&] {
        for (int i = 0; i < PerThread; ++i)
            dispatcher.addEvent(mark("a" + std::to_string(i)));
    });
    std::thread b([&] {
        for (int i = 0; i < PerThread; ++i)
            dispatcher.addEvent(mark("b" + std::to_string(i)));
    });
    a.join();
    b.join();
    const std::vector<std::string> ran = pollOnce();
    ASSERT_EQ(ran.size(), 2u * PerThread);
    int nextA = 0, nextB = 0;
    for (const std::string& name : ran) {
        if (name[0] == 'a')
            EXPECT_EQ(name, "a" + std::to_string(nextA++));
        else
            EXPECT_EQ(name, "b" + std::to_string(nextB++));
    }
}

TEST_F(DispatcherOrder, PostsFromCallbacks)
{
    // A plain event posted by a plain event waits for the next poll; a
    // deferred event posted by a deferred one runs in the same poll; a
    // scheduled event with delay 0 posted during the scheduled pass waits.
    dispatcher.addEvent([&] {
        order.push_back("plain");
        dispatcher.addEvent(mark("plain-from-plain"));
    });
    dispatcher.scheduleEvent([&] {
        order.push_back("scheduled");
        dispatcher.scheduleEvent(mark("scheduled-from-scheduled"), 0);
    }, 0);
    dispatcher.deferEvent([&] {
        order.push_back("defer");
        dispatcher.deferEvent([&] {
            order.push_back("defer-from-defer");
            dispatcher.deferEvent(mark("defer-third"));
        });
    });
    EXPECT_THAT(pollOnce(), ElementsAre("plain", "scheduled", "defer", "defer-from-defer", "defer-third"));
    EXPECT_THAT(pollOnce(), ElementsAre("plain-from-plain", "scheduled-from-scheduled"));
}

TEST_F(DispatcherOrder, DeferredWorkThatNeverSettlesEndsThePollAndGoesOnInTheNext)
{
    // Two sides that undo each other, as two layouts fighting over a size:
    // each pass posts the next, forever. A poll ends all the same, and the
    // chain goes on where it stopped.
    int passes = 0;
    std::function<void()> flip = [&] {
        ++passes;
        dispatcher.deferEventEx("Flip", flip);
    };
    dispatcher.deferEventEx("Flip", flip);
    dispatcher.deferEvent(mark("settled"));
    EXPECT_THAT(pollOnce(), ElementsAre("settled"));
    const int first = passes;
    EXPECT_GT(first, 100);
    EXPECT_LT(first, 1000);
    const auto lines = g_logger.history();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogMessage& m) {
        return m.message.find("Deferred work did not settle") != std::string::npos && m.message.find("'Flip'") != std::string::npos;
    }));
    pollOnce();
    EXPECT_EQ(passes, 2 * first);
}

TEST_F(DispatcherOrder, EqualDueTimesRunInMergeOrder)
{
    // Earlier poll first, then lower slot, then posting order within a slot.
    dispatcher.scheduleEvent(mark("first-poll"), 50);
    EXPECT_TRUE(pollOnce().empty());

    // Posts in time order, each with its poster's slot.
    std::vector<std::pair<uint32_t, std::string>> posts;
    dispatcher.scheduleEvent(mark("main-1"), 50);
    posts.emplace_back(slotOf(stdext::getThreadId()), "main-1");
    for (int t = 0; t < 3; ++t) {
        const std::string name = "thread-" + std::to_string(t);
        const uint16_t id = fromThread([&] { dispatcher.scheduleEvent(mark(name), 50); });
        posts.emplace_back(slotOf(id), name);
    }
    dispatcher.scheduleEvent(mark("main-2"), 50);
    posts.emplace_back(slotOf(stdext::getThreadId()), "main-2");

    std::stable_sort(posts.begin(), posts.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> expected{"first-poll"};
    for (const auto& post : posts)
        expected.push_back(post.second);
    at(1050);
    EXPECT_EQ(pollOnce(), expected);
}

TEST_F(DispatcherOrder, LateCycleRunsOncePerPollUntilItCatchesUp)
{
    int runs = 0;
    auto cycle = dispatcher.cycleEvent([&] { ++runs; }, 100); // due at 1100
    EXPECT_EQ(pollOnce().size(), 0u);
    at(1450);
    std::vector<int> perPoll;
    for (int i = 0; i < 6; ++i) {
        const int before = runs;
        dispatcher.poll();
        perPoll.push_back(runs - before);
    }
    EXPECT_THAT(perPoll, ElementsAre(1, 1, 1, 1, 0, 0));
    EXPECT_EQ(cycle->ticks(), 1500);
    at(1500);
    dispatcher.poll();
    EXPECT_EQ(runs, 5);
    cycle->cancel();
    at(1600);
    dispatcher.poll();
    EXPECT_EQ(runs, 5);
}

TEST_F(DispatcherOrder, CancelledAndBoundedScheduledEvents)
{
    auto cancelled = dispatcher.scheduleEvent(mark("cancelled"), 10);
    auto once = dispatcher.scheduleEvent(mark("once"), 10);
    cancelled->cancel();
    at(1010);
    EXPECT_THAT(pollOnce(), ElementsAre("once"));
    EXPECT_FALSE(cancelled->isExecuted());
    EXPECT_TRUE(once->isExecuted());
    EXPECT_FALSE(once->nextCycle());
    at(1100);
    EXPECT_TRUE(pollOnce().empty());
}

// Cancelled timers far from their due time do not pile up: the ones
// cancelled before a poll never enter the schedule, the others are swept
// as the schedule grows, and the live timer still runs.
TEST_F(DispatcherOrder, CancelledLongTimersLeaveTheSchedule)
{
    auto live = dispatcher.scheduleEvent(mark("live"), 100'000);
    std::vector<std::weak_ptr<ScheduledEvent>> cancelled;
    const auto stillHeld = [&] {
        return std::count_if(cancelled.begin(), cancelled.end(), [](const auto& weak) { return !weak.expired(); });
    };

    // Cancelled before the poll that would file it.
    for (int i = 0; i < 100; ++i) {
        auto event = dispatcher.scheduleEvent(mark("never"), 1'000'000);
        event->cancel();
        cancelled.push_back(event);
    }
    dispatcher.poll();
    EXPECT_EQ(stillHeld(), 0);

    // Cancelled after it was filed, a few per poll.
    cancelled.clear();
    for (size_t poll = 0; poll < 2 * EventDispatcher::MinScheduleSweep; ++poll) {
        std::vector<ScheduledEventPtr> batch;
        for (int i = 0; i < 4; ++i)
            batch.push_back(dispatcher.scheduleEvent(mark("never"), 1'000'000));
        dispatcher.poll();
        for (const auto& event : batch) {
            event->cancel();
            cancelled.push_back(event);
        }
        ASSERT_LE(stillHeld(), static_cast<long>(EventDispatcher::MinScheduleSweep)) << poll;
    }
    at(1'000 + 100'000);
    EXPECT_THAT(pollOnce(), ElementsAre("live"));
}

TEST_F(DispatcherOrder, ScriptExecutedPlainEventDoesNothingLater)
{
    auto event = dispatcher.addEvent(mark("plain"));
    event->execute();
    EXPECT_THAT(order, ElementsAre("plain"));
    EXPECT_TRUE(pollOnce().empty());
}

TEST_F(DispatcherOrder, FailingEventsAreLoggedAndThePollGoesOn)
{
    int bounded = 0, cycle = 0;
    dispatcher.addEventEx("Broken", [] { throw std::runtime_error("plain broke"); });
    dispatcher.addEvent(mark("after-plain"));
    dispatcher.scheduleEventEx("BrokenTimer", [&] {
        ++bounded;
        throw std::runtime_error("timer broke");
    }, 0);
    dispatcher.cycleEvent([&] {
        if (++cycle == 1)
            throw std::runtime_error("cycle broke once");
    }, 10);
    dispatcher.deferEventEx("BrokenDefer", [] { throw 42; });
    dispatcher.deferEvent(mark("after-defer"));

    at(1010);
    EXPECT_THAT(pollOnce(), ElementsAre("after-plain", "after-defer"));
    const auto lines = g_logger.history();
    const auto logged = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const LogMessage& m) { return m.message.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("Broken") && logged("plain broke"));
    EXPECT_TRUE(logged("BrokenTimer") && logged("timer broke"));
    EXPECT_TRUE(logged("BrokenDefer"));

    for (int i = 0; i < 3; ++i) {
        at(1020 + 10 * i);
        EXPECT_TRUE(pollOnce().empty());
    }
    EXPECT_EQ(bounded, 1) << "a one-shot timer that threw is not run again";
    EXPECT_EQ(cycle, 4) << "an unlimited cycle keeps its cadence after a failure";
}

// An event may poll its own dispatcher again (a modal loop run from a
// callback). The inner poll takes over the rest of the batch, and enough new
// posts make it exchange the batch's storage with the slot's; the outer
// poll must then stop, not walk storage that is no longer its own.
TEST_F(DispatcherOrder, AnEventThatPollsAgainRunsEveryEventOnce)
{
    constexpr int Posted = 3000;
    std::vector<int> runs(Posted + 3, 0);
    dispatcher.addEvent([&] {
        ++runs[0];
        for (int i = 0; i < Posted; ++i) {
            dispatcher.addEvent([&, i] {
                ++runs[3 + i];
                // Grows the slot's list, which now holds the outer batch's
                // old storage.
                if (i == 0)
                    for (int k = 0; k < 64; ++k)
                        dispatcher.addEvent(mark("late"));
            });
        }
        dispatcher.poll();
    });
    dispatcher.addEvent([&] { ++runs[1]; });
    dispatcher.addEvent([&] { ++runs[2]; });

    dispatcher.poll();
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int n) { return n == 1; }));
    EXPECT_EQ(pollOnce().size(), 64u) << "posts made during the inner poll wait for the next one";
    EXPECT_TRUE(pollOnce().empty());
}

// The same re-entry from the deferred pass (a modal loop opened by deferred
// work): the inner poll runs what was deferred since, the outer pass goes on
// with the rest of its own list, and nothing runs twice. A deferred event
// that shuts the dispatcher down drops the deferred events after it, unrun.
TEST_F(DispatcherOrder, DeferredWorkThatPollsAgainOrShutsDownRunsEveryEventAtMostOnce)
{
    std::vector<int> runs(6, 0);
    dispatcher.deferEvent([&] {
        ++runs[0];
        dispatcher.deferEvent([&] {
            ++runs[3];
            order.push_back("inner-defer");
        });
        dispatcher.addEvent([&] {
            ++runs[4];
            order.push_back("inner-plain");
        });
        // Enough that the slot's list and the pass's list trade storage.
        for (int i = 0; i < 64; ++i)
            dispatcher.deferEvent([&] { ++runs[5]; });
        dispatcher.poll();
        order.push_back("outer-after-inner");
    });
    dispatcher.deferEvent([&] {
        ++runs[1];
        order.push_back("outer-second");
    });
    dispatcher.deferEvent([&] { ++runs[2]; });

    dispatcher.poll();
    EXPECT_THAT(order, ElementsAre("inner-plain", "inner-defer", "outer-after-inner", "outer-second"));
    EXPECT_THAT(runs, ElementsAre(1, 1, 1, 1, 1, 64));
    EXPECT_TRUE(pollOnce().empty());

    EventDispatcher closing;
    closing.init();
    std::vector<std::string> seen;
    closing.deferEvent([&] { seen.push_back("first"); });
    closing.deferEvent([&] {
        seen.push_back("closer");
        closing.deferEvent([&] { seen.push_back("posted-before-shutdown"); });
        closing.shutdown();
    });
    closing.deferEvent([&] { seen.push_back("after-shutdown"); });
    closing.poll();
    EXPECT_THAT(seen, ElementsAre("first", "closer"));
    closing.poll();
    EXPECT_THAT(seen, ElementsAre("first", "closer"));
}

// Re-entry deeper than one level, and what the innermost pass may do there:
// poll again, shut the dispatcher down, fail. Every case lists the whole run
// order, so an event that ran twice or one that should have been dropped
// shows up; the poll after it must find nothing left.
TEST(EventDispatcher, DeferredWorkReenteringAtAnyDepthRunsEachEventAtMostOnce)
{
    const ClockGuard clockGuard;
    using Order = std::vector<std::string>;
    struct Case
    {
        const char* name;
        std::function<void(EventDispatcher&, Order&)> post;
        Order expected;
    };
    const auto note = [](Order& order, std::string what) { return [&order, what] { order.push_back(what); }; };
    const Case cases[] = {
        {"one deferred event polls twice",
         [&](EventDispatcher& d, Order& o) {
             d.deferEvent([&, note] {
                 o.push_back("A");
                 d.deferEvent(note(o, "a1"));
                 d.poll();
                 d.deferEvent(note(o, "a2"));
                 d.poll();
                 o.push_back("A-end");
             });
             d.deferEvent(note(o, "b"));
         },
         {"A", "a1", "a2", "A-end", "b"}},
        {"the inner poll's deferred work polls again",
         [&](EventDispatcher& d, Order& o) {
             d.deferEvent([&, note] {
                 o.push_back("A");
                 d.deferEvent([&, note] {
                     o.push_back("B");
                     d.deferEvent(note(o, "c"));
                     d.poll();
                     o.push_back("B-end");
                 });
                 d.poll();
                 o.push_back("A-end");
             });
             d.deferEvent(note(o, "d"));
         },
         {"A", "B", "c", "B-end", "A-end", "d"}},
        {"the inner poll's deferred work shuts the dispatcher down",
         [&](EventDispatcher& d, Order& o) {
             d.deferEvent([&, note] {
                 o.push_back("A");
                 d.deferEvent([&] {
                     o.push_back("B");
                     d.shutdown();
                     o.push_back("B-end");
                 });
                 d.deferEvent(note(o, "dropped-inner"));
                 d.poll();
                 o.push_back("A-end");
             });
             d.deferEvent(note(o, "dropped-outer"));
         },
         {"A", "B", "B-end", "A-end"}},
        {"the inner poll's deferred work fails",
         [&](EventDispatcher& d, Order& o) {
             d.deferEvent([&, note] {
                 o.push_back("A");
                 d.deferEventEx("BrokenInner", [] { throw std::runtime_error("inner broke"); });
                 d.deferEvent(note(o, "f"));
                 d.poll();
                 o.push_back("A-end");
             });
             d.deferEvent(note(o, "g"));
         },
         {"A", "f", "A-end", "g"}},
        {"a plain event's inner deferred pass polls again",
         [&](EventDispatcher& d, Order& o) {
             d.addEvent([&, note] {
                 o.push_back("P");
                 d.deferEvent([&, note] {
                     o.push_back("Q");
                     d.addEvent(note(o, "r"));
                     d.poll();
                     o.push_back("Q-end");
                 });
                 d.poll();
                 o.push_back("P-end");
             });
             d.deferEvent(note(o, "s"));
         },
         // s was deferred before the poll: the inner poll's deferred pass
         // takes it first.
         {"P", "s", "Q", "r", "Q-end", "P-end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventDispatcher dispatcher;
        dispatcher.init();
        Order order;
        c.post(dispatcher, order);
        dispatcher.poll();
        EXPECT_EQ(order, c.expected);
        order.clear();
        dispatcher.poll();
        EXPECT_TRUE(order.empty());
        dispatcher.shutdown();
    }
}

TEST(EventDispatcher, ShutdownRunsPlainEventsAndRefusesEverythingAfter)
{
    const ClockGuard clockGuard;
    g_clock.set(0);
    EventDispatcher dispatcher;
    dispatcher.init();
    std::vector<std::string> order;
    int reposts = 0;
    std::function<void()> repost = [&] {
        ++reposts;
        dispatcher.addEvent(repost);
    };
    dispatcher.addEvent([&] { order.push_back("plain"); });
    dispatcher.addEvent(repost);
    auto scheduled = dispatcher.scheduleEvent([&] { order.push_back("scheduled"); }, 0);
    dispatcher.deferEvent([&] { order.push_back("defer"); });

    const size_t mark = logMark();
    dispatcher.shutdown();
    EXPECT_THAT(order, ElementsAre("plain"));
    EXPECT_EQ(reposts, EventDispatcher::MaxShutdownRounds) << "a self-reposting event cannot hold the shutdown up";
    EXPECT_THAT(logSince(mark), Contains(HasSubstr("shutdown ran 64 rounds")));
    EXPECT_FALSE(scheduled->isExecuted());
    EXPECT_TRUE(dispatcher.isDisabled());

    auto late = dispatcher.addEvent([&] { order.push_back("late"); });
    auto lateTimer = dispatcher.scheduleEvent([&] { order.push_back("late-timer"); }, 100);
    dispatcher.deferEvent([&] { order.push_back("late-defer"); });
    EXPECT_FALSE(late->hasCallback());
    EXPECT_FALSE(lateTimer->hasCallback());
    EXPECT_EQ(lateTimer->remainingTicks(), 100);
    g_clock.set(40'000);
    EXPECT_EQ(lateTimer->remainingTicks(), 60);
    g_clock.set(200'000);
    dispatcher.poll();
    EXPECT_THAT(order, ElementsAre("plain"));
}

// Work that the drained events start on the shutting-down thread runs to its
// end; other threads are refused from the first moment of the shutdown.
TEST(EventDispatcher, ShutdownRunsTheChainOfFollowUpWorkOnItsOwnThread)
{
    EventDispatcher dispatcher;
    dispatcher.init();
    std::vector<std::string> order;
    std::function<void(int)> link = [&](int n) {
        order.push_back("link" + std::to_string(n));
        if (n < 5)
            dispatcher.addEvent([&, n] { link(n + 1); });
    };
    EventPtr foreign;
    dispatcher.addEvent([&] {
        link(1);
        std::thread([&] { foreign = dispatcher.addEvent([&] { order.push_back("foreign"); }); }).join();
    });

    const size_t mark = logMark();
    dispatcher.shutdown();
    EXPECT_THAT(order, ElementsAre("link1", "link2", "link3", "link4", "link5"));
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(foreign->hasCallback()) << "another thread's post during the shutdown is refused";
    EXPECT_THAT(logSince(mark), Not(Contains(HasSubstr("rounds"))));
    dispatcher.shutdown();
    EXPECT_EQ(order.size(), 5u);
}

// Events live in recycled blocks: one that a holder (a script, engine code)
// still references, strongly or weakly, is never handed out again.
TEST(EventDispatcher, AHeldEventIsNeverRecycledWhileHeld)
{
    EventDispatcher dispatcher;
    dispatcher.init();
    EventPtr held = dispatcher.addEventEx("held", [] {});
    std::weak_ptr<Event> watched;
    const Event* watchedAddress = nullptr;
    {
        EventPtr event = dispatcher.addEventEx("watched", [] {});
        watched = event;
        watchedAddress = event.get();
    }
    dispatcher.poll();
    ASSERT_TRUE(held->isExecuted());
    ASSERT_TRUE(watched.expired());

    std::set<const Event*> firstRound;
    bool recycled = false;
    // Blocks this thread already holds are used up first, so a released one
    // may take a while to come round again: after the stress tests in the
    // same process it held more than 400 rounds' worth. The bound is far
    // above what this thread can hold idle.
    for (int round = 0; round < 5000 && !(recycled && round >= 40); ++round) {
        std::vector<EventPtr> batch;
        for (int i = 0; i < 100; ++i)
            batch.push_back(dispatcher.addEvent([] {}));
        for (const EventPtr& event : batch) {
            ASSERT_NE(event.get(), held.get());
            ASSERT_NE(event.get(), watchedAddress);
            if (round == 0)
                firstRound.insert(event.get());
            else
                recycled = recycled || firstRound.count(event.get()) > 0;
        }
        batch.clear();
        dispatcher.poll();
    }
    EXPECT_TRUE(recycled) << "released events are recycled, so the checks above mean something";
    EXPECT_EQ(held->getName(), "held");
    EXPECT_TRUE(held->isExecuted());
    EXPECT_FALSE(held->isCanceled());
}

TEST(EventDispatcher, PostingBeforeInitIsRefused)
{
    EventDispatcher dispatcher;
    bool ran = false;
    auto event = dispatcher.addEvent([&] { ran = true; });
    dispatcher.deferEvent([&] { ran = true; });
    EXPECT_FALSE(event->hasCallback());
    dispatcher.init();
    dispatcher.poll();
    EXPECT_FALSE(ran);
}

TEST(EventDispatcher, InitAfterShutdownTakesPostsAgain)
{
    EventDispatcher dispatcher;
    dispatcher.init();
    dispatcher.shutdown();
    dispatcher.init();
    EXPECT_FALSE(dispatcher.isDisabled());
    int ran = 0;
    dispatcher.addEvent([&] { ++ran; });
    dispatcher.deferEvent([&] { ++ran; });
    dispatcher.poll();
    EXPECT_EQ(ran, 2);
    dispatcher.shutdown();
    EXPECT_TRUE(dispatcher.isDisabled());
}

// An owner that keeps its pending timer while the timer's callback keeps the
// owner is freed once the dispatcher shuts down: from this thread and from
// another one, whose posts wait in a slot.
TEST(EventDispatcher, ShutdownReleasesTimersThatKeepTheirOwner)
{
    struct Owner
    {
        ScheduledEventPtr timer;
    };
    EventDispatcher dispatcher;
    dispatcher.init();
    auto local = std::make_shared<Owner>();
    local->timer = dispatcher.scheduleEvent([local] {}, 60000);
    auto foreign = std::make_shared<Owner>();
    std::thread([&] { foreign->timer = dispatcher.scheduleEvent([foreign] {}, 60000); }).join();
    const std::weak_ptr<Owner> localWatch = local, foreignWatch = foreign;
    local.reset();
    foreign.reset();
    ASSERT_FALSE(localWatch.expired());
    dispatcher.shutdown();
    EXPECT_TRUE(localWatch.expired());
    EXPECT_TRUE(foreignWatch.expired());
}

TEST(EventDispatcher, MainDispatcherRunsMainThreadPostsAtOnce)
{
    ASSERT_EQ(stdext::getThreadId(), g_mainThreadId);
    g_mainDispatcher.init();
    std::vector<std::string> order;
    auto event = g_mainDispatcher.addEvent([&] { order.push_back("at-once"); });
    EXPECT_THAT(order, ElementsAre("at-once"));
    EXPECT_FALSE(event->isExecuted());
    EXPECT_FALSE(event->isCanceled());

    g_mainDispatcher.scheduleEvent([&] { order.push_back("scheduled"); }, 0);
    g_mainDispatcher.deferEvent([&] { order.push_back("defer"); });
    std::thread([&] { g_mainDispatcher.addEvent([&] { order.push_back("from-worker"); }); }).join();
    EXPECT_EQ(order.size(), 1u);
    g_mainDispatcher.poll();
    EXPECT_THAT(order, ElementsAre("at-once", "from-worker", "scheduled", "defer"));

    EXPECT_THROW(g_mainDispatcher.addEvent(nullptr), std::bad_function_call);
}

} // namespace
