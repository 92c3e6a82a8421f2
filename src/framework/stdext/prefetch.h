#pragma once

#include <cstddef>
#include <cstdint>

namespace stdext {

// Asks the processor for the cache lines of [begin, begin + size) before
// they are used. Passes over thousands of objects reach each long after it
// was made; asking for those a few places ahead overlaps the fetches with
// the work on the current one instead of waiting for each in turn. ForWrite
// asks for the lines to be written, as when a block is about to be built.
// A hint only: nothing is read, so a stale address costs nothing.
template<bool ForWrite = false>
inline void prefetchBytes(const void* begin, size_t size)
{
    if (!begin)
        return;
    constexpr uintptr_t Line = 64;
    const uintptr_t end = reinterpret_cast<uintptr_t>(begin) + size;
    for (uintptr_t at = reinterpret_cast<uintptr_t>(begin) & ~(Line - 1); at < end; at += Line)
        __builtin_prefetch(reinterpret_cast<const void*>(at), ForWrite ? 1 : 0);
}

template<typename T>
inline void prefetchObject(const T* object)
{
    prefetchBytes(object, sizeof(T));
}

// What make_shared and allocate_shared lay just before the object: the
// control block's table pointer and its two counts.
inline constexpr size_t SharedCountsSize = sizeof(void*) + 2 * sizeof(int32_t);

// The lines of an object made by make_shared or allocate_shared, from its
// counts to its first `size` bytes: a pass that copies or lets go of its
// pointer touches both.
template<bool ForWrite = false>
inline void prefetchShared(const void* object, size_t size)
{
    if (object)
        prefetchBytes<ForWrite>(static_cast<const char*>(object) - SharedCountsSize, SharedCountsSize + size);
}

} // namespace stdext
