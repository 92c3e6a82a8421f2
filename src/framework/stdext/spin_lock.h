#pragma once

#include <atomic>
#include <cstdint>

// A one-byte lock for very short critical sections (the dispatchers' posting
// slots, the draw pools' hand-over). Waiters spin with a pause between reads
// so the holder's cache line is not hammered by exchanges.
class SpinLock
{
public:
    void lock() noexcept
    {
        while (m_flag.exchange(1, std::memory_order_acquire) != 0) {
            while (m_flag.load(std::memory_order_relaxed) != 0)
                pause();
        }
    }
    bool try_lock() noexcept { return m_flag.exchange(1, std::memory_order_acquire) == 0; }
    void unlock() noexcept { m_flag.store(0, std::memory_order_release); }

private:
    static void pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::atomic<uint8_t> m_flag{0};
};
