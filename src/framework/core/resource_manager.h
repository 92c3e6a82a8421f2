#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class FileStream;
using FileStreamPtr = std::shared_ptr<FileStream>;
struct HttpResult;
using HttpResult_ptr = std::shared_ptr<HttpResult>;

// The one gateway through which the engine and scripts find, read and write
// files: a virtual file system over the work directory, search paths and
// packages, one write directory, and the downloads of the HTTP service laid
// over "/downloads". Set up on the main thread before the loops start; after
// that its state changes only from the logic thread.
class ResourceManager
{
public:
    // Start-up, directories, search paths and packages.
    void init(const char* argv0);
    void terminate();

    bool launchNewestCopy(const std::vector<std::string>& args);
    bool discoverWorkDir(const std::string& existentFile);
    bool setupUserWriteDir(const std::string& appWriteDirName);
    bool setWriteDir(const std::string& writeDir, bool create = false);
    bool addSearchPath(const std::string& path, bool pushFront = false);
    bool removeSearchPath(const std::string& path);
    void searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt);

    std::string getUserDir();
    std::string getBaseDir();
    std::string getWorkDir() const { return m_workDir; }
    std::string getWriteDir() const { return m_writeDir; }
    std::deque<std::string> getSearchPaths() const { return m_searchPaths; }
    void setUserDirOverride(std::string dir) { m_userDirOverride = std::move(dir); }
    const std::filesystem::path& getProgramPath() const { return m_binaryPath; }
    // init takes the running program's file; a launcher (or a test) that
    // stands in for another program sets its path here.
    void setProgramPath(std::filesystem::path path) { m_binaryPath = std::move(path); }

    // File access and paths.
    // The one gate between a name and the virtual file system. Throws when the
    // file system is not started (the library would crash), and gives null
    // for a name holding a NUL byte: the library would cut it short and take
    // it for another entry, so it names nothing (the library's error is set
    // to a bad file name for the caller's message).
    static const char* vfsName(const std::string& name);
    // The text must outlive the call that uses it.
    static const char* vfsName(std::string&& name) = delete;

    std::string resolvePath(const std::string& path);
    static bool isFileType(std::string_view filename, std::string_view type);
    static std::string guessFilePath(const std::string& filename, std::string_view type);
    std::string getFileName(const std::string& path);

    bool fileExists(const std::string& fileName);
    bool directoryExists(const std::string& directoryName);
    bool fileExistsInWorkDir(const std::string& fileName);

    std::string readFileContents(const std::string& fileName);
    void loadFile(const std::string& fileName, std::iostream& out);
    FileStreamPtr openFile(const std::string& fileName);
    FileStreamPtr appendFile(const std::string& fileName);
    FileStreamPtr createFile(const std::string& fileName);
    bool makeDir(const std::string& directory);
    bool deleteFile(const std::string& fileName);

    std::string getRealDir(const std::string& path);
    std::string getRealPath(const std::string& path);
    int64_t getFileTime(const std::string& filename);
    std::vector<std::string> listDirectoryFiles(const std::string& directoryPath = "", bool fullPath = false, bool raw = false,
                                                bool recursive = false);
    std::vector<std::string> getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive);

    HttpResult_ptr lookupDownload(std::string_view path);
    std::string createArchive(const std::unordered_map<std::string, std::string>& files);
    std::unordered_map<std::string, std::string> decompressArchive(const std::string& dataOrPath);

    static std::string normalizePath(std::string path);
    static std::filesystem::path safeRelativePath(const std::string& path);

    // Keyed byte transform of asset files: obfuscation, not protection.
    static std::string scrambleText(std::string_view data, std::string_view key);
    std::string unscrambleText(std::string_view data);
    uint8_t* unscrambleBuffer(uint8_t* buffer, int32_t size);
    // The two built-in keys are settings: readers of scrambled assets set
    // them from their configuration before reading.
    void setUnscrambleKeys(std::string textKey, std::string bufferKey);
    static std::string_view scrambleMarker();

    // Downloaded files, file writing, LZMA and file digests.
    HttpResult_ptr findDownloadedFile(const std::string& name);
    [[nodiscard]] bool writeFileBytes(const std::string& path, const uint8_t* data, uint64_t length, bool createDirectories);
    [[nodiscard]] bool writeFileContents(const std::string& path, const std::string& data);
    [[nodiscard]] bool writeFileFromStream(const std::string& path, std::istream& in);
    [[nodiscard]] bool decompressLzma(const std::string& input, std::string& output);
    [[nodiscard]] bool writeDownloadedFile(const std::string& downloadName, const std::string& destinationPath, bool decompress);
    [[nodiscard]] bool writeDownloadedFileToWorkDir(const std::string& downloadName, const std::string& destinationPath, bool decompress);
    [[nodiscard]] bool writeFileContentsToWorkDir(const std::string& path, const std::string& data);
    std::string readFileContentsFromWorkDir(const std::string& path);
    std::string fileSha256(const std::string& path);
    std::string fileSha256InWorkDir(const std::string& path);
    std::string fileChecksum(const std::string& path);
    std::unordered_map<std::string, std::string> filesChecksums();
    std::string selfChecksum();

    // Self-update.
    [[nodiscard]] bool updateFiles(const std::set<std::string>& files);
    [[nodiscard]] bool updateExecutable(std::string fileName);

    // Archive extraction.
    [[nodiscard]] bool extractDownloadedArchive(const std::string& downloadName, const std::string& destinationPath,
                                  const std::string& archiveFolder, bool stripFolder);
    [[nodiscard]] bool extractDownloadedZip(const std::string& downloadName, const std::string& destinationPath, const std::string& archiveFolder,
                              bool stripFolder)
    {
        return extractDownloadedArchive(downloadName, destinationPath, archiveFolder, stripFolder);
    }
    [[nodiscard]] bool extractDownloadedArchiveToWorkDir(const std::string& downloadName, const std::string& destinationPath,
                                           const std::string& archiveFolder, bool stripFolder);
    // The path below the destination that one archive entry is written to;
    // empty for entries outside the folder or outside the destination.
    static std::string archiveOutputPath(std::string entryName, std::string folder, bool strip);

    // In-place scrambling of a real directory tree (a maintenance operation,
    // not reachable from scripts). Returns the number of files scrambled, or
    // -1 when the walk failed.
    int scrambleFilesInPlace(const std::filesystem::path& directory, const std::string& key);
    static void writeTextFile(const std::string& text, const std::filesystem::path& path);

    // Per-entry memory bound of archive extraction and of LZMA decoding.
    static constexpr uint64_t MaxArchiveEntrySize = 512ull * 1024 * 1024;
    // What all entries of one archive may unpack to together: entries can
    // share (overlap) their packed data, so a small archive of many entries
    // each within the entry bound could otherwise write gigabytes.
    static constexpr uint64_t MaxArchiveTotalSize = 1024ull * 1024 * 1024;
    // Nor more than its download could hold: a deflated byte unpacks to at
    // most 1032, and no real download goes past that by more than a floor.
    // Entries that share their data are refused after a few files then, not
    // after the whole total.
    static constexpr uint64_t MaxArchiveInflateRatio = 1032;
    static constexpr uint64_t MinArchiveTotalBudget = 64ull * 1024 * 1024;
    static constexpr uint64_t LzmaOutputLimit = 268435456;
    static constexpr uint64_t LzmaMemoryLimit = 512ull * 1024 * 1024;

    // What a download may unpack to: one decoded stream (LZMA, xz, zstd or
    // any outer filter of an archive), one archive entry, and all entries of
    // one archive. The defaults suit real downloads; a host with less memory
    // or disk lowers them before downloads start.
    struct UnpackLimits
    {
        uint64_t decodedStream = LzmaOutputLimit;
        uint64_t archiveEntry = MaxArchiveEntrySize;
        uint64_t archiveTotal = MaxArchiveTotalSize;
        // The floor of the bound by the download's size.
        uint64_t archiveTotalFloor = MinArchiveTotalBudget;
    };
    void setUnpackLimits(const UnpackLimits& limits) { m_unpackLimits = limits; }
    [[nodiscard]] const UnpackLimits& unpackLimits() const { return m_unpackLimits; }

private:
    static void requireFileSystem();
    // Logs and returns false for a path the write directory cannot take.
    static bool checkWritePath(const std::string& path, const std::string& normalized, std::filesystem::path& writeDir);
    static bool createWriteDirectories(const std::filesystem::path& writeDir, const std::string& normalized);
    bool writeDecodedDownload(const std::string& input, const std::string& destinationPath);
    template<typename Op>
    bool inWorkDir(Op&& op);
    void restoreWriteDir(const std::string& saved);
    std::string readWhole(const std::string& resolvedPath);

    std::string m_workDir;
    std::string m_writeDir;
    std::string m_userDirOverride;
    std::filesystem::path m_binaryPath;
    std::deque<std::string> m_searchPaths;

    UnpackLimits m_unpackLimits;
    std::string m_unscrambleTextKey;
    std::string m_unscrambleBufferKey;
    std::unordered_map<std::string, std::string> m_checksumCache;
    std::string m_selfChecksum;
};

extern ResourceManager g_resources;
