// What an archive download costs before the archive library reads it: the
// dictionaries its entries state lowered (against the library's own walk of
// the same entries), and an outer .xz stream decoded by the client's decoder
// (against the library's xz filter, which decoded it before).
#include <string>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <lzma.h>

#include "framework/core/archive_windows.h"
#include "framework/core/resource_manager.h"

namespace {

std::string zipOf(size_t entries, size_t entrySize)
{
    std::string out;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* self, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<std::string*>(self)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    std::string data(entrySize, '\0');
    for (size_t i = 0; i < entries; ++i) {
        for (size_t j = 0; j < data.size(); ++j)
            data[j] = static_cast<char>('a' + ((i * 31 + j * 7) % 26));
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, ("mods/m" + std::to_string(i % 64) + "/file" + std::to_string(i) + ".lua").c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, data.data(), data.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

void BM_ArchiveWindowsLower(benchmark::State& state)
{
    const std::string zip = zipOf(static_cast<size_t>(state.range(0)), 64);
    for (auto _ : state) {
        std::string body = zip;
        std::string error;
        benchmark::DoNotOptimize(ArchiveWindows::lower(body, error));
    }
    state.SetComplexityN(state.range(0));
}

// The library's walk of the entries' headers, without their data.
void BM_LibraryHeaderWalk(benchmark::State& state)
{
    const std::string zip = zipOf(static_cast<size_t>(state.range(0)), 64);
    for (auto _ : state) {
        archive* reader = archive_read_new();
        archive_read_support_format_zip(reader);
        archive_read_open_memory(reader, zip.data(), zip.size());
        archive_entry* entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
            archive_read_data_skip(reader);
        archive_read_free(reader);
    }
    state.SetComplexityN(state.range(0));
}

// 4 MiB of text: 2 MiB, then 2 MiB more of it (near) or the first 2 MiB
// again (far), which the client's decoder reaches only after its window
// has grown past 1 MiB.
const std::string& xzBody(bool far)
{
    static const auto make = [](bool reachFar) {
        std::string plain(4u << 20, '\0');
        uint32_t x = 1;
        for (char& c : plain) {
            x = x * 1103515245u + 12345u;
            c = "etaoin shrdlu\n"[(x >> 16) % 14];
        }
        if (reachFar)
            plain.replace(2u << 20, 2u << 20, plain.substr(0, 2u << 20));
        std::string out(plain.size() + 65536, '\0');
        size_t written = 0;
        lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                                reinterpret_cast<uint8_t*>(out.data()), &written, out.size());
        out.resize(written);
        return out;
    };
    static const std::string nearBody = make(false), farBody = make(true);
    return far ? farBody : nearBody;
}

void BM_XzOuterClientDecoder(benchmark::State& state)
{
    const std::string& body = xzBody(state.range(0));
    for (auto _ : state) {
        std::string out;
        benchmark::DoNotOptimize(g_resources.decompressLzma(body, out));
    }
}

void BM_XzOuterLibraryFilter(benchmark::State& state)
{
    const std::string& body = xzBody(state.range(0));
    std::string block(65536, '\0');
    for (auto _ : state) {
        archive* reader = archive_read_new();
        archive_read_support_format_raw(reader);
        archive_read_support_filter_xz(reader);
        archive_read_open_memory(reader, body.data(), body.size());
        archive_entry* entry = nullptr;
        archive_read_next_header(reader, &entry);
        std::string out;
        for (la_ssize_t got; (got = archive_read_data(reader, block.data(), block.size())) > 0;)
            out.append(block.data(), static_cast<size_t>(got));
        benchmark::DoNotOptimize(out.size());
        archive_read_free(reader);
    }
}

} // namespace

BENCHMARK(BM_ArchiveWindowsLower)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryHeaderWalk)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMicrosecond);
// Argument 0: repeats stay within 1 MiB; 1: they reach 2 MiB back.
BENCHMARK(BM_XzOuterClientDecoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XzOuterLibraryFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
