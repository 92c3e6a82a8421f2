// PNG and animated PNG files through the codec that images and textures use.
// Each input is decoded as it is, then once more with every chunk's CRC made
// right: the fuzzer cannot forge CRCs, and without this its changes to chunk
// contents would nearly all stop at the CRC check.
#include <sstream>

#include <zlib.h>

#include "framework/graphics/png_codec.h"
#include "fuzz_support.h"

namespace {

void decode(const std::string& file)
{
    std::istringstream in(file);
    ApngData image;
    const int result = readPNG(in, &image);
    if (result == 0) {
        // Every frame is whole: frameCount frames of width x height RGBA.
        const uint64_t frameBytes = uint64_t(image.width) * image.height * 4;
        if (image.width == 0 || image.height == 0 || image.frameCount == 0 || image.pixels.size() != frameBytes * image.frameCount)
            __builtin_trap();
    } else if (!image.pixels.empty() || image.width || image.height || image.frameCount) {
        // A refused file leaves nothing behind.
        __builtin_trap();
    }
    freeApngData(&image);
}

uint32_t readBigEndian(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

// True when some CRC changed.
bool fixChunkCrcs(std::string& file)
{
    bool changed = false;
    size_t at = 8;
    while (file.size() - at >= 12) {
        const uint32_t length = readBigEndian(file, at);
        if (length > file.size() - at - 12)
            break;
        const auto* typeAndData = reinterpret_cast<const Bytef*>(file.data() + at + 4);
        const uint32_t crc = static_cast<uint32_t>(crc32(0, typeAndData, length + 4));
        const size_t crcAt = at + 8 + length;
        if (readBigEndian(file, crcAt) != crc) {
            for (int i = 0; i < 4; ++i)
                file[crcAt + i] = static_cast<char>(crc >> (24 - 8 * i));
            changed = true;
        }
        at = crcAt + 4;
    }
    return changed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;
    std::string file(fuzz::text(data, size));
    decode(file);
    if (file.size() > 8 && fixChunkCrcs(file))
        decode(file);
    return 0;
}
