#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

// A shared pointer that one thread replaces while others take copies of it.
// The lock is held only for the pointer copy; the standard atomic shared
// pointer of this library hides its own lock from the thread checker.
//
// Every store gives the slot a new generation, one no store of any slot of
// this type gave before. A reader that keeps a copy with the generation it
// was loaded under knows, while the slot's generation still matches, that
// the copy is what the slot holds, without taking the lock again.
template<typename T>
class SharedSlot
{
public:
    std::shared_ptr<T> load() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    // The value and its generation, read together; 0 before the first store.
    std::shared_ptr<T> load(uint64_t& generation) const
    {
        std::lock_guard lock(m_mutex);
        generation = m_generation.load(std::memory_order_relaxed);
        return m_value;
    }
    uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }
    void store(std::shared_ptr<T> value)
    {
        std::shared_ptr<T> old;
        {
            std::lock_guard lock(m_mutex);
            old = std::exchange(m_value, std::move(value));
            m_generation.store(nextGeneration(), std::memory_order_release);
        }
        // The old value is freed outside the lock.
    }

private:
    static uint64_t nextGeneration()
    {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_value;
    std::atomic<uint64_t> m_generation{0};
};
