// "config.ini": read through the resource manager and inih as at start-up.
#include "framework/core/config_manager.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;

    fuzz::putDownload("config.ini", data, size);
    ConfigManager configs;
    configs.loadPublicConfig("/downloads/config.ini");
    // The sizes are clamped into range whatever the file says.
    if (configs.getMaxAtlasSize() < 2048)
        __builtin_trap();
    return 0;
}
