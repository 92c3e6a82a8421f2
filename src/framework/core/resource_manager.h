#pragma once

#include <filesystem>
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

    // A newer copy of the program was started: the caller ends.
    bool launchNewestCopy(const std::vector<std::string>& args);
    // The first candidate directory that holds the file becomes the work
    // directory, mounted at the root of the search path.
    bool discoverWorkDir(const std::string& existentFile);
    bool addSearchPath(const std::string& path, bool pushFront = false);

    std::string getWorkDir() const { return m_workDir; }
    void setUserDirOverride(std::string dir) { m_userDirOverride = std::move(dir); }
    const std::string& getUserDirOverride() const { return m_userDirOverride; }
    const std::filesystem::path& getProgramPath() const { return m_binaryPath; }

    std::string resolvePath(const std::string& path);
    static bool isFileType(std::string_view fileName, std::string_view type);
    static std::string guessFilePath(std::string_view fileName, std::string_view type);

    bool directoryExists(const std::string& directoryName);
    std::string readFileContents(const std::string& fileName);
    std::vector<std::string> listDirectoryFiles(const std::string& directoryPath = "", bool fullPath = false, bool raw = false, bool recursive = false);
    FileStreamPtr createFile(const std::string& fileName);

private:
    std::filesystem::path m_binaryPath;
    std::string m_workDir;
    std::string m_userDirOverride;
};

extern ResourceManager g_resources;
