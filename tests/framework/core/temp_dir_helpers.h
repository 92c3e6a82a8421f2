/*
 * Gives a test a uniquely named directory under the system's temporary path, with helpers that
 * take paths relative to it, and deletes it with its contents on destruction.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh real directory for one test, removed at its end.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, which
        // afterwards holds the real path.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        // With an error code, a failed removal is not thrown out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& relative) const { return m_path + "/" + relative; }

    void write(const std::string& relative, const std::string& contents) const
    {
        const std::filesystem::path target = file(relative);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << contents;
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(file(relative), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(file(relative)); }

private:
    std::string m_path;
};
