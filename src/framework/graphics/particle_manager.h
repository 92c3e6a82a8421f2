#pragma once

#include <list>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "framework/graphics/particle_effect.h"
#include "framework/graphics/particle_effect_type.h"
#include "framework/graphics/particle_type.h"

// The particle and effect types by name, and the running effects, advanced
// once per logic-thread poll. Logic thread; terminate also runs on the main
// thread at shutdown, after the logic thread has stopped.
class ParticleManager
{
public:
    [[nodiscard]] bool importParticle(std::string file);
    // Null on failure, with the reason logged.
    ParticleEffectPtr createEffect(const std::string& name);
    void removeEffect(const ParticleEffectPtr& effect) { m_effects.remove(effect); }
    void poll();
    void terminate();

    // Registers a type made in code, replacing one of the same name.
    void addEffectType(const ParticleEffectTypePtr& type) { m_effectTypes[type->getName()] = type; }

    const absl::flat_hash_map<std::string, ParticleEffectTypePtr>& getEffectsTypes() const { return m_effectTypes; }
    ParticleTypePtr getParticleType(const std::string& name) const;
    const std::list<ParticleEffectPtr>& getEffects() const { return m_effects; }

private:
    std::list<ParticleEffectPtr> m_effects;
    absl::flat_hash_map<std::string, ParticleEffectTypePtr> m_effectTypes;
    absl::flat_hash_map<std::string, ParticleTypePtr> m_particleTypes;
};

extern ParticleManager g_particles;
