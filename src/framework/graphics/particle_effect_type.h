#pragma once

#include <memory>
#include <string>

#include "framework/lua/lua_object.h"

class KSMLNode;

// An effect read from an "Effect" node: its systems are built from the kept
// copy of the node each time an effect is created.
class ParticleEffectType : public LuaObject
{
public:
    ParticleEffectType() = default;
    // A type known by name only, with no systems.
    explicit ParticleEffectType(std::string name) : m_name(std::move(name)) {}

    void load(const std::shared_ptr<KSMLNode>& node);

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::shared_ptr<KSMLNode>& getNode() const { return m_node; }

private:
    std::string m_name;
    std::string m_description;
    std::shared_ptr<KSMLNode> m_node;
};

using ParticleEffectTypePtr = std::shared_ptr<ParticleEffectType>;
