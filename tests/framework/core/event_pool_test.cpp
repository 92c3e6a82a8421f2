#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/event_pool.h"

namespace {

// A block size no event has, so these pools share nothing with the events
// the other tests make.
using Pool = EventBlockPool<48, 8>;
constexpr size_t Kept = Pool::MaxIdlePerShard + Pool::MaxBorrowed;

std::vector<void*> take(size_t count)
{
    std::vector<void*> blocks;
    blocks.reserve(count);
    for (size_t i = 0; i < count; ++i)
        blocks.push_back(Pool::allocate(Pool::currentShard()));
    return blocks;
}

void floodAndRelease(size_t count)
{
    for (void* block : take(count))
        Pool::deallocate(block, Pool::currentShard());
    Pool::handOverReturns();
}

// One thread's flood is kept up to its shard's own share plus the budget all
// shards share, and no further; taking the blocks again hands the borrowed
// part back, so the next flood is kept as whole as the first.
TEST(EventBlockPool, KeepsAFloodUpToItsShareAndTheSharedBudget)
{
    std::thread([] {
        const unsigned shard = Pool::currentShard();
        for (int round = 0; round < 2; ++round) {
            floodAndRelease(Kept + 100);
            EXPECT_EQ(Pool::idleBlocks(shard), Kept) << "round " << round;
        }
        // A flood within the shard's own share borrows nothing and leaves
        // the whole budget to the next one.
        floodAndRelease(Pool::MaxIdlePerShard / 2);
        floodAndRelease(Kept);
        EXPECT_EQ(Pool::idleBlocks(shard), Kept);

        // Nothing stays idle for a repeated run: the blocks came from the
        // plain heap, and go back there.
        for (void* block : take(Kept))
            ::operator delete(block);
        EXPECT_EQ(Pool::idleBlocks(shard), 0u);
    }).join();
}

// Blocks are usually released on another thread than the one that made
// them, which holds them back and hands them over in batches: once that
// thread ends, every block it released is home in its maker's shard.
TEST(EventBlockPool, BlocksReleasedElsewhereAreAllHomeWhenTheReleaserEnds)
{
    std::thread([] {
        const unsigned shard = Pool::currentShard();
        // Not a whole number of batches, so a partial one is left over.
        constexpr size_t Count = 3 * Pool::ReturnBatch + 5;
        std::vector<void*> blocks = take(Count);
        ASSERT_EQ(Pool::idleBlocks(shard), 0u) << "the first take empties the shard";
        std::thread([&] {
            for (void* block : blocks)
                Pool::deallocate(block, shard);
        }).join();
        EXPECT_EQ(Pool::idleBlocks(shard), Count);
    }).join();
}

} // namespace
