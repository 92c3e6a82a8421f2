#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/stdext/spin_lock.h"

namespace {

// More threads than this machine may have cores, so waiters go through every
// stage: spinning, yielding, and sleeping until the holder wakes them.
TEST(SpinLock, ExcludesAndWakesEveryWaiter)
{
    constexpr int Threads = 8;
    constexpr int Rounds = 20000;
    SpinLock lock;
    int64_t counter = 0;

    // A holder that keeps the lock far longer than any spin lasts, so the
    // waiters that queue up behind it fall asleep.
    std::atomic<int> started{0};
    lock.lock();
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            started.fetch_add(1);
            for (int i = 0; i < Rounds; ++i) {
                std::lock_guard guard(lock);
                ++counter;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.load() < Threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++counter;
    lock.unlock();

    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, int64_t{Threads} * Rounds + 1);
    EXPECT_TRUE(lock.try_lock()) << "the lock is free once everyone has left";
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
}

} // namespace
