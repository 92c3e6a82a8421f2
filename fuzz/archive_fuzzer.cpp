// Downloaded archives (ZIP and RAR, any compression filter) unpacked by the
// resource manager into the write directory. The first byte picks the folder
// to take from the archive and whether it is stripped; the rest is the
// archive. Nothing may be written outside the destination.
#include <filesystem>

#include "framework/core/resource_manager.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& scratch = (fuzz::quietLogger(), fuzz::startFileSystem());
    // Real downloads may unpack to 256 MiB, above this target's allocation
    // limit; lowered caps keep what stops the target to inputs that overrun
    // their cap, not ones that honestly fill it.
    static const bool lowered = (g_resources.setUnpackLimits({ .decodedStream = 16u << 20, .archiveEntry = 16u << 20, .archiveTotal = 16u << 20 }), true);
    (void)lowered;
    if (size < 1)
        return 0;

    static const char* const Folders[] = { "", "data", "mods/", "a/b" };
    const bool strip = data[0] & 1;
    const char* folder = Folders[(data[0] >> 1) % 4];
    fuzz::putDownload("fuzz.zip", data + 1, size - 1);
    (void)g_resources.extractDownloadedArchive("/downloads/fuzz.zip", "out", folder, strip);

    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(scratch, ec)) {
        if (entry.path().filename() != "out")
            __builtin_trap();
    }
    fs::remove_all(fs::path(scratch) / "out", ec);
    return 0;
}
