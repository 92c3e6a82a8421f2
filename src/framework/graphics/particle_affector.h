#pragma once

#include <memory>

class KSMLNode;
class Particle;

// Changes particle velocities for a while after a delay; the delay and the
// duration are drawn once from their bounds when the affector is loaded.
class ParticleAffector
{
public:
    virtual ~ParticleAffector() = default;

    virtual void load(const std::shared_ptr<KSMLNode>& node);
    virtual void updateParticle(Particle& particle, float elapsedTime) = 0;
    void update(float elapsedTime);

    bool hasFinished() const { return m_finished; }
    bool isActive() const { return m_active; }

protected:
    bool m_finished = false;
    bool m_active = false;
    float m_delay = 0;
    float m_duration = -1;
    float m_elapsedTime = 0;
};

using ParticleAffectorPtr = std::shared_ptr<ParticleAffector>;
