/*
 * Gives the program one virtual file tree, built by PhysFS from mounted directories and packages,
 * with downloaded files served beside it. init has to come first, because names pass through
 * vfsName, which throws while PhysFS is not started. Reads turn a script-relative name into an
 * absolute one with resolvePath, whereas creating and appending take the name as it is, relative
 * to the write directory. m_searchPaths mirrors the mounts made by addSearchPath and must change
 * together with them. The last part needs no mounts: it cleans relative paths and scrambles bytes
 * reversibly.
 */
#include "framework/core/resource_manager.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>

#include <physfs.h>
#include <pwd.h>
#include <unistd.h>

#include "framework/core/application.h"
#include "framework/core/core_hooks.h"
#include "framework/core/file_stream.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/http.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

ResourceManager g_resources;

namespace fs = std::filesystem;

namespace {

// Downloaded files are served under this directory of the virtual tree; its
// length (10) is what every lookup strips from a name.
constexpr std::string_view DownloadsDir = "/downloads";

// PhysFS clears its error code when it is read, so call this once per failure and before any other
// PhysFS call.
const char* physfsErrorText() { return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()); }

bool isDownloadsPath(std::string_view name)
{
    // The character after the prefix decides: "/downloads/a.png" has '/' at index 10 and matches,
    // "/downloads2/a.png" has '2' there and does not. The size test comes first so that the index
    // exists.
    return name == DownloadsDir || (name.starts_with(DownloadsDir) && name.size() > DownloadsDir.size() && name[DownloadsDir.size()] == '/');
}

} // namespace

void ResourceManager::requireFileSystem()
{
    if (!PHYSFS_isInit())
        throw stdext::exception("the file system is not started");
}

// Gives the C string PhysFS needs, or null for a name with a NUL byte, which PhysFS would
// otherwise cut short: "a.txt", NUL, ".png" would open "a.txt". The pointer belongs to the
// caller's string, so that string must outlive its use; a temporary won't do.
const char* ResourceManager::vfsName(const std::string& name)
{
    requireFileSystem();
    if (name.find('\0') != std::string::npos) {
        // Set by hand so that callers which log physfsErrorText report a bad name instead of some
        // unrelated state.
        PHYSFS_setErrorCode(PHYSFS_ERR_BAD_FILENAME);
        return nullptr;
    }
    return name.c_str();
}

namespace {

// Takes a path that is already resolved. The stat fields are read only after PHYSFS_stat succeeds,
// since they are uninitialised before that.
bool isVfsDirectory(const std::string& path)
{
    const char* name = ResourceManager::vfsName(path);
    PHYSFS_Stat stat;
    return name && PHYSFS_stat(name, &stat) && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

} // namespace

void ResourceManager::init(const char* argv0)
{
    PHYSFS_init(argv0);
    // PhysFS ignores symbolic links unless told otherwise, so linked data directories would seem
    // to be missing.
    PHYSFS_permitSymbolicLinks(1);

    std::error_code ec;
    // The link names the running executable itself, while argv0 may be a bare command name; argv0
    // is only the fallback when the link can't be read.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty())
        self = fs::absolute(argv0 ? fs::path(argv0) : fs::path(), ec);
    m_binaryPath = self;
}

void ResourceManager::terminate()
{
    if (PHYSFS_isInit())
        PHYSFS_deinit();
    // Nothing is mounted any more, so nothing is left to mirror.
    m_searchPaths.clear();
    // A write directory left here would make the first setWriteDir after a new init try to unmount
    // a path that is no longer mounted.
    m_writeDir.clear();
    m_workDir.clear();
}

// Mounts the candidates one at a time and keeps the first through which the marker file shows up,
// so their order is their precedence. The winner stays mounted but is not entered in
// m_searchPaths.
bool ResourceManager::discoverWorkDir(const std::string& existentFile)
{
    // PhysFS ends this directory with a separator, which is why "../" can be appended directly.
    const std::string baseDir = getBaseDir();
    const std::string candidates[] = {
        g_coreHooks.currentDirectory(),
        baseDir,
        baseDir + "/game_data/",
        baseDir + "../",
        // An install keeps its data where a game's belongs: apart from the
        // per-user folder, which would be PREFIX/share/<name>/ for a player's
        // own prefix ~/.local.
        baseDir + "../share/games/" + g_app.getCompactName() + "/",
        baseDir + "../share/" + g_app.getCompactName() + "/",
    };
    const char* marker = vfsName(existentFile);
    if (!marker)
        return false;
    for (const auto& dir : candidates) {
        const char* name = vfsName(dir);
        if (!name || !PHYSFS_mount(name, nullptr, 0))
            continue;
        // This asks the whole tree, not just the candidate, so the answer speaks for this
        // directory only while no other mount holds the marker.
        if (PHYSFS_exists(marker)) {
            g_logger.debug("Found work dir at '{}'", dir);
            m_workDir = dir;
            return true;
        }
        // A rejected candidate must go before the next one is tried, or its files would stay
        // visible in the tree.
        PHYSFS_unmount(name);
    }
    return false;
}

// Directs writes to the directory and mounts it too, so that written files can be read back. If
// PhysFS refuses the directory, the previous one stays mounted and recorded. The second argument
// is ignored.
bool ResourceManager::setWriteDir(const std::string& writeDir, bool)
{
    const char* name = vfsName(writeDir);
    if (!name || !PHYSFS_setWriteDir(name)) {
        g_logger.error("Unable to set write directory '{}': {}", writeDir, physfsErrorText());
        return false;
    }
    // Removal comes before the new mount: done the other way round, setting the same directory
    // twice would leave it unmounted.
    if (!m_writeDir.empty())
        removeSearchPath(m_writeDir);
    m_writeDir = writeDir;
    // Writing already works at this point, so a failed mount is logged and the call still
    // succeeds.
    if (!addSearchPath(writeDir))
        g_logger.error("Unable to add write '{}' directory to search path", writeDir);
    return true;
}

// The directory PHYSFS_getPrefDir gives on this platform, made here: when
// PhysFS 3.0 cannot create it (a name too long for the file system, a home
// without write access) it writes into the text it has just freed, which
// corrupts the heap. XDG_DATA_HOME, or the home's .local/share, then the
// program's compact name; the organisation name only has to be given.
std::string ResourceManager::getUserDir()
{
    requireFileSystem();
    const std::string& organization = g_app.getOrganizationName();
    const std::string& app = g_app.getCompactName();
    if (organization.empty() || app.empty() || app.find('\0') != std::string::npos)
        return {};
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME")) {
        base = std::string(data) + "/";
    } else {
        std::string home;
        if (const char* env = std::getenv("HOME"))
            home = env;
        else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
            home = entry->pw_dir;
        if (home.empty())
            return {};
        // With HOME "/home/user" and compact name "game", the result is
        // "/home/user/.local/share/game/".
        if (home.back() != '/')
            home += '/';
        base = home + ".local/share/";
    }
    const std::string dir = base + app;
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir, ec))
            return {};
    }
    // The closing slash lets setupUserWriteDir append a folder name directly; an empty result is
    // the sign of failure.
    return dir + "/";
}

std::string ResourceManager::getBaseDir()
{
    requireFileSystem();
    const char* dir = PHYSFS_getBaseDir();
    // A std::string must not be built from a null pointer, so a missing directory becomes an empty
    // string.
    return dir ? dir : "";
}

// An override directory is used as it stands, without appWriteDirName. Otherwise the target is
// that folder inside the user directory, created if it is missing.
bool ResourceManager::setupUserWriteDir(const std::string& appWriteDirName)
{
    if (!m_userDirOverride.empty()) {
        std::error_code ec;
        // Made absolute so that a later change of the current directory doesn't move it.
        const fs::path dir = fs::absolute(fs::path(m_userDirOverride), ec);
        if (ec) {
            g_logger.error("Unable to resolve user directory '{}': {}", m_userDirOverride, ec.message());
            return false;
        }
        fs::create_directories(dir, ec);
        if (ec) {
            g_logger.error("Unable to create user directory '{}': {}", dir.string(), ec.message());
            return false;
        }
        return setWriteDir(dir.generic_string());
    }

    const std::string userDir = getUserDir();
    if (userDir.empty()) {
        g_logger.error("Unable to create write directory '{}': there is no user directory", appWriteDirName);
        return false;
    }
    const std::string target = userDir + appWriteDirName;
    const char* targetName = vfsName(target);
    // Only a probe for a directory that already exists; setWriteDir then repeats the call and does
    // the mounting and bookkeeping.
    if (targetName && PHYSFS_setWriteDir(targetName))
        return setWriteDir(target);
    const char* folder = vfsName(appWriteDirName);
    // PhysFS creates directories only inside its write directory, so the parent becomes the write
    // directory for a moment while the folder is made.
    if (targetName && folder && PHYSFS_setWriteDir(userDir.c_str()) && PHYSFS_mkdir(folder))
        return setWriteDir(target);
    g_logger.error("Unable to create write directory '{}': {}", target, physfsErrorText());
    return false;
}

// Tries the path as given, then appended to each recorded search path. With pushFront the new
// mount shadows files of the same name in the others; without it, the others shadow it.
bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    std::string savePath = path;
    const char* name = vfsName(path);
    if (!name)
        return false;
    if (!PHYSFS_mount(name, nullptr, pushFront ? 0 : 1)) {
        bool found = false;
        for (const std::string& base : m_searchPaths) {
            // Plain concatenation, so one side has to bring the slash: "/opt/game/" and "mods"
            // give "/opt/game/mods".
            const std::string joined = base + path;
            if (PHYSFS_mount(joined.c_str(), nullptr, pushFront ? 0 : 1)) {
                // The mirror must hold the text PhysFS mounted. removeSearchPath matches exactly,
                // so a path found this way is removed by its joined form, not the short one.
                savePath = joined;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    // Mounting a mounted path again changes nothing, so the mirror must not
    // gain a second entry either.
    if (std::find(m_searchPaths.begin(), m_searchPaths.end(), savePath) != m_searchPaths.end())
        return true;
    // Keeps the mirror in the order of the mounts, which is also the order in which the fallback
    // above tries its bases.
    if (pushFront)
        m_searchPaths.push_front(savePath);
    else
        m_searchPaths.push_back(savePath);
    return true;
}

bool ResourceManager::removeSearchPath(const std::string& path)
{
    const char* name = vfsName(path);
    // PhysFS refuses to unmount while files from that path are open; the mirror then stays as it
    // is.
    if (!name || !PHYSFS_unmount(name))
        return false;
    const auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path);
    // A mount may lack an entry, as the work directory does; unmounting it still counts as
    // success.
    if (it != m_searchPaths.end())
        m_searchPaths.erase(it);
    return true;
}

// Mounts the matching files of a virtual directory as packages. The listing is sorted and each
// package goes to the front, so for a file in both "a.zip" and "b.zip" the one in "b.zip" wins.
void ResourceManager::searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt)
{
    std::string dir = packagesDir;
    // With a leading and a closing slash, dir + name is an absolute name, which the lookup below
    // does not take as relative to a script.
    if (!dir.starts_with('/'))
        dir.insert(dir.begin(), '/');
    if (!dir.ends_with('/'))
        dir += '/';

    for (const std::string& name : listDirectoryFiles(packagesDir, false, false, false)) {
        // A plain suffix test: the dot counts only if the caller includes it in packageExt.
        if (!name.ends_with(packageExt))
            continue;
        const std::string package = dir + name;
        std::string realDir = getRealDir(package);
        if (realDir.empty()) {
            g_logger.error("Unable to locate package '{}'", package);
            continue;
        }
        // The package name starts with a slash itself: "/opt/game/" and "/packages/a.zip" become
        // "/opt/game/packages/a.zip", the real path that mounting needs.
        if (realDir.ends_with('/'))
            realDir.pop_back();
        const std::string fullPath = realDir + package;
        if (!addSearchPath(fullPath, true))
            g_logger.error("Unable to read package '{}': {}", fullPath, physfsErrorText());
    }
}

// Absolute names are kept. Relative ones start at the current Lua source path, except while the
// draw pool records, when they start at the root and Lua is not asked.
std::string ResourceManager::resolvePath(const std::string& path)
{
    std::string resolved;
    if (!path.empty() && path.front() == '/')
        resolved = path;
    else if (g_coreHooks.isDrawPoolRecording())
        resolved = "/" + path;
    else
        resolved = "/" + g_lua.getCurrentSourcePath(0) + "/" + path;
    stdext::replace_all(resolved, "//", "/");

    if (resolved.size() >= 9 && resolved.starts_with("/modules/")) {
        const char* name = vfsName(resolved);
        // Drops the 8 characters of "/modules": "/modules/x/y.lua" becomes "/x/y.lua". The shorter
        // name is used only if the long one is absent and the short one exists, so a real
        // "/modules" entry has precedence.
        const std::string outside = resolved.substr(8);
        if (name && !PHYSFS_exists(name) && PHYSFS_exists(outside.c_str()))
            return outside;
    }
    return resolved;
}

HttpResult_ptr ResourceManager::lookupDownload(std::string_view path)
{
    // Callers cut the prefix but leave the slash, so "/downloads/a.png" arrives as "/a.png" and is
    // looked up as "a.png".
    if (path.starts_with('/'))
        path.remove_prefix(1);
    return g_coreHooks.findDownload(std::string(path));
}

// The type is given without its dot and case matters. For "init.lua" and "lua", index 8 - 3 - 1 =
// 4 holds the dot; "xlua" has 'x' at index 0 and fails. The strict size test keeps that index from
// going below zero.
bool ResourceManager::isFileType(std::string_view filename, std::string_view type)
{
    return filename.size() > type.size() && filename.ends_with(type) && filename[filename.size() - type.size() - 1] == '.';
}

// Appends and never replaces: "a.txt" with type "lua" becomes "a.txt.lua".
std::string ResourceManager::guessFilePath(const std::string& filename, std::string_view type)
{
    return isFileType(filename, type) ? filename : filename + "." + std::string(type);
}

std::string ResourceManager::getFileName(const std::string& path) { return fs::path(path).filename().string(); }

// Names under the downloads directory are answered by the download lookup alone, and are
// recognised before resolving, so they must be written in full.
bool ResourceManager::fileExists(const std::string& fileName)
{
    if (isDownloadsPath(fileName))
        return lookupDownload(std::string_view(fileName).substr(DownloadsDir.size())) != nullptr;
    const std::string resolved = resolvePath(fileName);
    const char* name = vfsName(resolved);
    // PHYSFS_exists is true for directories as well, hence the second test.
    return name && PHYSFS_exists(name) && !directoryExists(fileName);
}

bool ResourceManager::directoryExists(const std::string& directoryName)
{
    // This directory needs no mount behind it, so it is reported as present without asking PhysFS.
    if (directoryName == DownloadsDir)
        return true;
    return isVfsDirectory(resolvePath(directoryName));
}

// Looks on the disk below m_workDir and passes the mounts by, so a file inside a package isn't
// found. Names that safeRelativePath refuses count as absent.
bool ResourceManager::fileExistsInWorkDir(const std::string& fileName)
{
    const fs::path relative = safeRelativePath(fileName);
    if (relative.empty())
        return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(m_workDir) / relative, ec);
}

// Reads a whole file of the virtual tree. The length may be unknown or wrong
// (a file changed under us): read to the end and treat a short read as the
// failure it is, never as zero-filled data.
std::string ResourceManager::readWhole(const std::string& path)
{
    const char* name = vfsName(path);
    PHYSFS_File* file = name ? PHYSFS_openRead(name) : nullptr;
    if (!file)
        throw stdext::exception("unable to open file '{}': {}", path, physfsErrorText());

    std::string buffer;
    // Negative when PhysFS can't tell the length, which selects the chunked loop.
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    bool ok = true;
    if (length >= 0) {
        buffer.resize(static_cast<size_t>(length));
        ok = length == 0 || PHYSFS_readBytes(file, buffer.data(), static_cast<PHYSFS_uint64>(length)) == length;
    } else {
        constexpr size_t Chunk = 64 * 1024;
        for (;;) {
            const size_t at = buffer.size();
            buffer.resize(at + Chunk);
            const PHYSFS_sint64 got = PHYSFS_readBytes(file, buffer.data() + at, Chunk);
            if (got < 0) {
                ok = false;
                break;
            }
            // Trims the part of the chunk that was not filled. A file of 100000 bytes arrives as
            // 65536 and then 34464; the second read is short, so the end-of-file test decides
            // between completion and failure.
            buffer.resize(at + static_cast<size_t>(got));
            if (static_cast<size_t>(got) < Chunk) {
                ok = PHYSFS_eof(file) != 0;
                break;
            }
        }
    }
    if (!ok) {
        // Copied before the close, which could replace the error state.
        const std::string error = physfsErrorText();
        PHYSFS_close(file);
        throw stdext::exception("unable to read file '{}': {}", path, error);
    }
    PHYSFS_close(file);
    return buffer;
}

std::string ResourceManager::readFileContents(const std::string& fileName)
{
    const std::string fullPath = resolvePath(fileName);
    if (isDownloadsPath(fullPath)) {
        // A name with no matching download falls through to the ordinary tree.
        if (const auto download = lookupDownload(std::string_view(fullPath).substr(DownloadsDir.size())))
            return download->body();
    }
    return readWhole(fullPath);
}

void ResourceManager::loadFile(const std::string& fileName, std::iostream& out)
{
    const std::string contents = readFileContents(fileName);
    if (contents.empty()) {
        // Leaves the stream at end of file with nothing written, so a reader stops at once.
        out.clear(std::ios::eofbit);
        return;
    }
    // Old error or end flags would make the write fail; the seek afterwards lets the caller read
    // from the beginning.
    out.clear();
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.seekg(0, std::ios::beg);
}

FileStreamPtr ResourceManager::openFile(const std::string& fileName)
{
    const std::string fullPath = resolvePath(fileName);
    const char* name = vfsName(fullPath);
    PHYSFS_File* file = name ? PHYSFS_openRead(name) : nullptr;
    if (!file)
        throw stdext::exception("unable to open file '{}': {}", fullPath, physfsErrorText());
    // The open handle passes to the FileStream and isn't closed here. The last argument is false
    // for reading and true in the two writing methods below.
    return std::make_shared<FileStream>(fullPath, file, false);
}

// Writes at the end of the file and creates it if needed. The name is not resolved against the
// running script.
FileStreamPtr ResourceManager::appendFile(const std::string& fileName)
{
    const char* name = vfsName(fileName);
    PHYSFS_File* file = name ? PHYSFS_openAppend(name) : nullptr;
    if (!file)
        throw stdext::exception("failed to append file '{}': {}", fileName, physfsErrorText());
    return std::make_shared<FileStream>(fileName, file, true);
}

// An existing file is emptied. PhysFS doesn't create missing parent directories here, so call
// makeDir first.
FileStreamPtr ResourceManager::createFile(const std::string& fileName)
{
    const char* name = vfsName(fileName);
    PHYSFS_File* file = name ? PHYSFS_openWrite(name) : nullptr;
    if (!file)
        throw stdext::exception("failed to create file '{}': {}", fileName, physfsErrorText());
    return std::make_shared<FileStream>(fileName, file, true);
}

// Missing parents are created too, all inside the write directory.
bool ResourceManager::makeDir(const std::string& directory)
{
    const char* name = vfsName(directory);
    return name && PHYSFS_mkdir(name) != 0;
}

// Unlike createFile, this resolves the name, so a relative one starts at the running script: a
// file created as "a.txt" is deleted as "/a.txt".
bool ResourceManager::deleteFile(const std::string& fileName)
{
    const std::string resolved = resolvePath(fileName);
    const char* name = vfsName(resolved);
    return name && PHYSFS_delete(name) != 0;
}

// Gives the root of the mount that holds the file, not the file's own folder; for a packaged file
// that is the package. Empty if nothing holds it.
std::string ResourceManager::getRealDir(const std::string& path)
{
    const std::string resolved = resolvePath(path);
    const char* name = vfsName(resolved);
    const char* dir = name ? PHYSFS_getRealDir(name) : nullptr;
    return dir ? dir : "";
}

std::string ResourceManager::getRealPath(const std::string& path) { return getRealDir(path) + "/" + path; }

int64_t ResourceManager::getFileTime(const std::string& filename)
{
    // Checked first because the hook gets a finished path, so a bad name has to be answered here,
    // with 0.
    if (!vfsName(filename))
        return 0;
    return g_coreHooks.fileModificationTime(getRealPath(filename));
}

// When recursive, a directory is replaced by its contents, so empty ones leave no trace; otherwise
// directories are listed like files. raw means the path is already absolute. A directory that
// can't be listed gives an empty result.
std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directoryPath, bool fullPath, bool raw, bool recursive)
{
    std::vector<std::string> files;
    const std::string path = raw ? directoryPath : resolvePath(directoryPath);
    const char* name = vfsName(path);
    char** list = name ? PHYSFS_enumerateFiles(name) : nullptr;
    if (!list)
        return files;

    for (char** entry = list; *entry; ++entry) {
        const std::string name = *entry;
        // The root already ends in a slash: "/" and "a" give "/a", "/mods" and "a" give "/mods/a".
        const std::string joined = (path == "/" ? path : path + "/") + name;
        // Test and descend on the joined path: a bare name would be looked up
        // relative to the calling script instead of inside this directory.
        if (recursive && isVfsDirectory(joined)) {
            // raw is true because the joined path is already resolved.
            auto inner = listDirectoryFiles(joined, fullPath, true, true);
            files.insert(files.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
        } else {
            files.push_back(fullPath ? joined : name);
        }
    }
    PHYSFS_freeList(list);
    // Sorted after the merge, so nested results take their place in one order for the whole list.
    std::sort(files.begin(), files.end());
    return files;
}

// Takes a path on the disk, not in the virtual tree, and returns entries in the order the file
// system yields them.
std::vector<std::string> ResourceManager::getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive)
{
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path dir(path);
    if (!vfsName(path) || !fs::exists(dir, ec))
        return files;

    // Listing also mounts the directory in front of the others, and the recursion does so for each
    // subdirectory it enters. A failed mount doesn't stop the listing.
    addSearchPath(dir.generic_string(), true);
    try {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_directory() && recursive) {
                auto inner = getDirectoryFiles(entry.path().string(), filenameOnly, true);
                files.insert(files.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
            } else if (filenameOnly) {
                files.push_back(entry.path().filename().string());
            } else {
                files.push_back(dir.generic_string() + "/" + entry.path().filename().string());
            }
        }
    } catch (const fs::filesystem_error& e) {
        throw stdext::exception("unable to list directory '{}': {}", path, e.what());
    }
    return files;
}

std::string ResourceManager::createArchive(const std::unordered_map<std::string, std::string>&) { return {}; }

std::unordered_map<std::string, std::string> ResourceManager::decompressArchive(const std::string&) { return {}; }

// Turns backslashes into slashes and strips the leading ones: "\a\b" becomes "a/b" and "///"
// becomes empty. Any ".." stays for safeRelativePath to judge.
std::string ResourceManager::normalizePath(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t first = path.find_first_not_of('/');
    path.erase(0, first == std::string::npos ? path.size() : first);
    return path;
}

namespace {

// "C:" and the like name a drive elsewhere; here they would be an ordinary
// directory, so the test is made by hand.
bool startsWithDrive(const std::string& text)
{
    return text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

} // namespace

// Returns an empty path for a name that would leave the directory it is joined to. The test works
// on the text alone and never looks at the disk, so links are not followed.
fs::path ResourceManager::safeRelativePath(const std::string& path)
{
    const std::string normalized = normalizePath(path);
    // The system would cut a name short at a NUL byte and reach another file.
    if (normalized.empty() || startsWithDrive(normalized) || normalized.find('\0') != std::string::npos)
        return {};
    // Folding comes before the tests, because it moves a hidden climb to the front: "a/../../b"
    // becomes "../b" and is refused, while "a/../b" becomes "b" and passes.
    const fs::path relative = fs::path(normalized).lexically_normal();
    const std::string text = relative.generic_string();
    if (relative.empty() || relative.is_absolute() || text == "." || text == ".." || text.starts_with("../"))
        return {};
    return relative;
}

std::string ResourceManager::scrambleText(std::string_view data, std::string_view key)
{
    // An empty key is replaced by a single byte, as the remainder in the loop would otherwise
    // divide by zero.
    if (key.empty())
        key = std::string_view("\0", 1);
    std::string out(data);
    const auto size = static_cast<int32_t>(std::min<size_t>(data.size(), std::numeric_limits<int32_t>::max()));
    for (int32_t i = 0, k = 0; i < size; ++i, k = (k + 1) % static_cast<int32_t>(key.size())) {
        const auto b = static_cast<uint8_t>(out[i]);
        const auto kb = static_cast<uint8_t>(key[k]);
        const auto idx = static_cast<uint8_t>(i);
        // Even positions add the key byte and subtract the index, odd ones do the opposite, all
        // modulo 256. At index 3, byte 10 with key byte 5 gives 10 + 3 - 5 = 8.
        out[i] = static_cast<char>(i % 2 ? b + idx - kb : b + kb - idx);
    }
    return out;
}

namespace {

// Reverses scrambleText in place, so the signs here must mirror it: at index 3, byte 8 with key
// byte 5 gives 8 + 5 - 3 = 10 again. Both loops must also step through the key alike.
void unscrambleBytes(uint8_t* data, int32_t size, std::string_view key)
{
    if (key.empty())
        key = std::string_view("\0", 1);
    for (int32_t i = 0, k = 0; i < size; ++i, k = (k + 1) % static_cast<int32_t>(key.size())) {
        const auto kb = static_cast<uint8_t>(key[k]);
        const auto idx = static_cast<uint8_t>(i);
        data[i] = static_cast<uint8_t>(i % 2 ? data[i] + kb - idx : data[i] + idx - kb);
    }
}

} // namespace

// Works on a copy with the text key; the result is right only if scrambleText was given the same
// key.
std::string ResourceManager::unscrambleText(std::string_view data)
{
    std::string out(data);
    const auto size = static_cast<int32_t>(std::min<size_t>(out.size(), std::numeric_limits<int32_t>::max()));
    unscrambleBytes(reinterpret_cast<uint8_t*>(out.data()), size, m_unscrambleTextKey);
    return out;
}

// Overwrites the caller's buffer and returns the same pointer. It uses the buffer key, so data
// scrambled with the text key needs unscrambleText unless the two are equal.
uint8_t* ResourceManager::unscrambleBuffer(uint8_t* buffer, int32_t size)
{
    unscrambleBytes(buffer, size, m_unscrambleBufferKey);
    return buffer;
}

void ResourceManager::setUnscrambleKeys(std::string textKey, std::string bufferKey)
{
    m_unscrambleTextKey = std::move(textKey);
    m_unscrambleBufferKey = std::move(bufferKey);
}

std::string_view ResourceManager::scrambleMarker()
{
    static constexpr char Marker[] = "#zaret-scrambled-v1#\n";
    // Fails the build if the marker's length changes; the subtracted 1 is the closing NUL, which
    // the returned view leaves out as well.
    static_assert(sizeof(Marker) - 1 == 21);
    return {Marker, sizeof(Marker) - 1};
}
