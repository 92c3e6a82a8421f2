// LZMA streams (".xz" and legacy ".lzma") as downloads are decompressed.
#include "framework/core/resource_manager.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;
    // A real download may decode to 256 MiB, above this target's allocation
    // limit: the lowered cap keeps what stops the target to streams that
    // overrun it, not ones that honestly fill it.
    static const bool lowered = (g_resources.setUnpackLimits({ .decodedStream = 16u << 20 }), true);
    (void)lowered;

    std::string output;
    if (g_resources.decompressLzma(std::string(fuzz::text(data, size)), output) && output.size() > g_resources.unpackLimits().decodedStream)
        __builtin_trap();
    return 0;
}
