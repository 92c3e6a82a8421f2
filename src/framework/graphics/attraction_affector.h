#pragma once

#include "framework/graphics/particle_affector.h"
#include "framework/stdext/point.h"

// Accelerates particles towards a point, or away from it with repelish.
class AttractionAffector : public ParticleAffector
{
public:
    void load(const std::shared_ptr<KSMLNode>& node) override;
    void updateParticle(Particle& particle, float elapsedTime) override;

private:
    Point m_position{0, 0};
    float m_acceleration = 32;
    float m_reduction = 0;
    bool m_repelish = false;
};
