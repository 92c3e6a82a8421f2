#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct HttpResult;

// What the core asks of the layers above it: the host platform, the window,
// the draw pools and the download table. The program fills these in at
// start-up, before any other thread runs; until then each answers as a bare
// process would (no device, no file times, nothing spawned, no window, no
// recording, no downloads), which is what a test of the core alone sees. A
// test sets the ones it needs.
struct CoreHooks
{
    struct Device
    {
        int32_t type = 0;
        int32_t os = 0;
    };

    // The platform layer.
    std::function<Device()> runningDevice = [] { return Device{}; };
    // The numbers of the short names in module descriptors; 0 when unknown.
    std::function<int32_t(std::string_view name)> deviceTypeFromName = [](std::string_view) { return 0; };
    std::function<int32_t(std::string_view name)> osFromName = [](std::string_view) { return 0; };
    // 100-nanosecond intervals since 1601-01-01 UTC; 0 when the file cannot be queried.
    std::function<int64_t(const std::string& file)> fileModificationTime = [](const std::string&) { return int64_t{0}; };
    std::function<std::string()> currentDirectory = [] { return std::string(); };
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> spawnProcess =
        [](const std::string&, const std::vector<std::string>&) { return false; };
    std::function<std::string()> cpuName = [] { return std::string(); };
    std::function<std::string()> osName = [] { return std::string(); };

    // The window.
    std::function<void(const std::string& title)> setWindowTitle = [](const std::string&) {};

    // The draw pools: true while the calling thread records into one.
    std::function<bool()> isDrawPoolRecording = [] { return false; };

    // The HTTP service's finished download of a path without its leading "/", or null.
    std::function<std::shared_ptr<HttpResult>(const std::string& path)> findDownload =
        [](const std::string&) { return std::shared_ptr<HttpResult>(); };
};

extern CoreHooks g_coreHooks;
