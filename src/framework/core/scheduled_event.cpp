/*
 * Runs a callback after a delay, once or repeatedly, with a cycle limit of 0 meaning no limit.
 * After execute, nextCycle tells whether to queue the event again; both drop the callback once the
 * event is cancelled or used up.
 */
#include "framework/core/scheduled_event.h"

#include "framework/core/clock.h"

ScheduledEvent::ScheduledEvent(std::string_view name, Callback callback, int32_t delay, int32_t maxCycles)
    : Event(name, std::move(callback)), m_ticks(g_clock.millis() + static_cast<int64_t>(delay)), m_delay(delay), m_maxCycles(maxCycles)
{
}

ScheduledEvent::~ScheduledEvent() = default;

void ScheduledEvent::execute()
{
    if (m_canceled) {
        releaseCallback();
    } else if (m_callback && (m_maxCycles == 0 || m_cyclesExecuted < m_maxCycles)) {
        // An exception leaves here uncounted, with the callback kept.
        runCallback(true);
        m_executed = true;
    } else {
        releaseCallback();
    }
    ++m_cyclesExecuted;
}

bool ScheduledEvent::nextCycle()
{
    if (!m_callback)
        return false;
    if (m_canceled || (m_maxCycles != 0 && m_cyclesExecuted >= m_maxCycles)) {
        releaseCallback();
        return false;
    }
    // Counts from the previous due time, so lateness does not add up: due at 1000 with delay 100,
    // next is 1100 even if run at 1030.
    m_ticks += m_delay;
    return true;
}

void ScheduledEvent::resetTicks() { m_ticks = g_clock.millis() + static_cast<int64_t>(m_delay); }

int32_t ScheduledEvent::remainingTicks() const { return static_cast<int32_t>(m_ticks - g_clock.millis()); }
