// Drawing tasks asking one animator for its phase at once, while the clock
// moves on: no data race, and every answer a phase of the animation.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/things/animator.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/file_stream.h"

namespace {

std::unique_ptr<Animator> animatorOf(int32_t loopCount, uint8_t synchronous, uint8_t phases)
{
    datwriter::Animation animation{synchronous, loopCount, 0, {}};
    for (uint8_t i = 0; i < phases; ++i)
        animation.durations.emplace_back(1 + i, 3 + i);
    FileStream fin("animation", datwriter::writeAnimation(animation, phases));
    auto animator = std::make_unique<Animator>();
    animator->unserialize(phases, fin);
    return animator;
}

TEST(AnimatorThreads, ParallelPhaseQueries)
{
    constexpr int Threads = 4;
    constexpr int Calls = 100000;
    for (const auto& [loopCount, synchronous] : std::vector<std::pair<int32_t, uint8_t>>{{0, 0}, {0, 1}, {-1, 0}, {3, 1}}) {
        g_clock.set(0);
        auto animator = animatorOf(loopCount, synchronous, 5);
        std::atomic<int> ready{0};
        std::atomic<int> finished{0};
        std::atomic<int> bad{0};
        // The logic thread moves the clock while the drawing tasks ask, a
        // bounded number of steps.
        std::thread clock([&] {
            while (ready.load() < Threads)
                std::this_thread::yield();
            for (int64_t ms = 1; ms <= 1'000'000 && finished.load() < Threads; ++ms)
                g_clock.set(ms * 1000);
        });
        std::vector<std::thread> tasks;
        for (int t = 0; t < Threads; ++t) {
            tasks.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < Threads)
                    std::this_thread::yield();
                for (int i = 0; i < Calls; ++i) {
                    const int phase = animator->getPhase();
                    if (phase < 0 || phase >= 5)
                        bad.fetch_add(1);
                }
                finished.fetch_add(1);
            });
        }
        for (auto& task : tasks)
            task.join();
        clock.join();
        EXPECT_EQ(bad.load(), 0) << "loop " << loopCount;
    }
}

} // namespace
