#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class FileStream;
class Timer;

// The phase timing of one frame group of a thing type, shared by every object
// that shows the type. Phases last a fixed or a random time; an animation
// loops forever, a given number of times or back and forth, and runs on the
// global clock (synchronous) or advances with whoever asks first.
//
// getPhase is called from the logic thread and from the parallel map-drawing
// tasks at once. One caller at a time advances the state: the others find
// the update flag taken and draw the phase last published, so no caller ever
// waits and the shared state is never written by two threads.
class Animator
{
public:
    using DurationPair = std::pair<uint16_t, uint16_t>;

    // The animation record of an appearance, with its numbers as the file
    // gives them.
    struct AppearanceAnimation
    {
        std::vector<std::pair<uint32_t, uint32_t>> phaseDurations;
        bool synchronized = false;
        int32_t loopCount = 0;
        std::optional<int32_t> loopType;
        uint32_t defaultStartPhase = 0;
    };

    Animator() = default;
    explicit Animator(const AppearanceAnimation& animation);

    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // Reads the animation block of a DAT frame group with phaseCount phases.
    void unserialize(int phaseCount, FileStream& fin);

    // The phase to draw now; one call advances at most one phase.
    int getPhase();
    // The phase for the time run on an object's own timer, each phase's
    // longest duration divided by durationDivisor; restarts the timer once
    // it has run past the last phase.
    int getPhaseAt(Timer& timer, float durationDivisor = 1.0f) const;
    // The length of the whole animation in milliseconds, counted loops included.
    uint32_t getTotalDuration() const;
    int getAnimationPhases() const { return m_phaseCount; }
    int getPhaseDuration(int phase) const;
    void calculateSynchronous();

    int8_t getStartPhase() const { return m_startPhase; }
    int8_t getLoopCount() const { return m_loopCount; }
    int32_t getLoopType() const { return m_loopType; }
    uint16_t getMinDuration() const { return m_minDuration; }
    bool isAsync() const { return m_async; }
    bool isComplete() const { return m_isComplete.load(std::memory_order_relaxed); }
    const std::vector<DurationPair>& getPhaseDurations() const { return m_phaseDurations; }

private:
    // The state of getPhase below, while the update flag is held.
    int advance(int64_t now);
    int nextPhase(int64_t now, bool& stop);
    void calculateSynchronous(int64_t now);
    void setStartPhase(int8_t startPhase);

    int8_t m_startPhase = 0;
    int8_t m_loopCount = 0;
    int32_t m_loopType = 1;
    // Written only by the holder of the update flag.
    uint8_t m_currentLoop = 0;
    uint16_t m_minDuration = 0;
    uint16_t m_currentDuration = 0;
    uint16_t m_phaseCount = 0;
    bool m_async = false;
    bool m_pingPongBackward = false;
    std::vector<DurationPair> m_phaseDurations;

    // Read by every caller, written by the holder of the update flag.
    std::atomic<uint8_t> m_phase{0};
    std::atomic<bool> m_isComplete{false};
    std::atomic<int64_t> m_lastPhaseTicks{0};
    std::atomic_flag m_updating;
};

using AnimatorPtr = std::unique_ptr<Animator>;
