#include "framework/platform/platform.h"

#include <fstream>
#include <system_error>

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

Platform g_platform;

std::string Platform::getCurrentDir()
{
    std::string dir;
    if (char* cwd = ::getcwd(nullptr, 0)) {
        dir = cwd;
        ::free(cwd);
    }
    if (!dir.ends_with('/'))
        dir += '/';
    return dir;
}

int64_t Platform::getFileModificationTime(const std::string& file)
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
        return 0;
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr int64_t EpochShift = 11644473600LL;
    return (static_cast<int64_t>(st.st_mtim.tv_sec) + EpochShift) * 10000000LL + st.st_mtim.tv_nsec / 100;
}

bool Platform::spawnProcess(std::string process, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(process.data());
    std::vector<std::string> copies(args);
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    return ::posix_spawn(&pid, process.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

std::string Platform::getCPUName()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("model name"))
            continue;
        const size_t value = line.find_first_not_of(" \t", line.find(':') + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

// Fixed: it enters the key of stored encoded texts, which must survive system upgrades.
std::string Platform::getOSName() { return "Linux"; }
