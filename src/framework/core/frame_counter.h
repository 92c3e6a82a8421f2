#pragma once

#include <atomic>
#include <cstdint>

// Where a frame counter reads time and how it sleeps; tests pass their own.
struct FrameClock
{
    int64_t (*micros)();
    int64_t (*millis)();
    void (*microsleep)(int64_t us);
};

extern const FrameClock g_systemFrameClock;

// Paces one loop to a target or maximum rate and counts its frames per
// second. update() runs on the loop's own thread; the limits are set from
// the Lua thread and the fps read anywhere, so those are atomic.
class FrameCounter
{
public:
    explicit FrameCounter(uint16_t targetFps = 60, const FrameClock* clock = &g_systemFrameClock);

    // Sleeps out the rest of the frame period, then counts the frame; true
    // when a new one-second fps value has just been published.
    bool update();

    uint16_t getFps() const { return m_fps.load(std::memory_order_relaxed); }
    uint16_t getMaxFps() const { return m_maxFps.load(std::memory_order_relaxed); }
    uint16_t getTargetFps() const { return m_targetFps.load(std::memory_order_relaxed); }
    void setMaxFps(uint16_t maxFps) { m_maxFps.store(maxFps, std::memory_order_relaxed); }
    void setTargetFps(uint16_t targetFps)
    {
        if (m_targetFps.load(std::memory_order_relaxed) != targetFps)
            m_targetFps.store(targetFps, std::memory_order_relaxed);
    }
    void resetTargetFps() { m_targetFps.store(0, std::memory_order_relaxed); }

    // Pacing counts from now.
    void resetLastFrame();
    void setClock(const FrameClock* clock);

private:
    const FrameClock* m_clock;
    std::atomic<uint16_t> m_maxFps{0};
    std::atomic<uint16_t> m_targetFps;
    std::atomic<uint16_t> m_fps{0};
    uint16_t m_frames = 0;
    uint32_t m_lastSecond;
    int64_t m_lastFrame;
};
