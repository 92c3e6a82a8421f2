// LZMA streams (".xz" and legacy ".lzma") as downloads are decompressed.
#include "framework/core/resource_manager.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;

    std::string output;
    if (g_resources.decompressLzma(std::string(fuzz::text(data, size)), output) && output.size() > ResourceManager::LzmaOutputLimit)
        __builtin_trap();
    return 0;
}
