#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class FileStream;
using FileStreamPtr = std::shared_ptr<FileStream>;

// The gateway through which the engine finds, reads and writes files: a
// search path mounted at the root of one virtual tree, and one write
// directory.
//
// Least form over PhysFS (no archives, no downloads): until init, names are
// taken as host paths. The resource manager's own work replaces it in place.
class ResourceManager
{
public:
    void init(const char* argv0);
    void terminate();

    bool setWriteDir(std::string writeDir, bool create = false);
    bool addSearchPath(const std::string& path, bool pushFront = false);
    bool removeSearchPath(const std::string& path);

    std::string getWorkDir() const { return m_workDir; }
    std::string getWriteDir() const { return m_writeDir; }
    std::deque<std::string> getSearchPaths() const { return m_searchPaths; }

    std::string resolvePath(const std::string& path);
    static bool isFileType(std::string_view fileName, std::string_view type);
    static std::string guessFilePath(std::string_view fileName, std::string_view type);

    bool fileExists(const std::string& fileName);
    bool directoryExists(const std::string& directoryName);
    std::string readFileContents(const std::string& fileName);
    void loadFile(const std::string& fileName, std::iostream& out);
    bool writeFileContents(const std::string& fileName, const std::string& data);
    bool deleteFile(const std::string& fileName);
    FileStreamPtr createFile(const std::string& fileName);

    std::string getRealDir(const std::string& path);
    std::string getRealPath(const std::string& path);
    std::vector<std::string> listDirectoryFiles(const std::string& directoryPath = "", bool fullPath = false, bool raw = false, bool recursive = false);

private:
    std::string m_workDir;
    std::string m_writeDir;
    std::deque<std::string> m_searchPaths;
};

extern ResourceManager g_resources;
