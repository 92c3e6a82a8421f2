#include <cstdlib>
#include <fstream>
#include <optional>

#include <sys/resource.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include "framework/core/archive_windows.h"
#include "framework/core/resource_manager.h"
#include "resources_helpers.h"

namespace fs = std::filesystem;

namespace {

class ArchiveTest : public ResourcesTest
{
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        useTempAsWorkDir();
    }

    // Every regular file below the directory, relative, sorted.
    std::vector<std::string> filesBelow(const fs::path& dir)
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
            if (it->is_regular_file())
                files.push_back(fs::relative(it->path(), dir).generic_string());
        }
        std::sort(files.begin(), files.end());
        return files;
    }
};

uint32_t readLE32(const std::string& data, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
    return v;
}

void writeLE32(std::string& data, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = static_cast<char>(v >> (8 * i));
}

// Offsets of every record with this signature.
std::vector<size_t> records(const std::string& zip, std::string_view signature)
{
    std::vector<size_t> at;
    for (size_t pos = zip.find(signature); pos != std::string::npos; pos = zip.find(signature, pos + 1))
        at.push_back(pos);
    return at;
}


constexpr uint64_t CapHeadroom = 24u << 20;

struct ZipByHandEntry
{
    std::string name;
    uint16_t method; // 0 stored, 14 LZMA, 93 zstd, 95 XZ
    uint16_t flags;
    std::string packed; // the entry's data as the method stores it
    std::string plain;  // what it decodes to
    std::optional<uint16_t> centralMethod = std::nullopt; // when the central record says otherwise
};

// A ZIP file from the format's tables: local headers with their data, the
// central directory, its end record.
std::string zipByHand(const std::vector<ZipByHandEntry>& entries)
{
    std::string out, central;
    for (const auto& e : entries) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        out += "PK\x03\x04";               // local file header
        putLE(out, 63, 2);                  // version needed: 6.3
        putLE(out, e.flags, 2);             // general purpose flags
        putLE(out, e.method, 2);            // compression method
        putLE(out, 0, 2);                   // time
        putLE(out, 0x21, 2);                // date: 1980-01-01
        putLE(out, crc32Of(e.plain), 4);    // CRC-32 of the plain data
        putLE(out, e.packed.size(), 4);     // compressed size
        putLE(out, e.plain.size(), 4);      // uncompressed size
        putLE(out, e.name.size(), 2);       // name length
        putLE(out, 0, 2);                   // extra field length
        out += e.name + e.packed;

        central += "PK\x01\x02";           // central directory header
        putLE(central, 20, 2);              // made by: MS-DOS, 2.0
        putLE(central, 63, 2);              // version needed
        putLE(central, e.flags, 2);
        putLE(central, e.centralMethod.value_or(e.method), 2);
        putLE(central, 0, 2);
        putLE(central, 0x21, 2);
        putLE(central, crc32Of(e.plain), 4);
        putLE(central, e.packed.size(), 4);
        putLE(central, e.plain.size(), 4);
        putLE(central, e.name.size(), 2);
        putLE(central, 0, 2);               // extra field length
        putLE(central, 0, 2);               // comment length
        putLE(central, 0, 2);               // disk number
        putLE(central, 0, 2);               // internal attributes
        putLE(central, 0, 4);               // external attributes
        putLE(central, offset, 4);          // local header offset
        central += e.name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    out += "PK\x05\x06";                   // end of central directory
    putLE(out, 0, 2);                       // this disk
    putLE(out, 0, 2);                       // disk of the central directory
    putLE(out, entries.size(), 2);          // entries on this disk
    putLE(out, entries.size(), 2);          // entries in all
    putLE(out, central.size(), 4);          // central directory size
    putLE(out, centralOffset, 4);           // and offset
    putLE(out, 0, 2);                       // comment length
    return out;
}

std::string storedZip(const std::string& name, const std::string& data) { return zipByHand({{name, 0, 0, data, data}}); }

// One zstd frame of raw blocks from the format's tables. windowByte is the
// window descriptor (exponent << 3 | mantissa, from 1 KiB); contentSize,
// when given, makes a single-segment frame that states it in 8 bytes.
std::string zstdByHand(const std::string& data, std::optional<uint8_t> windowByte, std::optional<uint64_t> contentSize = std::nullopt)
{
    std::string out;
    putLE(out, 0xFD2FB528, 4); // magic
    if (contentSize) {
        out.push_back(static_cast<char>(0xC0 | 0x20)); // descriptor: 8-byte content size, single segment
        putLE(out, *contentSize, 8);
    } else {
        out.push_back(0);                              // descriptor: no content size, no checksum
        out.push_back(static_cast<char>(*windowByte)); // window descriptor
    }
    for (size_t at = 0;;) {
        const size_t n = std::min<size_t>(data.size() - at, 1 << 16);
        const bool last = at + n == data.size();
        putLE(out, (n << 3) | (0 << 1) | (last ? 1 : 0), 3); // block header: size, raw type, last flag
        out += data.substr(at, n);
        at += n;
        if (last)
            return out;
    }
}

// liblzma's raw LZMA1 encoding, with its end marker, of the data.
std::string lzma1Of(const std::string& data)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 0);
    options.dict_size = 1 << 16;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&stream, filters), LZMA_OK);
    std::string out(data.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}

// The LZMA properties byte of lzma1Of's options: (pb * 5 + lp) * 9 + lc.
constexpr char Lzma1Properties = (2 * 5 + 0) * 9 + 3;

std::string gzipOf(const std::string& data)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A RAR5 file holding one stored file, from the format's tables; window is
// the 4-bit dictionary field (128 KiB << window).
std::string rar5ByHand(const std::string& name, const std::string& data, unsigned window)
{
    const auto block = [](const std::string& header) {
        std::string sized;
        putVli(sized, header.size()); // header size
        sized += header;
        std::string out;
        putLE(out, crc32Of(sized), 4); // CRC32 of the size and the header
        return out + sized;
    };
    std::string out("Rar!\x1A\x07\x01\x00", 8); // signature
    out += block(std::string("\x01\x00\x00", 3));  // main header: type 1, no flags, no archive flags
    std::string file;
    putVli(file, 2);                 // type: file
    putVli(file, 2);                 // flags: a data area follows
    putVli(file, data.size());       // data area size
    putVli(file, 4);                 // file flags: data CRC32 present
    putVli(file, data.size());       // unpacked size
    putVli(file, 0x20);              // attributes
    putLE(file, crc32Of(data), 4);   // data CRC32
    putVli(file, uint64_t(window) << 10); // compression: version 0, not solid, stored, the window
    putVli(file, 0);                 // host: Windows
    putVli(file, name.size());
    file += name;
    out += block(file) + data;
    out += block(std::string("\x05\x00\x00", 3)); // end of archive: type 5, no flags
    return out;
}

// A RAR 4 archive from the format's tables: the signature, the main block,
// one file block per entry with its packed data, the end block. stub goes in
// front, as a self-extracting program's would.
struct Rar4ByHandFile
{
    std::string name;
    uint8_t method; // 0x30 stored, 0x31 to 0x35 compressed
    std::string packed;
};

std::string rar4ByHand(const std::vector<Rar4ByHandFile>& files, const std::string& stub = "")
{
    const auto block = [](uint8_t type, uint16_t flags, const std::string& fields) {
        std::string head;
        head.push_back(static_cast<char>(type)); // block type
        putLE(head, flags, 2);                   // flags
        putLE(head, 7 + fields.size(), 2);       // head size
        head += fields;
        std::string out;
        putLE(out, crc32Of(head) & 0xFFFF, 2);   // low half of the CRC32 of what follows
        return out + head;
    };
    std::string out = stub + std::string("Rar!\x1A\x07\x00", 7); // signature
    out += block(0x73, 0, std::string(6, '\0'));                 // main block: reserved fields
    for (const auto& f : files) {
        std::string fields;
        putLE(fields, f.packed.size(), 4);      // packed size
        putLE(fields, 100, 4);                  // unpacked size
        fields.push_back(2);                    // host: Unix
        putLE(fields, 0, 4);                    // file CRC32
        putLE(fields, 0x210000, 4);             // time: 1980-01-01
        fields.push_back(29);                   // version needed: 2.9
        fields.push_back(static_cast<char>(f.method));
        putLE(fields, f.name.size(), 2);        // name length
        putLE(fields, 0x20, 4);                 // attributes
        fields += f.name;
        out += block(0x74, 0x8000, fields) + f.packed; // file block: a packed size follows the head
    }
    out += block(0x7B, 0x4000, ""); // end of archive
    return out;
}

// The data of a ZIP PPMd entry: the parameter word (order 6 less one, the
// memory in MiB less one from bit 4, restoration 0), then zeros.
std::string zipPpmdData(unsigned megabytes, size_t length)
{
    std::string out;
    putLE(out, 5 | (megabytes - 1) << 4, 2);
    out.resize(length, '\0');
    return out;
}

// The packed data of a RAR 4 file whose first block is PPMd: its header byte
// (0x80 PPMd, 0x20 the model restarts with its memory given, order 6 less
// one), the memory in MiB less one, then zeros.
std::string rar4PpmdData(unsigned megabytes, size_t length)
{
    std::string out = {static_cast<char>(0x80 | 0x20 | 5), static_cast<char>(megabytes - 1)};
    out.resize(length, '\0');
    return out;
}

// A ZIP holding one PPMd entry that states a 256 MiB model over 12 bytes of
// data, written from the format's tables; kept for the fuzz target, behind
// its folder byte, as zip-ppmd-stating-256-mib-model.
const std::string ZipPpmd256(
    "PK\x03\x04"           // local file header
    "\x3F\x00"             // version needed: 6.3
    "\x00\x00"             // flags
    "\x62\x00"             // method 98: PPMd
    "\x00\x00" "\x21\x00"  // time, date: 1980-01-01
    "\x00\x00\x00\x00"     // CRC-32
    "\x0C\x00\x00\x00"     // compressed size: 12
    "\x64\x00\x00\x00"     // uncompressed size: 100
    "\x08\x00" "\x00\x00"  // name length, extra length
    "ppmd.txt"
    "\xF5\x0F"             // PPMd word: order 6, memory 256 MiB, restoration 0
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00" // coded data
    "PK\x01\x02"           // central directory header
    "\x14\x00" "\x3F\x00"  // made by MS-DOS 2.0, version needed 6.3
    "\x00\x00" "\x62\x00"  // flags, method 98
    "\x00\x00" "\x21\x00"  // time, date
    "\x00\x00\x00\x00"     // CRC-32
    "\x0C\x00\x00\x00" "\x64\x00\x00\x00" // compressed, uncompressed size
    "\x08\x00" "\x00\x00" "\x00\x00"      // name, extra, comment length
    "\x00\x00" "\x00\x00" "\x00\x00\x00\x00" // disk, internal and external attributes
    "\x00\x00\x00\x00"     // local header offset
    "ppmd.txt"
    "PK\x05\x06"           // end of central directory
    "\x00\x00" "\x00\x00"  // this disk, disk of the central directory
    "\x01\x00" "\x01\x00"  // entries on this disk, in all
    "\x36\x00\x00\x00"     // central directory size: 54
    "\x32\x00\x00\x00"     // and offset: 50
    "\x00\x00",            // comment length
    126);

} // namespace

TEST_F(ArchiveTest, OutputPathRules)
{
    const struct
    {
        const char* entry;
        const char* folder;
        bool strip;
        const char* expected;
    } rows[] = {
        {"top/a.txt", "", true, "a.txt"},
        {"top/sub/b.txt", "", true, "sub/b.txt"},
        {"top/a.txt", "", false, "top/a.txt"},
        {"loose.txt", "", true, "loose.txt"},
        {"pkg/data/x.txt", "data", false, "data/x.txt"},
        {"pkg/data/x.txt", "data", true, "x.txt"},
        {"pkg/other/y.txt", "data", false, ""},
        {"mydata/z.txt", "data", false, ""},
        {"pkg/data/x.txt", "\\data\\", true, "x.txt"},
        {"pkg/data/x.txt", "/data", true, "x.txt"},
        {"dir/file.txt", "dir/file.txt", false, "dir/file.txt"}, // a folder with an extension names one file
        {"../../evil.txt", "", false, ""},
        {"C:/abs.txt", "", false, ""},
        {"/abs.txt", "", false, ""},
        {"a/../../x", "", false, ""},
        {"a/../x", "", false, "x"},
        {"./b/c.txt", "", false, "b/c.txt"},
        {"././b/c.txt", "", false, "b/c.txt"},
        {"dir\\f.txt", "", false, "dir/f.txt"},
        {"top/", "", true, ""},
        {"pkg/data/../../../x", "data", true, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ResourceManager::archiveOutputPath(row.entry, row.folder, row.strip), row.expected)
            << row.entry << " folder '" << row.folder << "' strip " << row.strip;
}

TEST_F(ArchiveTest, ExtractionTable)
{
    const std::string zip = makeZip({
        {"top/a.txt", "a"},
        {"top/sub/b.txt", "b"},
        {"pkg/data/x.txt", "x"},
        {"pkg/other/y.txt", "y"},
        {"mydata/z.txt", "z"},
        {"../../evil.txt", "evil"},
        {"C:/abs.txt", "abs"},
        {"a/../../x", "up"},
        {"./b/c.txt", "c"},
        {"dir\\f.txt", "f"},
        {"dir\\", "", true},
    });
    addDownload("pack.zip", zip);
    const struct
    {
        const char* folder;
        bool strip;
        std::vector<std::string> files;
    } rows[] = {
        {"", false, {"b/c.txt", "dir/f.txt", "mydata/z.txt", "pkg/data/x.txt", "pkg/other/y.txt", "top/a.txt", "top/sub/b.txt"}},
        {"", true, {"a.txt", "abs.txt", "c.txt", "data/x.txt", "f.txt", "other/y.txt", "sub/b.txt", "z.txt"}}, // stripping "C:/" leaves a safe name
        {"data", false, {"data/x.txt"}},
        {"data", true, {"x.txt"}},
        {"top", true, {"a.txt", "sub/b.txt"}},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "folder '" << row.folder << "' strip " << row.strip);
        const std::string dest = fmt::format("out{}", round++);
        ASSERT_TRUE(g_resources.extractDownloadedArchive("/downloads/pack.zip", dest, row.folder, row.strip));
        EXPECT_EQ(filesBelow(m_dir / dest), row.files);
    }
    EXPECT_EQ(slurp(m_dir / "out0/top/sub/b.txt"), "b");
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "evil.txt"));

    // Nothing matches the folder: nothing written, false, no message.
    const auto before = linesSinceStart().size();
    EXPECT_FALSE(g_resources.extractDownloadedArchive("pack.zip", "none", "absent", false));
    EXPECT_EQ(linesSinceStart().size(), before);
}

TEST_F(ArchiveTest, OnlyDirectoriesGiveFalseSilently)
{
    addDownload("dirs.zip", makeZip({{"a/", "", true}, {"b/", "", true}}));
    const auto before = linesSinceStart().size();
    EXPECT_FALSE(g_resources.extractDownloadedArchive("dirs.zip", "", "", false));
    EXPECT_EQ(linesSinceStart().size(), before);
}

TEST_F(ArchiveTest, BadBodiesAreReported)
{
    EXPECT_FALSE(g_resources.extractDownloadedArchive("missing.zip", "", "", false));
    EXPECT_TRUE(logged("Cannot find downloaded archive 'missing.zip'"));
    addDownload("empty.zip", "");
    EXPECT_FALSE(g_resources.extractDownloadedArchive("empty.zip", "", "", false));
    EXPECT_TRUE(logged("Downloaded archive 'empty.zip' is empty"));
    addDownload("text.zip", "this is not an archive at all");
    EXPECT_FALSE(g_resources.extractDownloadedArchive("text.zip", "", "", false));
    EXPECT_TRUE(logged("Unable to open downloaded archive 'text.zip': "));
}

TEST_F(ArchiveTest, CorruptEntryStopsWithEarlierFilesKept)
{
    const std::string text(4000, 'q');
    std::string zip = makeZip({{"1.txt", text}, {"2.txt", text + "2"}, {"3.txt", text}});
    const auto locals = records(zip, "PK\x03\x04");
    ASSERT_EQ(locals.size(), 3u);
    const size_t header = locals[1];
    const size_t nameLength = static_cast<uint8_t>(zip[header + 26]) | static_cast<uint8_t>(zip[header + 27]) << 8;
    const size_t extraLength = static_cast<uint8_t>(zip[header + 28]) | static_cast<uint8_t>(zip[header + 29]) << 8;
    const size_t data = header + 30 + nameLength + extraLength;
    for (size_t i = 0; i < 8; ++i)
        zip[data + i] = static_cast<char>(zip[data + i] ^ 0x5A);
    addDownload("corrupt.zip", zip);

    EXPECT_FALSE(g_resources.extractDownloadedArchive("corrupt.zip", "c", "", false));
    EXPECT_TRUE(logged("Unable to read archive entry '2.txt' from 'corrupt.zip': "));
    EXPECT_EQ(slurp(m_dir / "c/1.txt"), text);
    EXPECT_FALSE(fs::exists(m_dir / "c/2.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "c/3.txt"));
}

TEST_F(ArchiveTest, OversizedEntryIsRefused)
{
    std::string zip = makeZip({{"small.txt", "small"}, {"huge.bin", std::string(1000, 'h')}});
    // The central directory claims far more than the entry cap for the second entry.
    const auto central = records(zip, "PK\x01\x02");
    ASSERT_EQ(central.size(), 2u);
    ASSERT_EQ(readLE32(zip, central[1] + 24), 1000u);
    const auto claimed = static_cast<uint32_t>(ResourceManager::MaxArchiveEntrySize + 1);
    writeLE32(zip, central[1] + 24, claimed);
    const auto locals = records(zip, "PK\x03\x04");
    ASSERT_EQ(locals.size(), 2u);
    if (readLE32(zip, locals[1] + 22) != 0)
        writeLE32(zip, locals[1] + 22, claimed);
    addDownload("bomb.zip", zip);

    EXPECT_FALSE(g_resources.extractDownloadedArchive("bomb.zip", "bomb", "", false));
    EXPECT_TRUE(logged("Archive entry 'huge.bin' from 'bomb.zip' is larger than 536870912 bytes"));
    EXPECT_FALSE(fs::exists(m_dir / "bomb/huge.bin"));
}

TEST_F(ArchiveTest, WorkDirVariantRestoresTheWriteDir)
{
    const fs::path other = m_dir / "elsewhere";
    fs::create_directories(other);
    ASSERT_TRUE(g_resources.setWriteDir(other.string()));
    addDownload("w.zip", makeZip({{"m/init.lua", "return 1"}}));
    ASSERT_TRUE(g_resources.extractDownloadedArchiveToWorkDir("w.zip", "mods", "", false));
    EXPECT_EQ(slurp(m_dir / "mods/m/init.lua"), "return 1");
    EXPECT_EQ(g_resources.getWriteDir(), other.string());
    EXPECT_EQ(g_resources.readFileContents("/mods/m/init.lua"), "return 1");
    ASSERT_TRUE(g_resources.extractDownloadedZip("w.zip", "", "", true));
    EXPECT_EQ(slurp(other / "init.lua"), "return 1");
}

// A download whose bytes look like a stream that only an outside program can
// decode must never start that program.
TEST_F(ArchiveTest, NoOutsideDecompressorIsStarted)
{
    const fs::path bin = m_dir / "bin";
    const fs::path marker = m_dir / "started";
    fs::create_directories(bin);
    for (const char* name : {"lrzip", "lzop", "grzip", "lzip", "lz4", "zstd", "gzip", "bzip2", "xz"}) {
        const fs::path tool = bin / name;
        std::ofstream(tool) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 1\n";
        fs::permissions(tool, fs::perms::owner_all);
    }
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", bin.c_str(), 1);

    const std::string zip = makeZip({{"a.txt", "a"}});
    using namespace std::string_literals;
    for (const std::string& magic : {"LRZI\x00\x06"s, "\x89LZO\x00\x0d\x0a\x1a\x0a"s, "GRZipII\x00\x02\x04:)"s}) {
        addDownload("odd.bin", magic + std::string(64, '\0') + zip);
        // Whether it extracts does not matter: no helper program may run.
        (void)g_resources.extractDownloadedArchive("odd.bin", "odd", "", false);
    }
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_FALSE(fs::exists(marker));
}

// Archives whose compression states windows far larger than their data can
// use: an outer stream the client decodes itself, and entries whose stated
// dictionary is lowered before the archive library allocates it.
TEST_F(ArchiveTest, StatedHugeWindowsAreDecodedInBoundedMemory)
{
    const std::string text = "mods are fun\n";
    const std::string zip = storedZip("mod/init.lua", text);

    std::string alone;
    alone.push_back(Lzma1Properties);
    putLE(alone, 1u << 30, 4);           // dictionary: 1 GiB
    putLE(alone, ~uint64_t(0), 8);       // uncompressed size: unstated
    alone += lzma1Of(zip);

    std::string lzmaEntry("\x09\x14\x05\x00", 4); // LZMA SDK version 9.20, 5 bytes of properties
    lzmaEntry.push_back(Lzma1Properties);
    putLE(lzmaEntry, 0xFFFFFFFF, 4);     // dictionary: 4 GiB - 1
    lzmaEntry += lzma1Of(text);

    const struct
    {
        const char* what;
        std::string body;
    } rows[] = {
        {"zip in a raw LZMA stream stating a 1 GiB dictionary", alone},
        {"zip in an xz stream stating a 4 GiB dictionary", xzByHand(zip, 40)},
        {"zip in a zstd frame stating a 2 GiB window", zstdByHand(zip, 21 << 3)},
        {"zip in gzip", gzipOf(zip)},
        {"zip in xz in gzip", gzipOf(xzByHand(zip, 40))},
        {"zip whose LZMA entry states a 4 GiB dictionary", zipByHand({{"mod/init.lua", 14, 2 /* end marker */, lzmaEntry, text}})},
        // The first entry's flags say its sizes follow its data, so a reader
        // walking from the start cannot reach the second.
        {"zip whose LZMA entry states a 4 GiB dictionary, its central record saying stored",
         zipByHand({{"first.txt", 0, 8, "1", "1"}, {"mod/init.lua", 14, 2, lzmaEntry, text, 0}})},
        {"zip whose XZ entry states a 4 GiB dictionary", zipByHand({{"mod/init.lua", 95, 0, xzByHand(text, 40), text}})},
        {"zip whose zstd entry states a 128 MiB window", zipByHand({{"mod/init.lua", 93, 0, zstdByHand(text, 17 << 3), text}})},
        {"RAR5 whose file states a 64 MiB window", rar5ByHand("mod/init.lua", text, 9)},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        addDownload("bounded.bin", row.body);
        const std::string dest = fmt::format("bounded{}", round++);
        bool extracted = false;
        {
            AddressSpaceCap cap(CapHeadroom);
            extracted = g_resources.extractDownloadedArchive("bounded.bin", dest, "", false);
        }
        EXPECT_TRUE(extracted) << linesSinceStart().back();
        if (extracted) {
            EXPECT_EQ(slurp(m_dir / dest / "mod/init.lua"), text);
        }
    }
}

namespace {

// The same ZIP behind two bytes of stub, its end record's central
// directory size one larger.
std::string misplacedDirectory(std::string zip)
{
    const size_t eocd = zip.rfind("PK\x05\x06");
    zip[eocd + 12] = static_cast<char>(zip[eocd + 12] + 1); // size of the central directory, low byte
    return std::string(2, '\0') + zip;
}

} // namespace

TEST_F(ArchiveTest, StatedSizesNoStreamCanReachAreRefused)
{
    const std::string text = "mods are fun\n";
    // The raw LZMA header a fuzzer found: properties 0, a 64 MiB dictionary,
    // a size of 0x13 << 48, seven bytes of nothing.
    const std::string found("\x00" "\x00\x00\x00\x04" "\x00\x00\x00\x00\x00\x00\x13\x00" "\x00\x00\x00\x00\x00\x00\x00", 20);
    std::string unstated = found;
    unstated.replace(5, 8, std::string(8, '\xFF')); // the same with the size unstated
    const struct
    {
        const char* what;
        std::string body;
        const char* message;
    } rows[] = {
        {"raw LZMA stating 64 MiB over seven bytes", found, "Unable to open downloaded archive 'refused.bin': "},
        {"raw LZMA stating 64 MiB, size unstated", unstated, "Unable to open downloaded archive 'refused.bin': its LZMA stream does not decode"},
        {"zstd frame stating 1 GiB over 29 bytes", zstdByHand(text, std::nullopt, 1u << 30),
         "Unable to open downloaded archive 'refused.bin': its zstd stream does not decode: zstd frame at byte 0 states 1073741824 bytes"},
        {"zip whose zstd entry states 1 GiB", zipByHand({{"a.txt", 93, 0, zstdByHand(text, std::nullopt, 1u << 30), text}}),
         "Unable to open downloaded archive 'refused.bin': entry 'a.txt': a zstd frame states 1073741824 bytes"},
        {"zip whose PPMd entry states a 256 MiB model over 12 bytes", ZipPpmd256,
         "Unable to open downloaded archive 'refused.bin': entry 'ppmd.txt': its PPMd model states 268435456 bytes of memory for 12 compressed bytes"},
        // A fuzzer found that the library takes method 0x1E62 for 98.
        {"zip whose PPMd entry's local method has a high byte", std::string(ZipPpmd256).replace(9, 1, 1, '\x1E'),
         "Unable to open downloaded archive 'refused.bin': entry 'ppmd.txt': its PPMd model states 268435456 bytes"},
        // Above 32 MiB a model may take 8 bytes for each compressed byte.
        {"zip whose PPMd entry states 48 MiB over 5 MiB", zipByHand({{"big.txt", 98, 0, zipPpmdData(48, 5u << 20), text}}),
         "Unable to open downloaded archive 'refused.bin': entry 'big.txt': its PPMd model states 50331648 bytes of memory for 5242880 compressed bytes"},
        {"RAR 4 whose file starts a PPMd block stating 256 MiB", rar4ByHand({{"a.txt", 0x33, rar4PpmdData(256, 18)}}),
         "Unable to open downloaded archive 'refused.bin': file 'a.txt': its PPMd model states 268435456 bytes of memory for 18 compressed bytes"},
        {"RAR 4 whose second file states 33 MiB", rar4ByHand({{"a.txt", 0x30, "hello\n"}, {"b.txt", 0x35, rar4PpmdData(33, 18)}}),
         "Unable to open downloaded archive 'refused.bin': file 'b.txt': its PPMd model states 34603008 bytes of memory for 18 compressed bytes"},
        {"RAR 4 behind a 64 KiB program stub", rar4ByHand({{"a.txt", 0x33, rar4PpmdData(256, 18)}}, "MZ" + std::string(65534, '\0')),
         "Unable to open downloaded archive 'refused.bin': file 'a.txt': its PPMd model states 268435456 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        addDownload("refused.bin", row.body);
        bool extracted = true;
        {
            AddressSpaceCap cap(CapHeadroom);
            extracted = g_resources.extractDownloadedArchive("refused.bin", "refused", "", false);
        }
        EXPECT_FALSE(extracted);
        EXPECT_TRUE(logged(row.message)) << linesSinceStart().back();
    }
    EXPECT_FALSE(fs::exists(m_dir / "refused"));
}

// A fuzzer found an end record stating one byte more of central directory
// than its records take, behind a stub: no record is where it says and no
// local header at the start, yet the library finds the entry. Every local
// header is checked then.
TEST_F(ArchiveTest, AZipWhoseDirectoryIsMisplacedIsCheckedByItsLocalHeaders)
{
    addDownload("misplaced.zip", misplacedDirectory(ZipPpmd256));
    bool extracted = true;
    {
        AddressSpaceCap cap(CapHeadroom);
        extracted = g_resources.extractDownloadedArchive("misplaced.zip", "misplaced", "", false);
    }
    EXPECT_FALSE(extracted);
    EXPECT_TRUE(logged("Unable to open downloaded archive 'misplaced.zip': entry 'ppmd.txt': its PPMd model states 268435456 bytes of memory for 12 "
                       "compressed bytes"))
        << linesSinceStart().back();
    EXPECT_FALSE(fs::exists(m_dir / "misplaced"));
}

// PPMd models within the bound are left to the library, which decodes these
// made-up bytes no further than a failure of the entry's data: the header
// was read, nothing was refused before, and the model fitted in the memory
// it states.
TEST_F(ArchiveTest, PpmdModelsWithinTheBoundReachTheLibrary)
{
    const std::string text = "mods are fun\n";
    const struct
    {
        const char* what;
        std::string body;
        uint64_t model;
        const char* name;
    } rows[] = {
        {"zip PPMd entry stating 32 MiB over 12 bytes", zipByHand({{"ppmd.txt", 98, 0, zipPpmdData(32, 12), text}}), 32u << 20, "ppmd.txt"},
        {"RAR 4 PPMd block stating 32 MiB", rar4ByHand({{"a.txt", 0x33, rar4PpmdData(32, 18)}}), 32u << 20, "a.txt"},
        // A RAR 4 file stops at its unpacked size, where the library decodes
        // a ZIP PPMd entry on to the end of its data.
        {"RAR 4 PPMd block stating 40 MiB over 5 MiB", rar4ByHand({{"a.txt", 0x33, rar4PpmdData(40, 5u << 20)}}), 40u << 20, "a.txt"},
        // Not a PPMd block: an LZ block whose second byte is 0xFF.
        {"RAR 4 LZ block", rar4ByHand({{"a.txt", 0x33, rar4PpmdData(256, 18).replace(0, 1, 1, '\x25')}}), 0, "a.txt"},
        // Stored data is never decoded, whatever it looks like.
        {"RAR 4 stored file holding PPMd-like bytes", rar4ByHand({{"a.txt", 0x30, rar4PpmdData(256, 18)}}), 0, "a.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        addDownload("ppmd.bin", row.body);
        bool extracted = true;
        {
            AddressSpaceCap cap(row.model + CapHeadroom + 8 * row.body.size());
            extracted = g_resources.extractDownloadedArchive("ppmd.bin", "ppmd", "", false);
        }
        EXPECT_FALSE(extracted);
        const std::string last = linesSinceStart().back();
        EXPECT_NE(last.find(fmt::format("Unable to read archive entry '{}' from 'ppmd.bin': ", row.name)), std::string::npos) << last;
        EXPECT_EQ(last.find("memory"), std::string::npos) << last;
        EXPECT_FALSE(logged("Unable to open downloaded archive 'ppmd.bin'"));
    }
}

// The library finds a RAR file behind a self-extracting program's stub, so
// its windows are lowered there as at the start. A signature inside the stub
// that leads to a header whose CRC does not match is no archive the library
// reads, and its bytes are left alone.
TEST_F(ArchiveTest, RarBehindAProgramStubIsLoweredAsAtTheStart)
{
    const std::string text = "mods are fun\n";
    const std::string stated = rar5ByHand("mod/init.lua", text, 9); // a 64 MiB window
    std::string decoy = stated;
    decoy[8] = static_cast<char>(decoy[8] ^ 0xFF); // the main header's CRC
    std::string stub = "MZ" + std::string(14, '\0') + decoy;
    stub.resize(65536, '\0');

    std::string atStart = stated, behindStub = stub + stated, error;
    ASSERT_TRUE(ArchiveWindows::lower(atStart, error)) << error;
    ASSERT_TRUE(ArchiveWindows::lower(behindStub, error)) << error;
    EXPECT_NE(atStart, stated);
    EXPECT_EQ(behindStub, stub + atStart);

    // Where the library finds it: behind a stub of 128 KiB.
    addDownload("sfx.exe", "MZ" + std::string(131070, '\0') + stated);
    ASSERT_TRUE(g_resources.extractDownloadedArchive("sfx.exe", "sfx", "", false)) << linesSinceStart().back();
    EXPECT_EQ(slurp(m_dir / "sfx/mod/init.lua"), text);
}

// A host can lower what a download may unpack to; each cap holds alone, and
// a download within both still extracts.
TEST_F(ArchiveTest, LoweredUnpackLimitsAreHeld)
{
    const ResourceManager::UnpackLimits saved = g_resources.unpackLimits();
    g_resources.setUnpackLimits({.decodedStream = 256u << 10, .archiveEntry = 64u << 10});
    const std::string small(1000, 's'), entryOver(100u << 10, 'e'), streamOver(200u << 10, 'z');
    const struct
    {
        const char* what;
        std::string body;
        const char* message; // empty: extracts
    } rows[] = {
        {"zip within both caps in a zstd frame", zstdByHand(storedZip("a.txt", small), 17 << 3), ""},
        {"zip whose entry passes the entry cap", storedZip("a.txt", entryOver),
         "Archive entry 'a.txt' from 'lowered.bin' is larger than 65536 bytes"},
        // Two entries, each within the entry cap, unpack past the stream cap.
        {"zstd frame of unstated size past the stream cap",
         zstdByHand(zipByHand({{"a.txt", 0, 0, streamOver.substr(0, 60u << 10), streamOver.substr(0, 60u << 10)},
                                {"b.txt", 0, 0, streamOver, streamOver}}),
                    17 << 3),
         "Unable to open downloaded archive 'lowered.bin': its zstd stream does not decode: zstd frame at byte 0 decodes to more than 262144 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        addDownload("lowered.bin", row.body);
        const bool extracted = g_resources.extractDownloadedArchive("lowered.bin", "lowered", "", false);
        EXPECT_EQ(extracted, *row.message == '\0');
        if (*row.message) {
            EXPECT_TRUE(logged(row.message)) << linesSinceStart().back();
        }
        fs::remove_all(m_dir / "lowered");
    }
    g_resources.setUnpackLimits(saved);
    // The defaults take the same entry again.
    addDownload("lowered.bin", storedZip("a.txt", entryOver));
    EXPECT_TRUE(g_resources.extractDownloadedArchive("lowered.bin", "lowered", "", false));
    EXPECT_EQ(fs::file_size(m_dir / "lowered/a.txt"), entryOver.size());
}

namespace {

// Entries whose data overlap: the data of each entry starts with a stored
// deflate block that holds the next entry's local header, and goes on into
// that entry's data, down to one deflated run of zeros that all of them end
// in. Each unpacks to the headers after its own and the zeros.
std::string overlappingZip(size_t zeros, int count)
{
    const std::string plain(zeros, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string kernel(deflateBound(&z, plain.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(kernel.data());
    z.avail_out = static_cast<uInt>(kernel.size());
    deflate(&z, Z_FINISH);
    kernel.resize(z.total_out);
    deflateEnd(&z);
    const uLong zerosCrc = crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size()));

    struct Entry
    {
        std::string name, local;
        uint32_t crc;
        uint64_t packed, unpacked;
    };
    std::vector<Entry> entries(static_cast<size_t>(count));
    std::string data = kernel, prefix;
    for (int i = count - 1; i >= 0; --i) {
        Entry& e = entries[static_cast<size_t>(i)];
        e.name = "f" + std::to_string(i) + ".bin";
        if (i < count - 1) {
            // A stored block, not the last: the next local header as it is.
            const std::string& next = entries[static_cast<size_t>(i) + 1].local;
            std::string block(1, '\0');
            putLE(block, next.size(), 2);          // LEN
            putLE(block, ~next.size() & 0xFFFF, 2); // NLEN
            data = block + next + data;
            prefix = next + prefix;
        }
        e.crc = static_cast<uint32_t>(crc32_combine(crc32(0, reinterpret_cast<const Bytef*>(prefix.data()), static_cast<uInt>(prefix.size())),
                                                    zerosCrc, static_cast<z_off_t>(zeros)));
        e.packed = data.size();
        e.unpacked = prefix.size() + zeros;
        e.local = "PK\x03\x04";           // local file header
        putLE(e.local, 20, 2);              // version needed: 2.0
        putLE(e.local, 0, 2);               // flags
        putLE(e.local, 8, 2);               // method: deflate
        putLE(e.local, 0, 2);               // time
        putLE(e.local, 0x21, 2);            // date
        putLE(e.local, e.crc, 4);           // CRC-32
        putLE(e.local, e.packed, 4);        // compressed size
        putLE(e.local, e.unpacked, 4);      // uncompressed size
        putLE(e.local, e.name.size(), 2);   // name length
        putLE(e.local, 0, 2);               // extra field length
        e.local += e.name;
    }
    std::string out = entries[0].local + data, central;
    uint64_t offset = 0;
    for (const Entry& e : entries) {
        central += "PK\x01\x02";          // central directory header
        putLE(central, 20, 2);              // made by
        putLE(central, 20, 2);              // version needed
        putLE(central, 0, 2);               // flags
        putLE(central, 8, 2);               // method
        putLE(central, 0, 2);               // time
        putLE(central, 0x21, 2);            // date
        putLE(central, e.crc, 4);
        putLE(central, e.packed, 4);
        putLE(central, e.unpacked, 4);
        putLE(central, e.name.size(), 2);
        putLE(central, 0, 2);               // extra
        putLE(central, 0, 2);               // comment
        putLE(central, 0, 2);               // disk
        putLE(central, 0, 2);               // internal attributes
        putLE(central, 0, 4);               // external attributes
        putLE(central, offset, 4);          // local header offset
        central += e.name;
        // The next header sits inside this entry's data, after its block header.
        offset += e.local.size() + 5;
    }
    const uint64_t centralOffset = out.size();
    out += central;
    out += "PK\x05\x06";                 // end of central directory
    putLE(out, 0, 2);
    putLE(out, 0, 2);
    putLE(out, count, 2);
    putLE(out, count, 2);
    putLE(out, central.size(), 4);
    putLE(out, centralOffset, 4);
    putLE(out, 0, 2);
    return out;
}

} // namespace

// Entries each within the entry cap are held to one total for the whole
// archive, whether their data is their own or overlaps the others'.
TEST_F(ArchiveTest, AllEntriesOfAnArchiveAreHeldToOneTotal)
{
    const ResourceManager::UnpackLimits saved = g_resources.unpackLimits();
    g_resources.setUnpackLimits({.decodedStream = 1u << 20, .archiveEntry = 64u << 10, .archiveTotal = 256u << 10});
    const std::string part(40u << 10, 'p');
    const auto entries = [&](int count) {
        std::vector<ZipByHandEntry> list;
        for (int i = 0; i < count; ++i)
            list.push_back({"f" + std::to_string(i) + ".bin", 0, 0, part, part});
        return zipByHand(list);
    };
    const struct
    {
        const char* what;
        std::string body;
        int files; // all extract when positive; refused when 0
    } rows[] = {
        {"six entries of 40 KiB", entries(6), 6},
        {"seven entries of 40 KiB", entries(7), 0},
        {"six overlapping entries of about 40 KiB", overlappingZip(40u << 10, 6), 6},
        {"400 overlapping entries", overlappingZip(40u << 10, 400), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        addDownload("total.zip", row.body);
        EXPECT_EQ(g_resources.extractDownloadedArchive("total.zip", "total", "", false), row.files > 0) << linesSinceStart().back();
        if (row.files == 0) {
            EXPECT_TRUE(logged("Archive 'total.zip' unpacks to more than 262144 bytes")) << linesSinceStart().back();
        } else {
            for (int i = 0; i < row.files; ++i) {
                const std::string text = slurp(m_dir / "total" / ("f" + std::to_string(i) + ".bin"));
                EXPECT_GE(text.size(), part.size()) << i;
            }
        }
        fs::remove_all(m_dir / "total");
    }
    g_resources.setUnpackLimits(saved);
}

// Past a floor, an archive unpacks to no more than 1032 times its own size:
// entries that share their data are refused after a few files, and the
// files written before that stay.
TEST_F(ArchiveTest, AnArchiveUnpacksToNoMoreThanItsSizeCanHold)
{
    const ResourceManager::UnpackLimits saved = g_resources.unpackLimits();
    g_resources.setUnpackLimits({.archiveTotalFloor = 1u << 20});
    std::string stored;
    for (int i = 0; i < (3 << 20); ++i)
        stored += static_cast<char>('a' + (i * 7919) % 26);
    const struct
    {
        const char* what;
        std::string body;
        int files; // all extract when positive; refused when 0
    } rows[] = {
        {"three overlapping entries within the floor", overlappingZip(256u << 10, 3), 3},
        {"100 overlapping entries", overlappingZip(256u << 10, 100), 0},
        {"a stored entry of 3 MiB", zipByHand({{"f0.bin", 0, 0, stored, stored}}), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        addDownload("size.zip", row.body);
        EXPECT_EQ(g_resources.extractDownloadedArchive("size.zip", "size", "", false), row.files > 0) << linesSinceStart().back();
        uint64_t bytes = 0;
        int files = 0;
        for (const auto& file : fs::directory_iterator(m_dir / "size"))
            bytes += fs::file_size(file.path()), ++files;
        if (row.files > 0) {
            EXPECT_EQ(files, row.files);
        } else {
            const uint64_t allowed = 1032 * row.body.size();
            EXPECT_TRUE(logged("Archive 'size.zip' unpacks to more than " + std::to_string(allowed) + " bytes")) << linesSinceStart().back();
            EXPECT_LE(bytes, allowed);
            EXPECT_GT(files, 0) << "the files before the refusal stay";
            EXPECT_TRUE(fs::exists(m_dir / "size" / "f0.bin"));
        }
        fs::remove_all(m_dir / "size");
    }
    g_resources.setUnpackLimits(saved);
}
