// Client self-update: time-stamped copies of the program beside it and the
// newest-copy check at start-up, and downloaded files put over the work
// directory.
//
// Only the program itself and regular executable files named exactly
// key + "-" + decimal seconds + extension count as copies, where the key is
// the program's file name cut before its first "-" and lower-cased. The newest
// copy is started before anything is removed, and the running file is never
// removed.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <physfs.h>

#include "framework/core/core_hooks.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/net/http.h"
#include "framework/stdext/durable_file.h"
#include "framework/stdext/string.h"

namespace fs = std::filesystem;

namespace {

// Cutting at the dash gives a stamped copy the same key as the program it came from: "Client" and
// "Client-1700000000" both yield "client". Names built from the key therefore never pile up
// stamps.
std::string copyKey(const fs::path& program)
{
    std::string key = program.stem().string();
    if (const size_t dash = key.find('-'); dash != std::string::npos)
        key.resize(dash);
    stdext::tolower(key);
    return key;
}

// Expects key already lower-cased, as copyKey returns it. Only the head of the file name is
// compared without regard to case; the extension must match exactly.
bool isStampedName(const std::string& fileName, const std::string& key, const std::string& extension)
{
    // Demands room for at least one digit, which also keeps the substr and index below in range.
    // With key "client" and no extension, "client-" has 7 characters and is refused, while
    // "client-5" has 8 and goes on.
    if (fileName.size() <= key.size() + 1 + extension.size() || !fileName.ends_with(extension))
        return false;
    std::string head = fileName.substr(0, key.size());
    stdext::tolower(head);
    if (head != key || fileName[key.size()] != '-')
        return false;
    const std::string_view digits(fileName.data() + key.size() + 1, fileName.size() - key.size() - 1 - extension.size());
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The status is read without following links, so a symbolic link is refused even when it points to
// a regular executable. One execute bit, of owner, group or others, is enough.
bool isRunnableCopy(const fs::directory_entry& entry)
{
    std::error_code ec;
    const auto status = entry.symlink_status(ec);
    if (ec || !fs::is_regular_file(status))
        return false;
    return (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// Writes the bytes to a temporary file beside the target, checks them, makes
// the file executable and renames it into place.
bool writeExecutable(const fs::path& target, const std::string& bytes, std::string& error)
{
    // Staying in the target's directory keeps the rename on one file system. The suffix also fails
    // isStampedName, so a half-written file is not taken for a copy.
    const fs::path partial = target.string() + ".part~";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at the count reached and retries
    // when a signal interrupts it.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == bytes.size();
    if (!ok)
        error = done < bytes.size() && errno ? std::strerror(errno) : "short write";
    // The data is flushed before the rename, so the final name should not appear over contents
    // that have not reached the disk.
    if (ok && (::fsync(fd) != 0 || ::fchmod(fd, 0755) != 0)) {
        error = std::strerror(errno);
        ok = false;
    }
    // close can report a late write error, so it counts as a failure too, but an earlier error
    // message is kept.
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    std::error_code ec;
    if (ok) {
        if (!stdext::replaceFile(partial, target, ec)) {
            error = ec.message();
            ok = false;
        }
    }
    if (!ok)
        fs::remove(partial, ec);
    return ok;
}

} // namespace

// Returns true only when another process was started in place of this one. False covers both "this
// program is the newest" and every failure, so the caller goes on running.
bool ResourceManager::launchNewestCopy(const std::vector<std::string>& args)
{
    const fs::path& program = m_binaryPath;
    const std::string key = copyKey(program);
    const std::string extension = program.extension().string();
    const fs::path dir = program.parent_path();
    std::error_code ec;
    if (dir.empty() || !fs::exists(dir, ec) || ec)
        return false;

    // Age is judged by modification time, not by the seconds in the name. The running program is
    // the first candidate, and a copy must be strictly newer to replace it, so a tie starts
    // nothing.
    fs::path newest = program;
    auto newestTime = fs::last_write_time(program, ec);
    // With its own time unreadable, the program ranks lowest and practically any copy with a
    // readable time wins.
    if (ec)
        newestTime = fs::file_time_type::min();

    std::vector<fs::path> copies;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return false;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name == program.filename().string() || !isStampedName(name, key, extension) || !isRunnableCopy(entry))
            continue;
        // Listed before its time is read, so a copy whose time cannot be read is never started but
        // is still cleaned up.
        copies.push_back(entry.path());
        const auto time = fs::last_write_time(entry.path(), ec);
        if (!ec && time > newestTime) {
            newest = entry.path();
            newestTime = time;
        }
    }

    const bool handOver = newest != program;
    if (handOver) {
        // The new process gets the options, not our own path as its first one.
        const std::vector<std::string> options(args.empty() ? args.end() : args.begin() + 1, args.end());
        if (!g_coreHooks.spawnProcess(newest.string(), options)) {
            g_logger.error("Unable to start the newest copy of the program '{}', going on with '{}'", newest.string(), program.string());
            return false;
        }
    }
    // With the program at time 10 and copies at 20 and 30, the copy at 30 runs and the one at 20
    // goes. If the program is the newest, every listed copy goes. A failed start returns earlier
    // and keeps them all.
    for (const auto& copy : copies) {
        if (copy != newest)
            fs::remove(copy, ec);
    }
    return handOver;
}

bool ResourceManager::updateFiles(const std::set<std::string>& files)
{
    g_logger.info("Updating client, {} files", files.size());

    // The write directory is shared state of the manager, so it is put back after the loop
    // whatever happened to single files.
    const std::string saved = m_writeDir;
    if (!setWriteDir(m_workDir)) {
        g_logger.error("Unable to update client files: cannot write into the work directory '{}'", m_workDir);
        return false;
    }

    bool allWritten = true;
    // One missing or unwritable file does not stop the rest; it only turns the result false.
    for (const std::string& name : files) {
        if (name.empty())
            continue;
        // Drops one leading slash, so "/data/a" becomes "data/a"; a lone "/" is left as it is.
        const std::string output = name.size() > 1 && name.front() == '/' ? name.substr(1) : name;
        const auto download = lookupDownload(output);
        if (!download) {
            g_logger.error("Cannot find file: {} in downloads", output);
            allWritten = false;
            continue;
        }
        const std::string body = download->body();
        if (!writeFileBytes(output, reinterpret_cast<const uint8_t*>(body.data()), body.size(), true)) {
            g_logger.error("Cannot write file: {}", output);
            allWritten = false;
        }
    }

    restoreWriteDir(saved);
    return allWritten;
}

// Only stores the new copy; launchNewestCopy finds and starts it on a later call.
bool ResourceManager::updateExecutable(std::string fileName)
{
    if (fileName.size() < 3) {
        g_logger.error("Invalid executable name");
        return false;
    }
    if (fileName.front() == '/')
        fileName.erase(0, 1);
    const auto download = lookupDownload(fileName);
    if (!download) {
        g_logger.error("Cannot find executable: {} in downloads", fileName);
        return false;
    }

    // Must keep the form isStampedName accepts, or the copy would never be found. Two updates
    // within one second get the same name, and the later replaces the earlier.
    const std::string newName = fmt::format("{}-{}{}", copyKey(m_binaryPath), static_cast<int64_t>(std::time(nullptr)),
                                            m_binaryPath.extension().string());
    g_logger.info("Updating binary file: {}", newName);

    // The newest-copy check looks beside the program, which need not be the
    // work directory: a copy anywhere else would never be started.
    const fs::path dir = m_binaryPath.parent_path();
    if (dir.empty() || ::access(dir.c_str(), W_OK) != 0) {
        g_logger.error("The update of the program cannot apply: its directory '{}' is not writable", dir.string());
        return false;
    }
    std::string error;
    if (!writeExecutable(dir / newName, download->body(), error)) {
        g_logger.error("Can't open {} for writing: {}", newName, error);
        return false;
    }
    return true;
}
