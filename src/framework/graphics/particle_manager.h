#pragma once

#include <map>
#include <string>

#include "framework/graphics/particle_effect.h"

// The live particle effects and the effect types. Least form: types are
// added by name and effects have no particles yet; the particle work
// completes it in place. Logic thread.
class ParticleManager
{
public:
    void poll() {}
    void terminate() { m_effectTypes.clear(); }

    void addEffectType(const ParticleEffectTypePtr& type) { m_effectTypes[type->getName()] = type; }
    // Null, with "Failed to create effect '{}': {}" logged, for an unknown name.
    ParticleEffectPtr createEffect(const std::string& name);

private:
    std::map<std::string, ParticleEffectTypePtr, std::less<>> m_effectTypes;
};

extern ParticleManager g_particles;
