/*
 * Turns text into colours and colours back into text. The stream operator, the string conversion
 * and the two reading functions end in one reader, which tries a '#' hex form, the engine's own
 * names, the rgb and hsl forms, 'transparent' and then the CSS keywords. That reader takes a text
 * with a position and moves the position past what it used, so a caller can go on from there. A
 * word that is no colour is reported by result, while a malformed number in rgb() or rgba(), or in
 * an alpha, is thrown; tryReadColor turns both into false.
 */
#include "framework/stdext/color.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <istream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "framework/stdext/string.h"

namespace {

// A row of either name table. The name is a view, so it must point at storage that outlives the
// table, as the literals here do.
struct NamedColor
{
    std::string_view name;
    // Red sits in the lowest byte and alpha in the highest: CSS orange, #ffa500, is 0xFF00A5FF.
    uint32_t rgba;
};

// The engine's own names, case-sensitive, tried before the CSS keywords.
constexpr std::array<NamedColor, 19> kEngineNames{{
    {"alpha", Color::alpha.rgba()},         {"black", Color::black.rgba()},
    {"white", Color::white.rgba()},         {"red", Color::red.rgba()},
    {"darkRed", Color::darkRed.rgba()},     {"green", Color::green.rgba()},
    {"darkGreen", Color::darkGreen.rgba()}, {"blue", Color::blue.rgba()},
    {"darkBlue", Color::darkBlue.rgba()},   {"pink", Color::pink.rgba()},
    {"darkPink", Color::darkPink.rgba()},   {"yellow", Color::yellow.rgba()},
    {"darkYellow", Color::darkYellow.rgba()}, {"teal", Color::teal.rgba()},
    {"darkTeal", Color::darkTeal.rgba()},   {"gray", Color::gray.rgba()},
    {"darkGray", Color::darkGray.rgba()},   {"lightGray", Color::lightGray.rgba()},
    {"orange", Color::orange.rgba()},
}};

// The 148 keywords of CSS Color Module Level 4, sorted by name for binary search.
constexpr NamedColor kCssKeywords[] = {
    {"aliceblue", 0xFFFFF8F0u},
    {"antiquewhite", 0xFFD7EBFAu},
    {"aqua", 0xFFFFFF00u},
    {"aquamarine", 0xFFD4FF7Fu},
    {"azure", 0xFFFFFFF0u},
    {"beige", 0xFFDCF5F5u},
    {"bisque", 0xFFC4E4FFu},
    {"black", 0xFF000000u},
    {"blanchedalmond", 0xFFCDEBFFu},
    {"blue", 0xFFFF0000u},
    {"blueviolet", 0xFFE22B8Au},
    {"brown", 0xFF2A2AA5u},
    {"burlywood", 0xFF87B8DEu},
    {"cadetblue", 0xFFA09E5Fu},
    {"chartreuse", 0xFF00FF7Fu},
    {"chocolate", 0xFF1E69D2u},
    {"coral", 0xFF507FFFu},
    {"cornflowerblue", 0xFFED9564u},
    {"cornsilk", 0xFFDCF8FFu},
    {"crimson", 0xFF3C14DCu},
    {"cyan", 0xFFFFFF00u},
    {"darkblue", 0xFF8B0000u},
    {"darkcyan", 0xFF8B8B00u},
    {"darkgoldenrod", 0xFF0B86B8u},
    {"darkgray", 0xFFA9A9A9u},
    {"darkgreen", 0xFF006400u},
    {"darkgrey", 0xFFA9A9A9u},
    {"darkkhaki", 0xFF6BB7BDu},
    {"darkmagenta", 0xFF8B008Bu},
    {"darkolivegreen", 0xFF2F6B55u},
    {"darkorange", 0xFF008CFFu},
    {"darkorchid", 0xFFCC3299u},
    {"darkred", 0xFF00008Bu},
    {"darksalmon", 0xFF7A96E9u},
    {"darkseagreen", 0xFF8FBC8Fu},
    {"darkslateblue", 0xFF8B3D48u},
    {"darkslategray", 0xFF4F4F2Fu},
    {"darkslategrey", 0xFF4F4F2Fu},
    {"darkturquoise", 0xFFD1CE00u},
    {"darkviolet", 0xFFD30094u},
    {"deeppink", 0xFF9314FFu},
    {"deepskyblue", 0xFFFFBF00u},
    {"dimgray", 0xFF696969u},
    {"dimgrey", 0xFF696969u},
    {"dodgerblue", 0xFFFF901Eu},
    {"firebrick", 0xFF2222B2u},
    {"floralwhite", 0xFFF0FAFFu},
    {"forestgreen", 0xFF228B22u},
    {"fuchsia", 0xFFFF00FFu},
    {"gainsboro", 0xFFDCDCDCu},
    {"ghostwhite", 0xFFFFF8F8u},
    {"gold", 0xFF00D7FFu},
    {"goldenrod", 0xFF20A5DAu},
    {"gray", 0xFF808080u},
    {"green", 0xFF008000u},
    {"greenyellow", 0xFF2FFFADu},
    {"grey", 0xFF808080u},
    {"honeydew", 0xFFF0FFF0u},
    {"hotpink", 0xFFB469FFu},
    {"indianred", 0xFF5C5CCDu},
    {"indigo", 0xFF82004Bu},
    {"ivory", 0xFFF0FFFFu},
    {"khaki", 0xFF8CE6F0u},
    {"lavender", 0xFFFAE6E6u},
    {"lavenderblush", 0xFFF5F0FFu},
    {"lawngreen", 0xFF00FC7Cu},
    {"lemonchiffon", 0xFFCDFAFFu},
    {"lightblue", 0xFFE6D8ADu},
    {"lightcoral", 0xFF8080F0u},
    {"lightcyan", 0xFFFFFFE0u},
    {"lightgoldenrodyellow", 0xFFD2FAFAu},
    {"lightgray", 0xFFD3D3D3u},
    {"lightgreen", 0xFF90EE90u},
    {"lightgrey", 0xFFD3D3D3u},
    {"lightpink", 0xFFC1B6FFu},
    {"lightsalmon", 0xFF7AA0FFu},
    {"lightseagreen", 0xFFAAB220u},
    {"lightskyblue", 0xFFFACE87u},
    {"lightslategray", 0xFF998877u},
    {"lightslategrey", 0xFF998877u},
    {"lightsteelblue", 0xFFDEC4B0u},
    {"lightyellow", 0xFFE0FFFFu},
    {"lime", 0xFF00FF00u},
    {"limegreen", 0xFF32CD32u},
    {"linen", 0xFFE6F0FAu},
    {"magenta", 0xFFFF00FFu},
    {"maroon", 0xFF000080u},
    {"mediumaquamarine", 0xFFAACD66u},
    {"mediumblue", 0xFFCD0000u},
    {"mediumorchid", 0xFFD355BAu},
    {"mediumpurple", 0xFFDB7093u},
    {"mediumseagreen", 0xFF71B33Cu},
    {"mediumslateblue", 0xFFEE687Bu},
    {"mediumspringgreen", 0xFF9AFA00u},
    {"mediumturquoise", 0xFFCCD148u},
    {"mediumvioletred", 0xFF8515C7u},
    {"midnightblue", 0xFF701919u},
    {"mintcream", 0xFFFAFFF5u},
    {"mistyrose", 0xFFE1E4FFu},
    {"moccasin", 0xFFB5E4FFu},
    {"navajowhite", 0xFFADDEFFu},
    {"navy", 0xFF800000u},
    {"oldlace", 0xFFE6F5FDu},
    {"olive", 0xFF008080u},
    {"olivedrab", 0xFF238E6Bu},
    {"orange", 0xFF00A5FFu},
    {"orangered", 0xFF0045FFu},
    {"orchid", 0xFFD670DAu},
    {"palegoldenrod", 0xFFAAE8EEu},
    {"palegreen", 0xFF98FB98u},
    {"paleturquoise", 0xFFEEEEAFu},
    {"palevioletred", 0xFF9370DBu},
    {"papayawhip", 0xFFD5EFFFu},
    {"peachpuff", 0xFFB9DAFFu},
    {"peru", 0xFF3F85CDu},
    {"pink", 0xFFCBC0FFu},
    {"plum", 0xFFDDA0DDu},
    {"powderblue", 0xFFE6E0B0u},
    {"purple", 0xFF800080u},
    {"rebeccapurple", 0xFF993366u},
    {"red", 0xFF0000FFu},
    {"rosybrown", 0xFF8F8FBCu},
    {"royalblue", 0xFFE16941u},
    {"saddlebrown", 0xFF13458Bu},
    {"salmon", 0xFF7280FAu},
    {"sandybrown", 0xFF60A4F4u},
    {"seagreen", 0xFF578B2Eu},
    {"seashell", 0xFFEEF5FFu},
    {"sienna", 0xFF2D52A0u},
    {"silver", 0xFFC0C0C0u},
    {"skyblue", 0xFFEBCE87u},
    {"slateblue", 0xFFCD5A6Au},
    {"slategray", 0xFF908070u},
    {"slategrey", 0xFF908070u},
    {"snow", 0xFFFAFAFFu},
    {"springgreen", 0xFF7FFF00u},
    {"steelblue", 0xFFB48246u},
    {"tan", 0xFF8CB4D2u},
    {"teal", 0xFF808000u},
    {"thistle", 0xFFD8BFD8u},
    {"tomato", 0xFF4763FFu},
    {"turquoise", 0xFFD0E040u},
    {"violet", 0xFFEE82EEu},
    {"wheat", 0xFFB3DEF5u},
    {"white", 0xFFFFFFFFu},
    {"whitesmoke", 0xFFF5F5F5u},
    {"yellow", 0xFF00FFFFu},
    {"yellowgreen", 0xFF32CD9Au},
};
// Catches a dropped or doubled row but not a misplaced one: a row out of name order can be missed
// by the binary search.
static_assert(std::size(kCssKeywords) == 148);

// substr cuts the count to the length of s, so a text shorter than the prefix compares unequal
// instead of reading past its end.
constexpr bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The comparison is exact, so the caller lowers the word first.
std::optional<uint32_t> findCssKeyword(std::string_view lowered)
{
    const auto it = std::lower_bound(std::begin(kCssKeywords), std::end(kCssKeywords), lowered,
                                     [](const NamedColor& c, std::string_view n) { return c.name < n; });
    // lower_bound gives the first name not less than the word, which need not be the word: 'bluf'
    // lands on 'brown'.
    if (it != std::end(kCssKeywords) && it->name == lowered)
        return it->rgba;
    return std::nullopt;
}

// The lenient reader, for hue, saturation and lightness: it never throws on bad text, and callers
// put 0 for an empty result. Text after the number is ignored, so '120deg' reads 120.
std::optional<double> parseDouble(std::string_view s)
{
    // from_chars takes a leading '-' but no '+'.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr == s.data())
        return std::nullopt;
    return value;
}

// The numbers of rgb() and rgba() are read as the standard conversions read
// them: a piece that does not begin with a number raises the invalid-argument
// error and one beyond the type's range the out-of-range error. Both leave
// the reader, so a script sees its mistake instead of a silent white.
[[noreturn]] void throwNotANumber(std::string_view piece)
{
    // The piece comes from the text being read and may be of any length, so the message quotes at
    // most 64 characters of it.
    throw std::invalid_argument(fmt::format("invalid colour component '{}'", piece.substr(0, 64)));
}

[[noreturn]] void throwOutOfRange(std::string_view piece)
{
    throw std::out_of_range(fmt::format("colour component '{}' is out of range", piece.substr(0, 64)));
}

// The strict counterpart of parseDouble: the same number syntax, but a failure throws and the
// message quotes the piece with its sign.
double readDouble(std::string_view piece)
{
    std::string_view s = piece;
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // With no number at the front from_chars leaves ptr at the start; with one out of range, such
    // as 1e999, it moves ptr past the digits and leaves value unset. Hence two tests.
    if (ptr == s.data())
        throwNotANumber(piece);
    if (ec == std::errc::result_out_of_range)
        throwOutOfRange(piece);
    return value;
}

// The leading decimal integer of s (optional sign; '12.7' reads 12).
int readLeadingInt(std::string_view piece)
{
    std::string_view s = piece;
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // With the '+' gone, '+-5' would read as -5, so a second sign is refused here.
        if (!s.empty() && s.front() == '-')
            throwNotANumber(piece);
    }
    int value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ptr == s.data())
        throwNotANumber(piece);
    // Only a number too big for int throws: 300 passes and is clamped to 255 by the caller,
    // 3000000000 does not.
    if (ec == std::errc::result_out_of_range)
        throwOutOfRange(piece);
    return value;
}

int clampByte(long v) { return static_cast<int>(std::clamp<long>(v, 0, 255)); }

// The caller has checked that the piece ends in '%', so it is not empty and the cut is valid.
// '50%' gives 127.5, rounded to 128; a lone '%' leaves an empty number and throws.
int percentToByte(std::string_view piece)
{
    const double scaled = readDouble(piece.substr(0, piece.size() - 1)) * 255.0 / 100.0;
    // from_chars also accepts 'inf' and 'nan', and lround has no defined result for them. Positive
    // infinity becomes 255; negative infinity and NaN become 0.
    if (!std::isfinite(scaled))
        return scaled > 0 ? 255 : 0;
    // Clamped before rounding, because a huge percentage may not fit the long that lround returns.
    // The bounds lie one outside the byte range and clampByte does the final cut.
    return clampByte(std::lround(std::clamp(scaled, -1.0, 256.0)));
}

// Red, green and blue of rgb() and rgba().
int readComponent(std::string_view piece)
{
    // The suffix decides the scale: '50%' is 128 but '50' is 50.
    if (!piece.empty() && piece.back() == '%')
        return percentToByte(piece);
    return clampByte(readLeadingInt(piece));
}

// The fourth piece of rgba() and hsla(): '1' is 1 of 255, '1.0' is opaque.
int readAlpha(std::string_view piece)
{
    if (!piece.empty() && piece.back() == '%')
        return percentToByte(piece);
    // A point or an exponent marks a fraction of 1, so '0.5' gives 128 and '1e0' gives 255.
    // Without either the piece is a byte value like the other components.
    if (piece.find_first_of(".eE") != std::string_view::npos) {
        const double fraction = readDouble(piece);
        if (std::isnan(fraction) || fraction < 0.0)
            return 0;
        if (fraction > 1.0)
            return 255;
        return clampByte(std::lround(255.0 * fraction));
    }
    return readComponent(piece);
}

// Reads saturation or lightness as 0 to 1: '50%' and '0.5' both give 0.5, while a bare '50' is
// clamped to 1. Unreadable text gives 0.
double readFraction(std::string_view piece)
{
    double value = 0.0;
    if (!piece.empty() && piece.back() == '%')
        value = parseDouble(piece.substr(0, piece.size() - 1)).value_or(0.0) / 100.0;
    else
        value = parseDouble(piece).value_or(0.0);
    // std::clamp passes NaN through, since its comparisons are all false, and it would reach the
    // rounding in hslToColor.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

// One channel of the hue wheel, with t in turns: it climbs from p to q over the first sixth, holds
// q up to a half, falls back to p by two thirds and stays there.
double hueToChannel(double p, double q, double t)
{
    // One step of wrapping is enough: the hue comes in as 0 to 1 and is shifted by a third at
    // most.
    if (t < 0.0)
        t += 1.0;
    if (t > 1.0)
        t -= 1.0;
    if (t < 1.0 / 6.0)
        return p + (q - p) * 6.0 * t;
    if (t < 1.0 / 2.0)
        return q;
    if (t < 2.0 / 3.0)
        return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

// Takes the hue in degrees and s and l as 0 to 1. Hue 120 with s 1 and l 0.5 gives q 1 and p 0;
// green is sampled at t 1/3 and gets q, red at 2/3 and blue at 0 get p, so the result is (0, 255,
// 0).
Color hslToColor(double h, double s, double l, int alpha)
{
    h = std::fmod(h, 360.0);
    // fmod of an infinite hue is NaN, which no later comparison would catch.
    if (std::isnan(h))
        h = 0.0;
    // fmod keeps the sign of its first operand: -480 becomes -120 and then 240.
    if (h < 0.0)
        h += 360.0;
    h /= 360.0;
    double r, g, b;
    // Without saturation the colour is a grey of the lightness and the hue plays no part.
    if (s == 0.0) {
        r = g = b = l;
    } else {
        // q is the highest and p the lowest value a channel can take; their mean is l. For l 0.25
        // and s 0.5 they are 0.375 and 0.125.
        const double q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double p = 2.0 * l - q;
        r = hueToChannel(p, q, h + 1.0 / 3.0);
        g = hueToChannel(p, q, h);
        b = hueToChannel(p, q, h - 1.0 / 3.0);
    }
    const auto toByte = [](double c) { return clampByte(std::lround(c * 255.0)); };
    return Color(toByte(r), toByte(g), toByte(b), alpha);
}

// The pieces between the first '(' and the last ')', cut at every ',' (empty
// pieces kept); none when there is no such pair with something inside.
std::optional<std::vector<std::string_view>> functionArguments(std::string_view form)
{
    // The pieces are views into form, so they are valid only as long as the caller's text is.
    const size_t open = form.find('(');
    const size_t close = form.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
        return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view inner = form.substr(open + 1, close - open - 1);
    for (;;) {
        // At the last piece comma is npos and substr returns the whole rest, so the piece is
        // stored before the loop is left. '1,,3' gives '1', an empty piece and '3'.
        const size_t comma = inner.find(',');
        pieces.push_back(inner.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        inner.remove_prefix(comma + 1);
    }
    return pieces;
}

// rgb(), rgba(), hsl() and hsla() over a word with its white space removed;
// none when the form has the wrong number of pieces. A component of rgb() or
// rgba(), or an alpha, that is no number throws (see readDouble).
std::optional<Color> readFunctionalForm(std::string_view form)
{
    // The '(' belongs to each prefix, so 'rgba(' does not also match 'rgb(' and at most one flag
    // is set. The match is case-sensitive.
    const bool rgb = startsWith(form, "rgb(");
    const bool rgba = startsWith(form, "rgba(");
    const bool hsl = startsWith(form, "hsl(");
    const bool hsla = startsWith(form, "hsla(");
    if (!rgb && !rgba && !hsl && !hsla)
        return std::nullopt;
    const auto pieces = functionArguments(form);
    if (!pieces || pieces->size() != ((rgba || hsla) ? 4u : 3u))
        return std::nullopt;
    const auto& p = *pieces;
    if (rgb || rgba) {
        // Separate statements fix the order: with several bad pieces the leftmost one is reported,
        // which the unspecified order of call arguments would not ensure.
        const int r = readComponent(p[0]);
        const int g = readComponent(p[1]);
        const int b = readComponent(p[2]);
        return Color(r, g, b, rgba ? readAlpha(p[3]) : 255);
    }
    // Of the hsl forms only the alpha can throw on bad text; the other three pieces fall back to
    // 0.
    const int alpha = hsla ? readAlpha(p[3]) : 255;
    const double hue = parseDouble(p[0]).value_or(0.0);
    return hslToColor(hue, readFraction(p[1]), readFraction(p[2]), alpha);
}

// Read: colour and position are set. Unread: a word is there but is no colour. Empty: nothing but
// white space was left. The colour is written only for Read.
enum class ReadResult { Read, Unread, Empty };

// The order of the attempts matters: 'darkRed' is the engine's colour, while 'DarkRed' misses that
// case-sensitive table and ends at the CSS keyword.
ReadResult read(std::string_view text, size_t& pos, Color& color)
{
    const auto skipWhiteSpace = [&](size_t i) {
        while (i < text.size() && stdext::isWhiteSpace(text[i]))
            ++i;
        return i;
    };
    const auto wordEnd = [&](size_t i) {
        while (i < text.size() && !stdext::isWhiteSpace(text[i]))
            ++i;
        return i;
    };

    if (pos < text.size() && text[pos] == '#') {
        const size_t start = skipWhiteSpace(pos + 1);
        const size_t end = wordEnd(start);
        std::string word(text.substr(start, end - start));
        // Short forms double each digit: 'f80' becomes 'ff8800' and 'f80c' becomes 'ff8800cc'.
        if (word.size() == 3 || word.size() == 4) {
            std::string widened;
            for (const char c : word)
                widened.append(2, c);
            word = std::move(widened);
        }
        // Leaves the position on the '#'.
        if (word.size() != 6 && word.size() != 8)
            return ReadResult::Unread;
        const auto channel = [&](size_t i) {
            return static_cast<int>(stdext::fromHex(std::string_view(word).substr(i, 2)) & 0xFF);
        };
        const int r = channel(0), g = channel(2), b = channel(4);
        const int a = word.size() == 8 ? channel(6) : 255;
        color = Color(r, g, b, a);
        pos = end;
        return ReadResult::Read;
    }

    const size_t start = skipWhiteSpace(pos);
    size_t end = wordEnd(start);
    // No word starts only when the text is used up, so the position moves to its end.
    if (start == end) {
        pos = start;
        return ReadResult::Empty;
    }
    std::string word(text.substr(start, end - start));

    // A functional form may hold spaces: gather it up to its ')'.
    if ((startsWith(word, "rgb(") || startsWith(word, "rgba(") || startsWith(word, "hsl(") || startsWith(word, "hsla(")) &&
        word.find(')') == std::string::npos) {
        // For 'rgb(1, 2, 3)' the word so far is 'rgb(1,'; the text up to the ')' is added, then
        // the ')' itself, and end moves just past it. With no ')' in the text the rest is taken
        // and the form is closed here.
        const size_t close = text.find(')', end);
        const size_t stop = close == std::string_view::npos ? text.size() : close;
        word.append(text.substr(end, stop - end));
        word += ')';
        end = close == std::string_view::npos ? text.size() : close + 1;
    }

    for (const auto& named : kEngineNames) {
        if (word == named.name) {
            color = Color(named.rgba);
            pos = end;
            return ReadResult::Read;
        }
    }

    // A copy, because the pieces must reach from_chars without leading spaces, which it does not
    // skip.
    std::string compact = word;
    stdext::eraseWhiteSpace(compact);
    if (const auto functional = readFunctionalForm(compact)) {
        color = *functional;
        // Only this form also takes the white space after it; the others stop at the end of their
        // word.
        pos = skipWhiteSpace(end);
        return ReadResult::Read;
    }

    std::string lowered = word;
    stdext::tolower(lowered);
    // Not in the keyword table, whose rows are all opaque.
    if (lowered == "transparent") {
        color = Color(0, 0, 0, 0);
        pos = end;
        return ReadResult::Read;
    }
    if (const auto keyword = findCssKeyword(lowered)) {
        color = Color(*keyword);
        pos = end;
        return ReadResult::Read;
    }
    // The white space before the word stays taken, as a word read would leave it.
    pos = start;
    return ReadResult::Unread;
}

} // namespace

// Text after the colour is ignored: 'red x' gives red. A malformed component, as in 'rgb(x,1,2)',
// still throws.
Color Color::fromString(std::string_view text)
{
    Color color;
    size_t pos = 0;
    // A text that does not read leaves the default colour, which is this
    // conversion's answer to it.
    (void)stdext::readColor(text, pos, color);
    return color;
}

// Needs a seekable stream: it reads all that is left, then seeks back to just after the colour. A
// word that is no colour leaves color as it was and sets no failbit, with the stream at that word.
std::istream& operator>>(std::istream& in, Color& color)
{
    // tellg gives -1 for a stream that has already failed or cannot tell its position; nothing has
    // been read by then.
    const auto start = in.tellg();
    if (start == std::istream::pos_type(-1)) {
        in.setstate(std::ios::failbit);
        return in;
    }
    // These iterators work on the buffer directly and set no eofbit or failbit, so the seeks below
    // still work.
    const std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t pos = 0;
    ReadResult result;
    try {
        result = read(rest, pos, color);
    } catch (...) {
        // The caller that catches the error finds the stream where it was before the read.
        in.seekg(start);
        throw;
    }
    in.seekg(start + static_cast<std::streamoff>(pos));
    // The flags come after the seek, because seekg clears eofbit.
    if (result == ReadResult::Empty)
        in.setstate(std::ios::failbit | std::ios::eofbit);
    else if (pos == rest.size())
        in.setstate(std::ios::eofbit);
    return in;
}

std::ostream& operator<<(std::ostream& out, const Color& color) { return out << stdext::colorToText(color); }

namespace stdext {

// False covers both a word that is no colour and an empty rest, and pos may have moved past white
// space even then. Malformed components throw through it.
bool readColor(std::string_view text, size_t& pos, Color& color) { return read(text, pos, color) == ReadResult::Read; }

bool tryReadColor(std::string_view text, size_t& pos, Color& color) noexcept
{
    // Works on copies, so a failure leaves the caller's colour and position untouched, including
    // white space already skipped.
    Color read = color;
    size_t at = pos;
    try {
        if (!readColor(text, at, read))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    color = read;
    pos = at;
    return true;
}

// Gives '#rrggbbaa' with the alpha even when opaque, a form the reader takes back unchanged: (255,
// 165, 0, 255) becomes '#ffa500ff'.
std::string colorToText(const Color& color)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Filled with '#' throughout; the loop overwrites all but the first character.
    std::string text(9, '#');
    const uint8_t bytes[4] = {color.r(), color.g(), color.b(), color.a()};
    for (int i = 0; i < 4; ++i) {
        // Channel i takes characters 1 + 2i and 2 + 2i, high digit first: green 165 is 0xA5 and
        // puts 'a' at 3 and '5' at 4.
        text[1 + i * 2] = digits[bytes[i] >> 4];
        text[2 + i * 2] = digits[bytes[i] & 0xF];
    }
    return text;
}

} // namespace stdext
