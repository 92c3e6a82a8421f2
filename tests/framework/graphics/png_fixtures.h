#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small PNG and animated PNG files built in memory for the codec tests.
namespace fixtures {

struct StillPng
{
    uint32_t width = 1, height = 1;
    int bitDepth = 8;
    int colorType = 6; // PNG colour type
    bool interlaced = false;
    std::vector<uint8_t> samples; // packed rows as the format stores them (big-endian 16-bit)
    std::vector<uint8_t> palette; // RGB triples
    std::vector<uint8_t> trns;
};
std::string writeStill(const StillPng& desc);

struct ApngFrame
{
    uint32_t width, height, x = 0, y = 0;
    uint16_t delayNum = 0, delayDen = 0;
    uint8_t dispose = 0, blend = 0;
    std::vector<uint8_t> rgba;
};

struct Apng
{
    uint32_t width, height;
    std::vector<uint8_t> hiddenDefault; // RGBA of a default image outside the animation, or empty
    std::vector<ApngFrame> frames;
    uint32_t numPlays = 0;
    int64_t claimedFrames = -1; // acTL frame count; -1 for the real count
};
std::string writeApng(const Apng& desc);

// One chunk as the file stores it (length, type, data, CRC), for files laid
// out by hand after the 8-byte signature.
std::string rawChunk(const char* type, const std::string& data);
inline const std::string Signature("\x89PNG\r\n\x1a\n", 8);
// The 13 data bytes of an 8-bit RGBA header.
std::string headerData(uint32_t width, uint32_t height);

// Width x height RGBA pixels of one colour.
std::vector<uint8_t> solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

} // namespace fixtures
