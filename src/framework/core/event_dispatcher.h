#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <absl/container/btree_set.h>

#include "framework/core/event.h"
#include "framework/core/scheduled_event.h"
#include "framework/stdext/spin_lock.h"

// The posting slot of one group of threads (those whose ids share a residue).
// The lock has a cache line of its own, apart from the lists it guards.
struct alignas(64) DispatcherSlot
{
    std::vector<EventPtr> events;
    std::vector<Event> deferred;
    std::vector<ScheduledEventPtr> scheduled;
    alignas(64) SpinLock lock;
    // Written under the lock, read before it: the poll skips the lock of a
    // slot that has nothing for it, so idle slots cost no cache traffic.
    std::atomic<bool> hasEvents{false};
    std::atomic<bool> hasDeferred{false};
};

// The hand-off point between threads: any thread posts, the owning thread
// runs the work when it polls. Plain events run at the next poll, scheduled
// ones when due, deferred ones at the end of the poll that sees them.
class EventDispatcher
{
public:
    EventDispatcher();
    ~EventDispatcher();

    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // One slot per thread of g_asyncPool; called once, before anything is posted.
    void init();
    void shutdown();
    void poll();

    EventPtr addEvent(const Event::Callback& callback) { return addEventEx("Event", callback); }
    EventPtr addEventEx(std::string_view name, const Event::Callback& callback);
    ScheduledEventPtr scheduleEvent(const Event::Callback& callback, int32_t delay) { return scheduleEventEx("ScheduledEvent", callback, delay); }
    ScheduledEventPtr scheduleEventEx(std::string_view name, const Event::Callback& callback, int32_t delay);
    ScheduledEventPtr cycleEvent(const Event::Callback& callback, int32_t delay) { return cycleEventEx("CycleEvent", callback, delay); }
    ScheduledEventPtr cycleEventEx(std::string_view name, const Event::Callback& callback, int32_t delay);
    void deferEvent(const Event::Callback& callback) { deferEventEx("DeferEvent", callback); }
    void deferEventEx(std::string_view name, const Event::Callback& callback);

    // True before init and after shutdown: posts then queue nothing.
    bool isDisabled() const { return m_disabled.load(std::memory_order_acquire) || m_slotCount.load(std::memory_order_acquire) == 0; }

private:
    struct ScheduleEntry
    {
        // The due time the entry was filed under: the tree never sees a key
        // change, even if the event's own due time is reset meanwhile.
        int64_t ticks;
        ScheduledEventPtr event;
    };
    struct ScheduleOrder
    {
        bool operator()(const ScheduleEntry& a, const ScheduleEntry& b) const { return a.ticks < b.ticks; }
    };

    // The calling thread's slot, locked; null when posting is refused. The
    // disabled flag is read under the slot lock, so a post either lands
    // before shutdown drains the slot or is refused.
    DispatcherSlot* lockSlot();
    uint32_t currentSlotIndex() const;

    void mergeEvents();
    void executeEvents();
    void executeScheduledEvents();
    void executeDeferEvents();
    bool mergeDeferEvents();
    // Runs one event in its timing scope; a failure is logged, not thrown.
    bool runGuarded(Event& event);

    std::atomic<bool> m_disabled{false};
    std::atomic<uint32_t> m_slotCount{0};
    std::vector<std::unique_ptr<DispatcherSlot>> m_slots;
    std::vector<EventPtr> m_events;
    std::vector<Event> m_deferred;
    absl::btree_multiset<ScheduleEntry, ScheduleOrder> m_schedule;
};

// Polled by the logic thread (the Lua thread).
extern EventDispatcher g_dispatcher;
// Polled by the logic thread for on-map text changes.
extern EventDispatcher g_textDispatcher;
// Polled by the main thread, which owns the window and OpenGL.
extern EventDispatcher g_mainDispatcher;
