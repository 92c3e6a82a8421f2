#pragma once

#include <map>
#include <string>
#include <string_view>

// Reads "name: value; name: value" (inline style attributes) into a map; the
// last declaration of a name wins.
void parseStyleDeclarations(std::string_view text, std::map<std::string, std::string>& declarations);
