#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Least form of the event queue: callbacks posted from any thread, run by the
// owning thread at its next poll; scheduled callbacks run at the first poll
// after their delay. A callback posted to the main dispatcher from the main
// thread runs at once.
class EventDispatcher
{
public:
    void addEvent(std::function<void()> callback);
    void scheduleEvent(std::function<void()> callback, int delay);
    void poll();

private:
    struct Scheduled
    {
        int64_t due;
        std::function<void()> callback;
    };
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_events;
    std::vector<Scheduled> m_scheduled;
};

extern EventDispatcher g_dispatcher;
extern EventDispatcher g_mainDispatcher;
