#include "framework/core/resource_manager.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/core/file_stream.h"
#include "framework/stdext/exception.h"

ResourceManager g_resources;

std::string ResourceManager::guessFilePath(std::string_view filename, std::string_view type)
{
    const std::string ext = "." + std::string(type);
    std::string path(filename);
    if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
        return path;
    return path + ext;
}

std::string ResourceManager::readFileContents(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw stdext::exception("unable to open file '{}': {}", fileName, std::strerror(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

FileStreamPtr ResourceManager::createFile(const std::string& fileName)
{
    auto stream = std::make_shared<FileStream>(fileName);
    if (!stream->isOpen())
        return nullptr;
    return stream;
}
