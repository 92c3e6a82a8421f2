#pragma once

#include "framework/core/clock.h"

// For a test that scripts the engine's clock: when it ends the clock reads
// the real time again. The client's clock never goes back; a test that left
// it set ahead would leave the next test's timers due only after that time.
class ClockGuard
{
public:
    ClockGuard() = default;
    ClockGuard(const ClockGuard&) = delete;
    ClockGuard& operator=(const ClockGuard&) = delete;
    ~ClockGuard() { g_clock.update(); }
};
