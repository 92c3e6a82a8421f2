#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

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
