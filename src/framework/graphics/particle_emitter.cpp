/*
 * Turns elapsed time into bursts of particles for a system. load() resolves the particle type and
 * limits the burst size; update() waits out the delay, works out how many bursts should have
 * happened by now, emits the difference and remembers the new total. The ranges of the particle
 * type are drawn afresh for the particles, while the place is drawn once per burst.
 */
#include "framework/graphics/particle_emitter.h"

#include <algorithm>
#include <cmath>

#include "framework/core/logger.h"
#include "framework/graphics/particle.h"
#include "framework/graphics/particle_manager.h"
#include "framework/graphics/particle_system.h"
#include "framework/ksml/ksml_node.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/random.h"
#include "framework/stdext/saturate.h"

// The particle type is looked up by name here, so it must be registered before the emitter is
// loaded.
void ParticleEmitter::load(const std::shared_ptr<KSMLNode>& node)
{
    for (const KSMLNodePtr& child : node->allChildren()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "duration")
            m_duration = child->value<float>();
        else if (tag == "delay")
            m_delay = child->value<float>();
        else if (tag == "burst-rate")
            m_burstRate = child->value<float>();
        else if (tag == "burst-count")
            m_burstCount = child->value<int>();
        else if (tag == "particle-type")
            m_particleType = g_particles.getParticleType(child->value<std::string>());
    }
    if (!m_particleType)
        throw stdext::exception("emitter didn't provide a valid particle type");
    if (m_burstCount > MaxBurstCount) {
        g_logger.warning("Particle emitter of type '{}': burst-count {} is above {}, emitting {}", m_particleType->name,
                         m_burstCount, MaxBurstCount, MaxBurstCount);
        m_burstCount = MaxBurstCount;
    }
}

void ParticleEmitter::update(float elapsedTime, const std::shared_ptr<ParticleSystem>& system)
{
    m_elapsedTime += elapsedTime;
    // A duration of zero or less never ends the emitter. The step that reaches the end emits
    // nothing.
    if (m_duration > 0 && m_elapsedTime >= m_delay + m_duration) {
        m_finished = true;
        return;
    }
    if (!m_active) {
        if (m_elapsedTime > m_delay)
            m_active = true;
        else
            return;
    }
    // Counted in double and capped: a fast rate over a long life passes int
    // (a count held at its end would emit nothing more), and a huge rate must
    // not emit thousands of bursts in one step.
    const double due = std::floor(static_cast<double>(m_elapsedTime - m_delay) * m_burstRate) + 1;
    // The + 1 makes the first burst due as soon as the delay is over. With delay 1, rate 10 and
    // 1.25 seconds elapsed, floor(2.5) + 1 = 3 bursts are due; if 1 was counted before, 2 are
    // emitted now.
    const int bursts = due > m_currentBurst ? static_cast<int>(std::min(due - m_currentBurst, double{MaxBurstsPerStep})) : 0;
    const ParticleType& p = *m_particleType;
    for (int burst = 0; burst < bursts; ++burst) {
        const float r = stdext::random_range<float>(p.minPositionRadius, p.maxPositionRadius);
        const float a = stdext::random_range<float>(p.minPositionAngle, p.maxPositionAngle);
        // Polar offset from the emitter's position, with the angle in radians: radius 10 at angle
        // 0 lands 10 pixels to the right. The sum is made in 64 bits and clamped, so a far-off
        // position cannot overflow.
        const PointF origin(static_cast<float>(stdext::clampToInt(int64_t{stdext::truncToInt(r * std::cos(a))} + m_position.x)),
                            static_cast<float>(stdext::clampToInt(int64_t{stdext::truncToInt(r * std::sin(a))} + m_position.y)));
        for (int i = 0; i < m_burstCount; ++i) {
            const float duration = stdext::random_range<float>(p.minDuration, p.maxDuration);
            const float v = stdext::random_range<float>(p.minVelocity, p.maxVelocity);
            const float va = stdext::random_range<float>(p.minVelocityAngle, p.maxVelocityAngle);
            const float c = stdext::random_range<float>(p.minAcceleration, p.maxAcceleration);
            const float ca = stdext::random_range<float>(p.minAccelerationAngle, p.maxAccelerationAngle);
            // One multiplier serves both sizes, so a particle keeps its proportion between start
            // and end.
            const float m = stdext::random_range<float>(p.minRandomSizeMultiplier, p.maxRandomSizeMultiplier);
            const Size start(stdext::truncToInt(p.startSize.width() * m), stdext::truncToInt(p.startSize.height() * m));
            const Size final(stdext::truncToInt(p.finalSize.width() * m), stdext::truncToInt(p.finalSize.height() * m));
            // The colour lists are copied for each particle because it erases entries as it ages;
            // the type's own lists must stay whole.
            system->addParticle(std::make_shared<Particle>(
                origin, PointF(v * std::cos(va), v * std::sin(va)), PointF(c * std::cos(ca), c * std::sin(ca)), start,
                final, duration, p.ignorePhysicsAfter, p.colors, p.colorStops, p.compositionMode, p.texture,
                p.animatedTexture));
        }
    }
    // Records what was due, not what was emitted: bursts above the cap are dropped instead of
    // being made up in later steps. The test keeps the total from going back.
    if (due > m_currentBurst)
        m_currentBurst = due;
}
