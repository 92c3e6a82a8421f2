#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace css {

enum class AttributeOperator : int32_t
{
    Exists = 0,
    Equals = 1,
    Includes = 2,
    Prefix = 3,
    Suffix = 4,
    Substring = 5,
    DashMatch = 6,
};

struct AttributeSelector
{
    std::string name;
    std::string value;
    AttributeOperator op = AttributeOperator::Exists;
    bool operator==(const AttributeSelector&) const = default;
};

// One compound selector: every test must hold for the element.
struct SelectorComponent
{
    std::string tag;
    std::string id;
    std::vector<std::string> classes;
    std::vector<AttributeSelector> attributes;
    // The text after each ":" up to the next ":", argument included.
    std::vector<std::string> pseudoClasses;
    bool operator==(const SelectorComponent&) const = default;
};

// The relation between a compound and the compound written to its left.
enum class Combinator : int32_t
{
    Descendant = 0,
    Child = 1,
    Adjacent = 2,
    Sibling = 3,
};

struct SelectorStep
{
    SelectorComponent component;
    Combinator combinator = Combinator::Descendant;
    bool operator==(const SelectorStep&) const = default;
};

// The rightmost compound first, so matching runs right to left. Empty for a
// text without any compound; that matches nothing.
struct CompiledSelector
{
    std::vector<SelectorStep> steps;
};

using CompiledSelectorPtr = std::shared_ptr<const CompiledSelector>;

// A selector of more compounds than this compiles empty (it matches
// nothing) with one warning: matching recurses once per compound.
constexpr size_t MaxSelectorCompounds = 256;

CompiledSelector compileSelector(std::string_view text);
SelectorComponent parseSelectorComponent(std::string_view text);

// The compiled form of a selector text, compiled once and then served from a
// process-wide cache. The cache keeps the most recently used texts only, so
// selectors generated at run time cannot grow it for ever; a holder's
// pointer stays valid after its entry is dropped. Logic thread only.
CompiledSelectorPtr getCompiledSelector(const std::string& text);

constexpr size_t CompiledSelectorCacheLimit = 4096;
size_t compiledSelectorCacheSize();

} // namespace css
