/*
 * Swaps a finished file into place: syncPath flushes its contents, the rename follows, then
 * syncPath flushes the target's folder. A failure up to the rename ends the work and is reported.
 */
#include "framework/stdext/durable_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace stdext {

namespace {

bool syncPath(const std::filesystem::path& path, int flags, std::error_code& error)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // errno is read before close, which may overwrite it.
    if (!synced)
        error.assign(errno, std::generic_category());
    ::close(fd);
    return synced;
}

} // namespace

bool replaceFile(const std::filesystem::path& written, const std::filesystem::path& target, std::error_code& error)
{
    error.clear();
    if (!syncPath(written, O_RDONLY, error))
        return false;
    std::filesystem::rename(written, target, error);
    if (error)
        return false;
    // The rename is only durable once the folder holding it is.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The rename has already happened, so a failed folder flush is dropped: `written` no longer
    // exists under its old name.
    std::error_code ignored;
    syncPath(folder, O_RDONLY | O_DIRECTORY, ignored);
    return true;
}

} // namespace stdext
