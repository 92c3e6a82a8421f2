// Chunk files to textures: a 32-byte container header, an LZMA-alone
// stream and a BMP inside it.
#include <lzma.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "client/map/satellite_map.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"

namespace {

// The container header is dropped without being inspected; the LZMA data starts right after it.
constexpr size_t ContainerHeader = 32;
// The alone header: properties byte, dictionary size, then the 8-byte
// uncompressed size.
constexpr size_t SizeFieldOffset = 5;
constexpr size_t SizeFieldLength = 8;
// 13 is the alone header: 1 properties byte, 4 of dictionary size and 8 of uncompressed size. The
// check against this total of 45 is strict, so at least one byte of compressed data must follow
// the headers.
constexpr size_t MinimumChunkFile = ContainerHeader + 13;
constexpr uint64_t DecoderMemoryLimit = 64ull * 1024 * 1024;
// Room for the largest picture decodeBmp accepts: 4096 x 4096 x 4 bytes is exactly 64 MiB, and
// 2048 more cover the BMP headers.
constexpr size_t OutputLimit = 64ull * 1024 * 1024 + 2048;
// One 32-bit chunk of 512 x 512 with its headers, 1,050,624 bytes, so that a normal chunk is
// unpacked without the output string growing again.
constexpr size_t OutputReserve = 512 * 512 * 4 + 2048;
constexpr size_t OutputStep = 64 * 1024;

constexpr int MaxBmpSide = 4096;
// The 14-byte file header plus the 40-byte info header; the fields read at fixed offsets up to the
// compression at 30 lie inside it.
constexpr size_t BmpHeader = 54;
// With bit fields, three 4-byte colour masks follow the headers: 54 + 12.
constexpr size_t BmpMasksEnd = 66;
constexpr uint32_t BitFields = 3;

// Copied with memcpy because a field may sit at an unaligned address. There is no bounds check
// here, so the caller must have tested the size first.
uint16_t readU16(std::string_view data, size_t offset)
{
    uint16_t v = 0;
    std::memcpy(&v, data.data() + offset, sizeof v);
    return v;
}

uint32_t readU32(std::string_view data, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, data.data() + offset, sizeof v);
    return v;
}

int32_t readI32(std::string_view data, size_t offset) { return static_cast<int32_t>(readU32(data, offset)); }

// The position of the mask's lowest set bit, so 0xFF00 gives 8. For a zero mask countr_zero would
// give 32, and shifting a 32-bit value by that is undefined, hence the 0.
int maskShift(uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

} // namespace

// Strips the container header, marks the size as unknown and decodes in steps of 64 KiB until the
// end marker. A failure part way drops the output gathered so far, so callers never see half a
// picture.
std::string SatelliteMap::decompressChunk(std::string_view data)
{
    if (data.size() <= MinimumChunkFile)
        return {};
    // A copy, since the view is read-only and the size field gets overwritten. With the container
    // header gone, that field is at bytes 5 to 12, which the size check above guarantees to exist.
    std::string input(data.substr(ContainerHeader));
    // Chunk files state a size the decoder would hold them to; the stream's
    // end marker is what ends them.
    std::fill_n(input.begin() + SizeFieldOffset, SizeFieldLength, '\xFF');

    // From here on each return must call lzma_end, which frees what the decoder allocated.
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_alone_decoder(&stream, DecoderMemoryLimit);
    if (init != LZMA_OK) {
        if (init == LZMA_MEMLIMIT_ERROR)
            g_logger.warning("SatelliteMap: LZMA decoder init failed: memory limit exceeded");
        else
            g_logger.warning("SatelliteMap: failed to init LZMA decoder");
        lzma_end(&stream);
        return {};
    }

    std::string output;
    output.reserve(OutputReserve);
    std::string buffer(OutputStep, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
    stream.avail_in = input.size();
    for (;;) {
        stream.next_out = reinterpret_cast<uint8_t*>(buffer.data());
        stream.avail_out = buffer.size();
        // All input is handed over at once, so LZMA_FINISH tells the decoder no more will come. A
        // truncated stream then ends in an error code instead of keeping the loop running.
        const lzma_ret ret = lzma_code(&stream, stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        const size_t produced = buffer.size() - stream.avail_out;
        // Tested before appending, so the output never grows past the limit however far the stream
        // would expand.
        if (output.size() + produced > OutputLimit) {
            g_logger.warning("SatelliteMap: decompressed size exceeds limit, aborting '{}'", "chunk");
            lzma_end(&stream);
            return {};
        }
        // Appended before the result is looked at, because the call that reports the end of the
        // stream can also deliver its last bytes.
        output.append(buffer.data(), produced);
        if (ret == LZMA_STREAM_END)
            break;
        if (ret != LZMA_OK) {
            // Debian's liblzma reads the alone header inside lzma_code, so
            // a dictionary past the limit is refused here (code 6).
            g_logger.warning("SatelliteMap: LZMA decompression error ({})", static_cast<int>(ret));
            lzma_end(&stream);
            return {};
        }
    }
    lzma_end(&stream);
    return output;
}

ImagePtr SatelliteMap::decodeBmp(std::string_view data)
{
    if (data.size() < BmpHeader || data[0] != 'B' || data[1] != 'M')
        return nullptr;
    const int32_t width = readI32(data, 18);
    const int32_t height = readI32(data, 22);
    // Widened before abs, as the lowest 32-bit value has no positive counterpart. A negative
    // height is valid and means the rows are stored top to bottom.
    const int64_t rows = std::abs(static_cast<int64_t>(height));
    if (width < 1 || width > MaxBmpSide || rows < 1 || rows > MaxBmpSide)
        return nullptr;
    const uint16_t bitsPerPixel = readU16(data, 28);
    const uint32_t compression = readU32(data, 30);
    if (compression != 0 && compression != BitFields) {
        g_logger.warning("SatelliteMap: unsupported BMP compression {}", compression);
        return nullptr;
    }
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    if (bitsPerPixel == 24 && compression == BitFields) {
        g_logger.warning("SatelliteMap: BI_BITFIELDS only supported for 32-bpp");
        return nullptr;
    }

    uint32_t redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF, alphaMask = 0xFF000000;
    if (compression == BitFields) {
        if (data.size() < BmpMasksEnd)
            return nullptr;
        redMask = readU32(data, 54);
        greenMask = readU32(data, 58);
        blueMask = readU32(data, 62);
        // Alpha is whatever bits the colour masks leave over: with 0xFF0000, 0xFF00 and 0xFF that
        // is 0xFF000000. If nothing is left, the pixels come out opaque.
        alphaMask = ~(redMask | greenMask | blueMask);
    }
    const int redShift = maskShift(redMask), greenShift = maskShift(greenMask), blueShift = maskShift(blueMask),
              alphaShift = maskShift(alphaMask);

    const uint32_t offset = readU32(data, 10);
    const int bytesPerPixel = bitsPerPixel / 8;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and occupy
    // 16.
    const uint64_t stride = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bytesPerPixel) + 3) / 4 * 4;
    // In 64 bits: stride x rows cannot wrap, nor can the offset subtraction.
    if (offset >= data.size() || data.size() - offset < stride * static_cast<uint64_t>(rows))
        return nullptr;

    auto image = std::make_shared<Image>(Size(width, static_cast<int>(rows)), 4);
    uint8_t* out = image->getPixelData();
    const auto* pixels = reinterpret_cast<const uint8_t*>(data.data()) + offset;
    for (int64_t i = 0; i < rows; ++i) {
        // A positive height means the bottom row comes first in the file, so with 512 rows output
        // row 0 is read from file row 511.
        const int64_t fileRow = height < 0 ? i : rows - 1 - i;
        const uint8_t* in = pixels + static_cast<uint64_t>(fileRow) * stride;
        uint8_t* row = out + static_cast<size_t>(i) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x, in += bytesPerPixel, row += 4) {
            if (compression == BitFields) {
                uint32_t v = 0;
                std::memcpy(&v, in, sizeof v);
                row[0] = static_cast<uint8_t>((v & redMask) >> redShift);
                row[1] = static_cast<uint8_t>((v & greenMask) >> greenShift);
                row[2] = static_cast<uint8_t>((v & blueMask) >> blueShift);
                row[3] = alphaMask == 0 ? 255 : static_cast<uint8_t>((v & alphaMask) >> alphaShift);
            } else {
                // Without masks the file stores blue, green, red, so the first and third bytes
                // trade places for RGBA.
                row[0] = in[2];
                row[1] = in[1];
                row[2] = in[0];
                row[3] = bytesPerPixel == 4 ? in[3] : 255;
            }
        }
    }
    return image;
}

// Chains reading, decompressing and decoding, and gives up at the first step that yields nothing.
// The pixels are copied into the image, so the decompressed bytes may go when this returns.
TexturePtr SatelliteMap::loadChunkTexture(const std::string& path)
{
    std::string contents;
    try {
        contents = g_resources.readFileContents(path);
    } catch (const std::exception& e) {
        g_logger.warning("SatelliteMap: cannot read '{}': {}", path, e.what());
        return nullptr;
    }
    const std::string bmp = decompressChunk(contents);
    if (bmp.empty())
        return nullptr;
    const ImagePtr image = decodeBmp(bmp);
    if (!image)
        return nullptr;
    // decodeBmp takes sides up to 4096, but a chunk covers a fixed square of the map, so another
    // size is refused here.
    if (image->getWidth() != 512 || image->getHeight() != 512) {
        g_logger.error("SatelliteMap: chunk '{}' has unexpected size {}x{} (expected 512x512), skipping", path, image->getWidth(),
                       image->getHeight());
        return nullptr;
    }
    return std::make_shared<Texture>(image, false, false);
}
