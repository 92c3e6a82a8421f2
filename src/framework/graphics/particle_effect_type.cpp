/*
 * Reads an effect type's name and description, leaving the rest of the node to be interpreted when
 * an effect is created.
 */
#include "framework/graphics/particle_effect_type.h"

#include "framework/ksml/ksml_node.h"

void ParticleEffectType::load(const std::shared_ptr<KSMLNode>& node)
{
    for (const KSMLNodePtr& child : node->allChildren()) {
        if (child->tag() == "name")
            m_name = child->value<std::string>();
        else if (child->tag() == "description")
            m_description = child->value<std::string>();
    }
    m_node = node->clone();
}
