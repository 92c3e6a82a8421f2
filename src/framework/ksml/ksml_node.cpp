#include "framework/ksml/ksml_node.h"

KSMLNodePtr KSMLNode::create(std::string tag, bool unique)
{
    auto node = std::make_shared<KSMLNode>();
    node->setTag(std::move(tag));
    node->setUnique(unique);
    return node;
}

std::vector<KSMLNodePtr> KSMLNode::children() const
{
    std::vector<KSMLNodePtr> result;
    for (const KSMLNodePtr& child : m_children)
        if (child)
            result.push_back(child);
    return result;
}

bool KSMLNode::hasChildren() const
{
    for (const KSMLNodePtr& child : m_children)
        if (child)
            return true;
    return false;
}

void KSMLNode::addChild(const KSMLNodePtr& newChild)
{
    if (!newChild)
        return;
    if (!newChild->tag().empty()) {
        for (KSMLNodePtr& child : m_children) {
            if (child && child->tag() == newChild->tag() && (child->isUnique() || newChild->isUnique())) {
                newChild->setUnique(true);
                child = newChild;
                return;
            }
        }
    }
    m_children.push_back(newChild);
}
