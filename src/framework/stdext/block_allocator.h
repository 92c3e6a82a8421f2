#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Sanitizer builds go to the system allocator directly, so that a late use
// of a freed block is still seen and blocks passed between threads stay the
// system's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STDEXT_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STDEXT_BLOCK_CACHE 0
#endif
#endif
#ifndef STDEXT_BLOCK_CACHE
#define STDEXT_BLOCK_CACHE 1
#endif

namespace stdext {

// Freed blocks of one size kept on the freeing thread for the next
// allocation of that size on it. A full map message frees and makes
// thousands of tiles and items of a few sizes, far more than the system
// allocator's own per-thread cache holds. Only memory is reused: an
// object's identity (its control block, its weak references) ends with it
// as before. Past the cap a block goes back to the system, so a thread
// that only frees keeps at most the cap of each size.
template<size_t Size, size_t Align>
class BlockCache
{
public:
    static constexpr size_t Cap = 16384;

    static void* allocate()
    {
#if STDEXT_BLOCK_CACHE
        List& list = t_list;
        if (list.head) {
            Node* node = list.head;
            list.head = node->next;
            --list.count;
            return node;
        }
#endif
        return systemAllocate();
    }

    static void release(void* block) noexcept
    {
#if STDEXT_BLOCK_CACHE
        List& list = t_list;
        if (list.count < Cap && !list.closed) {
            Node* node = static_cast<Node*>(block);
            node->next = list.head;
            list.head = node;
            ++list.count;
            if (!t_closer.armed)
                t_closer.armed = true;
            return;
        }
#endif
        systemRelease(block);
    }

private:
    static void* systemAllocate()
    {
        if constexpr (Align > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            return ::operator new(Size, std::align_val_t(Align));
        else
            return ::operator new(Size);
    }
    static void systemRelease(void* block) noexcept
    {
        if constexpr (Align > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(block, std::align_val_t(Align));
        else
            ::operator delete(block);
    }

    struct Node
    {
        Node* next;
    };
    // Trivially destructible, so it is still usable from destructors that
    // run after the thread's closer (statics at exit free their objects).
    struct List
    {
        Node* head = nullptr;
        size_t count = 0;
        bool closed = false;
    };
    // Frees the thread's blocks when it ends; later frees go to the system.
    struct Closer
    {
        bool armed = false;
        ~Closer()
        {
            List& list = t_list;
            list.closed = true;
            while (Node* node = list.head) {
                list.head = node->next;
                systemRelease(node);
            }
            list.count = 0;
        }
    };

    static inline thread_local List t_list;
    static inline thread_local Closer t_closer;
};

// An allocator over BlockCache for std::allocate_shared: single objects of
// the rebound type (the object with its control block) come from the cache
// of their size; arrays go to the system.
template<typename T>
struct BlockAllocator
{
    using value_type = T;

    BlockAllocator() noexcept = default;
    template<typename U>
    BlockAllocator(const BlockAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n == 1)
            return static_cast<T*>(Cache::allocate());
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n == 1)
            Cache::release(p);
        else
            ::operator delete(p, std::align_val_t(alignof(T)));
    }

    template<typename U>
    bool operator==(const BlockAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    static constexpr size_t BlockAlign = alignof(T) < alignof(void*) ? alignof(void*) : alignof(T);
    static constexpr size_t BlockSize = sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T);
    using Cache = BlockCache<(BlockSize + BlockAlign - 1) / BlockAlign * BlockAlign, BlockAlign>;
};

} // namespace stdext
