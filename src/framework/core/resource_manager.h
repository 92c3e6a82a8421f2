#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class FileStream;
using FileStreamPtr = std::shared_ptr<FileStream>;

// Least form of the virtual file system. Until the search path is set up
// (init), names are taken as host paths.
class ResourceManager
{
public:
    void init(const char* argv0);
    void terminate();

    bool addSearchPath(const std::string& path, bool pushFront = false);

    std::string resolvePath(const std::string& path);
    static bool isFileType(std::string_view fileName, std::string_view type);
    static std::string guessFilePath(std::string_view fileName, std::string_view type);

    bool directoryExists(const std::string& directoryName);
    std::string readFileContents(const std::string& fileName);
    std::vector<std::string> listDirectoryFiles(const std::string& directoryPath = "", bool fullPath = false, bool raw = false, bool recursive = false);
    FileStreamPtr createFile(const std::string& fileName);
};

extern ResourceManager g_resources;
