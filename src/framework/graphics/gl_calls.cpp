/*
 * Holds the thread check and the tally behind the GL wrappers. enter compares the calling thread
 * with the main thread's id, then either counts the call or logs and refuses it. Names and
 * counters share one index, the Call value.
 */
#include "framework/graphics/gl_calls.h"

#include <array>
#include <atomic>

#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/stdext/thread.h"

namespace gl {

namespace {

constexpr size_t CallCount = static_cast<size_t>(Call::Count);

constexpr std::array<const char*, CallCount> Names = {
#define ZARET_GL_NAME(name) "gl" #name,
    ZARET_GL_CALLS(ZARET_GL_NAME)
#undef ZARET_GL_NAME
};

// Only the main thread counts here, so plain integers do.
std::array<uint32_t, CallCount> g_counts{};
// Atomic because the threads that are refused write it; relaxed is enough for a lone counter that
// orders no other data.
std::atomic<uint32_t> g_offThreadCalls{0};

} // namespace

bool onMainThread() { return stdext::getThreadId() == g_mainThreadId; }

bool enter(Call call)
{
    if (!onMainThread()) {
        g_offThreadCalls.fetch_add(1, std::memory_order_relaxed);
        g_logger.traceError("{} called off the main thread; the call was not made", nameOf(call));
        return false;
    }
    ++g_counts[static_cast<size_t>(call)];
    return true;
}

uint32_t count(Call call) { return g_counts[static_cast<size_t>(call)]; }

uint32_t totalCount()
{
    uint32_t total = 0;
    for (const uint32_t n : g_counts)
        total += n;
    return total;
}

uint32_t offThreadCalls() { return g_offThreadCalls.load(std::memory_order_relaxed); }

void resetCounts()
{
    g_counts.fill(0);
    g_offThreadCalls.store(0, std::memory_order_relaxed);
}

const char* nameOf(Call call)
{
    const auto index = static_cast<size_t>(call);
    // The bound check covers Call::Count, which has no name of its own.
    return index < CallCount ? Names[index] : "gl?";
}

} // namespace gl
