/*
 * Checks the worker pool's sizing rule, that queued tasks finish before the pool is destroyed, and
 * that futures carry results and exceptions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/core/worker_pool.h"

TEST(WorkerPool, ThreadCountIsHardwareMinusOneClamped)
{
    // Pairs of hardware threads and expected workers: 8 gives 7, anything below 3 is raised to 2,
    // and from 13 upwards the result stays at 12.
    const std::pair<unsigned, unsigned> rows[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 3}, {8, 7}, {13, 12}, {64, 12}, {200, 12}};
    for (auto [hw, workers] : rows)
        EXPECT_EQ(getAsyncPoolThreadCount(hw), workers) << "hardware threads " << hw;
}

TEST(WorkerPool, TasksPostedFromManyThreadsAllRunBeforeDestruction)
{
    std::atomic<int> ran{0};
    {
        WorkerPool pool(3);
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t)
            posters.emplace_back([&] {
                for (int i = 0; i < 500; ++i)
                    pool.detachTask([&] { ran.fetch_add(1); });
            });
        // The posters must finish before the pool's destructor starts, or they could post to a
        // dying object.
        for (auto& p : posters)
            p.join();
    } // destruction waits for every queued task
    EXPECT_EQ(ran.load(), 2000);
}

TEST(WorkerPool, SubmittedTaskHandsBackResultAndException)
{
    WorkerPool pool(2);
    auto value = pool.submitTask([] { return 42; });
    auto failing = pool.submitTask([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(value.get(), 42);
    // The exception thrown on the worker reappears here, in the thread that asks for the result.
    EXPECT_THROW(failing.get(), std::runtime_error);
}
