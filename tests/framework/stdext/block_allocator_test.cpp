#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/stdext/block_allocator.h"

namespace {

struct Probe
{
    explicit Probe(int v, int* live) : value(v), live(live) { ++*live; }
    ~Probe() { --*live; }
    int value;
    int* live;
    char padding[200]{};
};

std::shared_ptr<Probe> makeProbe(int value, int* live) { return std::allocate_shared<Probe>(stdext::BlockAllocator<Probe>(), value, live); }

// The block of an object (its control block with it) is only reused once
// no weak reference is left, so a weak reference to a gone object never
// reaches a newer one.
TEST(BlockAllocator, ReusesABlockOnlyAfterItsLastWeakReference)
{
    int live = 0;
    auto first = makeProbe(1, &live);
    std::weak_ptr<Probe> watcher = first;
    const void* firstAddress = first.get();
    first.reset();
    EXPECT_EQ(live, 0);
    EXPECT_TRUE(watcher.expired());

    auto second = makeProbe(2, &live);
    EXPECT_NE(static_cast<const void*>(second.get()), firstAddress);
    EXPECT_TRUE(watcher.expired());
    EXPECT_EQ(watcher.lock(), nullptr);

    watcher.reset();
    auto third = makeProbe(3, &live);
#if STDEXT_BLOCK_CACHE
    EXPECT_EQ(static_cast<const void*>(third.get()), firstAddress);
#endif
    EXPECT_EQ(third->value, 3);
    EXPECT_EQ(second->value, 2);
    EXPECT_EQ(live, 2);
}

// Objects made on one thread and dropped on another: the other thread keeps
// the blocks until it ends and then frees them; nothing is destroyed twice
// or lost, and the first thread goes on allocating.
TEST(BlockAllocator, BlocksFreedOnAnotherThreadAreReleasedWhenItEnds)
{
    int live = 0;
    std::vector<std::shared_ptr<Probe>> made;
    for (int i = 0; i < 1000; ++i)
        made.push_back(makeProbe(i, &live));
    EXPECT_EQ(live, 1000);
    std::thread dropper([moved = std::move(made)]() mutable { moved.clear(); });
    dropper.join();
    EXPECT_EQ(live, 0);

    std::vector<std::shared_ptr<Probe>> again;
    for (int i = 0; i < 1000; ++i)
        again.push_back(makeProbe(i, &live));
    int sum = 0;
    for (const auto& probe : again)
        sum += probe->value;
    EXPECT_EQ(sum, 999 * 1000 / 2);
    again.clear();
    EXPECT_EQ(live, 0);
}

// Arrays are not cached blocks: a container over the allocator grows and
// keeps its values.
TEST(BlockAllocator, ArraysGoToTheSystem)
{
    std::vector<int, stdext::BlockAllocator<int>> values(1);
    for (int i = 1; i < 5000; ++i)
        values.push_back(i);
    EXPECT_EQ(std::accumulate(values.begin(), values.end(), 0LL), 4999LL * 5000 / 2);
}

} // namespace
