// The minimap's own files (.ksmm), as a player downloads or copies them:
// read from the private scratch directory as the client reads them, then
// dropped, so no input's blocks outlive it.
#include <filesystem>
#include <fstream>

#include "client/map/minimap.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& scratch = []() -> const std::string& {
        fuzz::quietLogger();
        const std::string& dir = fuzz::startFileSystem();
        g_minimap.initFloors();
        return dir;
    }();

    const std::filesystem::path file = std::filesystem::path(scratch) / "fuzz.ksmm";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)g_minimap.loadKsmm("/fuzz.ksmm");
    g_minimap.clean();

    std::error_code ec;
    std::filesystem::remove(file, ec);
    return 0;
}
