/*
 * Converts text between encodings one code point at a time. UTF-8 input goes through decodeUtf8,
 * which checks and advances, and UTF-16 input is turned into UTF-8 by appendUtf8. The Latin-1 and
 * UTF-16 pair convert by way of UTF-8, so they share those checks. An empty result can mean empty
 * input as well as invalid input.
 */
#include "framework/stdext/encoding.h"

#include <cstdint>

namespace stdext {

namespace {
// Decodes one code point at pos by the Unicode table of well-formed UTF-8
// sequences; false on any malformed or cut-off sequence.
bool decodeUtf8(std::string_view s, size_t& pos, char32_t& cp)
{
    // The unsigned cast matters: where char is signed, bytes from 0x80 up would compare as
    // negative.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    }
    size_t length;
    uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0; // overlong
        else if (b0 == 0xED)
            high = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90; // overlong
        else if (b0 == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        // Left over are 0x80-0xBF, which only continue a sequence, 0xC0 and 0xC1, which could only
        // start overlong forms, and 0xF5 up, beyond U+10FFFF.
        return false;
    }
    if (pos + length > s.size())
        return false;
    for (size_t i = 1; i < length; ++i) {
        const uint8_t b = byte(pos + i);
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
            return false;
        // Each further byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC. On failure
        // cp may hold such a partial value, while pos has not moved.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += length;
    return true;
}

} // namespace

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    char32_t cp;
    while (pos < text.size()) {
        if (!decodeUtf8(text, pos, cp))
            return {};
        if (cp >= 0x10000) {
            // Splits the 20 bits left into two surrogates: U+1F600 becomes 0xF600, giving 0xD83D
            // and 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate must be followed by a low one; the pair is consumed together by the
            // ++i below.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return {};
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return {};
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: 0xE9 becomes
            // C3 A9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::u16string latin1_to_utf16(std::string_view text) { return utf8_to_utf16(latin1_to_utf8(text)); }

std::string utf8_to_latin1(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    char32_t cp;
    while (pos < text.size()) {
        if (!decodeUtf8(text, pos, cp))
            return {};
        // Well-formed characters outside these ranges are dropped without failing the conversion,
        // so the result can be shorter than the text, or empty.
        if ((cp >= 0x20 && cp <= 0x7F) || cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0xA0 && cp <= 0xFF))
            out += static_cast<char>(cp);
    }
    return out;
}

std::string utf16_to_latin1(std::u16string_view text) { return utf8_to_latin1(utf16_to_utf8(text)); }

bool isValidUtf8(std::string_view text)
{
    size_t pos = 0;
    char32_t cp;
    while (pos < text.size())
        if (!decodeUtf8(text, pos, cp))
            return false;
    return true;
}

// The value is not checked: a surrogate would be written as three bytes that decodeUtf8 rejects.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace stdext
