#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace css {

// A widget state that a rule's selector names; negated inside ":not(...)".
struct StateCondition
{
    std::string name;
    bool negated = false;
    bool operator==(const StateCondition&) const = default;
};

// The selectors of a list, trimmed, empty ones dropped. Commas inside
// strings, parentheses, brackets and braces do not split.
std::vector<std::string> splitSelectorList(std::string_view text);

// The selector without its state pseudo-classes (and anything else that is
// not structural), to be matched against the DOM once; "*" when nothing is left.
std::string stripStatePseudoClasses(std::string_view selector);

// Appends the state pseudo-classes the selector names, in order.
void collectStatePseudoClasses(std::string_view selector, std::vector<StateCondition>& out, bool negated = false);

bool isStatePseudoClass(std::string_view name);

// How deep ":not", ":is", ":has" and ":where" arguments are followed; deeper
// arguments are dropped.
constexpr int MaxRuleSelectorNesting = 32;

} // namespace css
