/*
 * Joins a file name to the directory part of the path that mentions it, cutting just after the
 * source's last slash.
 */
#include "framework/stdext/path.h"

#include "framework/stdext/exception.h"

namespace stdext {

std::string resolve_path(std::string_view filePath, std::string_view sourcePath)
{
    if (!filePath.empty() && filePath.front() == '/')
        return std::string(filePath);
    const size_t slash = sourcePath.rfind('/');
    if (slash == std::string_view::npos)
        throw string_error("Invalid source path '" + std::string(sourcePath) + "' for file '" + std::string(filePath) + "'");
    std::string resolved;
    resolved.reserve(slash + 1 + filePath.size());
    // The slash itself is kept: "b.txt" named in "/ui/a.txt" gives "/ui/b.txt".
    resolved.append(sourcePath.substr(0, slash + 1));
    resolved.append(filePath);
    return resolved;
}

} // namespace stdext
