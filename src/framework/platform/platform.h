#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Operating-system services. The platform issue completes this class in place.
class Platform
{
public:
    // The current directory with "/" separators and a trailing "/".
    std::string getCurrentDir();
    // Last-write time in 100-nanosecond units since 1601-01-01 UTC; 0 when
    // the file cannot be queried.
    int64_t getFileModificationTime(const std::string& file);
    // Starts the program with argv = {process, args...}: no shell, no quoting.
    bool spawnProcess(std::string process, const std::vector<std::string>& args);
    std::string getCPUName();
    std::string getOSName();
};

extern Platform g_platform;
