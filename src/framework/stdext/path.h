#pragma once

#include <string>
#include <string_view>

namespace stdext {

// A path named inside a file, made relative to that file's directory; an
// absolute path stays as it is. Throws string_error when the source path has
// no '/'.
std::string resolve_path(std::string_view filePath, std::string_view sourcePath);

} // namespace stdext
