#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace stdext {

// Every match of an ECMAScript pattern in the text, each as its whole match
// followed by its groups ("" for a group that took no part), at most
// maxMatches of them. Each search starts where the last match ended and
// takes that point as the start of the text: ^ matches there again, and an
// empty match repeats until the limit. A malformed pattern, or a search the
// engine gives up on as too complex, ends the list where it stands; nothing
// throws. The engine does not recurse on the subject, so long texts cannot
// exhaust the stack.
std::vector<std::vector<std::string>> regexMatch(std::string_view text, std::string_view pattern, size_t maxMatches = 10000);

} // namespace stdext
