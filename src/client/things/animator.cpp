/*
 * Loads the phase durations of an animation and works out which phase to draw at a given time.
 * Shared animations go through getPhase, which takes the update flag and lets advance use up the
 * time left in the current phase; nextPhase then picks the successor by the loop count. A
 * synchronous animation that has fallen too far behind is placed anew from the clock. getPhaseAt
 * leaves this shared state alone and works from the caller's timer. The durations must be loaded
 * before phases are asked for.
 */
#include "client/things/animator.h"

#include <algorithm>

#include "framework/core/clock.h"
#include "framework/core/file_stream.h"
#include "framework/core/timer.h"
#include "framework/stdext/random.h"

Animator::Animator(const AppearanceAnimation& animation)
{
    m_phaseCount = static_cast<uint16_t>(animation.phaseDurations.size());
    m_async = !animation.synchronized;
    m_loopCount = static_cast<int8_t>(animation.loopCount);
    m_loopType = animation.loopType.value_or(0);
    m_phaseDurations.reserve(m_phaseCount);
    for (const auto& [minimum, maximum] : animation.phaseDurations)
        m_phaseDurations.emplace_back(static_cast<uint16_t>(minimum), static_cast<uint16_t>(maximum));

    // A phase without a duration takes the first one that has one, so no
    // phase of an appearance flashes by in no time.
    const DurationPair none{0, 0};
    const auto timed = std::find_if(m_phaseDurations.begin(), m_phaseDurations.end(), [&](const DurationPair& d) { return d != none; });
    // With no timed phase at all each gets 1 ms, which also keeps the total above 0. Otherwise
    // (0,0), (100,100), (0,0) becomes 100 ms three times.
    const DurationPair fill = timed != m_phaseDurations.end() ? *timed : DurationPair{1, 1};
    for (DurationPair& duration : m_phaseDurations) {
        if (duration == none)
            duration = fill;
    }
    // Comes after m_phaseCount is set, which it reads. The cast keeps the low eight bits, so
    // 0xFFFFFFFF arrives as -1 and picks a random start.
    setStartPhase(static_cast<int8_t>(animation.defaultStartPhase));
}

// Meant for a fresh object: durations are appended, so a second call would leave the old ones in
// front. The read order is the layout of the block and must not change.
void Animator::unserialize(int phaseCount, FileStream& stream)
{
    FileStream::Reader fin = stream.reader();
    m_phaseCount = static_cast<uint16_t>(phaseCount);
    m_async = fin.getU8() == 0;
    m_loopCount = static_cast<int8_t>(fin.get32());
    const int8_t startPhase = fin.get8();
    m_loopType = 1;
    m_phaseDurations.reserve(m_phaseCount);
    for (int i = 0; i < phaseCount; ++i) {
        const auto minimum = static_cast<uint16_t>(fin.getU32());
        const auto maximum = static_cast<uint16_t>(fin.getU32());
        m_phaseDurations.emplace_back(minimum, maximum);
        if (m_minDuration == 0 || m_minDuration > minimum)
            m_minDuration = minimum;
    }
    // The reader keeps its own position; the stream has to be moved past the block for whatever is
    // read next.
    stream.seek(fin.tell());
    setStartPhase(startPhase);
}

// A negative start means a random phase; 5 with four phases wraps to 1. With no phases both the
// modulo and the random range would be invalid, hence the checks for 0.
void Animator::setStartPhase(int8_t startPhase)
{
    // A stored start beyond the phases would draw a phase that does not exist.
    if (startPhase >= 0 && m_phaseCount > 0)
        startPhase = static_cast<int8_t>(startPhase % m_phaseCount);
    m_startPhase = startPhase;
    if (m_phaseCount == 0)
        m_phase.store(0, std::memory_order_relaxed);
    else if (startPhase >= 0)
        m_phase.store(static_cast<uint8_t>(startPhase), std::memory_order_relaxed);
    else
        m_phase.store(static_cast<uint8_t>(stdext::random_range<int>(0, m_phaseCount - 1)), std::memory_order_relaxed);
}

// The acquire here pairs with the release below, so the next holder sees the plain fields, such as
// m_currentDuration, as this one left them. The atomics themselves can be relaxed.
int Animator::getPhase()
{
    const int64_t now = g_clock.millis();
    if (now == m_lastPhaseTicks.load(std::memory_order_relaxed) || m_isComplete.load(std::memory_order_relaxed))
        return m_phase.load(std::memory_order_relaxed);
    // Another caller is advancing it: draw what it published last.
    if (m_updating.test_and_set(std::memory_order_acquire))
        return m_phase.load(std::memory_order_relaxed);
    const int phase = advance(now);
    m_updating.clear(std::memory_order_release);
    return phase;
}

int Animator::advance(int64_t now)
{
    const int64_t last = m_lastPhaseTicks.load(std::memory_order_relaxed);
    const int current = m_phase.load(std::memory_order_relaxed);
    // The previous holder may have advanced it to this very millisecond.
    if (now == last || m_isComplete.load(std::memory_order_relaxed))
        return current;

    // m_currentDuration is the time left in the current phase as of the last tick, so the time
    // passed since then is taken off it.
    const int64_t elapsed = now - last;
    if (m_currentDuration > elapsed) {
        m_currentDuration = static_cast<uint16_t>(m_currentDuration - elapsed);
        m_lastPhaseTicks.store(now, std::memory_order_relaxed);
        return current;
    }

    bool stop = false;
    const int next = nextPhase(now, stop);
    if (stop)
        return current;

    // The overshoot is charged to the next phase: with 40 ms left, 60 elapsed and a next phase of
    // 100, 80 remain. Were the next phase only 10 long, rest would be -10.
    const int64_t rest = getPhaseDuration(next) - (elapsed - m_currentDuration);
    if (rest >= 0) {
        m_phase.store(static_cast<uint8_t>(next), std::memory_order_relaxed);
        m_currentDuration = static_cast<uint16_t>(rest);
    } else if (m_async) {
        // The lag is dropped rather than caught up: the phase is shown with no time left, and the
        // next call in a later millisecond moves on.
        m_phase.store(static_cast<uint8_t>(next), std::memory_order_relaxed);
        m_currentDuration = 0;
    } else {
        // The overload taking the time is needed: the flag is already held, and the public one
        // would find it taken and do nothing.
        calculateSynchronous(now);
    }
    m_lastPhaseTicks.store(now, std::memory_order_relaxed);
    return m_phase.load(std::memory_order_relaxed);
}

// A negative loop count runs back and forth, 0 loops forever and a positive one counts passes.
// When the animation is over, stop is set and the current phase stays.
int Animator::nextPhase(int64_t now, bool& stop)
{
    const int phase = m_phase.load(std::memory_order_relaxed);
    const auto finish = [&] {
        m_isComplete.store(true, std::memory_order_relaxed);
        m_lastPhaseTicks.store(now, std::memory_order_relaxed);
        stop = true;
        return phase;
    };
    // One phase has nowhere to go, also back and forth.
    if (m_phaseCount < 2 && m_loopCount < 0)
        return finish();

    if (m_loopCount < 0) {
        if (!m_pingPongBackward) {
            if (phase + 1 < m_phaseCount)
                return phase + 1;
            // The end phases are not shown twice in a row: three phases run 0, 1, 2, 1, 0, 1.
            m_pingPongBackward = true;
            return phase - 1;
        }
        if (phase == 0) {
            m_pingPongBackward = false;
            return 1;
        }
        return phase - 1;
    }

    if (phase + 1 < m_phaseCount)
        return phase + 1;
    if (m_loopCount > 0) {
        // m_currentLoop counts finished passes. With a loop count of 3 it goes to 1, then 2, and
        // the third pass ends on the last phase.
        if (m_currentLoop < m_loopCount - 1)
            ++m_currentLoop;
        else
            return finish();
    }
    // Phase 0 is also the last one here, so there is only a single phase and nothing to loop to.
    if (phase == 0)
        return finish();
    return 0;
}

void Animator::calculateSynchronous()
{
    if (m_updating.test_and_set(std::memory_order_acquire))
        return;
    calculateSynchronous(g_clock.millis());
    m_updating.clear(std::memory_order_release);
}

// Requires the update flag. The phase follows from the clock alone when durations are fixed, so
// animations with equal durations show the same phase: for 100, 200 and 100 ms, time 1050 gives
// tick 250, which is phase 1 with 50 ms left.
void Animator::calculateSynchronous(int64_t now)
{
    int64_t total = 0;
    for (int i = 0; i < m_phaseCount; ++i)
        total += getPhaseDuration(i);
    // Durations of 0 everywhere (the DAT keeps them) give no place in time:
    // the phase stays.
    if (total > 0) {
        const int64_t tick = now % total;
        int64_t start = 0;
        for (int i = 0; i < m_phaseCount; ++i) {
            const int duration = getPhaseDuration(i);
            if (tick >= start && tick < start + duration) {
                m_phase.store(static_cast<uint8_t>(i), std::memory_order_relaxed);
                m_currentDuration = static_cast<uint16_t>(start + duration - tick);
                break;
            }
            start += duration;
        }
    }
    m_lastPhaseTicks.store(now, std::memory_order_relaxed);
}

int Animator::getPhaseAt(Timer& timer, float durationDivisor) const
{
    // No speed freezes the first phase rather than dividing by it.
    if (m_phaseCount == 0 || !(durationDivisor > 0.0f))
        return 0;
    const int64_t elapsed = timer.ticksElapsed();
    float accumulated = 0.0f;
    for (int i = 0; i < m_phaseCount; ++i) {
        const float end = static_cast<float>(m_phaseDurations[i].second) / durationDivisor + accumulated;
        // The cap keeps the value within int64_t, since converting a larger float is undefined.
        // With a divisor of 2, phases of 300 and 300 end at 150 and 300, so 200 ms elapsed gives
        // phase 1.
        const auto ticks = static_cast<int64_t>(std::min(end, 9.0e18f));
        if (elapsed < ticks)
            return i;
        accumulated = static_cast<float>(ticks);
    }
    // The last phase is still returned this time; the restarted timer begins at the first phase on
    // a later call.
    timer.restart();
    return m_phaseCount - 1;
}

// Adds up the longest durations: 100 and 150 with three loops give 750. Endless and back-and-forth
// animations count as one pass.
uint32_t Animator::getTotalDuration() const
{
    uint32_t total = 0;
    for (const auto& duration : m_phaseDurations)
        total += duration.second;
    return total * static_cast<uint32_t>(m_loopCount > 0 ? m_loopCount : 1);
}

int Animator::getPhaseDuration(int phase) const
{
    if (phase < 0 || static_cast<size_t>(phase) >= m_phaseDurations.size())
        return 0;
    const auto [minimum, maximum] = m_phaseDurations[phase];
    if (minimum == maximum)
        return minimum;
    // Rolled afresh at each call, so advance asks once for a phase and keeps the remainder in
    // m_currentDuration.
    return stdext::random_range<int>(minimum, maximum);
}
