#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <utility>

#include "framework/stdext/block_allocator.h"

namespace stdext {

// Objects of one type kept constructed on the thread that let their last
// owner go, and handed out again by the next make on that thread. A map
// message drops and makes thousands of tiles and items, and building and
// tearing down each one costs more than its memory does.
//
// Every make wraps the object in a control block of its own, so a weak
// pointer to an earlier life of the same object expires as it would had a
// new object been made. T supplies two members:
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

    // What this thread keeps now.
    static size_t kept()
    {
#if STDEXT_BLOCK_CACHE
        return t_list.count;
#else
        return 0;
#endif
    }

    // Destroys what this thread keeps.
    static void drop() noexcept
    {
#if STDEXT_BLOCK_CACHE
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

    static bool keep(T* object) noexcept
    {
        List& list = t_list;
        if (list.closed || list.count >= Cap)
            return false;
        if (!list.slots) {
            list.slots = static_cast<T**>(std::malloc(Cap * sizeof(T*)));
            if (!list.slots)
                return false;
            if (!t_closer.armed)
                t_closer.armed = true;
        }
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
            list.closed = true;
            while (list.count > 0)
                delete list.slots[--list.count];
            std::free(list.slots);
            list.slots = nullptr;
        }
    };

    static inline thread_local List t_list;
    static inline thread_local Closer t_closer;
};

} // namespace stdext
