/*
 * Stress tests in which eight threads post to one dispatcher while the test thread polls it. Each
 * callback appends its loop index to its poster's list in a shared log, so a lost, repeated or
 * reordered event shows up as a wrong size or value. One test polls until everything has run; the
 * other shuts the dispatcher down while posts may still be arriving.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"

namespace {

constexpr int Posters = 8;
constexpr int PerPoster = 20000;
constexpr auto Deadline = std::chrono::seconds(60);

// Runs on the owning thread only, so plain vectors suffice.
struct RunLog
{
    std::vector<std::vector<int>> runs = std::vector<std::vector<int>>(Posters);
};

void expectRunsInOrder(const RunLog& log, int thread, size_t expectedCount)
{
    const std::vector<int>& runs = log.runs[thread];
    // A failed ASSERT returns from this helper only, so the caller still checks the remaining
    // threads.
    ASSERT_EQ(runs.size(), expectedCount) << "thread " << thread;
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i], static_cast<int>(i)) << "thread " << thread << " ran out of order or twice";
}

TEST(EventDispatcherStress, EveryEventRunsOnceInPerThreadOrder)
{
    EventDispatcher dispatcher;
    dispatcher.init();
    RunLog log;
    std::atomic<int> done{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < Posters; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < PerPoster; ++i)
                dispatcher.addEvent([&log, t, i] { log.runs[t].push_back(i); });
            done.fetch_add(1);
        });
    }

    const auto start = std::chrono::steady_clock::now();
    size_t total = 0;
    // Normally ends at 8 * 20000 = 160000 runs; the deadline turns a lost event into a failed size
    // check instead of a hang.
    while (total < static_cast<size_t>(Posters) * PerPoster && std::chrono::steady_clock::now() - start < Deadline) {
        dispatcher.poll();
        total = 0;
        for (const auto& runs : log.runs)
            total += runs.size();
    }
    for (auto& poster : posters)
        poster.join();
    dispatcher.poll();
    for (int t = 0; t < Posters; ++t)
        expectRunsInOrder(log, t, PerPoster);
}

TEST(EventDispatcherStress, PostsRacingWithShutdownRunOnceOrAreRefused)
{
    EventDispatcher dispatcher;
    dispatcher.init();
    RunLog log;
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    // Each poster appends only to its own list, and the lists are read after the joins, so no lock
    // is needed.
    std::vector<std::vector<EventPtr>> posted(Posters);

    std::vector<std::thread> posters;
    for (int t = 0; t < Posters; ++t) {
        posters.emplace_back([&, t] {
            started.fetch_add(1);
            for (int i = 0; i < PerPoster && !stop.load(); ++i) {
                posted[t].push_back(dispatcher.addEvent([&log, t, i] { log.runs[t].push_back(i); }));
                dispatcher.deferEvent([] {});
                dispatcher.scheduleEvent([] {}, 0);
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    while (started.load() < Posters && std::chrono::steady_clock::now() - start < Deadline)
        dispatcher.poll();
    for (int i = 0; i < 20; ++i)
        dispatcher.poll();
    dispatcher.shutdown();
    // Set only after shutdown returns, so posters with posts left keep posting across it.
    stop = true;
    for (auto& poster : posters)
        poster.join();
    dispatcher.poll();

    for (int t = 0; t < Posters; ++t) {
        // Accepted posts ran (and released their callbacks); refused ones
        // never had one. So the runs are exactly the accepted prefix.
        size_t accepted = 0;
        for (const EventPtr& event : posted[t]) {
            EXPECT_FALSE(event->hasCallback()) << "an accepted event was left unrun";
            // If posts 0, 1 and 3 ran but 2 was refused, accepted is 3 and the order check fails
            // at index 2.
            accepted += event->isExecuted() ? 1 : 0;
        }
        expectRunsInOrder(log, t, accepted);
    }
}

} // namespace
