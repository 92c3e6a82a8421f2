#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

#include "framework/core/core_hooks.h"

// Host answers for core tests, which run without the platform layer: the
// file's modification time in nanoseconds since 1970 (0 when it cannot be
// read), and device and system names numbered as the platform does.
inline int64_t fakeFileTime(const std::string& file)
{
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

inline int32_t fakeDeviceType(std::string_view name)
{
    constexpr std::pair<std::string_view, int32_t> names[] = {{"desktop", 1}, {"mobile", 2}, {"console", 4}};
    for (const auto& [n, type] : names)
        if (name == n)
            return type;
    return 0;
}

inline int32_t fakeOs(std::string_view name)
{
    constexpr std::string_view names[] = {"windows", "linux", "macos", "android", "ios"};
    for (int32_t i = 0; i < 5; ++i)
        if (name == names[i])
            return i + 1;
    return 0;
}
