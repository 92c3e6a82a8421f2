#include "framework/graphics/particle_manager.h"

#include "framework/core/logger.h"

ParticleManager g_particles;

ParticleEffectPtr ParticleManager::createEffect(const std::string& name)
{
    const auto it = m_effectTypes.find(name);
    if (it == m_effectTypes.end()) {
        g_logger.error("Failed to create effect '{}': {}", name, "unknown effect type");
        return nullptr;
    }
    return std::make_shared<ParticleEffect>(it->second);
}
