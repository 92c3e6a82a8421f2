#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "address_space_cap.h"
#include "framework/stdext/exception.h"

// A fresh temporary directory and a started virtual file system for each test;
// both are gone again when the test ends.
class ResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the temporary directory, creating its parents.
    std::filesystem::path put(const std::string& relative, std::string_view contents = "x");
    std::string slurp(const std::filesystem::path& path);
    // Mounts the temporary directory as the work directory and write directory.
    void useTempAsWorkDir();

    // Log lines written since the test started.
    std::vector<std::string> linesSinceStart() const;
    bool logged(std::string_view text) const;

    std::filesystem::path m_dir;
    std::string m_marker;
    std::filesystem::path m_oldCwd;
};

// Makes a download of that path visible to the resource manager.
void addDownload(const std::string& path, std::string body);

struct ArchiveEntry
{
    std::string name;
    std::string data;
    bool directory = false;
};
// A ZIP archive of the entries, in order, built in memory.
std::string makeZip(const std::vector<ArchiveEntry>& entries);

// Byte builders for fixtures written from a format's tables.
void putLE(std::string& out, uint64_t value, int bytes);
void putVli(std::string& out, uint64_t value); // 7 bits a byte, low first, as .xz writes sizes
void padTo4(std::string& out);
uint32_t crc32Of(const std::string& bytes);
// One .xz stream from the format's tables: a CRC32 check and one block of
// LZMA2 chunks stored uncompressed. dictionary is the LZMA2 property byte:
// 2 or 3 times a power of two, 40 for 4 GiB - 1, the largest.
std::string xzByHand(const std::string& data, uint8_t dictionary);

// The text of the engine exception f throws, or "(nothing thrown)".
template<typename F>
std::string thrownText(F&& f)
{
    try {
        f();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}
