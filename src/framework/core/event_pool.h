#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "framework/stdext/invariant.h"
#include "framework/stdext/prefetch.h"
#include "framework/stdext/thread.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// Recycled memory for the events the dispatchers hand out. An event and its
// shared-pointer counts live in one block (allocate_shared); a block comes
// back here only when the last shared and weak reference to the event is
// gone, so an event that a script or engine code still holds is never
// reused under it.
//
// Events are usually made on one thread (the poster) and released on another
// (the polling thread), which is the case a general-purpose heap handles
// worst. Each block belongs to the shard of the thread that made it and goes
// back there, whichever thread lets go of it last: a push onto a lock-free
// list. A posting thread takes the whole list of its shard in one exchange
// whenever its own private list runs dry, so in the steady state a post
// costs no heap call and no lock beyond the slot's. Taking the whole list,
// never a single block, is what keeps the list free of the ABA problem.
// The releasing side is batched the same way: a thread holds back the
// blocks it lets go of, per shard, and hands each batch over in one push,
// so the polling thread pays one exchange per batch instead of two per
// event on a line the posters also touch.
template<size_t Size, size_t Align>
class EventBlockPool
{
public:
    static constexpr unsigned Shards = 16;
    // A shard keeps this many idle blocks of its own. Past that it borrows
    // from a budget all shards share, so that a flood from a few threads is
    // recycled whole; beyond both, blocks go back to the heap, so a flood of
    // posts does not stay allocated for the rest of the run.
    static constexpr uint32_t MaxIdlePerShard = 16384;
    static constexpr uint32_t MaxBorrowed = 65536;
    // Blocks a releasing thread holds back per shard before handing them
    // over: enough to make the push rare, few enough that what a quiet
    // thread holds does not matter.
    static constexpr uint32_t ReturnBatch = 32;

    static unsigned currentShard() { return stdext::getThreadId() % Shards; }

    static void* allocate(unsigned shard)
    {
        ZARET_ASSERT(shard < Shards);
        LocalList& local = t_local;
        if (!local.head)
            local.head = refill(local, shard);
        if (FreeBlock* block = local.head) {
            local.head = block->next;
            // Recycled blocks are scattered; the next post's block is
            // fetched while this one is being built.
            stdext::prefetchBytes<true>(local.head, Size);
            block->~FreeBlock();
            unpoisonBlock(block, Size);
            return block;
        }
        return heapAllocate();
    }

    static void deallocate(void* p, unsigned shard) noexcept
    {
        ZARET_ASSERT(p && shard < Shards);
        // Once the thread's own state is gone (its thread-local destructors,
        // static destruction) a block goes straight home.
        if (t_exited) {
            FreeBlock* block = prepareIdle(p, nullptr);
            giveBack(s_shards[shard], block, block, 1);
            return;
        }
        Batch& batch = t_local.returns[shard];
        FreeBlock* block = prepareIdle(p, batch.head);
        if (!batch.head)
            batch.tail = block;
        batch.head = block;
        if (++batch.count == ReturnBatch)
            handOver(shard, batch);
    }

    // Hands the blocks the calling thread holds back to their shards.
    static void handOverReturns() noexcept
    {
        if (t_exited)
            return;
        for (unsigned shard = 0; shard < Shards; ++shard)
            handOver(shard, t_local.returns[shard]);
    }

    // The idle blocks a shard holds, not counting those that releasing
    // threads still hold back; exact only while no other thread uses it.
    static uint32_t idleBlocks(unsigned shard) { return s_shards[shard].idle.load(std::memory_order_relaxed); }

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };
    static_assert(Size >= sizeof(FreeBlock) && Align >= alignof(FreeBlock));

    // The head is a plain pointer, so leak checkers still see the idle
    // blocks. The count beside it is approximate (a push racing with a take
    // may go uncounted until the next take); it only bounds the idle memory.
    struct alignas(64) Shard
    {
        std::atomic<FreeBlock*> head{nullptr};
        std::atomic<uint32_t> idle{0};
        // The part of idle counted against the shared budget; handed back
        // to it when the list is taken.
        std::atomic<uint32_t> borrowed{0};
    };

    // Released blocks of one shard, held back by the releasing thread.
    struct Batch
    {
        FreeBlock* head = nullptr;
        FreeBlock* tail = nullptr;
        uint32_t count = 0;
    };

    // What one thread has taken from its shard and not yet used, and what it
    // has released and not yet handed over. Both go back when the thread
    // ends, so blocks never strand with a finished thread.
    struct LocalList
    {
        FreeBlock* head = nullptr;
        // Heap allocations left before the other shards are looked at again.
        uint32_t stealBackoff = 0;
        Batch returns[Shards];
        ~LocalList()
        {
            t_exited = true;
            for (unsigned shard = 0; shard < Shards; ++shard)
                handOver(shard, returns[shard]);
            // The untouched rest of the list goes home in one push.
            if (FreeBlock* first = head) {
                FreeBlock* last = first;
                uint32_t count = 1;
                for (; last->next; last = last->next)
                    ++count;
                head = nullptr;
                giveBack(s_shards[currentShard()], first, last, count);
            }
        }
    };

    // While every block is in use, looking through sixteen shards on each
    // post would cost more than the heap; a failed look waits this many posts.
    static constexpr uint32_t StealBackoff = 64;

    // The thread's own shard first. Threads come and go (and ids with them),
    // so blocks whose threads have ended or gone quiet sit in other shards:
    // those are taken too, before falling back to the heap.
    static FreeBlock* refill(LocalList& local, unsigned shard)
    {
        if (FreeBlock* list = takeAll(s_shards[shard]))
            return list;
        if (local.stealBackoff > 0) {
            --local.stealBackoff;
            return nullptr;
        }
        for (unsigned i = 1; i < Shards; ++i)
            if (FreeBlock* list = takeAll(s_shards[(shard + i) % Shards]))
                return list;
        local.stealBackoff = StealBackoff;
        return nullptr;
    }

    static FreeBlock* takeAll(Shard& shard)
    {
        if (!shard.head.load(std::memory_order_relaxed))
            return nullptr;
        FreeBlock* list = shard.head.exchange(nullptr, std::memory_order_acquire);
        shard.idle.store(0, std::memory_order_relaxed);
        if (const uint32_t borrowed = shard.borrowed.exchange(0, std::memory_order_relaxed))
            s_borrowed.fetch_sub(borrowed, std::memory_order_relaxed);
        return list;
    }

    // Makes a released block an idle one, linked in front of next.
    static FreeBlock* prepareIdle(void* p, FreeBlock* next) noexcept
    {
        auto* block = ::new (p) FreeBlock{next};
        poisonIdleBlock(static_cast<char*>(p) + sizeof(FreeBlock), Size - sizeof(FreeBlock));
        return block;
    }

    static void handOver(unsigned shard, Batch& batch) noexcept
    {
        if (batch.count == 0)
            return;
        const Batch taken = batch;
        batch = Batch{};
        giveBack(s_shards[shard], taken.head, taken.tail, taken.count);
    }

    // Takes a chain of count idle blocks into the shard, as far as its own
    // share and the shared budget allow; the rest, from the front of the
    // chain, goes to the heap.
    static void giveBack(Shard& shard, FreeBlock* head, FreeBlock* tail, uint32_t count) noexcept
    {
        const uint32_t idle = shard.idle.load(std::memory_order_relaxed);
        const uint32_t room = idle < MaxIdlePerShard ? MaxIdlePerShard - idle : 0;
        uint32_t kept = count;
        if (count > room) {
            const uint32_t wanted = count - room;
            const uint32_t before = s_borrowed.fetch_add(wanted, std::memory_order_relaxed);
            const uint32_t granted = before >= MaxBorrowed ? 0 : std::min(wanted, MaxBorrowed - before);
            if (granted < wanted)
                s_borrowed.fetch_sub(wanted - granted, std::memory_order_relaxed);
            if (granted > 0)
                shard.borrowed.fetch_add(granted, std::memory_order_relaxed);
            kept = room + granted;
            for (uint32_t i = kept; i < count; ++i) {
                FreeBlock* block = head;
                head = block->next;
                unpoisonBlock(block, Size);
                block->~FreeBlock();
                heapDeallocate(block);
            }
        }
        if (kept == 0)
            return;
        shard.idle.fetch_add(kept, std::memory_order_relaxed);
        tail->next = shard.head.load(std::memory_order_relaxed);
        while (!shard.head.compare_exchange_weak(tail->next, head, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // Under the address sanitizer an idle block stays poisoned, so a use of an
    // event after its release is still caught.
    static void poisonIdleBlock([[maybe_unused]] void* p, [[maybe_unused]] size_t size)
    {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(p, size);
#endif
    }
    static void unpoisonBlock([[maybe_unused]] void* p, [[maybe_unused]] size_t size)
    {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(p, size);
#endif
    }

    static void* heapAllocate()
    {
        if constexpr (Align > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            return ::operator new(Size, std::align_val_t(Align));
        else
            return ::operator new(Size);
    }
    static void heapDeallocate(void* p) noexcept
    {
        if constexpr (Align > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(p, std::align_val_t(Align));
        else
            ::operator delete(p);
    }

    // Trivially destructible and constant-initialised: the shards outlive
    // every event, even one released during static destruction.
    static inline Shard s_shards[Shards];
    // Touched only by shards past their own share: a flood, not every release.
    alignas(64) static inline std::atomic<uint32_t> s_borrowed{0};
    static inline thread_local LocalList t_local;
    // Trivially destructible, so it can still be read after t_local is gone.
    static inline thread_local bool t_exited = false;
};

// The allocator that allocate_shared copies into each event's block. It
// remembers the shard of the thread that made the event, so the block goes
// home when the last reference on any thread lets go.
template<typename T>
class EventAllocator
{
public:
    using value_type = T;

    EventAllocator() noexcept : m_shard(static_cast<uint8_t>(Pool<T>::currentShard())) {}
    template<typename U>
    EventAllocator(const EventAllocator<U>& other) noexcept : m_shard(other.shard())
    {
    }

    T* allocate(size_t n)
    {
        if (n != 1)
            return std::allocator<T>().allocate(n);
        return static_cast<T*>(Pool<T>::allocate(m_shard));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n != 1)
            return std::allocator<T>().deallocate(p, n);
        Pool<T>::deallocate(p, m_shard);
    }

    uint8_t shard() const { return m_shard; }

    template<typename U>
    bool operator==(const EventAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    template<typename U>
    using Pool = EventBlockPool<sizeof(U), alignof(U)>;

    uint8_t m_shard;
};

// An event in a recycled block; the dispatchers make every event they hand
// out this way.
template<typename T, typename... Args>
std::shared_ptr<T> makePooledEvent(Args&&... args)
{
    return std::allocate_shared<T>(EventAllocator<T>(), std::forward<Args>(args)...);
}
