#include "framework/stdext/spin_lock.h"

#include <climits>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A critical section here is a few pointer moves, far shorter than this many
// pauses; reaching the end means the holder is not running.
constexpr int SpinReads = 128;
constexpr int Yields = 4;

void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void futex(std::atomic<uint32_t>* word, int op, uint32_t value) noexcept
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}

} // namespace

void SpinLock::lockContended() noexcept
{
    for (int i = 0; i < SpinReads + Yields; ++i) {
        if (i < SpinReads)
            cpuPause();
        else
            sched_yield();
        uint32_t state = m_state.load(std::memory_order_relaxed);
        if (state == Free && m_state.compare_exchange_weak(state, Held, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        // Someone already sleeps: spinning on would only delay joining them.
        if (state == HeldWithSleepers)
            break;
    }
    // Marked as possibly having sleepers, so the holder's unlock wakes one.
    // A thread that takes the lock this way keeps the mark: it cannot know
    // whether others still sleep, and one needless wake is cheap.
    while (m_state.exchange(HeldWithSleepers, std::memory_order_acquire) != Free)
        futex(&m_state, FUTEX_WAIT, HeldWithSleepers);
}

void SpinLock::wakeOne() noexcept { futex(&m_state, FUTEX_WAKE, 1); }
