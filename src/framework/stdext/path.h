#pragma once

#include <string>
#include <string_view>

namespace stdext {

// A path named inside another file: absolute paths stay, others are put after
// the source's directory (no collapsing of ".."). Throws string_error when the
// source path has no '/'.
std::string resolve_path(std::string_view filePath, std::string_view sourcePath);

} // namespace stdext
