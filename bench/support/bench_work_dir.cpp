/*
 * Creates a uniquely named temporary directory, makes it a resource search path and removes it
 * again on destruction. Files written through write() can then be loaded by name.
 */
#include "bench_work_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "framework/core/config_manager.h"
#include "framework/core/resource_manager.h"

namespace benchsupport {

WorkDir::WorkDir(const std::string& program, int mapAtlasSize)
{
    std::string pattern = (std::filesystem::temp_directory_path() / ("zaret-" + program + "-XXXXXX")).string();
    // mkdtemp replaces the trailing X characters in place, so the pattern holds the real path only
    // after this call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory for " + program);
    m_path = pattern;
    g_resources.init(program.c_str());
    g_resources.addSearchPath(m_path.string());
    if (mapAtlasSize > 0) {
        write("config.ini", "[graphics]\nmapAtlasSize = " + std::to_string(mapAtlasSize) + "\n");
        g_configs.loadPublicConfig("config.ini");
    }
}

WorkDir::~WorkDir()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void WorkDir::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(m_path / name, std::ios::binary);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + (m_path / name).string());
}

} // namespace benchsupport
