#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "framework/ksml/declarations.h"
#include "framework/ui/declarations.h"

// The registered styles by name: each derived style keeps only its own
// declaration and a link to the style it was derived from, and its keys
// are resolved through that chain when they are read. A style file of
// thousands of styles derived from one large base, or a chain of styles
// each adding a key, therefore holds what its declarations hold, not one
// copy of the base per style. A style links to the base as it was when the
// style was declared: declaring the base again later replaces it for new
// styles only. Logic thread.
class UIStyleRegistry
{
public:
    UIStyleRegistry();
    ~UIStyleRegistry();
    UIStyleRegistry(const UIStyleRegistry&) = delete;
    UIStyleRegistry& operator=(const UIStyleRegistry&) = delete;

    bool contains(std::string_view name) const;
    // A style of its own class: one key "__class" naming it.
    void addClassStyle(std::string_view name);
    // Registers name with the keys of declaration merged over the base's;
    // the base must be registered.
    void derive(const std::string& name, std::string_view baseName, const KSMLNodePtr& declaration);
    void clear();

    // The resolved style, or null. The node is shared with later lookups:
    // read it, or clone it to change it.
    KSMLNodePtr find(std::string_view name);
    // A resolved style of the caller's own, or null.
    KSMLNodePtr copy(std::string_view name);
    // The declared name, "__class" and "__unique" of a style without
    // resolving its other keys; empty or false when the style or the key is
    // missing. isUnique throws the cast error of a "__unique" that is no
    // boolean.
    std::string declaredName(std::string_view name) const;
    std::string className(std::string_view name) const;
    bool isUnique(std::string_view name) const;

private:
    struct Style;
    using StylePtr = std::shared_ptr<Style>;

    void store(const std::string& name, const StylePtr& style);
    void place(const std::string& key, const StylePtr& style);
    KSMLNodePtr resolve(const Style& style) const;
    void keepResolved(Style& style, const KSMLNodePtr& resolved);
    const Style* findStyle(std::string_view name) const;

    UITextMap<StylePtr> m_styles;
    // Nodes of the declarations of the registered styles, and of the
    // resolved styles kept for later lookups, held to a few times those.
    size_t m_declaredNodes = 0;
    size_t m_keptNodes = 0;
};
