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
// search path of real directories mounted at the root of one virtual tree,
// and one write directory.
//
// Least version over std::filesystem (directories only, no archives, no
// downloads; a name found in no mount is tried as a host path); the resource
// manager's own work replaces it in place.
class ResourceManager
{
public:
    void init(const char* argv0);
    void terminate();

    bool setWriteDir(std::string writeDir, bool create = false);
    bool addSearchPath(std::string path, bool pushFront = false);
    bool removeSearchPath(std::string path);

    std::string getWorkDir() const { return m_workDir; }
    std::string getWriteDir() const { return m_writeDir; }
    std::deque<std::string> getSearchPaths() const { return m_searchPaths; }

    std::string resolvePath(const std::string& name);
    bool isFileType(std::string_view fileName, std::string_view type);
    std::string guessFilePath(std::string_view fileName, std::string_view type);

    bool fileExists(const std::string& name);
    bool directoryExists(const std::string& name);
    std::string readFileContents(const std::string& name);
    void loadFile(const std::string& name, std::iostream& out);
    bool writeFileContents(const std::string& name, const std::string& data);
    bool deleteFile(const std::string& name);
    FileStreamPtr createFile(const std::string& fileName);

    std::string getRealDir(const std::string& name);
    std::string getRealPath(const std::string& name);
    int64_t getFileTime(const std::string& name);
    std::vector<std::string> listDirectoryFiles(const std::string& directory = "", bool fullPath = false, bool raw = false, bool recursive = false);

private:
    std::string m_workDir;
    std::string m_writeDir;
    std::deque<std::string> m_searchPaths;
};

extern ResourceManager g_resources;
