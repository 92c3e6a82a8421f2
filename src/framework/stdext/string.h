#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Color;

// Text utilities. White space means the six characters of the C locale
// (space, \t, \n, \v, \f, \r); case mapping touches ASCII letters only.
namespace stdext {

// Adler-32 (RFC 1950) from the initial value 1.
uint32_t adler32(const uint8_t* data, size_t size);

// Lower case, no prefix, no leading zeros; 0 gives "0".
std::string toHex(uint64_t value);
// Reads hexadecimal digits after any leading zeros, stopping at the first
// other character ("1z" is 1). Throws string_error "Invalid hexadecimal input"
// for the empty text, text that starts with no digit, or more than 64 bits.
uint64_t fromHex(std::string_view text);
// The first `limit` bytes as two hexadecimal digits and a blank each, then
// "(and N more)" for any beyond: a dump of outside bytes stays a line long.
std::string hexDump(const uint8_t* data, size_t size, size_t limit, bool upperCase = false);

constexpr bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void tolower(std::string& str);
void toupper(std::string& str);
void trimLeft(std::string& str);
void trimRight(std::string& str);
void trim(std::string& str);
void eraseWhiteSpace(std::string& str);
// Upper-cases the first character and every one right after white space.
void capitalizeWords(std::string& str);
// One pass, left to right; inserted text is never searched again. search must not be empty.
void replace_all(std::string& str, std::string_view search, std::string_view replacement);

// A lenient whole number: signs before the first digit make it negative, one
// point rounds by the first fractional digit (halves away from zero), every
// other character is ignored ("12.5px" is 13, "1 2" is 12, "abc" is 0).
int64_t parseIntRounded(std::string_view text);
// One number per run of digits, negative when a '-' that does not end a
// number stands right before it; the single number 0 when there is none.
std::vector<int64_t> extractIntegers(std::string_view text);

// The non-empty pieces between separator characters; no separators gives the whole text.
std::vector<std::string> split(std::string_view str, std::string_view separators = " ");
// Every piece converted to T (int, float, std::string or Color); a piece that
// does not convert throws cast_exception.
template<typename T>
std::vector<T> split(std::string_view str, std::string_view separators = " ");
template<>
std::vector<int> split<int>(std::string_view str, std::string_view separators);
template<>
std::vector<float> split<float>(std::string_view str, std::string_view separators);
template<>
std::vector<std::string> split<std::string>(std::string_view str, std::string_view separators);
// Each piece read whole by the colour reader, starting from white.
template<>
std::vector<Color> split<Color>(std::string_view str, std::string_view separators);

std::string join(const std::vector<std::string>& items, std::string_view separator = ",");

// A text as a message quotes it: whole up to limit bytes; a longer one as
// its first limit bytes (not cutting a UTF-8 sequence), "..." and its whole
// length, so that a huge argument never makes a huge message.
std::string excerpt(std::string_view text, size_t limit = 256);

} // namespace stdext
