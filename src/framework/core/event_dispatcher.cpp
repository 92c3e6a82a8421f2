#include "framework/core/event_dispatcher.h"

#include <exception>

#include "framework/core/clock.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/core/worker_pool.h"
#include "framework/stdext/thread.h"

namespace {

constexpr size_t SlotReserve = 2000;
constexpr int32_t StatsEvents = 3;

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
    if (!m_slots.empty())
        return;
    const unsigned count = g_asyncPool ? g_asyncPool->getThreadCount() : 1;
    for (unsigned i = 0; i < count; ++i) {
        auto slot = std::make_unique<DispatcherSlot>();
        slot->events.reserve(SlotReserve);
        slot->scheduled.reserve(SlotReserve);
        m_slots.push_back(std::move(slot));
    }
    m_slotCount.store(static_cast<uint32_t>(m_slots.size()), std::memory_order_release);
}

uint32_t EventDispatcher::currentSlotIndex() const { return stdext::getThreadId() % m_slotCount.load(std::memory_order_acquire); }

DispatcherSlot* EventDispatcher::lockSlot()
{
    if (m_slotCount.load(std::memory_order_acquire) == 0)
        return nullptr;
    DispatcherSlot* slot = m_slots[currentSlotIndex()].get();
    slot->lock.lock();
    if (m_disabled.load(std::memory_order_acquire)) {
        slot->lock.unlock();
        return nullptr;
    }
    return slot;
}

EventPtr EventDispatcher::addEventEx(std::string_view name, const Event::Callback& callback)
{
    if (isDisabled())
        return std::make_shared<Event>(name, nullptr);

    if (this == &g_mainDispatcher && stdext::getThreadId() == g_mainThreadId) {
        callback();
        return std::make_shared<Event>(name, nullptr);
    }

    auto event = std::make_shared<Event>(name, callback);
    DispatcherSlot* slot = lockSlot();
    if (!slot)
        return std::make_shared<Event>(name, nullptr);
    slot->events.push_back(event);
    slot->hasEvents.store(true, std::memory_order_release);
    slot->lock.unlock();
    return event;
}

ScheduledEventPtr EventDispatcher::scheduleEventEx(std::string_view name, const Event::Callback& callback, int32_t delay)
{
    if (isDisabled())
        return std::make_shared<ScheduledEvent>(name, nullptr, delay, 1);
    auto event = std::make_shared<ScheduledEvent>(name, callback, delay, 1);
    DispatcherSlot* slot = lockSlot();
    if (!slot)
        return std::make_shared<ScheduledEvent>(name, nullptr, delay, 1);
    slot->scheduled.push_back(event);
    slot->hasEvents.store(true, std::memory_order_release);
    slot->lock.unlock();
    return event;
}

ScheduledEventPtr EventDispatcher::cycleEventEx(std::string_view name, const Event::Callback& callback, int32_t delay)
{
    if (isDisabled())
        return std::make_shared<ScheduledEvent>(name, nullptr, delay, 0);
    auto event = std::make_shared<ScheduledEvent>(name, callback, delay, 0);
    DispatcherSlot* slot = lockSlot();
    if (!slot)
        return std::make_shared<ScheduledEvent>(name, nullptr, delay, 0);
    slot->scheduled.push_back(event);
    slot->hasEvents.store(true, std::memory_order_release);
    slot->lock.unlock();
    return event;
}

void EventDispatcher::deferEventEx(std::string_view name, const Event::Callback& callback)
{
    if (isDisabled())
        return;
    Event event(name, callback);
    DispatcherSlot* slot = lockSlot();
    if (!slot)
        return;
    slot->deferred.push_back(std::move(event));
    slot->hasDeferred.store(true, std::memory_order_release);
    slot->lock.unlock();
}

void EventDispatcher::mergeEvents()
{
    for (const auto& slot : m_slots) {
        if (!slot->hasEvents.load(std::memory_order_acquire))
            continue;
        std::lock_guard lock(slot->lock);
        slot->hasEvents.store(false, std::memory_order_relaxed);
        mergeInto(m_events, slot->events);
        for (ScheduledEventPtr& event : slot->scheduled) {
            const int64_t ticks = event->ticks();
            if (!m_schedule.empty() && ticks >= std::prev(m_schedule.end())->ticks)
                m_schedule.insert(m_schedule.end(), ScheduleEntry{ticks, std::move(event)});
            else
                m_schedule.insert(ScheduleEntry{ticks, std::move(event)});
        }
        slot->scheduled.clear();
    }
}

bool EventDispatcher::runGuarded(Event& event)
{
    // Timed by hand: the sample's name is the event's own text.
    const int64_t start = StatsClock::now();
    bool ran = false;
    try {
        event.execute();
        ran = true;
    } catch (const std::exception& e) {
        g_logger.error("Event '{}' failed: {}", event.getName(), e.what());
    } catch (...) {
        g_logger.error("Event '{}' failed with an unknown exception", event.getName());
    }
    g_stats.add(StatsEvents, event.getName(), StatsClock::microsBetween(start, StatsClock::now()));
    return ran;
}

void EventDispatcher::executeEvents()
{
    // A failing event is logged and dropped; the rest of the list still runs,
    // and nothing in it runs a second time.
    for (const EventPtr& event : m_events)
        runGuarded(*event);
    m_events.clear();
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
    for (const ScheduledEventPtr& event : due) {
        const bool failed = !runGuarded(*event);
        // A bounded event whose callback threw is dropped: running it again
        // could call it more often than its cycles allow.
        if (failed && event->maxCycles() != 0)
            continue;
        if (event->nextCycle()) {
            std::lock_guard lock(slot.lock);
            slot.scheduled.push_back(event);
            slot.hasEvents.store(true, std::memory_order_release);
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
    }
    return !m_deferred.empty();
}

void EventDispatcher::executeDeferEvents()
{
    for (;;) {
        if (m_deferred.empty() && !mergeDeferEvents())
            return;
        // Deferred callbacks post into the slots, never into this list.
        for (Event& event : m_deferred)
            runGuarded(event);
        m_deferred.clear();
    }
}

void EventDispatcher::poll()
{
    if (m_slots.empty())
        return;
    const int64_t start = StatsScope::nowNanos();

    mergeEvents();
    executeEvents();
    executeScheduledEvents();
    executeDeferEvents();

    g_stats.add(this == &g_dispatcher ? 1 : 2, "PollDispatcher", static_cast<uint64_t>((StatsScope::nowNanos() - start) / 1000));
}

void EventDispatcher::shutdown()
{
    // Refuse new posts first: a callback that keeps re-posting itself cannot
    // hold the shutdown up, and a post racing with it either lands before its
    // slot is drained below or is refused.
    m_disabled.store(true, std::memory_order_release);

    do {
        executeEvents();
        mergeEvents();
    } while (!m_events.empty());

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
        }
    }
}
