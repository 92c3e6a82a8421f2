#pragma once

#include <cstdint>

// A millisecond stopwatch over the cached clock: it does not move between two
// clock updates. Not synchronised; it belongs to the thread that uses it.
class Timer
{
public:
    Timer() { restart(); }

    // A positive shift makes the timer start as if it had already run that long.
    void restart(int32_t shift = 0);
    void stop() { m_stopped = true; }

    int64_t startTicks() const { return m_startTicks; }
    int64_t ticksElapsed() const;
    float timeElapsed() const { return static_cast<float>(ticksElapsed()) / 1000.0f; }
    bool running() const { return !m_stopped; }

private:
    int64_t m_startTicks = 0;
    bool m_stopped = false;
};
