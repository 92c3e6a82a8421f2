#pragma once

#include <string>
#include <string_view>

namespace stdext {

// Replaces every occurrence from left to right, continuing after each
// inserted replacement; search must not be empty.
void replace_all(std::string& str, std::string_view search, std::string_view replacement);
// ASCII letters only; other bytes stay.
void tolower(std::string& str);

} // namespace stdext
