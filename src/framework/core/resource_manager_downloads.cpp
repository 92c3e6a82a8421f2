// Downloaded files, file writing, LZMA and file digests.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <lzma.h>
#include <physfs.h>

#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/core/xz_block_filters.h"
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

bool ResourceManager::checkWritePath(const std::string& path, const std::string& normalized, fs::path& writeDir)
{
    if (!vfsName(normalized)) {
        g_logger.error("Unable to write file '{}': {}", path, downloadPhysfsError());
        return false;
    }
    for (const auto& part : fs::path(normalized)) {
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
    writeDir = writeDirText;
    return true;
}

bool ResourceManager::createWriteDirectories(const fs::path& writeDir, const std::string& normalized)
{
    // Asked of the write directory itself: a directory that some other
    // mount holds does not make this one exist.
    std::string built;
    for (const auto& part : fs::path(normalized).parent_path()) {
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
    return true;
}

bool ResourceManager::writeFileBytes(const std::string& path, const uint8_t* data, uint64_t length, bool createDirectories)
{
    const std::string normalized = normalizePath(path);
    fs::path writeDir;
    if (!checkWritePath(path, normalized, writeDir))
        return false;
    if (createDirectories && !createWriteDirectories(writeDir, normalized))
        return false;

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

namespace {

// How one decoding attempt ended.
enum class LzmaRun { Done, InitFailed, Failed, OverLimit, WriteFailed };

// Where decoded bytes go: a text in memory, or a file written as the stream
// decodes. A decoder that starts over in a larger window goes back to where
// it started and writes the same bytes again.
class LzmaSink
{
public:
    virtual ~LzmaSink() = default;
    virtual uint64_t size() const = 0;
    virtual bool append(const uint8_t* data, size_t length) = 0;
    virtual bool rewind(uint64_t size) = 0;
};

class TextSink final : public LzmaSink
{
public:
    explicit TextSink(std::string& text) : m_text(text) {}
    uint64_t size() const override { return m_text.size(); }
    bool append(const uint8_t* data, size_t length) override
    {
        m_text.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    bool rewind(uint64_t size) override
    {
        m_text.resize(static_cast<size_t>(size));
        return true;
    }

private:
    std::string& m_text;
};

// A file of the write directory open for writing. The bytes after a rewind
// are the same as before it (a larger window decodes the same stream), so
// the file ends as long as the furthest write: that must be the size.
class PhysfsSink final : public LzmaSink
{
public:
    explicit PhysfsSink(PHYSFS_File* file) : m_file(file) {}
    uint64_t size() const override { return m_size; }
    uint64_t furthest() const { return m_furthest; }
    bool append(const uint8_t* data, size_t length) override
    {
        const PHYSFS_sint64 written = PHYSFS_writeBytes(m_file, data, length);
        if (written < 0 || static_cast<size_t>(written) != length)
            return false;
        m_size += length;
        m_furthest = std::max(m_furthest, m_size);
        return true;
    }
    bool rewind(uint64_t size) override
    {
        if (size == m_size)
            return true;
        if (!PHYSFS_seek(m_file, size))
            return false;
        m_size = size;
        return true;
    }

private:
    PHYSFS_File* m_file;
    uint64_t m_size = 0;
    uint64_t m_furthest = 0;
};

// Runs an initialised decoder over the input to its end, appending to output.
LzmaRun pumpLzma(lzma_stream& stream, const uint8_t* input, size_t size, LzmaSink& output, lzma_ret& code)
{
    stream.next_in = input;
    stream.avail_in = size;
    uint8_t chunk[LzmaChunk];
    for (;;) {
        stream.next_out = chunk;
        stream.avail_out = sizeof(chunk);
        code = lzma_code(&stream, LZMA_FINISH);
        if (code != LZMA_OK && code != LZMA_STREAM_END) {
            lzma_end(&stream);
            return LzmaRun::Failed;
        }
        const size_t produced = sizeof(chunk) - stream.avail_out;
        if (output.size() + produced > g_resources.unpackLimits().decodedStream) {
            lzma_end(&stream);
            return LzmaRun::OverLimit;
        }
        if (!output.append(chunk, produced)) {
            lzma_end(&stream);
            return LzmaRun::WriteFailed;
        }
        if (code == LZMA_STREAM_END) {
            lzma_end(&stream);
            return LzmaRun::Done;
        }
    }
}

LzmaRun runLzmaDecoder(const std::string& input, LzmaSink& output, lzma_ret& code)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    // A finite memory limit: a crafted header can otherwise ask for gigabytes
    // of dictionary before the output limit is ever reached.
    code = lzma_auto_decoder(&stream, ResourceManager::LzmaMemoryLimit, 0);
    if (code != LZMA_OK)
        return LzmaRun::InitFailed;
    if (!output.rewind(0))
        return LzmaRun::WriteFailed;
    return pumpLzma(stream, reinterpret_cast<const uint8_t*>(input.data()), input.size(), output, code);
}

// The .lzma and .lz headers, and each .xz block header, state a dictionary
// that liblzma allocates whole before it reads any data. A stream only ever
// refers back into what it has written, so decoding starts in a smaller
// window and starts over in a larger one only once the output has outgrown
// it: the window stays within a few times the output.
constexpr uint64_t FirstLzmaWindow = 1u << 20;
constexpr uint64_t LzmaWindowGrowth = 4;

bool isPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The dictionary the header states when this decoder may lower it: 0 for
// .xz, a short input, or a size the decoder refuses anyway (left to it).
uint64_t statedWindow(const std::string& input)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(input[i]); };
    if (input.empty() || byte(0) == 0xFD)
        return 0;
    if (byte(0) == 'L') {
        // Lzip: a power of two from 4 KiB to 512 MiB, less sixteenths of it.
        if (input.size() < 6 || input.compare(0, 4, "LZIP") != 0)
            return 0;
        const unsigned exponent = byte(5) & 0x1F, sixteenths = byte(5) >> 5;
        if (exponent < 12 || exponent > 29 || (exponent == 12 && sixteenths))
            return 0;
        const uint64_t size = uint64_t(1) << exponent;
        return size - (size >> 4) * sixteenths;
    }
    // LZMA-alone: the properties byte, then the dictionary, little-endian.
    if (input.size() < 5)
        return 0;
    const uint64_t size = uint64_t(byte(1)) | uint64_t(byte(2)) << 8 | uint64_t(byte(3)) << 16 | uint64_t(byte(4)) << 24;
    if (size != 0xFFFFFFFFu && !isPowerOfTwo(size) && !(size % 3 == 0 && isPowerOfTwo(size / 3)))
        return 0;
    return size;
}

// The input with its header's dictionary set to window (a power of two).
std::string withWindow(const std::string& input, uint32_t window)
{
    std::string copy = input;
    if (copy[0] == 'L') {
        copy[5] = static_cast<char>(std::countr_zero(window));
    } else {
        for (int i = 0; i < 4; ++i)
            copy[1 + i] = static_cast<char>(window >> (8 * i));
    }
    return copy;
}

constexpr uint8_t XzMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

bool isXz(const std::string& input)
{
    return input.size() >= sizeof(XzMagic) && std::memcmp(input.data(), XzMagic, sizeof(XzMagic)) == 0;
}

struct IndexHashEnd
{
    void operator()(lzma_index_hash* hash) const { lzma_index_hash_end(hash, nullptr); }
};

// One .xz block from its header at pos, in windows that grow as the
// lzma-alone path's do. A block starts with a fresh dictionary, so a larger
// window starts over at the block, not the stream. On success pos is past
// the block's padding and check.
LzmaRun decodeXzBlock(const std::string& input, size_t& pos, lzma_check check, lzma_index_hash* index, LzmaSink& output, lzma_ret& code)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    XzBlockFilters filters;
    lzma_block block{};
    block.version = 1;
    block.check = check;
    block.filters = filters.list;
    block.header_size = lzma_block_header_size_decode(bytes[pos]);
    if (input.size() - pos < block.header_size) {
        code = LZMA_BUF_ERROR;
        return LzmaRun::Failed;
    }
    code = lzma_block_header_decode(&block, nullptr, bytes + pos);
    if (code != LZMA_OK)
        return LzmaRun::Failed;
    lzma_options_lzma* lzma2 = nullptr;
    for (lzma_filter* filter = filters.list; filter->id != LZMA_VLI_UNKNOWN; ++filter) {
        if (filter->id == LZMA_FILTER_LZMA2)
            lzma2 = static_cast<lzma_options_lzma*>(filter->options);
    }
    const uint64_t stated = lzma2 ? lzma2->dict_size : 0;
    const lzma_vli compressedSize = block.compressed_size, uncompressedSize = block.uncompressed_size;
    const uint64_t start = output.size();
    const size_t data = pos + block.header_size;
    for (uint64_t window = FirstLzmaWindow;; window *= LzmaWindowGrowth) {
        const bool lowered = stated > window;
        if (lzma2)
            lzma2->dict_size = static_cast<uint32_t>(lowered ? window : stated);
        if (lzma_raw_decoder_memusage(filters.list) > ResourceManager::LzmaMemoryLimit) {
            code = LZMA_MEMLIMIT_ERROR;
            return LzmaRun::Failed;
        }
        block.compressed_size = compressedSize;
        block.uncompressed_size = uncompressedSize;
        if (!output.rewind(start))
            return LzmaRun::WriteFailed;
        lzma_stream stream = LZMA_STREAM_INIT;
        code = lzma_block_decoder(&stream, &block);
        if (code != LZMA_OK)
            return LzmaRun::InitFailed;
        const LzmaRun run = pumpLzma(stream, bytes + data, input.size() - data, output, code);
        if (run == LzmaRun::Failed && code == LZMA_DATA_ERROR && lowered && output.size() - start + LzmaChunk > window)
            continue;
        if (run != LzmaRun::Done)
            return run;
        pos = data + static_cast<size_t>(stream.total_in);
        code = lzma_index_hash_append(index, lzma_block_unpadded_size(&block), block.uncompressed_size);
        return code == LZMA_OK ? LzmaRun::Done : LzmaRun::Failed;
    }
}

// The first stream of an .xz file, decoded block by block so that each block
// header's dictionary can be lowered; its index and footer are checked as
// liblzma's own stream decoder checks them. What follows the stream is left
// unread, as that decoder leaves it.
LzmaRun runXzDecoder(const std::string& input, LzmaSink& output, lzma_ret& code)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    if (!output.rewind(0))
        return LzmaRun::WriteFailed;
    code = LZMA_BUF_ERROR;
    if (input.size() < LZMA_STREAM_HEADER_SIZE)
        return LzmaRun::Failed;
    lzma_stream_flags flags;
    code = lzma_stream_header_decode(&flags, bytes);
    if (code != LZMA_OK)
        return LzmaRun::Failed;
    std::unique_ptr<lzma_index_hash, IndexHashEnd> index(lzma_index_hash_init(nullptr, nullptr));
    if (!index) {
        code = LZMA_MEM_ERROR;
        return LzmaRun::InitFailed;
    }
    size_t pos = LZMA_STREAM_HEADER_SIZE;
    // A block header starts with its size, never 0; the index starts with 0.
    while (pos < input.size() && bytes[pos] != 0) {
        const LzmaRun run = decodeXzBlock(input, pos, flags.check, index.get(), output, code);
        if (run != LzmaRun::Done)
            return run;
    }
    code = LZMA_BUF_ERROR;
    if (pos >= input.size())
        return LzmaRun::Failed;
    code = lzma_index_hash_decode(index.get(), bytes, &pos, input.size());
    if (code != LZMA_STREAM_END) {
        if (code == LZMA_OK)
            code = LZMA_BUF_ERROR;
        return LzmaRun::Failed;
    }
    code = LZMA_BUF_ERROR;
    if (input.size() - pos < LZMA_STREAM_HEADER_SIZE)
        return LzmaRun::Failed;
    lzma_stream_flags footer;
    code = lzma_stream_footer_decode(&footer, bytes + pos);
    if (code != LZMA_OK)
        return LzmaRun::Failed;
    code = lzma_stream_flags_compare(&flags, &footer);
    if (code == LZMA_OK && footer.backward_size != lzma_index_hash_size(index.get()))
        code = LZMA_DATA_ERROR;
    return code == LZMA_OK ? LzmaRun::Done : LzmaRun::Failed;
}

} // namespace

namespace {

// Decodes a whole .xz, .lz or .lzma stream into the sink, logging what went
// wrong. A file sink's write error is left to its caller to report.
LzmaRun decodeLzmaInto(const std::string& input, LzmaSink& output, uint64_t limit)
{
    const uint64_t stated = statedWindow(input);
    uint64_t window = FirstLzmaWindow;
    for (;;) {
        const bool lowered = stated > window;
        lzma_ret code = LZMA_OK;
        const LzmaRun run = isXz(input) ? runXzDecoder(input, output, code)
                                        : runLzmaDecoder(lowered ? withWindow(input, static_cast<uint32_t>(window)) : input, output, code);
        // A distance past the window fails as corrupt data, and only once the
        // output has filled the window can a larger one tell otherwise.
        if (run == LzmaRun::Failed && code == LZMA_DATA_ERROR && lowered && output.size() + LzmaChunk > window) {
            window *= LzmaWindowGrowth;
            continue;
        }
        switch (run) {
        case LzmaRun::Done:
        case LzmaRun::WriteFailed:
            break;
        case LzmaRun::InitFailed:
            g_logger.error("Unable to initialize LZMA decoder: {}", static_cast<int>(code));
            break;
        case LzmaRun::Failed:
            g_logger.error("LZMA decompression failed: {}", static_cast<int>(code));
            break;
        case LzmaRun::OverLimit:
            g_logger.error("LZMA decompression output exceeded limit ({} bytes)", limit);
            break;
        }
        return run;
    }
}

// Names the decoded file while it is written: at the top of the write
// directory, so a stream that fails leaves no directory behind either.
std::string decodingName()
{
    static std::atomic<uint64_t> next{0};
    return ".decoding-" + std::to_string(++next) + std::string(PartialSuffix);
}

} // namespace

bool ResourceManager::decompressLzma(const std::string& input, std::string& output)
{
    TextSink sink(output);
    return decodeLzmaInto(input, sink, m_unpackLimits.decodedStream) == LzmaRun::Done;
}

bool ResourceManager::writeDecodedDownload(const std::string& input, const std::string& destinationPath)
{
    const std::string normalized = normalizePath(destinationPath);
    fs::path writeDir;
    if (!checkWritePath(destinationPath, normalized, writeDir))
        return false;

    // The decoded bytes go straight to the file: only the decoder's window
    // is held in memory, however large the output.
    const std::string partial = decodingName();
    PHYSFS_File* file = PHYSFS_openWrite(partial.c_str());
    if (!file) {
        g_logger.error(downloadPhysfsError());
        return false;
    }
    PhysfsSink sink(file);
    const LzmaRun run = decodeLzmaInto(input, sink, m_unpackLimits.decodedStream);
    std::string error = run == LzmaRun::WriteFailed ? downloadPhysfsError() : "";
    if (!PHYSFS_close(file) && run == LzmaRun::Done)
        error = downloadPhysfsError();
    if (run == LzmaRun::Done && error.empty() && sink.furthest() != sink.size())
        error = "the decoded sizes disagree";
    if (run != LzmaRun::Done || !error.empty()) {
        PHYSFS_delete(partial.c_str());
        if (!error.empty())
            g_logger.error("Unable to write file '{}': {}", normalized, error);
        return false;
    }
    std::error_code ec;
    if (!createWriteDirectories(writeDir, normalized) || !stdext::replaceFile(writeDir / partial, writeDir / normalized, ec)) {
        PHYSFS_delete(partial.c_str());
        if (ec)
            g_logger.error("Unable to write file '{}': {}", normalized, ec.message());
        return false;
    }
    return true;
}

bool ResourceManager::writeDownloadedFile(const std::string& downloadName, const std::string& destinationPath, bool decompress)
{
    const auto download = findDownloadedFile(downloadName);
    if (!download) {
        g_logger.error("Cannot find downloaded file '{}'", downloadName);
        return false;
    }
    if (decompress)
        return writeDecodedDownload(download->body(), destinationPath);
    const std::string& bytes = download->body();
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
    // A directory opens as a stream here and would read as an empty file;
    // a pipe or device would block or never end. Only a file is read.
    std::error_code ec;
    if (!fs::is_regular_file(full, ec))
        throw stdext::exception("unable to open workdir file '{}'", full.generic_string());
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
