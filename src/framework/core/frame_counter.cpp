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
        const int64_t period = 1'000'000 / limit;
        const auto wait = static_cast<int32_t>(period - 1000 - (m_clock->micros() - m_lastFrame));
        if (wait > 0)
            m_clock->microsleep(std::min<int64_t>(wait, 1'000'000));
    }
    m_lastFrame = m_clock->micros();

    ++m_frames;
    if (m_frames == m_fps.load(std::memory_order_relaxed))
        return false;

    const auto now = static_cast<uint32_t>(m_clock->millis());
    if (now - m_lastSecond <= 1000)
        return false;
    m_lastSecond = now;
    m_fps.store(m_frames, std::memory_order_relaxed);
    m_frames = 0;
    return true;
}
