#include "framework/ui/ui_style_registry.h"

#include <array>
#include <vector>

#include "framework/ksml/ksml_node.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

namespace {

// The keys read of a style without resolving it.
constexpr std::array<std::string_view, 2> SpecialKeys{"__class", "__unique"};

bool isSpecialKey(std::string_view tag) { return tag == SpecialKeys[0] || tag == SpecialKeys[1]; }

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    stdext::tolower(lower);
    return lower;
}

size_t countNodes(const KSMLNode& top)
{
    size_t count = 0;
    std::vector<const KSMLNode*> stack{&top};
    while (!stack.empty()) {
        const KSMLNode* node = stack.back();
        stack.pop_back();
        ++count;
        for (const KSMLNodePtr& child : node->allChildren())
            stack.push_back(child.get());
    }
    return count;
}

// Several entries of one tag are all child declarations (a key replaces
// every entry of its tag), and of those only the first decides what a later
// key replaces and the first live one what a lookup finds: the others can
// go without changing either.
KSMLNodePtr trimmedSpecials(const KSMLNodePtr& specials)
{
    const auto& children = specials->allChildren();
    if (children.size() <= 2 * SpecialKeys.size())
        return specials;
    std::vector<KSMLNodePtr> kept;
    for (std::string_view key : SpecialKeys) {
        KSMLNodePtr first, firstLive;
        for (const KSMLNodePtr& child : children) {
            if (child->tag() != key)
                continue;
            if (!first)
                first = child;
            if (!child->isNull()) {
                firstLive = child;
                break;
            }
        }
        if (first)
            kept.push_back(first);
        if (firstLive && firstLive != first)
            kept.push_back(firstLive);
    }
    const KSMLNodePtr trimmed = KSMLNode::create(specials->tag());
    for (const KSMLNodePtr& child : kept)
        trimmed->addChild(child);
    return trimmed;
}

} // namespace

struct UIStyleRegistry::Style
{
    std::string name;
    // The style this one was derived from; null for a class style.
    StylePtr base;
    // A class style's whole node, or a derived style's own declaration.
    KSMLNodePtr declaration;
    size_t declaredNodes = 0;
    // The entries of the special keys the resolved style holds, in order.
    // Entries are shared with the base's list and never changed.
    KSMLNodePtr specials;
    // The resolution kept for later lookups, within the registry's budget;
    // otherwise the last one handed out, while someone holds it.
    KSMLNodePtr resolved;
    size_t resolvedNodes = 0;
    std::weak_ptr<KSMLNode> lent;
    // Registry names that lead to this style.
    int keys = 0;

    ~Style()
    {
        // A long chain of styles is let go link by link, not through
        // nested destructors.
        StylePtr next = std::move(base);
        while (next && next.use_count() == 1) {
            StylePtr after = std::move(next->base);
            next = std::move(after);
        }
    }
};

UIStyleRegistry::UIStyleRegistry() = default;
UIStyleRegistry::~UIStyleRegistry() = default;

bool UIStyleRegistry::contains(std::string_view name) const { return m_styles.contains(name); }

const UIStyleRegistry::Style* UIStyleRegistry::findStyle(std::string_view name) const
{
    const auto it = m_styles.find(name);
    return it == m_styles.end() ? nullptr : it->second.get();
}

void UIStyleRegistry::addClassStyle(std::string_view name)
{
    auto style = std::make_shared<Style>();
    style->name = std::string(name);
    style->declaration = KSMLNode::create(style->name);
    const KSMLNodePtr classNode = KSMLNode::create("__class", style->name);
    style->declaration->addChild(classNode);
    style->declaredNodes = 2;
    style->specials = KSMLNode::create(style->name);
    style->specials->addChild(classNode);
    store(style->name, style);
}

void UIStyleRegistry::derive(const std::string& name, std::string_view baseName, const KSMLNodePtr& declaration)
{
    const auto it = m_styles.find(baseName);
    if (it == m_styles.end())
        throw stdext::exception("base style '{}', is not defined", baseName);
    auto style = std::make_shared<Style>();
    style->name = name;
    style->base = it->second;
    style->declaration = declaration->clone();
    style->declaredNodes = countNodes(*style->declaration);

    // The special keys as the merge of the declaration would leave them.
    const KSMLNodePtr specials = KSMLNode::create(name);
    for (const KSMLNodePtr& child : style->base->specials->allChildren())
        specials->addChild(child);
    for (const KSMLNodePtr& child : style->declaration->allChildren())
        if (isSpecialKey(child->tag()))
            specials->addChild(child->clone());
    style->specials = trimmedSpecials(specials);
    store(name, style);
}

void UIStyleRegistry::clear()
{
    m_styles.clear();
    m_declaredNodes = 0;
    m_keptNodes = 0;
}

void UIStyleRegistry::store(const std::string& name, const StylePtr& style)
{
    place(name, style);
    if (std::string lower = lowerCase(name); lower != name)
        place(lower, style);
}

void UIStyleRegistry::place(const std::string& key, const StylePtr& style)
{
    StylePtr& slot = m_styles[key];
    if (slot == style)
        return;
    if (slot && --slot->keys == 0) {
        // Out of the registry, it may live on as the base of other styles;
        // what it kept for lookups goes.
        m_declaredNodes -= slot->declaredNodes;
        m_keptNodes -= slot->resolvedNodes;
        slot->resolved.reset();
        slot->resolvedNodes = 0;
    }
    slot = style;
    if (style->keys++ == 0)
        m_declaredNodes += style->declaredNodes;
}

KSMLNodePtr UIStyleRegistry::resolve(const Style& style) const
{
    // The base's keys, then each declaration down to this style merged
    // over them, as if every style had copied its base when declared.
    std::vector<const Style*> chain;
    for (const Style* link = &style; link; link = link->base.get())
        chain.push_back(link);
    KSMLNodePtr node = chain.back()->declaration->clone();
    for (size_t i = chain.size() - 1; i-- > 0;) {
        node->merge(chain[i]->declaration);
        node->setTag(chain[i]->name);
    }
    return node;
}

void UIStyleRegistry::keepResolved(Style& style, const KSMLNodePtr& resolved)
{
    // A few times what the declarations hold, so that styles that resolve
    // to far more than they declare are resolved again when read.
    constexpr size_t KeptPerDeclared = 4;
    constexpr size_t KeptAlways = 4096;
    const size_t nodes = countNodes(*resolved);
    if (style.keys == 0 || m_keptNodes + nodes > KeptPerDeclared * m_declaredNodes + KeptAlways) {
        style.lent = resolved;
        return;
    }
    style.resolved = resolved;
    style.resolvedNodes = nodes;
    m_keptNodes += nodes;
}

KSMLNodePtr UIStyleRegistry::find(std::string_view name)
{
    const auto it = m_styles.find(name);
    if (it == m_styles.end())
        return nullptr;
    Style& style = *it->second;
    if (style.resolved)
        return style.resolved;
    if (KSMLNodePtr lent = style.lent.lock())
        return lent;
    KSMLNodePtr node = resolve(style);
    keepResolved(style, node);
    return node;
}

KSMLNodePtr UIStyleRegistry::copy(std::string_view name)
{
    const Style* style = findStyle(name);
    if (!style)
        return nullptr;
    return style->resolved ? style->resolved->clone() : resolve(*style);
}

std::string UIStyleRegistry::declaredName(std::string_view name) const
{
    const Style* style = findStyle(name);
    return style ? style->name : std::string();
}

std::string UIStyleRegistry::className(std::string_view name) const
{
    const Style* style = findStyle(name);
    if (!style)
        return {};
    const KSMLNodePtr classNode = style->specials->get("__class");
    return classNode ? classNode->value<std::string>() : std::string();
}

bool UIStyleRegistry::isUnique(std::string_view name) const
{
    const Style* style = findStyle(name);
    if (!style)
        return false;
    const KSMLNodePtr uniqueNode = style->specials->get("__unique");
    return uniqueNode && uniqueNode->value<bool>();
}
