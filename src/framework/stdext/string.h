#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stdext {

// White space is the six characters of the C locale; nothing else counts.
constexpr bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void trimLeft(std::string& str);
void trimRight(std::string& str);
void trim(std::string& str);

// Every occurrence, searching on after each inserted replacement.
void replace_all(std::string& str, std::string_view search, std::string_view replacement);

// The non-empty runs between separator characters.
std::vector<std::string> split(std::string_view str, std::string_view separators = " ");

} // namespace stdext
