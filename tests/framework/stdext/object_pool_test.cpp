#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/stdext/object_pool.h"

namespace {

// Counts its constructions, resets and reuses; refuses to be kept while
// flagged.
class Pooled : public std::enable_shared_from_this<Pooled>
{
public:
    explicit Pooled(int value) : value(value) { ++constructed; }
    ~Pooled() { ++destroyed; }

    int value;
    bool refuseReset = false;
    static inline int constructed = 0;
    static inline int destroyed = 0;
    static inline int resets = 0;

private:
    template<typename, size_t>
    friend class stdext::ObjectPool;
    bool recycle() noexcept
    {
        if (refuseReset)
            return false;
        ++resets;
        value = -1;
        return true;
    }
    void reuse(int v) { value = v; }
};

constexpr size_t Cap = 4;
using Pool = stdext::ObjectPool<Pooled, Cap>;

struct Counts
{
    Counts()
    {
        Pool::drop();
        Pooled::constructed = Pooled::destroyed = Pooled::resets = 0;
    }
    ~Counts() { Pool::drop(); }
};

// A kept object comes back with the new arguments and a new identity: the
// weak pointers of its earlier life stay expired, and shared_from_this
// answers for the new life.
TEST(ObjectPool, ReusedObjectStartsANewLife)
{
    const Counts counts;
    auto first = Pool::make(1);
    const Pooled* address = first.get();
    std::weak_ptr<Pooled> earlier = first;
    first.reset();
    EXPECT_TRUE(earlier.expired());
    EXPECT_EQ(Pooled::destroyed, 0);

    auto second = Pool::make(2);
    EXPECT_EQ(second->value, 2);
    EXPECT_TRUE(earlier.expired());
    EXPECT_EQ(earlier.lock(), nullptr);
    EXPECT_EQ(second->shared_from_this(), second);
    EXPECT_EQ(second.use_count(), 1);
#if STDEXT_BLOCK_CACHE
    EXPECT_EQ(second.get(), address);
    EXPECT_EQ(Pooled::constructed, 1);
    EXPECT_EQ(Pooled::resets, 1);
#else
    (void)address;
    EXPECT_EQ(Pooled::constructed, 2);
#endif
}

// Past the cap, and for objects that refuse the reset, the last release
// destroys the object.
TEST(ObjectPool, DestroysWhatItCannotKeep)
{
    const Counts counts;
    std::vector<std::shared_ptr<Pooled>> made;
    for (int i = 0; i < 6; ++i)
        made.push_back(Pool::make(i));
    made[0]->refuseReset = true;
    made.clear();
#if STDEXT_BLOCK_CACHE
    EXPECT_EQ(Pool::kept(), Cap);
    EXPECT_EQ(Pooled::destroyed, 2);
#else
    EXPECT_EQ(Pooled::destroyed, 6);
#endif
    Pool::drop();
    EXPECT_EQ(Pool::kept(), 0u);
    EXPECT_EQ(Pooled::destroyed, 6);
}

// Objects released on another thread are kept there and destroyed when it
// ends; this thread's pool is not touched.
TEST(ObjectPool, ThreadKeepsWhatItReleasesUntilItEnds)
{
    const Counts counts;
    std::vector<std::shared_ptr<Pooled>> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(Pool::make(i));
    std::thread other([&made] {
        made.clear();
        EXPECT_EQ(Pool::kept(), STDEXT_BLOCK_CACHE ? 3u : 0u);
    });
    other.join();
    EXPECT_EQ(Pool::kept(), 0u);
    EXPECT_EQ(Pooled::destroyed, 3);
    EXPECT_EQ(Pooled::constructed, 3);
}

// An owner handed over whole comes back from the next make with its object
// reset and reused and the same control block; one that is not the last
// owner, or whose object refuses the reset, stays with the caller.
TEST(ObjectPool, KeptOwnerIsHandedOutWhole)
{
    const Counts counts;
    auto owner = Pool::make(1);
    auto other = owner;
    EXPECT_FALSE(Pool::keepOwner(owner));
    EXPECT_EQ(owner, other);
    other.reset();

    owner->refuseReset = true;
    EXPECT_FALSE(Pool::keepOwner(owner));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner.use_count(), 1);
    owner->refuseReset = false;

    const Pooled* address = owner.get();
    const std::weak_ptr<Pooled> weak = owner;
#if STDEXT_BLOCK_CACHE
    ASSERT_TRUE(Pool::keepOwner(owner));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(Pool::kept(), 1u);
    EXPECT_EQ(weak.lock()->value, -1);
    auto next = Pool::make(7);
    EXPECT_EQ(next.get(), address);
    EXPECT_EQ(next->value, 7);
    EXPECT_EQ(next.use_count(), 1);
    EXPECT_EQ(weak.lock(), next);
    EXPECT_EQ(next->shared_from_this(), next);
    EXPECT_EQ(Pooled::constructed, 1);
    EXPECT_EQ(Pool::kept(), 0u);
#else
    (void)address;
    EXPECT_FALSE(Pool::keepOwner(owner));
    EXPECT_NE(owner, nullptr);
#endif
}

// Owners and released objects share the cap; dropping, and the thread's
// end, destroy both.
TEST(ObjectPool, KeptOwnersShareTheCap)
{
    const Counts counts;
    std::vector<std::shared_ptr<Pooled>> made;
    for (int i = 0; i < 6; ++i)
        made.push_back(Pool::make(i));
#if STDEXT_BLOCK_CACHE
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(Pool::keepOwner(made[i]));
    made.resize(4);
    // Two released beside the two owners fill the cap.
    EXPECT_EQ(Pool::kept(), Cap);
    EXPECT_FALSE(Pool::keepOwner(made[2]));
    EXPECT_EQ(Pooled::destroyed, 0);
    made.clear();
    EXPECT_EQ(Pool::kept(), Cap);
    EXPECT_EQ(Pooled::destroyed, 2);
    Pool::drop();
    EXPECT_EQ(Pool::kept(), 0u);
    EXPECT_EQ(Pooled::destroyed, 6);

    std::thread other([] {
        auto mine = Pool::make(9);
        EXPECT_TRUE(Pool::keepOwner(mine));
        EXPECT_EQ(Pool::kept(), 1u);
    });
    other.join();
    EXPECT_EQ(Pooled::destroyed, 7);
#endif
}

} // namespace
