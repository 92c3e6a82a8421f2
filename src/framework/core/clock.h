#pragma once

#include <atomic>
#include <cstdint>

// The process's cached time base. The main and logic threads refresh it once
// per poll so that everything done in one poll sees the same "now"; readers
// on any thread get a plain atomic load.
class Clock
{
public:
    void update();
    // Sets the cached time directly, so tests can script the clock.
    void set(int64_t micros);

    int64_t micros() const { return m_micros.load(); }
    int64_t millis() const { return m_millis.load(); }
    float seconds() const { return m_seconds.load(); }

    int64_t realMillis() const;
    int64_t realMicros() const;

private:
    std::atomic<int64_t> m_micros{0};
    std::atomic<int64_t> m_millis{0};
    std::atomic<float> m_seconds{0.0f};
};

extern Clock g_clock;
