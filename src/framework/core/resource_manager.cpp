#include "framework/core/resource_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <physfs.h>

#include "framework/core/file_stream.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/exception.h"

ResourceManager g_resources;

namespace {

const char* lastFileSystemError() { return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()); }

void replaceDoubleSlashes(std::string& path)
{
    for (size_t pos = 0; (pos = path.find("//", pos)) != std::string::npos;)
        path.replace(pos, 2, "/"), ++pos;
}

} // namespace

void ResourceManager::init(const char* argv0)
{
    PHYSFS_init(argv0);
    std::error_code ec;
    m_binaryPath = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        m_binaryPath = std::filesystem::absolute(argv0 ? argv0 : "", ec);
}

bool ResourceManager::launchNewestCopy(const std::vector<std::string>&) { return false; }

bool ResourceManager::discoverWorkDir(const std::string& existentFile)
{
    std::error_code ec;
    const std::string programDir = m_binaryPath.parent_path().string() + "/";
    const std::string candidates[] = {
        std::filesystem::current_path(ec).string() + "/", programDir, programDir + "game_data/",
        programDir + "../", programDir + "../share/koravel/"};
    for (const std::string& dir : candidates) {
        if (!std::filesystem::is_regular_file(dir + existentFile, ec))
            continue;
        if (PHYSFS_mount(dir.c_str(), nullptr, 0) == 0)
            continue;
        m_workDir = dir;
        return true;
    }
    return false;
}

void ResourceManager::terminate() { PHYSFS_deinit(); }

bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    return PHYSFS_mount(path.c_str(), nullptr, pushFront ? 0 : 1) != 0;
}

std::string ResourceManager::resolvePath(const std::string& path)
{
    std::string fullPath;
    if (!path.empty() && path[0] == '/')
        fullPath = path;
    else
        fullPath = "/" + g_lua.getCurrentSourcePath(0) + "/" + path;
    replaceDoubleSlashes(fullPath);
    return fullPath;
}

bool ResourceManager::isFileType(std::string_view fileName, std::string_view type)
{
    return fileName.size() > type.size() && fileName.ends_with(type) && fileName[fileName.size() - type.size() - 1] == '.';
}

std::string ResourceManager::guessFilePath(std::string_view fileName, std::string_view type)
{
    if (isFileType(fileName, type))
        return std::string(fileName);
    return std::string(fileName) + "." + std::string(type);
}

bool ResourceManager::directoryExists(const std::string& directoryName)
{
    if (directoryName == "/downloads")
        return true;
    PHYSFS_Stat stat{};
    return PHYSFS_stat(resolvePath(directoryName).c_str(), &stat) != 0 && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

std::string ResourceManager::readFileContents(const std::string& fileName)
{
    if (!PHYSFS_isInit()) {
        std::ifstream in(fileName, std::ios::binary);
        if (!in)
            throw stdext::exception("unable to open file '{}': {}", fileName, std::strerror(errno));
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    const std::string fullPath = resolvePath(fileName);
    PHYSFS_File* file = PHYSFS_openRead(fullPath.c_str());
    if (!file)
        throw stdext::exception("unable to open file '{}': {}", fullPath, lastFileSystemError());
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    std::string buffer(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (!buffer.empty())
        PHYSFS_readBytes(file, buffer.data(), buffer.size());
    PHYSFS_close(file);
    return buffer;
}

std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directoryPath, bool fullPath, bool raw, bool recursive)
{
    std::vector<std::string> files;
    const std::string path = raw ? directoryPath : resolvePath(directoryPath);
    char** list = PHYSFS_enumerateFiles(path.c_str());
    if (!list)
        return files;
    for (char** entry = list; *entry; ++entry) {
        std::string name = *entry;
        if (fullPath)
            name = path == "/" ? path + name : path + "/" + name;
        if (recursive && directoryExists("/" + name)) {
            auto inner = listDirectoryFiles(name, fullPath, raw, true);
            files.insert(files.end(), inner.begin(), inner.end());
        } else {
            files.push_back(std::move(name));
        }
    }
    PHYSFS_freeList(list);
    std::sort(files.begin(), files.end());
    return files;
}

FileStreamPtr ResourceManager::createFile(const std::string& fileName)
{
    auto stream = std::make_shared<FileStream>(fileName);
    if (!stream->isOpen())
        return nullptr;
    return stream;
}
