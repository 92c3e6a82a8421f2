#pragma once

#include <filesystem>
#include <string>

namespace benchsupport {

// A temporary resource directory for one benchmark program: the resource
// manager is started on it as its search path, and it is removed when this
// goes. With a map atlas size above 0 a config.ini naming it is loaded, so
// llvmpipe does not hold a full-size atlas in memory.
class WorkDir
{
public:
    explicit WorkDir(const std::string& program, int mapAtlasSize = 0);
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path m_path;
};

} // namespace benchsupport
