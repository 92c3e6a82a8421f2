/*
 * Builds the surroundings of a resource test and the archives it reads. SetUp makes a private
 * directory, starts g_resources and points g_coreHooks at local replacements; TearDown undoes
 * this, so a test must not keep using the manager after it. Downloads given to addDownload land in
 * a map that the findDownload hook reads under the same mutex. Log checks rely on a marker line
 * written at the end of SetUp. The byte helpers at the end serve xzByHand, which writes a
 * container field by field, while makeZip leaves that to libarchive.
 */
#include "resources_helpers.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include "framework/core/core_hooks.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/net/http.h"
#include "../host_fakes.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The downloads the test made visible, keyed as the HTTP service keys them.
std::mutex g_downloadsMutex;
std::map<std::string, std::shared_ptr<HttpResult>> g_downloads;

// Drops one leading slash, so /x.txt and x.txt share an entry. Storing and finding both go through
// here and must keep doing so.
std::string downloadKey(std::string path)
{
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return path;
}

// Starts the program with exactly these arguments and reaps it later.
bool spawnDetached(const std::string& program, const std::vector<std::string>& args)
{
    // The pointers refer to the caller's strings, which stay alive until posix_spawn returns; the
    // child gets its own copy.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno, and it does not search PATH,
    // so program must be a usable path.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Waiting in a detached thread keeps the caller from blocking and the ended child from staying
    // a zombie. The exit status is dropped.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

} // namespace

void ResourcesTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs running at the same time apart; the test's name makes a
    // leftover directory easy to place.
    m_dir = fs::temp_directory_path() / fmt::format("zaret-{}-{}-{}-{}", ::getpid(), info->test_suite_name(), info->name(), ::rand());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_oldCwd = fs::current_path();
    // canonical needs an existing directory, so it comes after the creation. It resolves links, so
    // that paths built from m_dir match the text the system reports for the current directory.
    m_dir = fs::canonical(m_dir);
    // The per-user directory follows XDG_DATA_HOME; keep it inside the test tree.
    ::setenv("XDG_DATA_HOME", (m_dir / "xdg").c_str(), 1);
    g_resources.init("zaret-test");
    // The host as the platform layer would answer, without linking it.
    g_coreHooks.currentDirectory = [] {
        std::error_code ec;
        return fs::current_path(ec).string() + "/";
    };
    g_coreHooks.fileModificationTime = fakeFileTime;
    g_coreHooks.spawnProcess = spawnDetached;
    g_coreHooks.findDownload = [](const std::string& path) {
        std::lock_guard lock(g_downloadsMutex);
        const auto it = g_downloads.find(downloadKey(path));
        return it != g_downloads.end() ? it->second : nullptr;
    };
    // Logged last, so lines written while the manager starts are not taken for the test's own.
    m_marker = fmt::format("test start {}.{}", info->test_suite_name(), info->name());
    g_logger.info(m_marker);
}

void ResourcesTest::TearDown()
{
    // The manager stops while its hooks and directories still exist; both go afterwards.
    g_resources.terminate();
    g_coreHooks = CoreHooks{};
    {
        std::lock_guard lock(g_downloadsMutex);
        g_downloads.clear();
    }
    std::error_code ec;
    // Leaves the test tree before deleting it. The error codes keep a failed cleanup from
    // throwing.
    fs::current_path(m_oldCwd, ec);
    fs::remove_all(m_dir, ec);
}

// Writes by length in binary mode, so NUL bytes survive. An existing file is replaced, and the
// stream is closed on return, so the file can be read at once.
fs::path ResourcesTest::put(const std::string& relative, std::string_view contents)
{
    const fs::path path = m_dir / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return path;
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string ResourcesTest::slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The order matters: the marker must exist and the directory be current before discovery, and the
// write directory is taken from what discovery found.
void ResourcesTest::useTempAsWorkDir()
{
    put("init.lua", "-- start");
    ::chdir(m_dir.c_str());
    ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    ASSERT_TRUE(g_resources.setWriteDir(g_resources.getWorkDir()));
}

std::vector<std::string> ResourcesTest::linesSinceStart() const
{
    // The history keeps only the latest lines, so the test's start is found
    // by its marker line rather than by an index.
    std::vector<std::string> lines;
    for (const auto& line : g_logger.history()) {
        // Clearing at each marker keeps just the lines after the latest one. If the marker has
        // already dropped out of the history, the lines still held are returned.
        if (line.message == m_marker)
            lines.clear();
        else
            lines.push_back(line.message);
    }
    return lines;
}

bool ResourcesTest::logged(std::string_view text) const
{
    for (const auto& line : linesSinceStart()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void addDownload(const std::string& path, std::string body)
{
    auto result = std::make_shared<HttpResult>();
    result->url = "http://127.0.0.1/" + path;
    result->response = std::move(body);
    std::lock_guard lock(g_downloadsMutex);
    // A second download for the same path replaces the first; a reader that already holds the
    // shared pointer keeps the old result.
    g_downloads[downloadKey(path)] = std::move(result);
}

std::string makeZip(const std::vector<ArchiveEntry>& entries)
{
    std::string out;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_set_bytes_in_last_block(writer, 1); // no padding after the archive
    // The callback appends to out through its address and reports the full length as written, so
    // libarchive does not retry.
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* self, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<std::string*>(self)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        archive_write_header(writer, entry);
        if (!e.data.empty())
            archive_write_data(writer, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's directory through the callback, so it must happen before out is
    // returned.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// Low byte first: 0x0102 in four bytes becomes 02 01 00 00. More than eight bytes would shift past
// the width of value.
void putLE(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

uint32_t crc32Of(const std::string& bytes)
{
    return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
void putVli(std::string& out, uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        out.push_back(static_cast<char>(0x80 | (value & 0x7F)));
    out.push_back(static_cast<char>(value));
}

// The outer remainder turns a full four into zero: 5 bytes get 3 more, 8 get none.
void padTo4(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

// Stores the data uncompressed in a single block, so a test can choose the dictionary byte the
// header declares without needing data of that size.
std::string xzByHand(const std::string& data, uint8_t dictionary)
{
    const std::string streamFlags("\x00\x01", 2); // reserved, check type 1 (CRC32)
    std::string out("\xFD" "7zXZ\0", 6);          // header magic
    out += streamFlags;
    putLE(out, crc32Of(streamFlags), 4);

    std::string header;
    header.push_back(2);          // header size: (2 + 1) * 4 bytes
    header.push_back(0);          // block flags: one filter, no sizes
    header.push_back(0x21);       // filter id: LZMA2
    header.push_back(1);          // size of its properties
    header.push_back(static_cast<char>(dictionary));
    // Five bytes, three of padding and four of checksum make the 12 that the first byte declares.
    header.append(3, '\0');   // header padding
    putLE(header, crc32Of(header), 4);

    std::string packed;
    // A chunk's size field has 16 bits and holds the size less one, so 65536 bytes fit as FF FF.
    // 70000 bytes become chunks of 65536 and 4464; empty data gives no chunk, just the end byte.
    for (size_t at = 0; at < data.size(); at += 1 << 16) {
        const size_t n = std::min<size_t>(1 << 16, data.size() - at);
        packed.push_back(at == 0 ? 1 : 2); // stored chunk; the first resets the dictionary
        packed.push_back(static_cast<char>((n - 1) >> 8)); // its size less one, big-endian
        packed.push_back(static_cast<char>(n - 1));
        packed += data.substr(at, n);
    }
    packed.push_back(0); // end of the LZMA2 data
    // Must be taken before the padding, which the index does not count. For 3 bytes of data: 12 +
    // 7 + 4 = 23, and the padding then adds one.
    const uint64_t unpadded = header.size() + packed.size() + 4;
    padTo4(packed); // block padding
    out += header + packed;
    putLE(out, crc32Of(data), 4); // the block's check

    std::string index;
    index.push_back(0); // index indicator
    index.push_back(1); // one record
    putVli(index, unpadded);
    putVli(index, data.size());
    padTo4(index);
    putLE(index, crc32Of(index), 4);
    out += index;

    std::string footer;
    // Counted in groups of four, less one: an index of 8 bytes is stored as 1.
    putLE(footer, index.size() / 4 - 1, 4); // backward size
    footer += streamFlags;
    // The footer's checksum stands before the fields it covers, so the footer is built apart and
    // appended afterwards.
    putLE(out, crc32Of(footer), 4);
    return out + footer + "YZ";
}
