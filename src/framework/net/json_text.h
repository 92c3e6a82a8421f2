#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

// The compact text of a JSON value, byte for byte what dump() writes with
// invalid UTF-8 replaced, built without recursion: a reply nested as deep as
// its bytes allow is written on the same stack as a flat one.
std::string compactJsonText(const nlohmann::json& value);
