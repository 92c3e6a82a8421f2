#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Readers of the entries of an asset catalogue ("catalog-content.json"), an
// array of objects that each carry a "type" text.
namespace assetcatalogue {

// Whether the entry is an object of that type; one without a "type" text
// is of no type. Throws for an entry that is not an object.
bool isEntryOfType(const nlohmann::json& entry, std::string_view type);
// The entry's number key, which must be an integer that fits 32 bits.
int readInt(const nlohmann::json& entry, const char* key);
// The entry's "file": a text naming a file inside the asset directory.
// Throws for a missing or non-text name, an absolute one, or one that
// climbs out with "..".
std::string readFileName(const nlohmann::json& entry);
// The "file" of the last entry of the type; empty when there is none.
std::string findFile(const nlohmann::json& catalogue, std::string_view type);

} // namespace assetcatalogue
