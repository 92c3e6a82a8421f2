/*
 * Gives Lua scripts global helpers that turn text into rectangles, points, sizes and colors and
 * back, and that handle addresses, word capitals and regex matches. The text parsers share one
 * pattern: stdext::fromText fills a local value, and a failed parse replaces that value with a
 * fixed fallback, so scripts get a usable value for malformed text. toColor alone adds a check of
 * its own that throws. registerGlobalFunctions then binds each helper under the name scripts call.
 */
#include <cstddef>
#include <cstdint>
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
#include "framework/stdext/regex.h"
#include "framework/stdext/string.h"
#include "framework/stdext/text_form.h"

namespace {

// Bounds both the result and the repetition of empty matches.
constexpr size_t kMaxRegexMatches = 10000;

TRect<int> toRect(std::string_view text)
{
    // Resetting rect after a failed parse keeps the result independent of whatever fromText left
    // in it.
    TRect<int> rect;
    if (!stdext::fromText(text, rect))
        rect = TRect<int>();
    return rect;
}

TPoint<int> toPoint(std::string_view text)
{
    TPoint<int> point;
    if (!stdext::fromText(text, point))
        point = TPoint<int>(0, 0);
    return point;
}

TSize<int> toSize(std::string_view text)
{
    TSize<int> size;
    // The fallback is (-1, -1) rather than the (0, 0) of toPoint, so failed text stays
    // distinguishable from a parsed 0 by 0 size.
    if (!stdext::fromText(text, size))
        size = TSize<int>(-1, -1);
    return size;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A '#' form of a valid length whose digits are not hexadecimal is a script
// error worth seeing, not a silent white.
Color toColor(std::string_view text)
{
    if (!text.empty() && text[0] == '#') {
        // The digits end at the first whitespace: "#ff0000 x" stops with end at 7 and checks the
        // six characters "ff0000".
        size_t end = 1;
        while (end < text.size() && !stdext::isWhiteSpace(text[end]))
            ++end;
        const std::string_view digits = std::string_view(text).substr(1, end - 1);
        const size_t length = digits.size();
        // "#12g" has three digits and throws because of the g, while "#12345" has five, skips the
        // check and is left to fromText, with white as the fallback.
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
uint32_t stringToIp(std::string_view text) { return stdext::stringToIp(text); }

// Masks below /8 are refused: they would list hundreds of millions of
// addresses. Scripts get an empty list and the log says why.
std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t mask)
{
    // Only string_error becomes an empty list; any other exception still reaches the caller.
    try {
        return stdext::listSubnetAddresses(address, mask);
    } catch (const stdext::string_error& e) {
        g_logger.error("listSubnetAddresses: {}", e.what());
        return {};
    }
}

std::string ucwords(std::string text)
{
    // The text was taken by value, so the edit in place touches only this function's own copy.
    stdext::capitalizeWords(text);
    return text;
}

std::vector<std::vector<std::string>> regexMatch(const std::string& text, const std::string& pattern)
{
    return stdext::regexMatch(text, pattern, kMaxRegexMatches);
}

} // namespace

void registerGlobalFunctions()
{
    g_lua.registerGlobalFunction("invalidateLuaFieldCache", luabinder::bind_fun(&invalidateLuaFieldCache));
    g_lua.registerGlobalFunction("torect", luabinder::bind_fun(&toRect));
    g_lua.registerGlobalFunction("topoint", luabinder::bind_fun(&toPoint));
    g_lua.registerGlobalFunction("tocolor", luabinder::bind_fun(&toColor));
    g_lua.registerGlobalFunction("tosize", luabinder::bind_fun(&toSize));
    // The template argument is spelled out because taking the address of toTextOf gives the
    // compiler nothing to deduce T from.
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
