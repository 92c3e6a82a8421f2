#pragma once

#include "framework/graphics/particle_affector.h"

// Pulls particles along a fixed direction; by default down the screen.
class GravityAffector : public ParticleAffector
{
public:
    void load(const std::shared_ptr<KSMLNode>& node) override;
    void updateParticle(Particle& particle, float elapsedTime) override;

private:
    float m_angle = 4.712389f;
    float m_gravity = 9.8f;
};
