#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "framework/stdext/block_allocator.h"

namespace stdext {

// Objects of one type kept constructed on the thread that let their last
// owner go, and handed out again by the next make on that thread. A map
// message drops and makes thousands of tiles and items, and building and
// tearing down each one costs more than its memory does.
//
// An object kept after its last release gets a control block of its own at
// the next make, so a weak pointer to its earlier life expires as it would
// had a new object been made. An owner handed over whole (keepOwner) keeps
// its block, which saves the block and its count changes. T supplies two
// members:
// - bool recycle() noexcept, run when the last owner lets go: puts the
//   object back in the state of a new one, releasing what its destructor
//   would, or returns false when it cannot (the object is then destroyed);
// - void reuse(Args...), run when a kept object is handed out, with the
//   arguments a new one would be constructed from.
// They may be private when T befriends the pool.
// Under the sanitizers nothing is kept, so a late use is still seen.
template<typename T, size_t Cap>
class ObjectPool
{
public:
    template<typename... Args>
    static std::shared_ptr<T> make(Args&&... args)
    {
#if STDEXT_BLOCK_CACHE
        if (Owners& owners = t_owners; owners.count > 0) {
            std::shared_ptr<T>& slot = owners.slots[--owners.count];
            std::shared_ptr<T> owner = std::move(slot);
            slot.~shared_ptr();
            owner->reuse(std::forward<Args>(args)...);
            return owner;
        }
        List& list = t_list;
        if (list.count > 0) {
            T* object = list.slots[--list.count];
            object->reuse(std::forward<Args>(args)...);
            return share(object);
        }
        return share(new T(std::forward<Args>(args)...));
#else
        return std::make_shared<T>(std::forward<Args>(args)...);
#endif
    }

    // Takes the last owner of an object, recycled, for the next make to
    // hand out with the same control block: no new block and no count
    // changes. Only for an object of T itself (recycle resets no more) that
    // nothing holds weakly from one life to the next and no other thread
    // reaches: such a weak pointer would not expire. Returns false, the
    // owner untouched, when it is not the last one or cannot be kept.
    static bool keepOwner(std::shared_ptr<T>& owner) noexcept
    {
#if STDEXT_BLOCK_CACHE
        Owners& owners = t_owners;
        if (owners.closed || owners.count + t_list.count >= Cap || !owner || owner.use_count() != 1 || !haveSlots(owners.slots))
            return false;
        if (!owner->recycle())
            return false;
        new (&owners.slots[owners.count++]) std::shared_ptr<T>(std::move(owner));
        return true;
#else
        (void)owner;
        return false;
#endif
    }

    // What this thread keeps now, with or without owners.
    static size_t kept()
    {
#if STDEXT_BLOCK_CACHE
        return t_list.count + t_owners.count;
#else
        return 0;
#endif
    }

    // Destroys what this thread keeps.
    static void drop() noexcept
    {
#if STDEXT_BLOCK_CACHE
        // Owners first: releasing one may keep its object in the list.
        Owners& owners = t_owners;
        while (owners.count > 0)
            owners.slots[--owners.count].~shared_ptr();
        List& list = t_list;
        while (list.count > 0)
            delete list.slots[--list.count];
#endif
    }

private:
    struct Recycler
    {
        void operator()(T* object) const noexcept { release(object); }
    };

    static void release(T* object) noexcept
    {
        if (!object->recycle() || !keep(object))
            delete object;
    }

    static std::shared_ptr<T> share(T* object) { return std::shared_ptr<T>(object, Recycler{}, BlockAllocator<T>()); }

    // Allocates a list's slots on its first use, arming the closer that
    // frees them; false when there is no memory for them.
    template<typename Slot>
    static bool haveSlots(Slot*& slots) noexcept
    {
        if (slots)
            return true;
        slots = static_cast<Slot*>(std::malloc(Cap * sizeof(Slot)));
        if (!slots)
            return false;
        t_closer.armed = true;
        return true;
    }

    static bool keep(T* object) noexcept
    {
        List& list = t_list;
        if (list.closed || list.count + t_owners.count >= Cap || !haveSlots(list.slots))
            return false;
        list.slots[list.count++] = object;
        return true;
    }

    // Trivially destructible, so it is still usable from destructors that
    // run after the thread's closer (statics at exit drop their objects).
    struct List
    {
        T** slots = nullptr;
        size_t count = 0;
        bool closed = false;
    };
    // Destroys the thread's kept objects when it ends; later releases
    // destroy theirs at once.
    struct Closer
    {
        bool armed = false;
        ~Closer()
        {
            List& list = t_list;
            Owners& owners = t_owners;
            // The owners' release then finds the list closed and destroys
            // their objects.
            list.closed = owners.closed = true;
            drop();
            std::free(owners.slots);
            owners.slots = nullptr;
            std::free(list.slots);
            list.slots = nullptr;
        }
    };

    // Trivially destructible for the same reason; the closer empties it.
    struct Owners
    {
        std::shared_ptr<T>* slots = nullptr;
        size_t count = 0;
        bool closed = false;
    };

    static inline thread_local List t_list;
    static inline thread_local Owners t_owners;
    static inline thread_local Closer t_closer;
};

} // namespace stdext
