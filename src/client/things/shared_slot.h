#pragma once

#include <memory>
#include <mutex>
#include <utility>

// A shared pointer that one thread replaces while others take copies of it.
// The lock is held only for the pointer copy; the standard atomic shared
// pointer of this library hides its own lock from the thread checker.
template<typename T>
class SharedSlot
{
public:
    std::shared_ptr<T> load() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void store(std::shared_ptr<T> value)
    {
        std::shared_ptr<T> old;
        {
            std::lock_guard lock(m_mutex);
            old = std::exchange(m_value, std::move(value));
        }
        // The old value is freed outside the lock.
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_value;
};
