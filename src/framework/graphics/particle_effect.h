#pragma once

#include <memory>
#include <string>

// A kind of particle effect, known to the particle manager by name.
// Least form: its name; the particle work completes it in place.
class ParticleEffectType
{
public:
    explicit ParticleEffectType(std::string name) : m_name(std::move(name)) {}
    const std::string& getName() const { return m_name; }

private:
    std::string m_name;
};
using ParticleEffectTypePtr = std::shared_ptr<ParticleEffectType>;

// A running particle effect; it keeps its type (an effect without one has
// no name). Least form: nothing to draw yet.
class ParticleEffect
{
public:
    explicit ParticleEffect(ParticleEffectTypePtr type = nullptr) : m_effectType(std::move(type)) {}
    const ParticleEffectTypePtr& getEffectType() const { return m_effectType; }
    void render() {}

private:
    ParticleEffectTypePtr m_effectType;
};
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
