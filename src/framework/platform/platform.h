#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Host services: device identity, processes, files, the desktop shell and
// descriptions of the machine. Every operation runs on the calling thread and
// reports failure only through its result.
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

    // Hands one address or folder to the desktop; tests replace it.
    using ShellOpener = std::function<bool(const std::string& target)>;

    Platform();

    void init(std::vector<std::string>& args);

    Device getDevice() const { return m_device; }
    void setDevice(Device device) { m_device = device; }
    bool isDesktop() const { return m_device.type == Desktop; }
    bool isMobile() const { return m_device.type == Mobile; }
    bool isBrowser() const { return m_device.type == Browser; }
    bool isConsole() const { return m_device.type == Console; }
    std::string getDeviceShortName(DeviceType type = DeviceUnknown) const;
    std::string getOsShortName(OperatingSystem os = OsUnknown) const;
    static DeviceType deviceTypeFromName(std::string_view name);
    static OperatingSystem osFromName(std::string_view name);
    static DeviceType getDeviceTypeByShortName(std::string_view name) { return deviceTypeFromName(name); }
    static OperatingSystem getOsByShortName(std::string_view name) { return osFromName(name); }

    // The program is started with exactly these arguments: no shell, no quoting.
    [[nodiscard]] bool spawnProcess(std::string process, const std::vector<std::string>& args);
    int getProcessId();
    // Both look for a top-level window whose WM_CLASS class or instance is the name.
    bool isProcessRunning(std::string_view name);
    bool killProcess(std::string_view name);

    bool fileExists(std::string file);
    bool copyFile(std::string from, std::string to);
    [[nodiscard]] bool removeFile(std::string file);
    // 100-nanosecond intervals since 1601-01-01 UTC; 0 when the file cannot be queried.
    int64_t getFileModificationTime(std::string file);
    std::string getTempPath();
    std::string currentDirectory();
    std::string getCurrentDir() { return currentDirectory(); }

    // Only http:// and https:// addresses are opened; anything else is taken
    // as a host name and gets "http://" in front.
    [[nodiscard]] bool openUrl(std::string url, bool now = false);
    [[nodiscard]] bool openDir(std::string path, bool now = false);
    // Returns the opener it replaces.
    ShellOpener setShellOpener(ShellOpener opener)
    {
        std::swap(m_opener, opener);
        return opener;
    }

    std::string getCPUName();
    double getTotalSystemMemory();
    double getMemoryUsage();
    std::string getOSName();

    void commandLineArguments(std::vector<std::string>& args);
    std::string stackTraceText(std::string_view where);
    std::string traceback(std::string_view where, int level = 1, int maxDepth = 8);

private:
    bool shellOpen(const std::string& target);

    Device m_device{Desktop, Linux};
    ShellOpener m_opener;
};

extern Platform g_platform;
