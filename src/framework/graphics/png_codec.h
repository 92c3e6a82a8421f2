#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

// A decoded PNG or animated PNG: frameCount composed frames of 8-bit RGBA,
// back to back. All zero after a failed decode.
struct ApngData
{
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t firstFrame = 0; // 1 when the default image is not part of the animation
    uint32_t frameCount = 0;
    uint8_t bpp = 0;
    uint8_t colorType = 0;
    uint32_t numFrames = 0;
    uint32_t numPlays = 0;
    std::vector<uint16_t> delays; // per animation frame in ms; empty for a still image
};

// Decoded images are refused beyond these: a crafted file must not make the
// decoder allocate gigabytes.
constexpr uint32_t MaxPngDimension = 16384;
constexpr uint64_t MaxPngDecodedBytes = uint64_t(1) << 30;

// 0 on success, -1 on failure (logged only for a size its data cannot hold).
int readPNG(std::istream& in, ApngData* out);
void freeApngData(ApngData* data);

// Encodes one PNG of 1 to 4 channels; throws stdext::exception on failure.
void writePNG(std::ostream& out, unsigned width, unsigned height, int channels, const uint8_t* pixels);
