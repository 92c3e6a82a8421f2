#pragma once

#include <cstdint>
#include <memory>

#include "framework/core/event.h"

// An event with a due time on the cached clock, a delay and a cycle count:
// one-shot timers have one cycle, repeating timers unlimited (0).
class ScheduledEvent : public Event
{
public:
    ScheduledEvent(std::string_view name, Callback callback, int32_t delay, int32_t maxCycles);
    ~ScheduledEvent() override;

    // Every call counts one cycle, whether or not the callback runs.
    void execute() override;
    // Asked by the dispatcher after each run: moves the due time on by the
    // delay (from the previous due time, so a late poll keeps the cadence)
    // and tells whether another cycle is due.
    bool nextCycle();
    // A new due time counted from now.
    void resetTicks();

    int64_t ticks() const { return m_ticks; }
    int32_t remainingTicks() const;
    int32_t delay() const { return m_delay; }
    int32_t cyclesExecuted() const { return m_cyclesExecuted; }
    int32_t maxCycles() const { return m_maxCycles; }

private:
    int64_t m_ticks;
    int32_t m_delay;
    int32_t m_maxCycles;
    int32_t m_cyclesExecuted = 0;
};

using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
