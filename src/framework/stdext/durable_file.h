#pragma once

#include <filesystem>
#include <system_error>

namespace stdext {

// Puts a completely written and closed file in place of `target`: its bytes
// reach the disk first, then the rename, then the folder's entry. A process
// killed at any point, or a machine that loses power, leaves either the old
// target or the new one, never a part of one. On failure `written` is left
// where it is and the error says why.
bool replaceFile(const std::filesystem::path& written, const std::filesystem::path& target, std::error_code& error);

} // namespace stdext
