/*
 * Checks a recording name by its text alone, without touching the disk, and joins it to the
 * folder.
 */
#include "client/proxy/recording_path.h"

std::filesystem::path recordingsFolder() { return "records"; }

std::optional<std::filesystem::path> recordingPath(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return std::nullopt;
    const std::filesystem::path path(name);
    // Joining a rooted path could replace the folder instead of extending it.
    if (path.has_root_path())
        return std::nullopt;
    const std::filesystem::path normal = path.lexically_normal();
    if (normal.empty() || normal == ".")
        return std::nullopt;
    // Normalising a relative path leaves ".." only where it climbs out: "a/../b" becomes "b", but
    // "a/../../b" becomes "../b".
    for (const auto& part : normal)
        if (part == "..")
            return std::nullopt;
    return recordingsFolder() / normal;
}
