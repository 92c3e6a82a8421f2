#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/html/css_rule_selector.h"

namespace css {

struct Declaration
{
    // Trimmed, lower-case, without a leading "--".
    std::string property;
    // Trimmed, without a trailing "!important"; otherwise as written.
    std::string value;
    bool important = false;
    bool operator==(const Declaration&) const = default;
};

struct Rule
{
    // Base selector texts, one per selector of the rule's list.
    std::vector<std::string> selectors;
    // The state conditions of each selector, parallel to selectors.
    std::vector<std::vector<StateCondition>> selectorStates;
    std::vector<Declaration> declarations;
};

// The rules of one sheet in source order; those inside at-rule blocks take
// the block's place, whatever its condition.
struct StyleSheet
{
    std::vector<Rule> rules;
};

// A tolerant parser: never fails, skips what it cannot use.
StyleSheet parse(const std::string& text);
std::vector<Declaration> parseDeclarations(std::string_view block);

// At-rule blocks nest at most this deep; deeper ones are dropped.
constexpr int MaxAtRuleNesting = 32;

namespace detail {

struct RawBlock
{
    std::string selectorText;
    std::string body;
    bool isAtRule = false;
};

std::string trim(std::string_view text);
std::string removeComments(std::string_view text);
std::vector<RawBlock> splitRawBlocks(std::string_view text);

} // namespace detail

} // namespace css
