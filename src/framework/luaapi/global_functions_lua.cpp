#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/logger.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_field_cache.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/net.h"
#include "framework/stdext/string.h"
#include "framework/stdext/text_form.h"

namespace {

// Narrower masks would list hundreds of millions of addresses.
constexpr unsigned kNarrowestListedMask = 8;
// Bounds both the result and the repetition of empty matches.
constexpr size_t kMaxRegexMatches = 10000;

TRect<int> toRect(const std::string& text)
{
    TRect<int> rect;
    if (!stdext::fromText(text, rect))
        rect = TRect<int>();
    return rect;
}

TPoint<int> toPoint(const std::string& text)
{
    TPoint<int> point;
    if (!stdext::fromText(text, point))
        point = TPoint<int>(0, 0);
    return point;
}

TSize<int> toSize(const std::string& text)
{
    TSize<int> size;
    if (!stdext::fromText(text, size))
        size = TSize<int>(-1, -1);
    return size;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A '#' form of a valid length whose digits are not hexadecimal is a script
// error worth seeing, not a silent white.
Color toColor(const std::string& text)
{
    if (!text.empty() && text[0] == '#') {
        size_t end = 1;
        while (end < text.size() && !stdext::isWhiteSpace(text[end]))
            ++end;
        const std::string_view digits = std::string_view(text).substr(1, end - 1);
        const size_t length = digits.size();
        if (length == 3 || length == 4 || length == 6 || length == 8) {
            for (const char c : digits)
                if (!isHexDigit(c))
                    throw stdext::exception("Invalid hexadecimal input");
        }
    }
    Color color = Color::white;
    if (!stdext::fromText(text, color))
        color = Color::white;
    return color;
}

template<typename T>
std::string toTextOf(const T& value)
{
    std::string out;
    stdext::toText(value, out);
    return out;
}

std::string ipToString(uint32_t address) { return stdext::ipToString(address); }
uint32_t stringToIp(const std::string& text) { return stdext::stringToIp(text); }

// Counted in 64 bits: the host part of a /8 reaches 2^24 and the loop must
// end after its last index, also for the widest masks.
std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t mask)
{
    if (mask >= 32)
        return {address};
    if (mask < kNarrowestListedMask) {
        g_logger.error("listSubnetAddresses: refusing to list a /{} network, masks below /{} hold too many addresses", mask,
                       kNarrowestListedMask);
        return {};
    }
    const uint32_t hostMask = 0xFFFFFFFFu >> mask;
    const uint32_t network = ntohl(address) & ~hostMask;
    std::vector<uint32_t> list;
    list.reserve(static_cast<size_t>(hostMask) + 1);
    for (uint64_t i = 0; i <= hostMask; ++i) {
        const uint32_t candidate = network | static_cast<uint32_t>(i);
        const uint32_t lastOctet = candidate & 0xFF;
        if (lastOctet != 0 && lastOctet != 255)
            list.push_back(htonl(candidate));
    }
    return list;
}

std::string ucwords(std::string text)
{
    stdext::capitalizeWords(text);
    return text;
}

// Each search starts where the last match ended and sees that point as the
// start of the text, so ^ matches there again and an empty match repeats
// until the limit. The text is never copied.
std::vector<std::vector<std::string>> regexMatch(const std::string& text, const std::string& pattern)
{
    std::vector<std::vector<std::string>> matches;
    if (text.empty() || pattern.empty())
        return matches;
    try {
        const std::regex expression(pattern, std::regex::ECMAScript);
        auto position = text.cbegin();
        std::smatch match;
        while (matches.size() < kMaxRegexMatches && std::regex_search(position, text.cend(), match, expression)) {
            std::vector<std::string>& groups = matches.emplace_back();
            groups.reserve(match.size());
            for (const auto& group : match)
                groups.push_back(group.matched ? group.str() : std::string());
            position = match[0].second;
        }
    } catch (const std::exception&) {
        // A malformed pattern or the engine's limits: what was found stands.
    }
    return matches;
}

} // namespace

void registerGlobalFunctions()
{
    g_lua.registerGlobalFunction("invalidateLuaFieldCache", luabinder::bind_fun(&invalidateLuaFieldCache));
    g_lua.registerGlobalFunction("torect", luabinder::bind_fun(&toRect));
    g_lua.registerGlobalFunction("topoint", luabinder::bind_fun(&toPoint));
    g_lua.registerGlobalFunction("tocolor", luabinder::bind_fun(&toColor));
    g_lua.registerGlobalFunction("tosize", luabinder::bind_fun(&toSize));
    g_lua.registerGlobalFunction("recttostring", luabinder::bind_fun(&toTextOf<TRect<int>>));
    g_lua.registerGlobalFunction("pointtostring", luabinder::bind_fun(&toTextOf<TPoint<int>>));
    g_lua.registerGlobalFunction("colortostring", luabinder::bind_fun(&toTextOf<Color>));
    g_lua.registerGlobalFunction("sizetostring", luabinder::bind_fun(&toTextOf<TSize<int>>));
    g_lua.registerGlobalFunction("iptostring", luabinder::bind_fun(&ipToString));
    g_lua.registerGlobalFunction("stringtoip", luabinder::bind_fun(&stringToIp));
    g_lua.registerGlobalFunction("listSubnetAddresses", luabinder::bind_fun(&listSubnetAddresses));
    g_lua.registerGlobalFunction("ucwords", luabinder::bind_fun(&ucwords));
    g_lua.registerGlobalFunction("regexMatch", luabinder::bind_fun(&regexMatch));
}
