#pragma once

#include <memory>
#include <vector>

#include "framework/graphics/particle_effect_type.h"
#include "framework/graphics/particle_system.h"

// A running effect: one system per "System" node of its type. Logic thread.
class ParticleEffect
{
public:
    // Throws "effect type not found" for a null type, and the errors of its
    // systems' emitters and affectors.
    void load(const ParticleEffectTypePtr& effectType);
    void update();
    void render() const;

    bool hasFinished() const { return m_systems.empty(); }
    const std::vector<ParticleSystemPtr>& getSystems() const { return m_systems; }
    const ParticleEffectTypePtr& getEffectType() const { return m_effectType; }

private:
    std::vector<ParticleSystemPtr> m_systems;
    ParticleEffectTypePtr m_effectType;
};

using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
