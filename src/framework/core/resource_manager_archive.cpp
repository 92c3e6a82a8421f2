// Extraction of downloaded archives, read from memory, and the in-place
// scrambling of a directory tree.
#include <algorithm>
#include <array>
#include <bit>
#include <fstream>
#include <sstream>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "framework/core/archive_windows.h"
#include "framework/core/le_bytes.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/core/zstd_frames.h"
#include "framework/net/http.h"
#include "framework/stdext/durable_file.h"

namespace fs = std::filesystem;

namespace {

// The read size of the entry loop in extractDownloadedArchive. Sizes are checked after each block
// and before it is kept, so at most one block past a limit is ever decoded.
constexpr size_t ArchiveBlock = 8192;

// True for "C:" with or without a slash after it. Such text needs its own test: "C:x" is relative
// to a drive's current directory, so fs::path does not call it absolute.
bool archiveStartsWithDrive(const std::string& text)
{
    return text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// The library gives a null pointer when it has recorded no error, and null must not reach the
// formatter.
std::string archiveError(archive* reader)
{
    const char* text = archive_error_string(reader);
    return text ? text : "";
}

// Frees the handle on every way out of the functions that hold one. The handle is null when the
// library could not allocate it, so each user tests it before the first call.
struct ArchiveReader
{
    archive* handle = archive_read_new();
    ~ArchiveReader()
    {
        if (handle)
            archive_read_free(handle);
    }
};

// An archive packed in a compressed stream is unpacked in memory first,
// held to the limit of a decoded download.
uint64_t maxUnpackedArchive() { return g_resources.unpackLimits().decodedStream; }
// A stream in a stream is unpacked too, this many deep.
constexpr int MostOuterLayers = 4;

// The streams the download decoder reads: .xz, .lz, and a raw .lzma stream
// as its format detection takes one (a properties byte, a dictionary of 2^n
// or 3 * 2^(n-1) bytes or "any", a size unstated or under 256 GiB).
bool isLzmaStream(const std::string& data)
{
    // char may be signed, and a byte of 0x80 or more would then compare as negative.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
    // The length is given because the magic ends in a NUL byte. The literal is split so that the 7
    // is not read as another digit of the hex escape.
    if (data.size() >= 6 && data.compare(0, 6, std::string("\xFD" "7zXZ\0", 6)) == 0)
        return true;
    if (data.size() >= 4 && data.compare(0, 4, "LZIP") == 0)
        return true;
    // The header is 13 bytes: 1 of properties, 4 of dictionary and 8 of size. The largest
    // properties byte is (4 * 5 + 4) * 9 + 8 = 224.
    if (data.size() < 13 || byte(0) > (4 * 5 + 4) * 9 + 8)
        return false;
    const uint64_t dictionary = readLE(data, 1, 4), size = readLE(data, 5, 8);
    // This format has no magic, so the dictionary's shape does most of the telling: 8 MiB passes,
    // 12 MiB passes as 3 * 4 MiB, 10 MiB and 0 do not. A plain zip starts with "PK" and a rar with
    // "Ra"; 'K' and 'a' are odd and are the lowest byte here, and an odd dictionary passes only as
    // 1, 3 or all ones.
    const bool dictionaryShape = dictionary == 0xFFFFFFFFu || std::has_single_bit(dictionary) || (dictionary % 3 == 0 && std::has_single_bit(dictionary / 3));
    return dictionaryShape && (size == ~uint64_t(0) || size < (uint64_t(1) << 38));
}

// NotCompressed lets the caller try the next decoder or take the bytes as the archive itself.
// Failed means a decoder claimed the stream and could not finish it, which ends the extraction
// with the error text.
enum class Unwrapped { NotCompressed, Done, Failed };

// The stream filters left to the archive library, whose decoders need a
// small fixed amount of memory whatever the stream states (gzip 32 KiB,
// bzip2 at most about 3.6 MB, lz4 a block of at most 4 MiB, compress a
// table of 64 Ki codes). Only decoders inside the process: the library's
// catch-all set also holds filters that hand the bytes to outside programs.
Unwrapped unwrapWithLibrary(const std::string& input, std::string& output, std::string& error)
{
    ArchiveReader reader;
    if (!reader.handle)
        return Unwrapped::NotCompressed;
    // The raw format presents whatever the filters yield as one entry, so the call succeeds or
    // fails on the filter alone and not on what is packed inside.
    archive_read_support_format_raw(reader.handle);
    archive_read_support_filter_gzip(reader.handle);
    archive_read_support_filter_bzip2(reader.handle);
    archive_read_support_filter_lz4(reader.handle);
    archive_read_support_filter_compress(reader.handle);
    archive_entry* entry = nullptr;
    // Filter 0 is the one nearest the format reader; when it is "none", no filter claimed the
    // input. A failed open or first header counts as not compressed too, which leaves the input to
    // the LZMA check.
    if (archive_read_open_memory(reader.handle, input.data(), input.size()) != ARCHIVE_OK ||
        archive_read_next_header(reader.handle, &entry) != ARCHIVE_OK || archive_filter_code(reader.handle, 0) == ARCHIVE_FILTER_NONE)
        return Unwrapped::NotCompressed;
    const std::string name = archive_filter_name(reader.handle, 0) ? archive_filter_name(reader.handle, 0) : "";
    // The limit below is tested against output.size(), so the text has to start empty.
    output.clear();
    std::array<char, 65536> block;
    for (;;) {
        const la_ssize_t got = archive_read_data(reader.handle, block.data(), block.size());
        if (got == 0)
            return Unwrapped::Done;
        if (got < 0) {
            error = fmt::format("its {} stream does not decode: {}", name, archiveError(reader.handle));
            return Unwrapped::Failed;
        }
        // Tested before the append, so output never grows past the limit. With the default of
        // 268435456 bytes, 4096 full blocks fit and one more byte is refused.
        if (output.size() + static_cast<size_t>(got) > maxUnpackedArchive()) {
            error = fmt::format("its {} stream decodes to more than {} bytes", name, maxUnpackedArchive());
            return Unwrapped::Failed;
        }
        output.append(block.data(), static_cast<size_t>(got));
    }
}

// Undoes one outer compression stream of the archive's bytes.
Unwrapped unwrapOnce(const std::string& input, std::string& output, std::string& error)
{
    if (ZstdFrames::startsAFrame(input)) {
        if (ZstdFrames::decode(input, output, maxUnpackedArchive(), error))
            return Unwrapped::Done;
        error = "its zstd stream does not decode: " + error;
        return Unwrapped::Failed;
    }
    // Comes before the LZMA test because these filters recognise their streams by signature, while
    // a raw .lzma stream is only guessed from its header's shape.
    const Unwrapped library = unwrapWithLibrary(input, output, error);
    if (library != Unwrapped::NotCompressed)
        return library;
    if (isLzmaStream(input)) {
        // The download decoder grows its window with the output, where the
        // archive library would allocate any dictionary the header states.
        if (g_resources.decompressLzma(input, output))
            return Unwrapped::Done;
        error = "its LZMA stream does not decode";
        return Unwrapped::Failed;
    }
    return Unwrapped::NotCompressed;
}

} // namespace

// First picks the part of the name to keep, by folder and strip, then normalises it and refuses
// what would leave the destination. "pack/data/a.txt" with folder "data" gives "data/a.txt", or
// "a.txt" when stripped.
std::string ResourceManager::archiveOutputPath(std::string entryName, std::string folder, bool strip)
{
    // Both separators become one before anything is compared, so the folder matches either style
    // and "..\" is caught by the test for "../".
    std::replace(entryName.begin(), entryName.end(), '\\', '/');
    while (entryName.size() > 1 && entryName.starts_with("./"))
        entryName.erase(0, 2);

    std::replace(folder.begin(), folder.end(), '\\', '/');
    // For a folder made only of slashes the search gives npos; the clamp then erases it all, and
    // the empty folder stands for the whole archive.
    folder.erase(0, std::min(folder.find_first_not_of('/'), folder.size()));
    // The added slash keeps "data" from matching "database/x". A name with an extension is taken
    // for a single file and stays as it is.
    if (!folder.empty() && !folder.ends_with('/') && fs::path(folder).extension().empty())
        folder += '/';

    std::string relative;
    if (folder.empty()) {
        relative = entryName;
        if (strip) {
            // Without a folder, strip drops the first component: "client/data/a" becomes "data/a".
            // A name with no slash keeps its place at the top.
            const size_t slash = relative.find('/');
            if (slash != std::string::npos)
                relative.erase(0, slash + 1);
        }
    } else {
        size_t at = entryName.find(folder);
        // A match counts only at the start of a component. For "data/" in "mydata/a/data/b" the
        // hit at 2 follows a 'y' and is passed over; the one at 9 follows a slash and is taken.
        while (at != std::string::npos && at != 0 && entryName[at - 1] != '/')
            at = entryName.find(folder, at + 1);
        if (at == std::string::npos)
            return {};
        relative = entryName.substr(strip ? at + folder.size() : at);
    }
    if (relative.empty() || archiveStartsWithDrive(relative))
        return {};

    // Normalising folds "a/../b" to "b" and "a/../../x" to "../x". Any ".." that remains in a
    // relative path is therefore at its front, which is why testing the front is enough.
    const fs::path normal = fs::path(relative).lexically_normal();
    const std::string text = normal.generic_string();
    if (normal.empty() || normal.is_absolute() || text == "." || text == ".." || text.starts_with("../"))
        return {};
    return text;
}

// Undoes outer compression, opens the archive from memory and writes the matching entries one at a
// time. An error stops at once but leaves the files already written in place.
bool ResourceManager::extractDownloadedArchive(const std::string& downloadName, const std::string& destinationPath,
                                               const std::string& archiveFolder, bool stripFolder)
{
    const auto download = findDownloadedFile(downloadName);
    if (!download) {
        g_logger.error("Cannot find downloaded archive '{}'", downloadName);
        return false;
    }
    // A copy, since each layer that is undone replaces it while the download keeps its own bytes.
    std::string body = download->body();
    if (body.empty()) {
        g_logger.error("Downloaded archive '{}' is empty", downloadName);
        return false;
    }
    // Taken before the loop replaces body: the total allowed below is measured against what was
    // downloaded, not against what it unpacked to.
    const uint64_t downloaded = body.size();
    for (int layer = 0; layer < MostOuterLayers; ++layer) {
        std::string unpacked, error;
        const Unwrapped result = unwrapOnce(body, unpacked, error);
        if (result == Unwrapped::NotCompressed)
            break;
        if (result == Unwrapped::Failed) {
            g_logger.error("Unable to open downloaded archive '{}': {}", downloadName, error);
            return false;
        }
        body = std::move(unpacked);
    }
    if (std::string error; !ArchiveWindows::lower(body, error)) {
        g_logger.error("Unable to open downloaded archive '{}': {}", downloadName, error);
        return false;
    }

    // The library reads straight from body's memory, so body must not change from here on. Being
    // declared after body, the reader is also freed before it.
    ArchiveReader reader;
    if (!reader.handle) {
        g_logger.error("Unable to initialize archive reader for '{}'", downloadName);
        return false;
    }
    archive_read_support_format_zip(reader.handle);
    archive_read_support_format_rar(reader.handle);
    archive_read_support_format_rar5(reader.handle);
    // No stream filter: the outer compression is undone above, in bounded
    // memory.
    if (archive_read_open_memory(reader.handle, body.data(), body.size()) != ARCHIVE_OK) {
        g_logger.error("Unable to open downloaded archive '{}': {}", downloadName, archiveError(reader.handle));
        return false;
    }

    // An empty destination stays empty, which puts the files at the top of the write directory;
    // otherwise the slash lets output be appended directly.
    std::string destination = normalizePath(destinationPath);
    if (!destination.empty() && !destination.ends_with('/'))
        destination += '/';

    bool written = false;
    uint64_t total = 0;
    // The comparison keeps the product from wrapping. With the default limits a 10000-byte
    // download gets the 64 MiB floor, one of 102400 bytes gets 105676800, and one of 2 MiB is held
    // to 1 GiB.
    const uint64_t byItsSize = downloaded > UINT64_MAX / MaxArchiveInflateRatio ? UINT64_MAX : downloaded * MaxArchiveInflateRatio;
    const uint64_t allowed = std::min(m_unpackLimits.archiveTotal, std::max(m_unpackLimits.archiveTotalFloor, byItsSize));
    // total never exceeds allowed, because data is added to it only after passing this test. The
    // subtraction therefore cannot wrap, where total + more could for a huge stated size.
    const auto overTotal = [&](uint64_t more) {
        if (more <= allowed - total)
            return false;
        g_logger.error("Archive '{}' unpacks to more than {} bytes", downloadName, allowed);
        return true;
    };
    for (;;) {
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(reader.handle, &entry);
        // An archive in which no entry matched ends here with false and no log line.
        if (header == ARCHIVE_EOF)
            return written;
        if (header != ARCHIVE_OK) {
            g_logger.error("Unable to read archive '{}': {}", downloadName, archiveError(reader.handle));
            return false;
        }

        // The UTF-8 form is null when the name cannot be converted, and the stored bytes are used
        // then. With neither, the name is empty and the entry is skipped.
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* plain = utf8 ? utf8 : archive_entry_pathname(entry);
        const std::string name = plain ? plain : "";
        const bool isDirectory = name.ends_with('/') || name.ends_with('\\');
        const std::string output = archiveOutputPath(name, archiveFolder, stripFolder);
        // Links and devices have no data of their own to write.
        const auto type = archive_entry_filetype(entry);
        // Directories are not created for their own sake; writeFileBytes makes the parents of each
        // file, so empty ones do not appear. Type 0 is an entry that states no type, and it is
        // treated as a file.
        if (isDirectory || output.empty() || (type != 0 && type != AE_IFREG)) {
            archive_read_data_skip(reader.handle);
            continue;
        }

        // Each entry is gathered in memory, so each is bounded: a small
        // archive can claim an enormous expanded size.
        if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) > m_unpackLimits.archiveEntry) {
            g_logger.error("Archive entry '{}' from '{}' is larger than {} bytes", name, downloadName, m_unpackLimits.archiveEntry);
            return false;
        }
        // The stated size allows a refusal before any decoding, but it is only a claim, so the
        // loop below counts the real bytes again.
        if (archive_entry_size_is_set(entry) && overTotal(static_cast<uint64_t>(archive_entry_size(entry))))
            return false;
        std::string data;
        std::array<char, ArchiveBlock> block;
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.handle, block.data(), block.size());
            if (got == 0)
                break;
            if (got < 0) {
                g_logger.error("Unable to read archive entry '{}' from '{}': {}", name, downloadName, archiveError(reader.handle));
                return false;
            }
            if (data.size() + static_cast<size_t>(got) > m_unpackLimits.archiveEntry) {
                g_logger.error("Archive entry '{}' from '{}' is larger than {} bytes", name, downloadName, m_unpackLimits.archiveEntry);
                return false;
            }
            // total holds only the entries already finished, so the bytes gathered for this one
            // are passed along with the new block.
            if (overTotal(data.size() + static_cast<size_t>(got)))
                return false;
            data.append(block.data(), static_cast<size_t>(got));
        }
        total += data.size();

        if (!writeFileBytes(destination + output, reinterpret_cast<const uint8_t*>(data.data()), data.size(), true))
            return false;
        written = true;
    }
}

// Reports no failure, so a caller that cares must check the result, as scrambleFilesInPlace does
// by size. Binary mode keeps line ends from being translated, which would change the bytes and
// that size.
void ResourceManager::writeTextFile(const std::string& text, const fs::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

int ResourceManager::scrambleFilesInPlace(const fs::path& directory, const std::string& key)
{
    // Files the game reads as they are, and the program's own kind of files.
    static const std::array<std::string_view, 8> LeftAlone = {".ogg", ".rar", ".xml", ".dll", ".log", ".ksb", ".exe", ".so"};
    const std::string_view marker = scrambleMarker();

    int scrambled = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(directory, ec);
    if (ec) {
        g_logger.error("Unable to scramble files in '{}': {}", directory.string(), ec.message());
        return -1;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            g_logger.error("Unable to scramble files in '{}': {}", directory.string(), ec.message());
            return -1;
        }
        const fs::path& path = it->path();
        // The status of the link itself, not of its target: links are then not regular files and
        // are passed over.
        const auto status = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(status))
            continue;
        const std::string extension = path.extension().string();
        if (std::find(LeftAlone.begin(), LeftAlone.end(), extension) != LeftAlone.end())
            continue;
        // Programs without a telling extension are recognised by any execute bit.
        if ((status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none)
            continue;

        std::ifstream in(path, std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        if (!in.good() && !in.eof()) {
            g_logger.error("Unable to read '{}' for scrambling", path.string());
            continue;
        }
        const std::string data = contents.str();
        // Makes a second run over the same tree harmless: a file already carrying the marker is
        // not scrambled twice.
        if (std::string_view(data).starts_with(marker))
            continue;

        // Written beside the original, so the original stays whole until the new form is complete
        // and the swap stays within one directory.
        const fs::path partial = path.string() + ".part~";
        writeTextFile(std::string(marker) + scrambleText(data, key), partial);
        std::error_code written;
        // The transform is expected to keep the length, so the file must be exactly the marker
        // plus the data. This is also where a failed write shows, for example on a full disk.
        if (fs::file_size(partial, written) != marker.size() + data.size() || written) {
            fs::remove(partial, written);
            g_logger.error("Unable to write the scrambled form of '{}'", path.string());
            continue;
        }
        if (!stdext::replaceFile(partial, path, written)) {
            fs::remove(partial, written);
            g_logger.error("Unable to replace '{}' with its scrambled form", path.string());
            continue;
        }
        // Counts only files actually replaced; those skipped or failed above do not reach this
        // line.
        ++scrambled;
    }
    return scrambled;
}
