#pragma once

#include <list>
#include <memory>
#include <vector>

#include "framework/graphics/particle.h"
#include "framework/graphics/particle_affector.h"
#include "framework/graphics/particle_emitter.h"

class KSMLNode;

// One system of a running effect: emitters, affectors and live particles,
// advanced in fixed steps of StepSeconds from the clock. Logic thread.
class ParticleSystem : public std::enable_shared_from_this<ParticleSystem>
{
public:
    static constexpr float StepSeconds = 0.0166f;
    // Steps taken in one poll at most: after a stall of the logic thread the
    // effect resumes instead of simulating every missed step at once.
    static constexpr int MaxCatchUpSteps = 6;

    ParticleSystem();

    void load(const std::shared_ptr<KSMLNode>& node);
    void addParticle(const ParticlePtr& particle) { m_particles.push_back(particle); }
    void update();
    void render() const;

    bool hasFinished() const { return m_finished; }
    float getLastUpdateTime() const { return m_lastUpdateTime; }
    const std::vector<ParticlePtr>& getParticles() const { return m_particles; }
    const std::list<ParticleEmitterPtr>& getEmitters() const { return m_emitters; }
    const std::list<ParticleAffectorPtr>& getAffectors() const { return m_affectors; }

private:
    bool m_finished = false;
    float m_lastUpdateTime;
    // Oldest first; finished ones are squeezed out in the step pass.
    std::vector<ParticlePtr> m_particles;
    std::list<ParticleEmitterPtr> m_emitters;
    std::list<ParticleAffectorPtr> m_affectors;
};

using ParticleSystemPtr = std::shared_ptr<ParticleSystem>;
