#pragma once

#include <atomic>

// A value the drawing pass writes while the light pass, recorded on another
// thread at the same time, reads it. Relaxed: a light placed by the frame
// before is still right. It copies as a plain value with its owner.
template<typename T>
class PassValue
{
public:
    PassValue(T value = T{}) : m_value(value) {}
    PassValue(const PassValue& other) : m_value(other.load()) {}
    PassValue& operator=(const PassValue& other)
    {
        store(other.load());
        return *this;
    }

    T load() const { return m_value.load(std::memory_order_relaxed); }
    void store(T value) { m_value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> m_value;
};
