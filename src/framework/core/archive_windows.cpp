#include "framework/core/archive_windows.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "framework/core/le_bytes.h"
#include "framework/core/xz_block_filters.h"
#include "framework/core/zstd_frames.h"

namespace {

constexpr uint64_t Unknown = std::numeric_limits<uint64_t>::max();

// The bytes the walk below may look at: a few times the archive, so that
// entries made to overlap or repeat cannot make it quadratic.
struct Budget
{
    uint64_t left;
    bool spend(uint64_t bytes)
    {
        if (bytes > left) {
            left = 0;
            return false;
        }
        left -= bytes;
        return true;
    }
};

constexpr const char* OverBudget = "its entries overlap or repeat beyond what a valid archive holds";

uint64_t saturatingProduct(uint64_t a, uint64_t b) { return b && a > Unknown / b ? Unknown : a * b; }

// The smallest power of two that holds reach, and at least floor.
uint64_t windowFor(uint64_t reach, uint64_t floor)
{
    return std::max(floor, reach >= (uint64_t(1) << 62) ? uint64_t(1) << 62 : std::bit_ceil(std::max<uint64_t>(reach, 1)));
}

constexpr uint16_t MethodLzma = 14, MethodZstd = 93, MethodXz = 95, MethodPpmd = 98;

struct ZipEntry
{
    std::string name;
    uint16_t method = 0;
    uint64_t compressed = Unknown, uncompressed = Unknown;
};

// A local file header at pos, with the entry's data range.
struct LocalHeader
{
    ZipEntry entry;
    size_t data = 0;
    bool sizesFollowData = false;
};

std::optional<LocalHeader> readLocalHeader(const std::string& body, size_t pos)
{
    if (pos > body.size() || body.size() - pos < 30 || body.compare(pos, 4, "PK\x03\x04") != 0)
        return std::nullopt;
    LocalHeader local;
    const auto flags = readLE(body, pos + 6, 2);
    // The library decodes by the low byte of a local header's method alone.
    local.entry.method = static_cast<uint8_t>(body[pos + 8]);
    uint64_t compressed = readLE(body, pos + 18, 4), uncompressed = readLE(body, pos + 22, 4);
    const size_t nameLength = readLE(body, pos + 26, 2), extraLength = readLE(body, pos + 28, 2);
    local.data = pos + 30 + nameLength + extraLength;
    if (local.data > body.size())
        return std::nullopt;
    local.entry.name = body.substr(pos + 30, nameLength);
    // The zip64 field holds both sizes when either is too large for 32 bits.
    for (size_t at = pos + 30 + nameLength, end = local.data; at + 4 <= end;) {
        const auto id = readLE(body, at, 2), size = readLE(body, at + 2, 2);
        if (id == 1 && size >= 16 && at + 4 + 16 <= end && (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF)) {
            uncompressed = readLE(body, at + 4, 8);
            compressed = readLE(body, at + 12, 8);
        }
        at += 4 + size;
    }
    local.sizesFollowData = flags & 8;
    if (!local.sizesFollowData && compressed != 0xFFFFFFFF && uncompressed != 0xFFFFFFFF) {
        local.entry.compressed = compressed;
        local.entry.uncompressed = uncompressed;
    }
    return local;
}

struct CentralEntry
{
    ZipEntry entry;
    uint64_t localOffset = 0;
};

// The central directory as a reader that seeks finds it: the last end
// record in the final 64 KiB that is plausible, zip64 records followed.
// base is the correction for bytes in front of the archive (a stub).
bool readCentralDirectory(const std::string& body, std::vector<CentralEntry>& entries, uint64_t& base)
{
    if (body.size() < 22)
        return false;
    const size_t lowest = body.size() > 22 + 65535 ? body.size() - 22 - 65535 : 0;
    for (size_t eocd = body.size() - 22;; --eocd) {
        if (body.compare(eocd, 4, "PK\x05\x06") == 0 && readLE(body, eocd + 4, 2) == 0 && readLE(body, eocd + 6, 2) == 0 &&
            readLE(body, eocd + 8, 2) == readLE(body, eocd + 10, 2)) {
            uint64_t count = readLE(body, eocd + 10, 2), size = readLE(body, eocd + 12, 4), offset = readLE(body, eocd + 16, 4);
            size_t end = eocd;
            if (eocd >= 20 && body.compare(eocd - 20, 4, "PK\x06\x07") == 0) {
                const uint64_t at = readLE(body, eocd - 20 + 8, 8);
                if (at <= body.size() && body.size() - at >= 56 && body.compare(at, 4, "PK\x06\x06") == 0) {
                    count = readLE(body, at + 32, 8);
                    size = readLE(body, at + 40, 8);
                    offset = readLE(body, at + 48, 8);
                    end = at;
                }
            }
            if (size <= end && offset <= end - size) {
                const size_t start = end - size;
                base = start - offset;
                for (size_t pos = start; entries.size() < count && pos + 46 <= end && body.compare(pos, 4, "PK\x01\x02") == 0;) {
                    CentralEntry central;
                    central.entry.method = static_cast<uint16_t>(readLE(body, pos + 10, 2));
                    uint64_t compressed = readLE(body, pos + 20, 4), uncompressed = readLE(body, pos + 24, 4);
                    const size_t nameLength = readLE(body, pos + 28, 2), extraLength = readLE(body, pos + 30, 2),
                                 commentLength = readLE(body, pos + 32, 2);
                    uint64_t local = readLE(body, pos + 42, 4);
                    const size_t next = pos + 46 + nameLength + extraLength + commentLength;
                    if (next > end)
                        break;
                    central.entry.name = body.substr(pos + 46, nameLength);
                    for (size_t at = pos + 46 + nameLength, extraEnd = at + extraLength; at + 4 <= extraEnd;) {
                        const auto id = readLE(body, at, 2), fieldSize = readLE(body, at + 2, 2);
                        if (id == 1) {
                            size_t field = at + 4;
                            const size_t fieldEnd = std::min(extraEnd, field + fieldSize);
                            for (uint64_t* value : {&uncompressed, &compressed, &local}) {
                                if (*value == 0xFFFFFFFF && field + 8 <= fieldEnd) {
                                    *value = readLE(body, field, 8);
                                    field += 8;
                                }
                            }
                        }
                        at += 4 + fieldSize;
                    }
                    central.entry.compressed = compressed;
                    central.entry.uncompressed = uncompressed;
                    central.localOffset = local;
                    entries.push_back(std::move(central));
                    pos = next;
                }
                // Records that are not all where the end record says are no
                // directory to follow (a reader may still find the entries
                // another way): every local header is looked at instead.
                if (entries.size() == count)
                    return true;
                entries.clear();
            }
        }
        if (eocd == lowest)
            return false;
    }
}

// The LZMA method: a 2-byte version, a 2-byte properties size (5), then the
// properties byte and the dictionary size, little-endian.
void lowerZipLzma(std::string& body, size_t data, size_t length, uint64_t uncompressed)
{
    if (length < 9 || readLE(body, data + 2, 2) != 5)
        return;
    const uint64_t reach = std::min(uncompressed, saturatingProduct(length, ArchiveWindows::LzmaOutputPerByte));
    const uint64_t window = windowFor(reach, 4096);
    if (readLE(body, data + 5, 4) > window)
        writeLE(body, data + 5, window, 4);
}

struct IndexEnd
{
    void operator()(lzma_index* index) const { lzma_index_end(index, nullptr); }
};
using IndexPtr = std::unique_ptr<lzma_index, IndexEnd>;

// The index of the .xz stream that starts at start, found from its footer:
// the first 4-byte aligned footer whose index reads and accounts for every
// byte from the stream header on. On success end is past the footer.
IndexPtr readXzIndex(const std::string& body, size_t start, size_t limit, const lzma_stream_flags& header, size_t& end, Budget& budget)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    // A footer's checksum matches by chance once in 2^32 places: more than a
    // few matching footers are made, and are not all tried.
    int tries = 16;
    for (size_t footer = start + 2 * LZMA_STREAM_HEADER_SIZE; footer + LZMA_STREAM_HEADER_SIZE <= limit; footer += 4) {
        if (!budget.spend(4))
            return nullptr;
        if (bytes[footer + 10] != 'Y' || bytes[footer + 11] != 'Z')
            continue;
        lzma_stream_flags flags;
        if (lzma_stream_footer_decode(&flags, bytes + footer) != LZMA_OK || lzma_stream_flags_compare(&header, &flags) != LZMA_OK ||
            flags.backward_size > footer - start - LZMA_STREAM_HEADER_SIZE)
            continue;
        if (--tries < 0 || !budget.spend(flags.backward_size))
            return nullptr;
        lzma_index* index = nullptr;
        uint64_t memory = 8u << 20;
        size_t in = 0;
        const size_t indexStart = footer - static_cast<size_t>(flags.backward_size);
        if (lzma_index_buffer_decode(&index, &memory, nullptr, bytes + indexStart, &in, flags.backward_size) != LZMA_OK)
            continue;
        IndexPtr owned(index);
        if (in != flags.backward_size || lzma_index_stream_size(index) != footer + LZMA_STREAM_HEADER_SIZE - start)
            continue;
        end = footer + LZMA_STREAM_HEADER_SIZE;
        return owned;
    }
    return nullptr;
}

// Every block header of the .xz streams in [data, data + length) gets an
// LZMA2 dictionary no larger than its block can produce, and its CRC32
// restated. False when a stream's structure does not read.
bool lowerXz(std::string& body, size_t data, size_t length, Budget& budget, std::string& error)
{
    auto* bytes = reinterpret_cast<uint8_t*>(body.data());
    const size_t limit = data + length;
    for (size_t start = data; start < limit;) {
        lzma_stream_flags header;
        if (limit - start < 2 * LZMA_STREAM_HEADER_SIZE || lzma_stream_header_decode(&header, bytes + start) != LZMA_OK) {
            error = "its xz stream header does not read";
            return false;
        }
        size_t end = 0;
        const IndexPtr index = readXzIndex(body, start, limit, header, end, budget);
        if (!index) {
            error = budget.left ? "its xz stream has no index that reads" : OverBudget;
            return false;
        }
        lzma_index_iter iter;
        lzma_index_iter_init(&iter, index.get());
        while (!lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK)) {
            const size_t at = start + static_cast<size_t>(iter.block.compressed_stream_offset);
            XzBlockFilters filters;
            lzma_block block{};
            block.version = 1;
            block.check = header.check;
            block.filters = filters.list;
            block.header_size = lzma_block_header_size_decode(bytes[at]);
            if (!budget.spend(block.header_size)) {
                error = OverBudget;
                return false;
            }
            if (at + block.header_size > end || lzma_block_header_decode(&block, nullptr, bytes + at) != LZMA_OK) {
                error = "an xz block header does not read";
                return false;
            }
            const uint64_t reach =
                std::min<uint64_t>(iter.block.uncompressed_size, saturatingProduct(iter.block.unpadded_size, ArchiveWindows::LzmaOutputPerByte));
            const uint64_t window = windowFor(reach, 4096);
            for (lzma_filter* filter = filters.list; filter->id != LZMA_VLI_UNKNOWN; ++filter) {
                auto* options = static_cast<lzma_options_lzma*>(filter->options);
                if (filter->id == LZMA_FILTER_LZMA2 && options->dict_size > window) {
                    options->dict_size = static_cast<uint32_t>(window);
                    if (lzma_block_header_encode(&block, bytes + at) != LZMA_OK) {
                        error = "an xz block header cannot be restated";
                        return false;
                    }
                }
            }
        }
        // Stream padding, then perhaps another stream.
        start = end;
        while (start + 4 <= limit && readLE(body, start, 4) == 0)
            start += 4;
        if (limit - start < 6 || body.compare(start, 6, std::string("\xFD" "7zXZ\0", 6)) != 0)
            break;
    }
    return true;
}

// A frame's length, or all that is left when its blocks do not read (the
// decoder then stops inside it).
size_t frameLengthOrRest(const std::string& body, size_t pos, size_t limit)
{
    const size_t size = ZSTD_findFrameCompressedSize(body.data() + pos, limit - pos);
    return ZSTD_isError(size) ? limit - pos : size;
}

// The zstd method: frames one after another. A frame without a stated
// content size gets a window no larger than it can produce (never under
// 128 KiB, a block's largest); one stating more content than that is
// refused.
bool lowerZstd(std::string& body, size_t data, size_t length, uint64_t uncompressed, Budget& budget, std::string& error)
{
    for (size_t pos = data, limit = data + length; limit - pos >= 6;) {
        const uint32_t magic = static_cast<uint32_t>(readLE(body, pos, 4));
        if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {
            const uint64_t skipped = limit - pos >= 8 ? 8 + readLE(body, pos + 4, 4) : limit - pos;
            if (skipped >= limit - pos)
                return true;
            pos += static_cast<size_t>(skipped);
            continue;
        }
        if (magic != 0xFD2FB528u)
            return true;
        const size_t frameSize = frameLengthOrRest(body, pos, limit);
        if (!budget.spend(frameSize)) {
            error = OverBudget;
            return false;
        }
        const uint64_t reach = std::min(uncompressed, saturatingProduct(frameSize, ZstdFrames::MostOutputPerByte));
        const auto descriptor = static_cast<uint8_t>(body[pos + 4]);
        const bool singleSegment = descriptor & 0x20;
        const int dictionaryBytes[] = {0, 1, 2, 4};
        const int contentBytes[] = {singleSegment ? 1 : 0, 2, 4, 8};
        const size_t window = pos + 5, content = window + (singleSegment ? 0 : 1) + dictionaryBytes[descriptor & 3];
        const int contentSize = contentBytes[descriptor >> 6];
        if (content + contentSize > limit)
            return true;
        if (contentSize) {
            const uint64_t stated = readLE(body, content, contentSize) + (contentSize == 2 ? 256 : 0);
            if (stated > reach) {
                error = fmt::format("a zstd frame states {} bytes of content from {} bytes", stated, frameSize);
                return false;
            }
        }
        if (!singleSegment) {
            const auto byte = static_cast<uint8_t>(body[window]);
            const unsigned exponent = byte >> 3;
            const uint64_t stated = (uint64_t(1) << (10 + exponent)) + ((uint64_t(1) << (10 + exponent)) >> 3) * (byte & 7);
            const uint64_t lowered = windowFor(reach, 128 * 1024);
            if (stated > lowered)
                body[window] = static_cast<char>((std::countr_zero(lowered) - 10) << 3);
        }
        pos += frameSize;
    }
    return true;
}

// A PPMd model states its memory, which the library allocates whole.
bool ppmdModelFits(uint64_t memory, uint64_t compressed, std::string& error)
{
    if (memory <= ArchiveWindows::mostPpmdModel(compressed))
        return true;
    error = fmt::format("its PPMd model states {} bytes of memory for {} compressed bytes", memory, compressed);
    return false;
}

// The PPMd method starts with a 16-bit word: the model order less one (bits
// 0 to 3), its memory in MiB less one (bits 4 to 11), the restoration
// method. The library reads the word from the data whatever size the entry
// states.
bool checkZipPpmd(const std::string& body, size_t data, size_t length, std::string& error)
{
    if (body.size() - data < 2)
        return true;
    const uint64_t memory = (((readLE(body, data, 2) >> 4) & 0xFF) + 1) << 20;
    return ppmdModelFits(memory, length, error);
}

bool lowerZipEntry(std::string& body, const LocalHeader& local, const ZipEntry& stated, Budget& budget, std::string& error)
{
    const size_t length = static_cast<size_t>(std::min<uint64_t>(stated.compressed, body.size() - local.data));
    const uint64_t uncompressed = std::min(stated.uncompressed, local.entry.uncompressed);
    bool ok = true;
    switch (local.entry.method) {
    case MethodLzma:
        lowerZipLzma(body, local.data, length, uncompressed);
        break;
    case MethodXz:
        ok = lowerXz(body, local.data, length, budget, error);
        break;
    case MethodZstd:
        ok = lowerZstd(body, local.data, length, uncompressed, budget, error);
        break;
    case MethodPpmd:
        ok = checkZipPpmd(body, local.data, length, error);
        break;
    default:
        break;
    }
    if (!ok)
        error = fmt::format("entry '{}': {}", local.entry.name, error);
    return ok;
}

bool lowerZip(std::string& body, std::string& error)
{
    const auto methodOfInterest = [](uint16_t method) {
        return method == MethodLzma || method == MethodXz || method == MethodZstd || method == MethodPpmd;
    };
    Budget budget{4 * uint64_t(body.size()) + 65536};
    // Each local header once, however many records name it.
    std::unordered_set<size_t> seen;
    const auto lower = [&](const LocalHeader& local, size_t at, const ZipEntry& stated) {
        return !seen.insert(at).second || lowerZipEntry(body, local, stated, budget, error);
    };
    std::vector<CentralEntry> entries;
    uint64_t base = 0;
    if (readCentralDirectory(body, entries, base)) {
        // The local headers the central directory names, with or without the
        // correction for a stub in front. A reader decodes with the local
        // header's method; the central record's sizes count only when the
        // names agree, so that a header is never held to another entry's.
        for (const CentralEntry& central : entries) {
            for (const uint64_t at : {central.localOffset + base, central.localOffset}) {
                const auto local = at <= body.size() ? readLocalHeader(body, static_cast<size_t>(at)) : std::nullopt;
                if (!local || !methodOfInterest(local->entry.method))
                    continue;
                if (!lower(*local, static_cast<size_t>(at), local->entry.name == central.entry.name ? central.entry : local->entry))
                    return false;
            }
        }
        // As a reader that streams walks it, while each entry states its size.
        for (size_t pos = 0;;) {
            const auto local = readLocalHeader(body, pos);
            if (!local)
                break;
            if (methodOfInterest(local->entry.method) && !lower(*local, pos, local->entry))
                return false;
            if (local->entry.compressed == Unknown || local->entry.compressed > body.size() - local->data)
                break;
            pos = local->data + static_cast<size_t>(local->entry.compressed);
        }
        return true;
    }
    // No central directory, so no valid ZIP file: a streaming reader may take
    // any local header for one, and each is lowered.
    for (size_t pos = body.find("PK\x03\x04"); pos != std::string::npos; pos = body.find("PK\x03\x04", pos + 1)) {
        const auto local = readLocalHeader(body, pos);
        if (local && methodOfInterest(local->entry.method) && !lower(*local, pos, local->entry))
            return false;
    }
    return true;
}

const std::string Rar5Signature("Rar!\x1A\x07\x01\x00", 8);
constexpr uint64_t Rar5SmallestWindow = 128 * 1024;

bool readVint(const std::string& body, size_t& pos, size_t end, uint64_t& value)
{
    value = 0;
    for (int shift = 0; pos < end && shift < 64; shift += 7) {
        const auto byte = static_cast<uint8_t>(body[pos++]);
        value |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

struct Rar5File
{
    size_t crc = 0, headerEnd = 0; // the CRC32 covers the bytes after it up to headerEnd
    size_t info = 0, infoLength = 0; // the compression information field
    uint64_t compression = 0;
    uint64_t reach = 0;
    bool solid = false, chained = false;
};

// Each file's window (128 KiB shifted by 4 bits of its compression
// information) held to what the file can produce. Files of a solid run share
// one window, so the run's files get the same one, held to what the whole
// run produces. Only headers whose CRC32 matches are read, as the library
// reads no other: a signature found by chance inside other data leads to
// nothing being changed. False when the headers' bytes exceed the budget.
bool lowerRar5(std::string& body, size_t start, Budget& budget)
{
    if (body.compare(start, Rar5Signature.size(), Rar5Signature) != 0)
        return true;
    std::vector<Rar5File> files;
    for (size_t pos = start + Rar5Signature.size(); pos + 4 < body.size();) {
        Rar5File file;
        file.crc = pos;
        pos += 4;
        uint64_t headerSize = 0, type = 0, flags = 0, value = 0, dataSize = 0;
        if (!readVint(body, pos, body.size(), headerSize) || headerSize == 0 || headerSize > body.size() - pos)
            break;
        const size_t end = pos + static_cast<size_t>(headerSize);
        file.headerEnd = end;
        if (!budget.spend(end - file.crc))
            return false;
        const auto* covered = reinterpret_cast<const Bytef*>(body.data() + file.crc + 4);
        if (crc32(0, covered, static_cast<uInt>(end - file.crc - 4)) != readLE(body, file.crc, 4))
            break;
        if (!readVint(body, pos, end, type) || !readVint(body, pos, end, flags))
            break;
        if ((flags & 1) && !readVint(body, pos, end, value))
            break;
        if ((flags & 2) && !readVint(body, pos, end, dataSize))
            break;
        if (type == 4 || type == 5) // encrypted headers, or the end
            break;
        if (type == 2 || type == 3) {
            uint64_t fileFlags = 0, unpacked = 0, attributes = 0;
            if (!readVint(body, pos, end, fileFlags) || !readVint(body, pos, end, unpacked) || !readVint(body, pos, end, attributes))
                break;
            pos += (fileFlags & 2 ? 4 : 0) + (fileFlags & 4 ? 4 : 0);
            file.info = pos;
            if (pos > end || !readVint(body, pos, end, file.compression))
                break;
            file.infoLength = pos - file.info;
            file.reach = saturatingProduct(dataSize, ArchiveWindows::Rar5OutputPerByte);
            if (!(fileFlags & 8))
                file.reach = std::min(file.reach, unpacked);
            file.chained = type == 2;
            file.solid = file.compression & 0x40;
            if (!(fileFlags & 1)) // directories have no window
                files.push_back(file);
        }
        if (dataSize > body.size() - end)
            break;
        pos = end + static_cast<size_t>(dataSize);
    }

    for (size_t first = 0; first < files.size();) {
        size_t last = first + 1;
        uint64_t reach = files[first].reach;
        if (files[first].chained) {
            while (last < files.size() && files[last].chained && files[last].solid) {
                reach = reach > Unknown - files[last].reach ? Unknown : reach + files[last].reach;
                ++last;
            }
        }
        const uint64_t window = windowFor(reach, Rar5SmallestWindow);
        const unsigned shift = std::countr_zero(window) - std::countr_zero(Rar5SmallestWindow);
        for (size_t i = first; i < last; ++i) {
            Rar5File& file = files[i];
            // Sizes the library refuses anyway are left to it.
            const unsigned stated = (file.compression >> 10) & 15;
            if (stated <= shift || stated > 9)
                continue;
            uint64_t lowered = (file.compression & ~(uint64_t(15) << 10)) | (uint64_t(shift) << 10);
            for (size_t b = 0; b < file.infoLength; ++b) {
                const bool more = b + 1 < file.infoLength;
                body[file.info + b] = static_cast<char>((lowered & 0x7F) | (more ? 0x80 : 0));
                lowered >>= 7;
            }
            const auto* covered = reinterpret_cast<const Bytef*>(body.data() + file.crc + 4);
            writeLE(body, file.crc, crc32(0, covered, static_cast<uInt>(file.headerEnd - file.crc - 4)), 4);
        }
        first = last;
    }
    return true;
}

const std::string Rar4Signature("Rar!\x1A\x07\x00", 7);
constexpr uint8_t Rar4FileBlock = 0x74, Rar4MainBlock = 0x73, Rar4SubBlock = 0x7A;
constexpr uint16_t Rar4HasAddedSize = 0x8000, Rar4LargeSizes = 0x100, Rar4EncryptedHeaders = 0x80;

// The RAR 4 files from the signature at start: blocks of a 7-byte head (CRC,
// type, flags, size), a 32-bit size of the data after the block when flagged
// (for files their packed size, 64-bit with large sizes). A compressed file's
// packed data starts with a block header byte: bit 0x80 a PPMd block, bit
// 0x20 that the model restarts with the memory in the next byte (in MiB less
// one). Only a file's first block is seen; the library reads it whatever
// the file's version, encryption or split flags say. Each block position is
// looked at once, so starts found inside one another cost nothing twice.
bool checkRar4Ppmd(const std::string& body, size_t start, std::unordered_set<size_t>& seen, std::string& error)
{
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(body[at]); };
    for (size_t pos = start + Rar4Signature.size(); pos <= body.size() && body.size() - pos >= 7 && seen.insert(pos).second;) {
        const uint8_t type = byte(pos + 2);
        const auto flags = readLE(body, pos + 3, 2);
        const size_t headSize = readLE(body, pos + 5, 2);
        if (headSize < 7 || headSize > body.size() - pos)
            break;
        if (type == Rar4MainBlock && (flags & Rar4EncryptedHeaders))
            break;
        uint64_t added = 0;
        if (flags & Rar4HasAddedSize) {
            if (headSize < 11)
                break;
            added = readLE(body, pos + 7, 4);
        }
        if ((type == Rar4FileBlock || type == Rar4SubBlock) && (flags & Rar4LargeSizes) && headSize >= 36)
            added |= readLE(body, pos + 32, 4) << 32;
        const size_t data = pos + headSize;
        if (type == Rar4FileBlock && headSize >= 32) {
            const uint8_t method = byte(pos + 25); // 0x30 stored, 0x31 to 0x35 compressed
            const uint64_t packed = std::min<uint64_t>(added, body.size() - data);
            if (method >= 0x31 && method <= 0x35 && packed >= 2 && (byte(data) & 0xA0) == 0xA0) {
                const uint64_t memory = (uint64_t(byte(data + 1)) + 1) << 20;
                if (!ppmdModelFits(memory, packed, error)) {
                    const size_t nameAt = pos + ((flags & Rar4LargeSizes) ? 40 : 32);
                    const size_t nameLength = nameAt <= data ? std::min<size_t>(readLE(body, pos + 26, 2), data - nameAt) : 0;
                    const std::string name = body.substr(std::min(nameAt, data), nameLength);
                    error = fmt::format("file '{}': {}", name.substr(0, name.find('\0')), error);
                    return false;
                }
            }
        }
        if (added > body.size() - data)
            break;
        pos = data + static_cast<size_t>(added);
    }
    return true;
}

// RAR 4 archives at the start, or behind a self-extracting program's stub,
// where the library looks for one further on.
bool checkRar4(const std::string& body, std::string& error)
{
    std::unordered_set<size_t> seen;
    if (body.compare(0, Rar4Signature.size(), Rar4Signature) == 0)
        return checkRar4Ppmd(body, 0, seen, error);
    if (body.compare(0, 2, "MZ") != 0)
        return true;
    for (size_t at = body.find(Rar4Signature); at != std::string::npos; at = body.find(Rar4Signature, at + 1)) {
        if (!checkRar4Ppmd(body, at, seen, error))
            return false;
    }
    return true;
}

} // namespace

bool ArchiveWindows::lower(std::string& body, std::string& error)
{
    if (!checkRar4(body, error))
        return false;
    Budget budget{4 * uint64_t(body.size()) + 65536};
    // A RAR file's data may hold ZIP headers of stored files, never to be
    // taken for its own.
    if (body.compare(0, 6, "Rar!\x1A\x07") == 0) {
        lowerRar5(body, 0, budget);
        return true;
    }
    // The library looks for a RAR file behind a self-extracting program's
    // stub too.
    if (body.compare(0, 2, "MZ") == 0) {
        for (size_t at = body.find(Rar5Signature); at != std::string::npos; at = body.find(Rar5Signature, at + 1)) {
            if (!lowerRar5(body, at, budget)) {
                error = OverBudget;
                return false;
            }
        }
    }
    return lowerZip(body, error);
}
