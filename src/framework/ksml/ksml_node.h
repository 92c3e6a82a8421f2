#pragma once

#include <string>
#include <vector>

#include "framework/ksml/declarations.h"

// Least form of a markup node, enough for its Lua conversion: a tag, a
// value and ordered children. The markup reader and writer complete it.
class KSMLNode : public std::enable_shared_from_this<KSMLNode>
{
public:
    static KSMLNodePtr create(std::string tag = {}, bool unique = false);

    const std::string& tag() const { return m_tag; }
    const std::string& rawValue() const { return m_value; }
    bool isUnique() const { return m_unique; }

    void setTag(std::string tag) { m_tag = std::move(tag); }
    void setValue(std::string value) { m_value = std::move(value); }
    void setUnique(bool unique) { m_unique = unique; }

    // The non-null children, in order.
    std::vector<KSMLNodePtr> children() const;
    bool hasChildren() const;
    // A tagged child takes the place of one with the same tag when either is unique.
    void addChild(const KSMLNodePtr& newChild);

private:
    std::string m_tag;
    std::string m_value;
    std::vector<KSMLNodePtr> m_children;
    bool m_unique = false;
};
