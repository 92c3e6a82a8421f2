/*
 * Caches a number per thread, drawn from a shared atomic counter.
 */
#include "framework/stdext/thread.h"

#include <atomic>

namespace stdext {

namespace {
// The first increment wraps 0xFFFF to 0.
std::atomic<uint16_t> g_lastThreadId{0xFFFF};
thread_local uint16_t t_threadId = 0xFFFF;
} // namespace

uint16_t getThreadId()
{
    if (t_threadId == 0xFFFF)
        t_threadId = ++g_lastThreadId;
    return t_threadId;
}

} // namespace stdext
