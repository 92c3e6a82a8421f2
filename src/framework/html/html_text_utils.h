#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Replaces the character references "&amp;", "&lt;", "&gt;", "&quot;",
// "&apos;" and "&#N;" / "&#xN;" (code points 1 to 0x10FFFF, as UTF-8, a
// surrogate as U+FFFD); every other "&" stays as it is. Never fails.
std::string decodeHtmlEntities(std::string_view text);

namespace css {

// Splits a selector list at the commas outside parentheses and brackets;
// empty pieces are dropped, white space stays.
std::vector<std::string> splitSelectorArguments(std::string_view text);

// Whether a 1-based position matches an an+b expression ("odd", "even",
// "2n+1", "-n+3", "3"). Throws std::invalid_argument for a step, offset or
// number that is not one, std::out_of_range beyond 32 bits.
bool matchesNth(int32_t index, const std::string& expression);

} // namespace css
