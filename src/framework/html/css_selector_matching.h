#pragma once

#include <cstddef>
#include <string_view>

#include "framework/html/css_selector.h"
#include "framework/html/html_node.h"

namespace css {

// The node a running query was called on; null outside queries. It only
// identifies the node. Per thread.
extern thread_local const HtmlNode* queryScope;

bool matchesSelector(const HtmlNodePtr& node, const CompiledSelector& selector);
bool matchesSelectorFrom(const HtmlNodePtr& node, const CompiledSelector& selector, size_t step);
// Unrecognised pseudo-classes hold for every node; a malformed "nth-"
// argument holds for none.
bool matchPseudoClass(const HtmlNodePtr& node, std::string_view pseudoClass);

// How deep ":not(", ":is(", ":where(" and ":has(" arguments are followed;
// deeper ones match nothing.
constexpr int MaxSelectorNesting = 32;

} // namespace css

bool matchCssSelectorName(const HtmlNodePtr& node, const css::CompiledSelector& selector, const css::SelectorComponent& component);
