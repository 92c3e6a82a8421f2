// Downloaded files, file writing, LZMA and file digests.
#include <fstream>
#include <iostream>
#include <sstream>

#include <lzma.h>
#include <physfs.h>

#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/net/http.h"
#include "framework/stdext/durable_file.h"
#include "framework/stdext/exception.h"

namespace fs = std::filesystem;

namespace {

const char* downloadPhysfsError() { return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()); }

constexpr size_t LzmaChunk = 8192;

// Files are written beside their target under this suffix and renamed into
// place, so a failed write never leaves a truncated file behind.
constexpr std::string_view PartialSuffix = ".part~";

} // namespace

HttpResult_ptr ResourceManager::findDownloadedFile(const std::string& name)
{
    std::string key = normalizePath(name);
    if (key.size() > 9 && key.starts_with("downloads/"))
        key.erase(0, 10);
    return lookupDownload(key);
}

bool ResourceManager::writeFileBytes(const std::string& path, const uint8_t* data, uint64_t length, bool createDirectories)
{
    const std::string normalized = normalizePath(path);
    if (!vfsName(normalized)) {
        g_logger.error("Unable to write file '{}': {}", path, downloadPhysfsError());
        return false;
    }
    const fs::path target(normalized);
    for (const auto& part : target) {
        if (part == "..") {
            g_logger.error("Unable to write file '{}': path leaves the write directory", path);
            return false;
        }
    }
    const char* writeDirText = PHYSFS_getWriteDir();
    if (!writeDirText) {
        g_logger.error("Unable to write file '{}': no write directory", path);
        return false;
    }
    const fs::path writeDir(writeDirText);

    if (createDirectories) {
        // Asked of the write directory itself: a directory that some other
        // mount holds does not make this one exist.
        std::string built;
        for (const auto& part : target.parent_path()) {
            if (part == "." || part.empty())
                continue;
            built += (built.empty() ? "" : "/") + part.string();
            std::error_code ec;
            const auto status = fs::status(writeDir / built, ec);
            if (!fs::exists(status)) {
                if (!PHYSFS_mkdir(built.c_str())) {
                    g_logger.error("Unable to create directory '{}': {}", built, downloadPhysfsError());
                    return false;
                }
            } else if (!fs::is_directory(status)) {
                g_logger.error("Unable to create directory '{}': path is a file", built);
                return false;
            }
        }
    }

    const std::string partial = normalized + std::string(PartialSuffix);
    PHYSFS_File* file = PHYSFS_openWrite(partial.c_str());
    if (!file) {
        g_logger.error(downloadPhysfsError());
        return false;
    }
    const PHYSFS_sint64 written = PHYSFS_writeBytes(file, data, length);
    if (written < 0 || static_cast<uint64_t>(written) != length) {
        const std::string error = downloadPhysfsError();
        PHYSFS_close(file);
        PHYSFS_delete(partial.c_str());
        g_logger.error(error);
        return false;
    }
    if (!PHYSFS_close(file)) {
        const std::string error = downloadPhysfsError();
        PHYSFS_delete(partial.c_str());
        g_logger.error(error);
        return false;
    }
    std::error_code ec;
    if (!stdext::replaceFile(writeDir / partial, writeDir / normalized, ec)) {
        PHYSFS_delete(partial.c_str());
        g_logger.error("Unable to write file '{}': {}", normalized, ec.message());
        return false;
    }
    return true;
}

bool ResourceManager::writeFileContents(const std::string& path, const std::string& data)
{
    return writeFileBytes(path, reinterpret_cast<const uint8_t*>(data.data()), data.size(), false);
}

bool ResourceManager::writeFileFromStream(const std::string& path, std::istream& in)
{
    const auto oldPos = in.tellg();
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const bool ok = writeFileBytes(path, reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size(), false);
    in.clear();
    in.seekg(oldPos, std::ios::beg);
    return ok;
}

bool ResourceManager::decompressLzma(const std::string& input, std::string& output)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    // A finite memory limit: a crafted header can otherwise ask for gigabytes
    // of dictionary before the output limit is ever reached.
    lzma_ret ret = lzma_auto_decoder(&stream, LzmaMemoryLimit, 0);
    if (ret != LZMA_OK) {
        g_logger.error("Unable to initialize LZMA decoder: {}", static_cast<int>(ret));
        return false;
    }

    output.clear();
    stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
    stream.avail_in = input.size();
    uint8_t chunk[LzmaChunk];
    for (;;) {
        stream.next_out = chunk;
        stream.avail_out = sizeof(chunk);
        ret = lzma_code(&stream, LZMA_FINISH);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
            lzma_end(&stream);
            g_logger.error("LZMA decompression failed: {}", static_cast<int>(ret));
            return false;
        }
        const size_t produced = sizeof(chunk) - stream.avail_out;
        if (output.size() + produced > LzmaOutputLimit) {
            lzma_end(&stream);
            g_logger.error("LZMA decompression output exceeded limit ({} bytes)", LzmaOutputLimit);
            return false;
        }
        output.append(reinterpret_cast<const char*>(chunk), produced);
        if (ret == LZMA_STREAM_END) {
            lzma_end(&stream);
            return true;
        }
    }
}

bool ResourceManager::writeDownloadedFile(const std::string& downloadName, const std::string& destinationPath, bool decompress)
{
    const auto download = findDownloadedFile(downloadName);
    if (!download) {
        g_logger.error("Cannot find downloaded file '{}'", downloadName);
        return false;
    }
    std::string bytes = download->body();
    if (decompress) {
        std::string decoded;
        if (!decompressLzma(bytes, decoded))
            return false;
        bytes = std::move(decoded);
    }
    return writeFileBytes(normalizePath(destinationPath), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
}

// Moving the write directory away from the work directory unmounts it, so the
// work directory goes back to the front of the search path.
void ResourceManager::restoreWriteDir(const std::string& saved)
{
    if (saved.empty()) {
        PHYSFS_setWriteDir(nullptr);
        removeSearchPath(m_writeDir);
        m_writeDir.clear();
    } else {
        setWriteDir(saved);
    }
    addSearchPath(m_workDir, true);
}

// Runs op with the write directory switched to the work directory.
template<typename Op>
bool ResourceManager::inWorkDir(Op&& op)
{
    const std::string saved = m_writeDir;
    if (!setWriteDir(m_workDir))
        return false;
    const bool result = op();
    restoreWriteDir(saved);
    return result;
}

bool ResourceManager::writeDownloadedFileToWorkDir(const std::string& downloadName, const std::string& destinationPath, bool decompress)
{
    return inWorkDir([&] { return writeDownloadedFile(downloadName, destinationPath, decompress); });
}

bool ResourceManager::writeFileContentsToWorkDir(const std::string& path, const std::string& data)
{
    return inWorkDir([&] { return writeFileBytes(path, reinterpret_cast<const uint8_t*>(data.data()), data.size(), true); });
}

bool ResourceManager::extractDownloadedArchiveToWorkDir(const std::string& downloadName, const std::string& destinationPath,
                                                        const std::string& archiveFolder, bool stripFolder)
{
    return inWorkDir([&] { return extractDownloadedArchive(downloadName, destinationPath, archiveFolder, stripFolder); });
}

std::string ResourceManager::readFileContentsFromWorkDir(const std::string& path)
{
    const fs::path relative = safeRelativePath(path);
    if (relative.empty())
        throw stdext::exception("invalid workdir file path '{}'", path);
    const fs::path full = fs::path(m_workDir) / relative;
    std::ifstream in(full, std::ios::binary);
    if (!in)
        throw stdext::exception("unable to open workdir file '{}'", full.generic_string());
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad())
        throw stdext::exception("unable to open workdir file '{}'", full.generic_string());
    return std::move(contents).str();
}

std::string ResourceManager::fileSha256(const std::string& path)
{
    try {
        return g_crypt.sha256(readFileContents(path));
    } catch (const std::exception& e) {
        g_logger.error("Unable to read '{}' for SHA-256: {}", path, e.what());
        return {};
    }
}

std::string ResourceManager::fileSha256InWorkDir(const std::string& path)
{
    try {
        return g_crypt.sha256(readFileContentsFromWorkDir(path));
    } catch (const std::exception& e) {
        g_logger.error("Unable to read workdir file '{}' for SHA-256: {}", path, e.what());
        return {};
    }
}

std::string ResourceManager::fileChecksum(const std::string& path)
{
    if (const auto it = m_checksumCache.find(path); it != m_checksumCache.end())
        return it->second;
    std::string contents;
    try {
        contents = readWhole(path);
    } catch (const stdext::exception&) {
        return {};
    }
    std::string checksum = g_crypt.crc32(contents, false);
    m_checksumCache[path] = checksum;
    return checksum;
}

std::unordered_map<std::string, std::string> ResourceManager::filesChecksums()
{
    std::unordered_map<std::string, std::string> checksums;
    for (const std::string& path : listDirectoryFiles("/", true, false, true)) {
        try {
            checksums[path] = g_crypt.crc32(readWhole(path), false);
        } catch (const stdext::exception& e) {
            // An unopenable path is left out; a short read is worth a line.
            if (PHYSFS_exists(path.c_str()))
                g_logger.error(e.what());
        }
    }
    return checksums;
}

std::string ResourceManager::selfChecksum()
{
    if (!m_selfChecksum.empty())
        return m_selfChecksum;
    std::ifstream in(m_binaryPath, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad())
        return {};
    m_selfChecksum = g_crypt.crc32(contents.str(), false);
    return m_selfChecksum;
}
