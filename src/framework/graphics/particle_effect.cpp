/*
 * Builds the systems of a running effect from its type's node, then updates and draws them until
 * none is left, which is how the effect counts as finished.
 */
#include "framework/graphics/particle_effect.h"

#include "framework/ksml/ksml_node.h"
#include "framework/stdext/exception.h"

void ParticleEffect::load(const ParticleEffectTypePtr& effectType)
{
    if (!effectType)
        throw stdext::exception("effect type not found");
    // A type known by name only has no node; the effect then has no systems and is finished at
    // once.
    if (const KSMLNodePtr& node = effectType->getNode()) {
        for (const KSMLNodePtr& child : node->allChildren()) {
            if (child->tag() != "System")
                continue;
            auto system = std::make_shared<ParticleSystem>();
            system->load(child);
            m_systems.push_back(std::move(system));
        }
    }
    m_effectType = effectType;
}

void ParticleEffect::update()
{
    for (auto it = m_systems.begin(); it != m_systems.end();) {
        // Tested before updating, so a system that finishes during this call stays listed until
        // the next one.
        if ((*it)->hasFinished()) {
            it = m_systems.erase(it);
            continue;
        }
        (*it)->update();
        ++it;
    }
}

void ParticleEffect::render() const
{
    for (const ParticleSystemPtr& system : m_systems)
        system->render();
}
