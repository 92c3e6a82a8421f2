/*
 * Stores one microsecond reading in three units for cached reads, while the real getters ask the
 * time source anew.
 */
#include "framework/core/clock.h"

#include "framework/stdext/time.h"

Clock g_clock;

void Clock::update() { set(stdext::micros()); }

void Clock::set(int64_t us)
{
    m_micros.store(us);
    m_millis.store(us / 1000);
    m_seconds.store(static_cast<float>(us) / 1000000.0f);
}

int64_t Clock::realMillis() const { return stdext::millis(); }
int64_t Clock::realMicros() const { return stdext::micros(); }
