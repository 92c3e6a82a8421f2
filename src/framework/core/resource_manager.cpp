#include "framework/core/resource_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <physfs.h>

#include "framework/core/file_stream.h"
#include "framework/core/logger.h"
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

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace

void ResourceManager::init(const char* argv0) { PHYSFS_init(argv0); }

void ResourceManager::terminate()
{
    PHYSFS_deinit();
    m_searchPaths.clear();
    m_writeDir.clear();
}

bool ResourceManager::setWriteDir(std::string writeDir, bool)
{
    if (!PHYSFS_setWriteDir(writeDir.c_str())) {
        g_logger.error("Unable to set write directory '{}': {}", writeDir, lastFileSystemError());
        return false;
    }
    if (!m_writeDir.empty())
        removeSearchPath(m_writeDir);
    m_writeDir = writeDir;
    if (!addSearchPath(writeDir, false))
        g_logger.error("Unable to add write '{}' directory to search path", writeDir);
    return true;
}

bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    if (PHYSFS_mount(path.c_str(), nullptr, pushFront ? 0 : 1) == 0)
        return false;
    if (pushFront)
        m_searchPaths.push_front(path);
    else
        m_searchPaths.push_back(path);
    return true;
}

bool ResourceManager::removeSearchPath(const std::string& path)
{
    if (!PHYSFS_unmount(path.c_str()))
        return false;
    auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path);
    if (it != m_searchPaths.end())
        m_searchPaths.erase(it);
    return true;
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

bool ResourceManager::fileExists(const std::string& fileName)
{
    PHYSFS_Stat stat{};
    return PHYSFS_stat(resolvePath(fileName).c_str(), &stat) != 0 && stat.filetype != PHYSFS_FILETYPE_DIRECTORY;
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
    const bool complete = buffer.empty() || PHYSFS_readBytes(file, buffer.data(), buffer.size()) == static_cast<PHYSFS_sint64>(buffer.size());
    PHYSFS_close(file);
    if (!complete)
        throw stdext::exception("unable to read file '{}': {}", fullPath, lastFileSystemError());
    return buffer;
}

void ResourceManager::loadFile(const std::string& fileName, std::iostream& out)
{
    const std::string contents = readFileContents(fileName);
    if (contents.empty()) {
        out.clear(std::ios::eofbit);
        return;
    }
    out.clear();
    out << contents;
    out.seekg(0, std::ios::beg);
}

bool ResourceManager::writeFileContents(const std::string& fileName, const std::string& data)
{
    const std::string fullPath = resolvePath(fileName);
    const std::string directory = parentOf(fullPath);
    if (!directory.empty())
        PHYSFS_mkdir(directory.c_str());
    PHYSFS_File* file = PHYSFS_openWrite(fullPath.c_str());
    if (!file) {
        g_logger.error("Unable to open file '{}' for writing: {}", fullPath, lastFileSystemError());
        return false;
    }
    const bool written = PHYSFS_writeBytes(file, data.data(), data.size()) == static_cast<PHYSFS_sint64>(data.size());
    const bool closed = PHYSFS_close(file) != 0;
    if (!written || !closed) {
        g_logger.error("Unable to write file '{}': {}", fullPath, lastFileSystemError());
        return false;
    }
    return true;
}

bool ResourceManager::deleteFile(const std::string& fileName) { return PHYSFS_delete(resolvePath(fileName).c_str()) != 0; }

FileStreamPtr ResourceManager::createFile(const std::string& fileName)
{
    auto stream = std::make_shared<FileStream>(fileName);
    if (!stream->isOpen())
        return nullptr;
    return stream;
}

std::string ResourceManager::getRealDir(const std::string& path)
{
    const char* dir = PHYSFS_getRealDir(resolvePath(path).c_str());
    return dir ? std::string(dir) : std::string();
}

std::string ResourceManager::getRealPath(const std::string& path) { return getRealDir(path) + "/" + path; }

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
