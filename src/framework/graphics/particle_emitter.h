#pragma once

#include <memory>

#include "framework/graphics/particle_type.h"
#include "framework/stdext/point.h"

class KSMLNode;
class ParticleSystem;

// Spawns bursts of particles of one type into its system. Logic thread.
class ParticleEmitter
{
public:
    // A file's burst-count is capped to this many particles, and one step
    // emits at most this many bursts: a fast rate catching up drops the rest.
    static constexpr int MaxBurstCount = 1024;
    static constexpr int MaxBurstsPerStep = 8;

    // Throws when "particle-type" is missing or names no known type.
    void load(const std::shared_ptr<KSMLNode>& node);
    void update(float elapsedTime, const std::shared_ptr<ParticleSystem>& system);

    bool hasFinished() const { return m_finished; }
    bool isActive() const { return m_active; }

private:
    Point m_position{0, 0};
    float m_duration = -1;
    float m_delay = 0;
    float m_elapsedTime = 0;
    float m_burstRate = 1;
    double m_currentBurst = 0; // bursts due so far
    int m_burstCount = 32;
    bool m_finished = false;
    bool m_active = false;
    ParticleTypePtr m_particleType;
};

using ParticleEmitterPtr = std::shared_ptr<ParticleEmitter>;
