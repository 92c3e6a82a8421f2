/*
 * Accelerates particles along a fixed direction, using an angle and a strength read from KSML.
 */
#include "framework/graphics/gravity_affector.h"

#include <cmath>

#include "framework/graphics/particle.h"
#include "framework/ksml/ksml_node.h"

void GravityAffector::load(const std::shared_ptr<KSMLNode>& node)
{
    ParticleAffector::load(node);
    for (const KSMLNodePtr& child : node->allChildren()) {
        // Angles come in degrees and are kept in radians: 90 becomes about 1.5708.
        if (child->tag() == "angle")
            m_angle = child->value<float>() * 0.017453292f;
        else if (child->tag() == "gravity")
            m_gravity = child->value<float>();
    }
}

void GravityAffector::updateParticle(Particle& particle, float elapsedTime)
{
    if (!m_active)
        return;
    PointF v = particle.getVelocity();
    // Scaling by elapsedTime makes the velocity gained follow time, not the number of updates.
    v.x += std::cos(m_angle) * m_gravity * elapsedTime;
    v.y += std::sin(m_angle) * m_gravity * elapsedTime;
    particle.setVelocity(v);
}
