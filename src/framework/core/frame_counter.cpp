#include "framework/core/frame_counter.h"

#include <algorithm>

#include "framework/stdext/time.h"

const FrameClock g_systemFrameClock{&stdext::micros, &stdext::millis, &stdext::microsleep};

FrameCounter::FrameCounter(uint16_t targetFps, const FrameClock* clock) : m_clock(clock), m_targetFps(targetFps)
{
    m_lastSecond = static_cast<uint32_t>(m_clock->millis());
    m_lastFrame = m_clock->micros();
}

void FrameCounter::setClock(const FrameClock* clock)
{
    m_clock = clock;
    m_lastSecond = static_cast<uint32_t>(m_clock->millis());
    m_lastFrame = m_clock->micros();
}

void FrameCounter::resetLastFrame() { m_lastFrame = m_clock->micros(); }

bool FrameCounter::update()
{
    uint16_t limit = m_targetFps.load(std::memory_order_relaxed);
    if (limit == 0)
        limit = m_maxFps.load(std::memory_order_relaxed);
    if (limit != 0) {
        // Frames keep to a grid of whole periods from the last one: a sleep
        // that ends a little late does not add up, so 60 means 60 frames a
        // second (a sleep 1 ms short of each period gave 64). A frame late by
        // a whole period or more starts the grid anew instead of hurrying.
        const int64_t period = 1'000'000 / limit;
        const int64_t deadline = m_lastFrame + period;
        const int64_t wait = deadline - m_clock->micros();
        if (wait > 0)
            m_clock->microsleep(std::min<int64_t>(wait, 1'000'000));
        const int64_t now = m_clock->micros();
        m_lastFrame = now - deadline < period ? deadline : now;
    } else {
        m_lastFrame = m_clock->micros();
    }

    ++m_frames;
    // Whole seconds on a grid, each counting the frames that ended in it: a
    // steady 60 reads 60 (a second closed at the first frame past it, or
    // held open a frame when the count matched, read 61).
    const auto now = static_cast<uint32_t>(m_clock->millis());
    if (now - m_lastSecond < 1000)
        return false;
    m_lastSecond = now - m_lastSecond < 2000 ? m_lastSecond + 1000 : now;
    m_fps.store(m_frames, std::memory_order_relaxed);
    m_frames = 0;
    return true;
}
