#include "framework/core/event_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "framework/core/clock.h"
#include "framework/core/dispatcher_poll_hooks.h"
#include "framework/core/event_pool.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/core/worker_pool.h"
#include "framework/stdext/prefetch.h"
#include "framework/stdext/thread.h"

namespace {

constexpr size_t SlotReserve = 2000;

// How far ahead of the running event a poll fetches the next ones' lines.
constexpr size_t EventPrefetchDistance = 8;

constexpr int32_t StatsEvents = 3;
// Deferred work that posts more deferred work in every pass (two layouts
// that undo each other's sizes, a script re-deferring itself) would never
// let a poll end. Past this many passes the rest waits for the next poll.
constexpr int MaxDeferPasses = 256;
constexpr int64_t DeferWarningIntervalMs = 10'000;

std::atomic<const DispatcherPollHooks*> g_pollHooks{nullptr};

class PollScope
{
public:
    PollScope() : m_hooks(g_pollHooks.load(std::memory_order_acquire))
    {
        if (m_hooks)
            m_hooks->open();
    }
    ~PollScope()
    {
        if (m_hooks)
            m_hooks->close();
    }
    PollScope(const PollScope&) = delete;
    PollScope& operator=(const PollScope&) = delete;

private:
    const DispatcherPollHooks* m_hooks;
};

// The exchange-or-append merge: when the incoming list is the longer one the
// two exchange storage instead of copying, and the incoming entries still
// come first. The slot keeps whatever storage it ends up with.
template<typename T>
void mergeInto(std::vector<T>& target, std::vector<T>& incoming)
{
    if (incoming.empty())
        return;
    if (target.size() < incoming.size()) {
        target.swap(incoming);
        target.insert(target.end(), std::make_move_iterator(incoming.begin()), std::make_move_iterator(incoming.end()));
    } else {
        target.insert(target.end(), std::make_move_iterator(incoming.begin()), std::make_move_iterator(incoming.end()));
    }
    incoming.clear();
}

} // namespace

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::init()
{
    if (!m_slots.empty()) {
        // A dispatcher shut down and initialised again takes posts again;
        // staying closed would drop every later post without a word.
        if (m_state.load(std::memory_order_acquire) == Closed)
            m_state.store(Open, std::memory_order_release);
        return;
    }
    const unsigned count = g_asyncPool ? g_asyncPool->getThreadCount() : 1;
    for (unsigned i = 0; i < count; ++i) {
        auto slot = std::make_unique<DispatcherSlot>();
        slot->events.reserve(SlotReserve);
        slot->scheduled.reserve(SlotReserve);
        m_slots.push_back(std::move(slot));
    }
    m_events.resize(m_slots.size());
    m_slotCount.store(static_cast<uint32_t>(m_slots.size()), std::memory_order_release);
}

uint32_t EventDispatcher::currentSlotIndex() const { return stdext::getThreadId() % m_slotCount.load(std::memory_order_acquire); }

bool EventDispatcher::acceptsPostsFrom(uint16_t threadId) const
{
    // Without slots (before init) nothing is taken, not even the main
    // thread's own work on the main dispatcher.
    if (m_slotCount.load(std::memory_order_acquire) == 0)
        return false;
    const PostState state = m_state.load(std::memory_order_acquire);
    return state == Open || (state == Draining && threadId == m_drainingThread.load(std::memory_order_relaxed));
}

template<typename Append>
bool EventDispatcher::post(uint16_t threadId, Append&& append)
{
    const uint32_t count = m_slotCount.load(std::memory_order_acquire);
    if (count == 0)
        return false;
    DispatcherSlot& slot = *m_slots[threadId % count];
    std::lock_guard lock(slot.lock);
    if (!acceptsPostsFrom(threadId))
        return false;
    append(slot);
    return true;
}

EventPtr EventDispatcher::addEventEx(std::string_view name, const Event::Callback& callback)
{
    const uint16_t threadId = stdext::getThreadId();
    if (!acceptsPostsFrom(threadId))
        return makePooledEvent<Event>(name, nullptr);

    if (this == &g_mainDispatcher && threadId == g_mainThreadId) {
        callback();
        return makePooledEvent<Event>(name, nullptr);
    }

    EventPtr event = makePooledEvent<Event>(name, callback);
    const bool posted = post(threadId, [&](DispatcherSlot& slot) {
        slot.events.push_back(event);
        slot.markEvents();
    });
    // Returned by name, not through a conditional: that would copy the
    // pointer and release the original, two atomic count changes per post.
    if (!posted)
        return makePooledEvent<Event>(name, nullptr);
    return event;
}

ScheduledEventPtr EventDispatcher::postScheduled(std::string_view name, const Event::Callback& callback, int32_t delay, int32_t maxCycles)
{
    const uint16_t threadId = stdext::getThreadId();
    if (!acceptsPostsFrom(threadId))
        return makePooledEvent<ScheduledEvent>(name, nullptr, delay, maxCycles);
    ScheduledEventPtr event = makePooledEvent<ScheduledEvent>(name, callback, delay, maxCycles);
    const bool posted = post(threadId, [&](DispatcherSlot& slot) {
        slot.scheduled.push_back(event);
        slot.markEvents();
    });
    if (!posted)
        return makePooledEvent<ScheduledEvent>(name, nullptr, delay, maxCycles);
    return event;
}

ScheduledEventPtr EventDispatcher::scheduleEventEx(std::string_view name, const Event::Callback& callback, int32_t delay)
{
    return postScheduled(name, callback, delay, 1);
}

ScheduledEventPtr EventDispatcher::cycleEventEx(std::string_view name, const Event::Callback& callback, int32_t delay)
{
    return postScheduled(name, callback, delay, 0);
}

namespace {

uint64_t advanceStamp(DispatcherSlot& slot)
{
    const uint64_t stamp = slot.deferredStamp.load(std::memory_order_relaxed) + 1;
    slot.deferredStamp.store(stamp, std::memory_order_relaxed);
    return stamp;
}

} // namespace

uint64_t EventDispatcher::deferEventEx(std::string_view name, Event::Callback callback)
{
    const uint16_t threadId = stdext::getThreadId();
    if (!acceptsPostsFrom(threadId))
        return 0;
    Event event(name, std::move(callback));
    uint64_t stamp = 0;
    post(threadId, [&](DispatcherSlot& slot) {
        slot.deferred.push_back(std::move(event));
        slot.markDeferred();
        stamp = advanceStamp(slot);
    });
    return stamp;
}

uint64_t EventDispatcher::deferredStamp() const
{
    const uint32_t count = m_slotCount.load(std::memory_order_acquire);
    return count == 0 ? 0 : m_slots[stdext::getThreadId() % count]->deferredStamp.load(std::memory_order_relaxed);
}

void EventDispatcher::mergeEvents()
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        DispatcherSlot* slot = m_slots[i].get();
        if (!slot->hasEvents.load(std::memory_order_acquire))
            continue;
        std::lock_guard lock(slot->lock);
        slot->hasEvents.store(false, std::memory_order_relaxed);
        mergeInto(m_events[i], slot->events);
        for (ScheduledEventPtr& event : slot->scheduled) {
            // Cancelled before it was filed: it would only wait to be dropped.
            if (event->isCanceled())
                continue;
            const int64_t ticks = event->ticks();
            if (!m_schedule.empty() && ticks >= std::prev(m_schedule.end())->ticks)
                m_schedule.insert(m_schedule.end(), ScheduleEntry{ticks, std::move(event)});
            else
                m_schedule.insert(ScheduleEntry{ticks, std::move(event)});
        }
        slot->scheduled.clear();
    }
    if (m_schedule.size() >= m_nextScheduleSweep)
        sweepCancelledScheduled();
}

// A cancelled timer would otherwise stay filed until its due time, however
// far off; sweeping each time the schedule doubles keeps the cost per timer
// constant and the cancelled ones at most as many as the live ones were.
void EventDispatcher::sweepCancelledScheduled()
{
    absl::erase_if(m_schedule, [](const ScheduleEntry& entry) { return entry.event->isCanceled(); });
    m_nextScheduleSweep = std::max(2 * m_schedule.size(), MinScheduleSweep);
}

bool EventDispatcher::runGuarded(Event& event, int64_t& mark)
{
    bool ran = false;
    try {
        event.execute();
        ran = true;
    } catch (const std::exception& e) {
        g_logger.error("Event '{}' failed: {}", event.getName(), e.what());
    } catch (...) {
        g_logger.error("Event '{}' failed with an unknown exception", event.getName());
    }
    // One clock read per event: the end of one is the start of the next.
    const int64_t now = StatsClock::now();
    g_stats.add(StatsEvents, event.getName(), StatsClock::microsBetween(mark, now));
    mark = now;
    return ran;
}

void EventDispatcher::executeEvents()
{
    // A failing event is logged and dropped; the rest of the list still runs,
    // and nothing in it runs a second time.
    int64_t mark = StatsClock::now();
    for (std::vector<EventPtr>& batch : m_events) {
        // The size is read each time: an event that polls again empties
        // the batch under this loop.
        for (size_t i = 0; i < batch.size(); ++i) {
            // Events recycled through many threads lie anywhere in memory:
            // the lines of one a few places ahead are asked for now, so a
            // long batch is not a cache miss per event.
            if (i + EventPrefetchDistance < batch.size())
                stdext::prefetchShared<true>(batch[i + EventPrefetchDistance].get(), sizeof(Event));
            // Let go of each event as soon as it ran, while its lines are
            // still at hand: a long batch would otherwise be walked twice.
            // (Empty only after a failure escaped a pass half-way.)
            if (const EventPtr event = std::move(batch[i]))
                runGuarded(*event, mark);
        }
        batch.clear();
    }
}

void EventDispatcher::executeScheduledEvents()
{
    if (m_schedule.empty())
        return;

    // Take the due entries out before running any of them, so a callback can
    // do what it likes without touching the tree being walked.
    const int64_t now = g_clock.millis();
    auto end = m_schedule.begin();
    while (end != m_schedule.end() && end->ticks - now <= 0)
        ++end;
    if (end == m_schedule.begin())
        return;
    std::vector<ScheduledEventPtr> due;
    for (auto it = m_schedule.begin(); it != end; ++it)
        due.push_back(it->event);
    if (end == m_schedule.end())
        m_schedule.clear();
    else
        m_schedule.erase(m_schedule.begin(), end);

    DispatcherSlot& slot = *m_slots[currentSlotIndex()];
    int64_t mark = StatsClock::now();
    for (const ScheduledEventPtr& event : due) {
        const bool failed = !runGuarded(*event, mark);
        // A bounded event whose callback threw is dropped: running it again
        // could call it more often than its cycles allow.
        if (failed && event->maxCycles() != 0)
            continue;
        if (event->nextCycle()) {
            std::lock_guard lock(slot.lock);
            slot.scheduled.push_back(event);
            slot.markEvents();
        }
    }
}

bool EventDispatcher::mergeDeferEvents()
{
    for (const auto& slot : m_slots) {
        if (!slot->hasDeferred.load(std::memory_order_acquire))
            continue;
        std::lock_guard lock(slot->lock);
        slot->hasDeferred.store(false, std::memory_order_relaxed);
        mergeInto(m_deferred, slot->deferred);
        advanceStamp(*slot);
    }
    return !m_deferred.empty();
}

void EventDispatcher::executeDeferEvents()
{
    for (int pass = 0;; ++pass) {
        if (m_deferred.empty() && !mergeDeferEvents())
            return;
        if (pass == MaxDeferPasses) {
            const int64_t now = g_clock.millis();
            if (m_lastDeferWarning < 0 || now - m_lastDeferWarning >= DeferWarningIntervalMs) {
                m_lastDeferWarning = now;
                g_logger.warning("Deferred work did not settle in {} passes of one poll (next: '{}'); the rest runs in the next poll",
                                 MaxDeferPasses, m_deferred.front().getName());
            }
            // What is taken stays in the list for the next poll.
            return;
        }
        // The pass runs from its own list: a callback that polls this
        // dispatcher again, or shuts it down, works on the dispatcher's list
        // and never on the one being walked here.
        std::vector<Event> batch;
        batch.swap(m_deferred);
        int64_t mark = StatsClock::now();
        for (Event& event : batch) {
            // Shut down from a callback: what was still to run is dropped
            // unrun, as the shutdown drops every other deferred event.
            if (m_state.load(std::memory_order_acquire) == Closed)
                return;
            runGuarded(event, mark);
        }
        batch.clear();
        // Hand the storage back for the next pass when nothing refilled it.
        if (m_deferred.empty())
            m_deferred.swap(batch);
    }
}

void EventDispatcher::poll()
{
    if (m_slots.empty())
        return;
    const int64_t start = StatsScope::nowNanos();

    mergeEvents();
    {
        const PollScope scope;
        executeEvents();
        executeScheduledEvents();
        executeDeferEvents();
    }

    g_stats.add(this == &g_dispatcher ? 1 : 2, "PollDispatcher", static_cast<uint64_t>((StatsScope::nowNanos() - start) / 1000));
}

void setDispatcherPollHooks(const DispatcherPollHooks* hooks) { g_pollHooks.store(hooks, std::memory_order_release); }

void EventDispatcher::shutdown()
{
    if (m_state.load(std::memory_order_acquire) == Closed)
        return;
    // Other threads are refused from here on, so nothing they post can hold
    // the shutdown up, and a post racing with it either lands before its slot
    // is drained below or is refused. This thread may still post: the events
    // being drained often start follow-up work, and a chain of it runs to its
    // end, up to a bound that a self-reposting event cannot get past.
    m_drainingThread.store(stdext::getThreadId(), std::memory_order_relaxed);
    m_state.store(Draining, std::memory_order_release);

    for (int round = 1;; ++round) {
        mergeEvents();
        if (std::all_of(m_events.begin(), m_events.end(), [](const auto& batch) { return batch.empty(); }))
            break;
        if (round == MaxShutdownRounds) {
            m_state.store(Closed, std::memory_order_release);
            g_logger.warning("Event dispatcher shutdown ran {} rounds of events; the events they post are refused", round);
        }
        executeEvents();
    }
    m_state.store(Closed, std::memory_order_release);

    // A timer that never runs is cancelled, not only dropped: its owner often
    // keeps the event while the callback keeps the owner, and only the
    // released callback breaks that cycle.
    for (const auto& entry : m_schedule)
        entry.event->cancel();
    m_schedule.clear();
    m_deferred.clear();
    // The slots stay (a late poster may still be choosing one); only their
    // contents go.
    for (const auto& slot : m_slots) {
        std::vector<Event> deferred;
        std::vector<ScheduledEventPtr> scheduled;
        {
            std::lock_guard lock(slot->lock);
            deferred.swap(slot->deferred);
            scheduled.swap(slot->scheduled);
            slot->hasDeferred.store(false, std::memory_order_relaxed);
            advanceStamp(*slot);
        }
        for (const auto& event : scheduled)
            event->cancel();
    }
}
