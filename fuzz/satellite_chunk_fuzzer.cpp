// Satellite chunk files: the first byte's low bit picks a BMP alone (0) or
// a whole chunk file, LZMA stream and BMP inside (1).
#include "client/map/satellite_map.h"
#include "framework/graphics/image.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;
    if (size == 0)
        return 0;
    std::string_view input = fuzz::text(data + 1, size - 1);
    std::string bmp;
    if (data[0] & 1) {
        bmp = SatelliteMap::decompressChunk(input);
        input = bmp;
    }
    if (const ImagePtr image = SatelliteMap::decodeBmp(input)) {
        if (image->getPixels().size() != static_cast<size_t>(image->getWidth()) * static_cast<size_t>(image->getHeight()) * 4)
            __builtin_trap();
    }
    return 0;
}
