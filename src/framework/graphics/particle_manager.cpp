/*
 * Keeps the particle and effect types read from KSML files and the effects that are running.
 * Importing a file fills the two type maps, creating an effect looks its type up by name and puts
 * the new effect in the list, and each poll advances the listed effects and drops those that
 * report they have finished.
 */
#include "framework/graphics/particle_manager.h"

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_node.h"

ParticleManager g_particles;

bool ParticleManager::importParticle(std::string file)
{
    try {
        file = ResourceManager::guessFilePath(file, "ksps");
        const KSMLDocumentPtr doc = KSMLDocument::parse(file);
        for (const KSMLNodePtr& node : doc->allChildren()) {
            if (node->tag() == "Effect") {
                auto type = std::make_shared<ParticleEffectType>();
                type->load(node);
                // Types are stored as they load, so when a later node throws, the ones before it
                // stay registered although the import returns false.
                m_effectTypes[type->getName()] = type;
            } else if (node->tag() == "Particle") {
                auto type = std::make_shared<ParticleType>();
                type->load(node);
                m_particleTypes[type->name] = type;
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Could not load particles file {}: {}", file, e.what());
        return false;
    }
}

ParticleEffectPtr ParticleManager::createEffect(const std::string& name)
{
    try {
        auto effect = std::make_shared<ParticleEffect>();
        const auto it = m_effectTypes.find(name);
        effect->load(it != m_effectTypes.end() ? it->second : nullptr);
        m_effects.push_back(effect);
        return effect;
    } catch (const std::exception& e) {
        g_logger.error("Failed to create effect '{}': {}", name, e.what());
        return nullptr;
    }
}

void ParticleManager::poll()
{
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        // Tested before the update, so an effect that finishes during this poll stays listed until
        // the next one drops it.
        if ((*it)->hasFinished()) {
            it = m_effects.erase(it);
            continue;
        }
        (*it)->update();
        ++it;
    }
}

void ParticleManager::terminate()
{
    m_effects.clear();
    m_effectTypes.clear();
    m_particleTypes.clear();
}

ParticleTypePtr ParticleManager::getParticleType(const std::string& name) const
{
    const auto it = m_particleTypes.find(name);
    return it != m_particleTypes.end() ? it->second : nullptr;
}
