/*
 * Checks and reads single values out of catalogue entries, and loads the catalogue itself. A
 * caller walks the array from loadCatalogContent, picks entries by type and then reads their
 * numbers and file names; bad data throws instead of yielding a default. The parsed catalogue is
 * cached in the manager under its resolved path, so repeated loads of one directory parse it once.
 */
#include "client/things/asset_catalogue.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "client/things/thing_type_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"

namespace assetcatalogue {

bool isEntryOfType(const nlohmann::json& entry, std::string_view type)
{
    if (!entry.is_object())
        throw stdext::exception("a catalogue entry is not an object");
    const auto found = entry.find("type");
    return found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == type;
}

int readInt(const nlohmann::json& entry, const char* key)
{
    const auto found = entry.find(key);
    // A number written as 3.0 is a float to the parser and is refused like a text.
    if (found == entry.end() || !found->is_number_integer())
        throw stdext::exception("a catalogue entry lacks the number \"{}\"", key);
    // Unsigned values above the signed range read as the largest ones.
    const int64_t value = found->is_number_unsigned() && found->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                              ? std::numeric_limits<int64_t>::max()
                              : found->get<int64_t>();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw stdext::exception("catalogue number \"{}\" is out of range: {}", key, value);
    return static_cast<int>(value);
}

std::string readFileName(const nlohmann::json& entry)
{
    const auto found = entry.find("file");
    if (found == entry.end() || !found->is_string())
        throw stdext::exception("a catalogue entry lacks the text \"file\"");
    const std::string& name = found->get_ref<const std::string&>();
    // Names are appended to the asset directory: one that is absolute or
    // climbs out of it would reach another file.
    bool climbs = !name.empty() && (name.front() == '/' || name.front() == '\\');
    // Checks each part between separators of either kind. "a/../b" gives "a", then "..", and is
    // refused; "a..b" is a single part and passes.
    size_t begin = 0;
    while (!climbs && begin <= name.size()) {
        const size_t end = name.find_first_of("/\\", begin);
        const std::string_view part = std::string_view(name).substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        climbs = part == "..";
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    if (climbs)
        throw stdext::exception("catalogue file name '{}' leaves the asset directory", name);
    return name;
}

std::string findFile(const nlohmann::json& catalogue, std::string_view type)
{
    std::string file;
    // Runs to the end even after a match, so a malformed later entry still throws.
    for (const nlohmann::json& entry : catalogue) {
        if (isEntryOfType(entry, type))
            file = readFileName(entry);
    }
    return file;
}

} // namespace assetcatalogue

// The reference stays good until a call for another path replaces the cached catalogue.
const nlohmann::json& ThingTypeManager::loadCatalogContent(const std::string& dir)
{
    const std::string name = g_resources.resolvePath(ResourceManager::guessFilePath(dir + "catalog-content", "json"));
    if (m_catalogue && name == m_cataloguePath)
        return *m_catalogue;
    // Parsed before either member changes: if reading or parsing throws, the former catalogue and
    // its path still match.
    auto catalogue = std::make_shared<const nlohmann::json>(nlohmann::json::parse(g_resources.readFileContents(name)));
    m_catalogue = std::move(catalogue);
    m_cataloguePath = name;
    return *m_catalogue;
}
