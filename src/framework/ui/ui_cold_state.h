#pragma once

#include <memory>

// A group of members that most objects never set, kept out of the object
// until the first write: the object stays small, so thousands of them span
// fewer cache lines and pages. Until then reads see a default-made group.
template<typename T>
class UIColdState
{
public:
    explicit operator bool() const { return m_state != nullptr; }
    // Only for a group that exists.
    T* operator->() const { return m_state.get(); }
    T& operator*() const { return *m_state; }

    const T& read() const { return m_state ? *m_state : defaults(); }
    T& edit()
    {
        if (!m_state)
            m_state = std::make_unique<T>();
        return *m_state;
    }

private:
    static const T& defaults()
    {
        static const T none{};
        return none;
    }

    std::unique_ptr<T> m_state;
};
