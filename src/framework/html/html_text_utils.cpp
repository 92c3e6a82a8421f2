/*
 * Turns character references into the characters they stand for, cuts selector lists into pieces
 * and tests positions against an+b expressions. The decoder hands the text between "&" and ";" to
 * one helper, which reads numeric references through a bounded number reader. A reference that
 * cannot be read stays in the output as plain text, while a malformed an+b number throws out of
 * std::stoi.
 */
#include "framework/html/html_text_utils.h"

#include "framework/stdext/encoding.h"

#include <optional>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 99 is above both bases in use, 10 and 16, so such a byte ends the digit loop.
    return 99;
}

// The leading number of a text as the C library reads it (white space, a
// sign, for base 16 an optional "0x", digits up to the first other byte),
// or none when there are no digits or the value leaves 32 bits.
std::optional<int32_t> leadingInt32(std::string_view text, int base)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 and stops
    // at the x.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && digitValue(text[i + 2]) < 16)
        i += 2;
    const size_t start = i;
    int64_t value = 0;
    bool tooLarge = false;
    for (; i < text.size() && digitValue(text[i]) < base; ++i) {
        value = value * base + digitValue(text[i]);
        // Holding the value at 2^32 keeps the next multiplication within 64 bits however many
        // digits follow; the flag remembers that the number was too large.
        if (value > int64_t{1} << 32) {
            tooLarge = true;
            value = int64_t{1} << 32;
        }
    }
    if (i == start || tooLarge)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Appends the replacement of one reference name; false when it has none.
bool appendReference(std::string& out, std::string_view name)
{
    if (name == "amp")
        out += '&';
    else if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        // "#x41" is read from its third character in base 16, "#65" from its second in base 10;
        // both give 65, an "A".
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const auto value = leadingInt32(name.substr(hex ? 2 : 1), hex ? 16 : 10);
        if (!value || *value < 1 || *value > 0x10FFFF)
            return false;
        // A lone surrogate is no character; UTF-8 text must not carry one.
        const bool surrogate = *value >= 0xD800 && *value <= 0xDFFF;
        stdext::appendUtf8(out, surrogate ? char32_t{ 0xFFFD } : static_cast<char32_t>(*value));
    } else
        return false;
    return true;
}

} // namespace

std::string decodeHtmlEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The first ";" at or after the reading position, found once for every
    // "&" before it, so a text full of "&" costs one pass.
    size_t semicolon = text.find(';');
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        // A semicolon before this "&" cannot end its reference, so the search moves on. Once none
        // is found, the position stays npos and no further search is made.
        if (semicolon != std::string_view::npos && semicolon < amp)
            semicolon = text.find(';', amp + 1);
        if (semicolon != std::string_view::npos && appendReference(out, text.substr(amp + 1, semicolon - amp - 1))) {
            i = semicolon + 1;
        } else {
            // Only the "&" itself is copied, so another "&" inside the rejected name still gets
            // its turn: in "a&b&lt;" the name "b&lt" fails, then "lt" is found and the result is
            // "a&b<".
            out += '&';
            i = amp + 1;
        }
    }
    return out;
}

namespace css {

std::vector<std::string> splitSelectorArguments(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string current;
    int64_t parens = 0;
    int64_t brackets = 0;
    for (const char c : text) {
        if (c == '(')
            ++parens;
        else if (c == ')')
            --parens;
        else if (c == '[')
            ++brackets;
        else if (c == ']')
            --brackets;
        // With both depths at zero the comma separates two selectors: ":is(a,b),c" gives
        // ":is(a,b)" and "c".
        if (c == ',' && parens == 0 && brackets == 0) {
            if (!current.empty())
                pieces.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next piece
            // is collected.
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

bool matchesNth(int32_t index, const std::string& expression)
{
    std::string e;
    e.reserve(expression.size());
    for (const char c : expression)
        if (!isSpace(c))
            e += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;

    // Both words are handled before the search for "n", since "even" contains one and would be
    // taken for a step.
    if (e == "odd")
        return index % 2 == 1;
    if (e == "even")
        return index % 2 == 0;

    const size_t n = e.find('n');
    if (n == std::string::npos)
        return index == std::stoi(e);
    const std::string stepText = e.substr(0, n);
    const std::string offsetText = e.substr(n + 1);
    // A bare sign or nothing before the "n" means a step of one: "-n+3" gives step -1 and offset
    // 3.
    const int64_t step = stepText.empty() || stepText == "+" ? 1 : stepText == "-" ? -1 : std::stoi(stepText);
    const int64_t offset = offsetText.empty() ? 0 : std::stoi(offsetText);
    // A zero step matches the offset alone, and must leave here because the remainder below would
    // divide by zero.
    if (step == 0)
        return index == offset;
    const int64_t distance = int64_t{index} - offset;
    // The position matches when a whole, non-negative number of steps leads to it. For "-n+3",
    // position 2 has distance -1 and quotient 1, a match; position 4 has distance 1 and quotient
    // -1, no match.
    return distance % step == 0 && distance / step >= 0;
}

} // namespace css
