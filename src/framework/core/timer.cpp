/*
 * Measures time against one stored start tick, so readings keep growing after stop().
 */
#include "framework/core/timer.h"

#include "framework/core/clock.h"

void Timer::restart(int32_t shift)
{
    m_startTicks = g_clock.millis() - static_cast<int64_t>(shift);
    m_stopped = false;
}

int64_t Timer::ticksElapsed() const { return g_clock.millis() - m_startTicks; }
