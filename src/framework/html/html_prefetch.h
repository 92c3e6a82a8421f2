#pragma once

#include <cstddef>

// Asks the processor for the cache lines of an object before it is read.
// The passes of a page build reach each element long after it was made; on
// a large page its memory has left the cache by then, and asking for the
// elements a few places ahead overlaps those fetches with the work on the
// current one instead of waiting for each in turn. A hint only: nothing is
// read, so a stale address costs nothing.
inline void prefetchBytes(const void* begin, size_t size)
{
    if (!begin)
        return;
    const char* bytes = static_cast<const char*>(begin);
    for (size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch(bytes + offset);
}

template<typename T>
inline void prefetchObject(const T* object)
{
    prefetchBytes(object, sizeof(T));
}
