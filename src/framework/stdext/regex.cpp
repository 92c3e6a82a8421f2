#include "framework/stdext/regex.h"

#include <exception>

// The matcher keeps its backtracking states on the heap, in 4 KB blocks up
// to this many (64 MB): enough for a pattern such as (a|b)* over some
// megabytes of text. Past it the search fails with an exception instead of
// taking the process down. This is the only unit that includes Boost.Regex.
#define BOOST_REGEX_MAX_BLOCKS 16384
#include <boost/regex.hpp>

namespace stdext {

std::vector<std::vector<std::string>> regexMatch(std::string_view text, std::string_view pattern, size_t maxMatches)
{
    std::vector<std::vector<std::string>> matches;
    if (text.empty() || pattern.empty())
        return matches;
    try {
        const boost::regex expression(pattern.begin(), pattern.end(), boost::regex::ECMAScript);
        const char* position = text.data();
        const char* const end = text.data() + text.size();
        boost::cmatch match;
        // No match_prev_avail: the search sees its start as the text's start.
        while (matches.size() < maxMatches && boost::regex_search(position, end, match, expression)) {
            std::vector<std::string>& groups = matches.emplace_back();
            groups.reserve(match.size());
            for (const auto& group : match)
                groups.emplace_back(group.matched ? std::string(group.first, group.second) : std::string());
            position = match[0].second;
        }
    } catch (const std::exception&) {
        // A malformed pattern or the engine's complexity limit: what was found stands.
    }
    return matches;
}

} // namespace stdext
