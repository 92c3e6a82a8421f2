#include "framework/core/resource_manager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "framework/core/file_stream.h"
#include "framework/core/logger.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

ResourceManager g_resources;

namespace fs = std::filesystem;

namespace {

std::string withoutLeadingSlash(const std::string& path) { return path.empty() || path.front() != '/' ? path : path.substr(1); }

// The mounts searched for a name, front first; the write directory comes
// after every search path, as it is mounted at the end.
std::vector<std::string> mounts(const std::deque<std::string>& searchPaths, const std::string& writeDir)
{
    std::vector<std::string> list(searchPaths.begin(), searchPaths.end());
    if (!writeDir.empty() && std::find(list.begin(), list.end(), writeDir) == list.end())
        list.push_back(writeDir);
    return list;
}

} // namespace

void ResourceManager::init(const char*) {}

void ResourceManager::terminate()
{
    m_searchPaths.clear();
    m_writeDir.clear();
    m_workDir.clear();
}

bool ResourceManager::setWriteDir(std::string writeDir, bool)
{
    std::error_code ec;
    if (!fs::is_directory(writeDir, ec)) {
        g_logger.error("Unable to set write directory '{}': {}", writeDir, "not a directory");
        return false;
    }
    if (!m_writeDir.empty())
        removeSearchPath(m_writeDir);
    m_writeDir = writeDir;
    addSearchPath(writeDir, false);
    return true;
}

bool ResourceManager::addSearchPath(std::string path, bool pushFront)
{
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return false;
    if (pushFront)
        m_searchPaths.push_front(path);
    else
        m_searchPaths.push_back(path);
    return true;
}

bool ResourceManager::removeSearchPath(std::string path)
{
    auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path);
    if (it == m_searchPaths.end())
        return false;
    m_searchPaths.erase(it);
    return true;
}

std::string ResourceManager::resolvePath(const std::string& name)
{
    std::string path = !name.empty() && name.front() == '/' ? name : "/" + name;
    stdext::replace_all(path, "//", "/");
    return path;
}

bool ResourceManager::isFileType(std::string_view fileName, std::string_view type)
{
    const std::string suffix = "." + std::string(type);
    return fileName.size() >= suffix.size() && fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ResourceManager::guessFilePath(std::string_view fileName, std::string_view type)
{
    return isFileType(fileName, type) ? std::string(fileName) : std::string(fileName) + "." + std::string(type);
}

std::string ResourceManager::getRealDir(const std::string& name)
{
    const std::string relative = withoutLeadingSlash(resolvePath(name));
    for (const auto& mount : mounts(m_searchPaths, m_writeDir)) {
        std::error_code ec;
        if (fs::exists(fs::path(mount) / relative, ec))
            return mount;
    }
    return {};
}

std::string ResourceManager::getRealPath(const std::string& name) { return getRealDir(name) + "/" + name; }

bool ResourceManager::fileExists(const std::string& name)
{
    const std::string dir = getRealDir(name);
    std::error_code ec;
    return !dir.empty() && !fs::is_directory(fs::path(dir) / withoutLeadingSlash(resolvePath(name)), ec);
}

bool ResourceManager::directoryExists(const std::string& name)
{
    const std::string dir = getRealDir(name);
    std::error_code ec;
    return !dir.empty() && fs::is_directory(fs::path(dir) / withoutLeadingSlash(resolvePath(name)), ec);
}

std::string ResourceManager::readFileContents(const std::string& name)
{
    const std::string path = resolvePath(name);
    const std::string dir = getRealDir(path);
    std::ifstream in;
    if (!dir.empty())
        in.open(fs::path(dir) / withoutLeadingSlash(path), std::ios::binary);
    else
        in.open(name, std::ios::binary);
    if (!in.is_open() || !in)
        throw stdext::exception("unable to open file '{}': {}", path, "not found");
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

void ResourceManager::loadFile(const std::string& name, std::iostream& out)
{
    const std::string contents = readFileContents(name);
    if (contents.empty()) {
        out.clear(std::ios::eofbit);
        return;
    }
    out.clear();
    out << contents;
    out.seekg(0, std::ios::beg);
}

bool ResourceManager::writeFileContents(const std::string& name, const std::string& data)
{
    if (m_writeDir.empty()) {
        g_logger.error("Unable to open file '{}' for writing: {}", name, "no write directory");
        return false;
    }
    const fs::path target = fs::path(m_writeDir) / withoutLeadingSlash(resolvePath(name));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
        g_logger.error("Unable to write file '{}'", name);
        return false;
    }
    return true;
}

bool ResourceManager::deleteFile(const std::string& name)
{
    if (m_writeDir.empty())
        return false;
    std::error_code ec;
    return fs::remove(fs::path(m_writeDir) / withoutLeadingSlash(resolvePath(name)), ec);
}

int64_t ResourceManager::getFileTime(const std::string& name)
{
    std::error_code ec;
    const auto time = fs::last_write_time(getRealPath(name), ec);
    if (ec)
        return 0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() / 100;
}

std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directory, bool fullPath, bool raw, bool recursive)
{
    const std::string path = raw ? directory : resolvePath(directory);
    std::set<std::string> names;
    for (const auto& mount : mounts(m_searchPaths, m_writeDir)) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fs::path(mount) / withoutLeadingSlash(path), ec))
            names.insert(entry.path().filename().string());
    }
    std::vector<std::string> list;
    for (const auto& name : names) {
        std::string entry = !fullPath ? name : (path == "/" ? path + name : path + "/" + name);
        if (recursive && directoryExists("/" + entry)) {
            auto deeper = listDirectoryFiles(entry, fullPath, raw, true);
            list.insert(list.end(), deeper.begin(), deeper.end());
        } else {
            list.push_back(std::move(entry));
        }
    }
    std::sort(list.begin(), list.end());
    return list;
}

FileStreamPtr ResourceManager::createFile(const std::string& fileName)
{
    auto stream = std::make_shared<FileStream>(fileName);
    if (!stream->isOpen())
        return nullptr;
    return stream;
}
