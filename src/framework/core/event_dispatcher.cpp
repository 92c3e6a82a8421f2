#include "framework/core/event_dispatcher.h"

#include "framework/core/globals.h"
#include "framework/stdext/thread.h"
#include "framework/stdext/time.h"

EventDispatcher g_dispatcher;
EventDispatcher g_mainDispatcher;

void EventDispatcher::addEvent(std::function<void()> callback)
{
    if (this == &g_mainDispatcher && stdext::getThreadId() == g_mainThreadId) {
        callback();
        return;
    }
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(callback));
}

void EventDispatcher::scheduleEvent(std::function<void()> callback, int delay)
{
    std::lock_guard lock(m_mutex);
    m_scheduled.push_back({stdext::millis() + delay, std::move(callback)});
}

void EventDispatcher::poll()
{
    std::vector<std::function<void()>> events;
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(m_mutex);
        events.swap(m_events);
        const int64_t now = stdext::millis();
        for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
            if (it->due <= now) {
                due.push_back(std::move(it->callback));
                it = m_scheduled.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& e : events)
        e();
    for (auto& e : due)
        e();
}
