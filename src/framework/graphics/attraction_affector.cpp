/*
 * Pulls particles towards a configured point, or pushes them away, by changing their velocity on
 * each update. load() reads the settings from child nodes, and tags it does not know are passed
 * over. updateParticle() adds the acceleration first and then damps the result.
 */
#include "framework/graphics/attraction_affector.h"

#include <cmath>

#include "framework/graphics/particle.h"
#include "framework/ksml/ksml_node.h"

void AttractionAffector::load(const std::shared_ptr<KSMLNode>& node)
{
    ParticleAffector::load(node);
    for (const KSMLNodePtr& child : node->allChildren()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "acceleration")
            m_acceleration = child->value<float>();
        else if (tag == "velocity-reduction-percent")
            m_reduction = child->value<float>();
        else if (tag == "repelish")
            m_repelish = child->value<bool>();
    }
}

void AttractionAffector::updateParticle(Particle& particle, float elapsedTime)
{
    if (!m_active)
        return;
    const PointF& p = particle.getPosition();
    // Velocities point up, screen y points down.
    const float dx = static_cast<float>(m_position.x) - p.x;
    const float dy = p.y - static_cast<float>(m_position.y);
    const float length = std::sqrt(dx * dx + dy * dy);
    // A particle exactly on the point has no direction, and the divisions below would give NaN.
    if (length == 0)
        return;
    const float s = m_repelish ? -1.0f : 1.0f;
    PointF v = particle.getVelocity();
    v.x += dx / length * m_acceleration * elapsedTime * s;
    v.y += dy / length * m_acceleration * elapsedTime * s;
    // The percentage is per second and acts on the velocity just accelerated: 50 percent over 0.1
    // s leaves 95 percent of it.
    v.x -= v.x * m_reduction / 100.0f * elapsedTime;
    v.y -= v.y * m_reduction / 100.0f * elapsedTime;
    particle.setVelocity(v);
}
