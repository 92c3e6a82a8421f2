#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

// Host services and the running client's device identity (g_platform).
//
// Least version: the device record and the short-name lookups only; the
// platform layer replaces it in place.
class Platform
{
public:
    enum DeviceType : int32_t { DeviceUnknown = 0, Desktop = 1, Mobile = 2, Browser = 3, Console = 4 };
    enum OperatingSystem : int32_t { OsUnknown = 0, Windows = 1, Linux = 2, MacOs = 3, Android = 4, Ios = 5 };
    struct Device
    {
        DeviceType type = DeviceUnknown;
        OperatingSystem os = OsUnknown;
        bool operator==(const Device&) const = default;
    };

    Device getDevice() const { return m_device; }
    void setDevice(Device device) { m_device = device; }

    static DeviceType getDeviceTypeByShortName(std::string_view name)
    {
        if (name == "desktop") return Desktop;
        if (name == "mobile") return Mobile;
        if (name == "console") return Console;
        return DeviceUnknown;
    }
    static OperatingSystem getOsByShortName(std::string_view name)
    {
        if (name == "windows") return Windows;
        if (name == "linux") return Linux;
        if (name == "macos") return MacOs;
        if (name == "android") return Android;
        if (name == "ios") return Ios;
        return OsUnknown;
    }

    // 100-nanosecond intervals since 1601-01-01 UTC; 0 when the file cannot be queried.
    int64_t getFileModificationTime(std::string file)
    {
        struct stat info;
        if (::stat(file.c_str(), &info) != 0)
            return 0;
        constexpr int64_t secondsFrom1601To1970 = 11644473600;
        return (static_cast<int64_t>(info.st_mtim.tv_sec) + secondsFrom1601To1970) * 10000000 + info.st_mtim.tv_nsec / 100;
    }

private:
    Device m_device{Desktop, Linux};
};

inline Platform g_platform;
