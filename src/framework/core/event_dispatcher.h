#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/btree_set.h>

#include "framework/core/event.h"
#include "framework/core/scheduled_event.h"
#include "framework/stdext/spin_lock.h"

// The posting slot of one group of threads (those whose ids share a residue).
// The lock, the lists it guards and the flags each have a cache line of their
// own: the poll reads the flags of every slot while posters hold the locks.
struct alignas(64) DispatcherSlot
{
    std::vector<EventPtr> events;
    std::vector<Event> deferred;
    std::vector<ScheduledEventPtr> scheduled;
    // Changed under the lock by every deferred post and by every take of
    // the deferred list (see EventDispatcher::deferEventEx).
    std::atomic<uint64_t> deferredStamp{0};
    alignas(64) SpinLock lock;
    // Written under the lock, read before it: the poll skips the lock of a
    // slot that has nothing for it, so idle slots cost no cache traffic. A
    // post stores a flag only when it changes, so a busy slot's flag line
    // stays shared with the polling thread instead of moving on every post.
    alignas(64) std::atomic<bool> hasEvents{false};
    std::atomic<bool> hasDeferred{false};

    void markEvents()
    {
        if (!hasEvents.load(std::memory_order_relaxed))
            hasEvents.store(true, std::memory_order_release);
    }
    void markDeferred()
    {
        if (!hasDeferred.load(std::memory_order_relaxed))
            hasDeferred.store(true, std::memory_order_release);
    }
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
    // Taken by value: a layout defers work for every widget it moves, and a
    // capture past the function's small buffer would be copied twice.
    // The result is the calling thread's deferred stamp as this post left it
    // (0 when refused): while deferredStamp() still gives it, nothing was
    // deferred after it and it was not taken to run, so work may be added to
    // it in place of a post of its own.
    uint64_t deferEvent(Event::Callback callback) { return deferEventEx("DeferEvent", std::move(callback)); }
    uint64_t deferEventEx(std::string_view name, Event::Callback callback);
    uint64_t deferredStamp() const;

    // True before init and from the start of shutdown on: posts from other
    // threads then queue nothing.
    bool isDisabled() const { return m_state.load(std::memory_order_acquire) != Open || m_slotCount.load(std::memory_order_acquire) == 0; }

    // How many rounds of plain events the shutdown runs at most: each round
    // runs what the one before it posted.
    static constexpr int MaxShutdownRounds = 64;
    // Cancelled timers leave the schedule when it has doubled since the last
    // sweep, and never before it holds this many entries.
    static constexpr size_t MinScheduleSweep = 1024;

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

    enum PostState : uint8_t
    {
        Open,
        // Shutting down: only the thread running the shutdown may post, so
        // that follow-up work started by the events being drained still runs.
        Draining,
        Closed,
    };

    bool acceptsPostsFrom(uint16_t threadId) const;
    // Appends under the slot lock of the posting thread; false when the post
    // is refused. The state is read again under the lock, so a post either
    // lands before shutdown drains its slot or is refused.
    template<typename Append>
    bool post(uint16_t threadId, Append&& append);
    uint32_t currentSlotIndex() const;
    ScheduledEventPtr postScheduled(std::string_view name, const Event::Callback& callback, int32_t delay, int32_t maxCycles);

    void mergeEvents();
    void sweepCancelledScheduled();
    void executeEvents();
    void executeScheduledEvents();
    void executeDeferEvents();
    bool mergeDeferEvents();
    // Runs one event and records its time from mark, the end of the run
    // before it in the same pass, so a pass reads the clock once per event.
    // A failure is logged, not thrown.
    bool runGuarded(Event& event, int64_t& mark);

    std::atomic<PostState> m_state{Open};
    std::atomic<uint16_t> m_drainingThread{0};
    std::atomic<uint32_t> m_slotCount{0};
    std::vector<std::unique_ptr<DispatcherSlot>> m_slots;
    // The plain events taken from each slot for the current poll, run slot
    // by slot: a slot's list is exchanged with an empty one, never copied.
    std::vector<std::vector<EventPtr>> m_events;
    std::vector<Event> m_deferred;
    int64_t m_lastDeferWarning = -1;
    absl::btree_multiset<ScheduleEntry, ScheduleOrder> m_schedule;
    size_t m_nextScheduleSweep = MinScheduleSweep;
};

// Polled by the logic thread (the Lua thread).
extern EventDispatcher g_dispatcher;
// Polled by the logic thread for on-map text changes.
extern EventDispatcher g_textDispatcher;
// Polled by the main thread, which owns the window and OpenGL.
extern EventDispatcher g_mainDispatcher;
