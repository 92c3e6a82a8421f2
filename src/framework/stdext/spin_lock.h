#pragma once

#include <atomic>
#include <cstdint>

// A lock for very short critical sections (the dispatchers' posting slots,
// the draw pools' hand-over, the statistics shards). Uncontended it costs one
// exchange to take and one to release. A waiter first spins on plain reads
// with a pause between them, so the holder's cache line is not hammered;
// then it yields, in case the holder was preempted on a busy machine; then it
// sleeps on a futex until the holder lets go. Without the last two steps a
// machine with fewer cores than threads spends whole time slices spinning
// against a holder that is not running.
class SpinLock
{
public:
    void lock() noexcept
    {
        uint32_t expected = Free;
        if (!m_state.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed)) [[unlikely]]
            lockContended();
    }
    [[nodiscard]] bool try_lock() noexcept
    {
        uint32_t expected = Free;
        return m_state.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() noexcept
    {
        if (m_state.exchange(Free, std::memory_order_release) == HeldWithSleepers) [[unlikely]]
            wakeOne();
    }

private:
    enum : uint32_t { Free = 0, Held = 1, HeldWithSleepers = 2 };

    void lockContended() noexcept;
    void wakeOne() noexcept;

    // 32 bits, the width the futex call works on.
    std::atomic<uint32_t> m_state{Free};
};
