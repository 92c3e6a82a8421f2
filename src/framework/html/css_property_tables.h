#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace css {

// The properties an element passes on to its descendants.
extern const std::unordered_set<std::string_view> inheritedProperties;
// Attribute names of "img" elements and the image style keys they become.
extern const std::unordered_map<std::string, std::string> imageAttributeAliases;

// One leading "*" (a directive attribute) is ignored.
bool isInheritedProperty(std::string_view name);

} // namespace css
