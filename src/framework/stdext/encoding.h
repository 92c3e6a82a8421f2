#pragma once

#include <string>
#include <string_view>

// Conversions between UTF-8 (the engine's text), UTF-16 and Latin-1. They
// never throw: invalid input gives the empty result.
namespace stdext {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
std::string latin1_to_utf8(std::string_view text);
std::u16string latin1_to_utf16(std::string_view text);
// Keeps printable ASCII, tab, line feed, carriage return and U+00A0-U+00FF.
std::string utf8_to_latin1(std::string_view text);
std::string utf16_to_latin1(std::u16string_view text);
// Well-formed by the Unicode table: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
bool isValidUtf8(std::string_view text);
// Appends the UTF-8 bytes of one Unicode scalar value (no surrogate, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

} // namespace stdext
