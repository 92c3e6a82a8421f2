#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the sprite stores for tests and benchmarks: SPR files (run-length
// encoded square sprites), CWM tables of PNG images and LZMA sprite sheets.
// Like the DAT writer it writes what it is given, so broken files can be made.
namespace spritewriter {

// One RGBA sprite of side x side pixels; empty pixels means an empty slot.
struct Sprite
{
    std::vector<uint8_t> rgba;
};

// Runs of transparent (alpha 0) and coloured pixels; alpha bytes when withAlpha.
std::string encodeSprite(const std::vector<uint8_t>& rgba, bool withAlpha);
// One raw record body: the runs given as bytes, as a test wants them.
struct SprFile
{
    uint32_t signature = 0x5A415245;
    bool extended = false;
    // Record bodies (run bytes) by id - 1; an empty optional slot is address 0.
    std::vector<std::string> records;
    std::vector<bool> present;
};
std::string writeSpr(const SprFile& file);
// A file of encoded sprites, every one present.
std::string writeSpr(const std::vector<std::vector<uint8_t>>& sprites, bool withAlpha, bool extended = false);

std::string encodePng(int width, int height, const std::vector<uint8_t>& rgba);

struct CwmEntry
{
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string name;
};
std::string writeCwm(uint8_t version, uint16_t spriteCount, const std::vector<CwmEntry>& entries, const std::string& data);
// Entries for the PNGs in order, ids given as names.
std::string writeCwm(uint16_t spriteCount, const std::vector<std::pair<std::string, std::string>>& namedPngs);

// A sheet file from 384 x 384 RGBA pixels (rows top to bottom): a BMP with
// a 122-byte header, compressed with the raw LZMA1 encoder behind the
// header the reader expects. truncate cuts that many bytes off the stream.
std::string writeSheet(const std::vector<uint8_t>& rgba, size_t truncate = 0, uint32_t bmpPixelOffset = 122, size_t pixelBytes = 589824);

} // namespace spritewriter
