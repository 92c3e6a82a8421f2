#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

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
