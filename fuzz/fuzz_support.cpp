#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include "framework/core/core_hooks.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/http.h"

namespace fuzz {

void quietLogger()
{
    if (!std::getenv("ZARET_FUZZ_LOG"))
        g_logger.setLevel(Fw::LogFatal);
}

void putDownload(const std::string& path, const uint8_t* data, size_t size)
{
    // The download table the program would hand the core, without the HTTP service.
    static std::map<std::string, std::shared_ptr<HttpResult>> downloads;
    static const bool hooked = [] {
        g_coreHooks.findDownload = [](const std::string& name) {
            const auto it = downloads.find(name);
            return it != downloads.end() ? it->second : nullptr;
        };
        return true;
    }();
    (void)hooked;
    auto result = std::make_shared<HttpResult>();
    result->url = "http://127.0.0.1/" + path;
    result->response.assign(reinterpret_cast<const char*>(data), size);
    downloads[path] = std::move(result);
}

void refuseGl()
{
    g_mainThreadId = 0xFFFE;
    g_graphics.setMaxTextureSize(4096);
}

void startLua()
{
    __lsan::ScopedDisabler unseen;
    g_lua.init();
}

namespace {

struct ScratchDir
{
    ScratchDir()
    {
        // Closing a written file syncs it to disk; on a busy disk one sync
        // can outlast the per-input time limit, so a memory file system is
        // preferred where there is one.
        std::error_code ec;
        const std::filesystem::path base = ::access("/dev/shm", W_OK) == 0 && std::filesystem::is_directory("/dev/shm", ec)
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
        std::string pattern = (base / "zaret-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
        g_resources.init("zaret-fuzz");
        if (!g_resources.setWriteDir(path))
            throw std::runtime_error("cannot use " + path + " as the write directory");
    }
    ~ScratchDir()
    {
        g_resources.terminate();
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

} // namespace

const std::string& startFileSystem()
{
    static ScratchDir dir;
    return dir.path;
}

} // namespace fuzz
