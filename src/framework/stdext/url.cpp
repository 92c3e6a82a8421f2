#include "framework/stdext/url.h"

namespace stdext {

namespace {
bool isProtocolLetter(char c)
{
    switch (c) {
    case 'h': case 't': case 'p': case 's': case 'w':
    case 'H': case 'T': case 'P': case 'S': case 'W':
        return true;
    default:
        return false;
    }
}
} // namespace

// Matches, case-insensitively and over the whole text,
//   ([htpsw]{2,5}://)? [^/ :]+ (:[0-9]+)? (/.*)?
// by hand: the grammar has a single reading, and a backtracking regex engine
// recurses once per character of a long path.
UrlParts splitUrl(std::string_view url)
{
    UrlParts parts;
    size_t pos = 0;

    std::string_view protocol;
    size_t letters = 0;
    while (letters < url.size() && letters < 6 && isProtocolLetter(url[letters]))
        ++letters;
    if (letters >= 2 && letters <= 5 && url.substr(letters, 3) == "://") {
        protocol = url.substr(0, letters);
        pos = letters + 3;
    }

    const size_t hostStart = pos;
    while (pos < url.size() && url[pos] != '/' && url[pos] != ' ' && url[pos] != ':')
        ++pos;
    if (pos == hostStart)
        return parts;
    const std::string_view host = url.substr(hostStart, pos - hostStart);

    std::string_view port;
    if (pos < url.size() && url[pos] == ':') {
        const size_t portStart = ++pos;
        while (pos < url.size() && url[pos] >= '0' && url[pos] <= '9')
            ++pos;
        if (pos == portStart)
            return parts;
        port = url.substr(portStart, pos - portStart);
    }

    const std::string_view path = url.substr(pos);
    if (!path.empty()) {
        if (path.front() != '/')
            return parts;
        // '.' of the pattern stops at line terminators.
        if (path.find_first_of("\r\n") != std::string_view::npos)
            return parts;
    }

    parts.protocol = protocol.empty() ? "http" : std::string(protocol);
    parts.host = std::string(host);
    if (!port.empty())
        parts.port = std::string(port);
    else
        parts.port = (parts.protocol == "https" || parts.protocol == "wss") ? "443" : "80";
    parts.path = path.empty() ? "/" : std::string(path);
    return parts;
}

} // namespace stdext
