#pragma once

#include <memory>
#include <string>
#include <string_view>

class FileStream;
using FileStreamPtr = std::shared_ptr<FileStream>;

// Least form of the virtual file system: paths are taken as host paths.
class ResourceManager
{
public:
    std::string guessFilePath(std::string_view filename, std::string_view type);
    std::string readFileContents(const std::string& fileName);
    FileStreamPtr createFile(const std::string& fileName);
};

extern ResourceManager g_resources;
