#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "framework/graphics/image.h"
#include "things_test_helpers.h"

namespace {

uint32_t pngChunkCrc(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string pngChunk(const std::string& type, const std::string& data)
{
    return bigEndian32(static_cast<uint32_t>(data.size())) + type + data + bigEndian32(pngChunkCrc(type + data));
}

// A 2 x 2 RGBA PNG of one colour, laid out by hand: signature, IHDR (width,
// height, depth 8, colour type 6), one IDAT of a zlib stream holding one
// stored deflate block (filter byte 0 before each row), and IEND.
std::string handSolidPng(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::string raw;
    for (int row = 0; row < 2; ++row) {
        raw += '\0';
        for (int x = 0; x < 2; ++x)
            raw += std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
    }
    uint32_t s1 = 1, s2 = 0;
    for (unsigned char c : raw) {
        s1 = (s1 + c) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    const auto len = static_cast<uint16_t>(raw.size());
    std::string zlib = {'\x78', '\x01', '\x01', static_cast<char>(len & 0xFF), static_cast<char>(len >> 8),
                        static_cast<char>(~len & 0xFF), static_cast<char>((~len >> 8) & 0xFF)};
    zlib += raw + bigEndian32(s2 << 16 | s1);
    const std::string ihdr = bigEndian32(2) + bigEndian32(2) + std::string{'\x08', '\x06', '\0', '\0', '\0'};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", zlib) + pngChunk("IEND", "");
}

std::string littleEndian32(uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A CWM table: version 1, u16 sprite count, u32 entry count, entries of
// offset, size and the id's decimal name (u16 length first), then the data.
std::string cwmTable(const std::vector<std::array<uint32_t, 3>>& entries, const std::string& data)
{
    std::string out(1, '\x01');
    out += std::string{static_cast<char>(entries.size() & 0xFF), static_cast<char>(entries.size() >> 8)};
    out += littleEndian32(static_cast<uint32_t>(entries.size()));
    for (const auto& [id, offset, size] : entries) {
        const std::string name = std::to_string(id);
        out += littleEndian32(offset) + littleEndian32(size);
        out += std::string{static_cast<char>(name.size()), '\0'} + name;
    }
    return out + data;
}

class CwmRereadTest : public ThingsTest
{
protected:
    void TearDown() override
    {
        g_sprites.unload();
        g_gameConfig.setSpriteSize(32);
        ThingsTest::TearDown();
    }
    static std::vector<uint8_t> pixelsOf(int id)
    {
        bool busy = false;
        const ImagePtr image = g_sprites.getSpriteImageAny(id, busy);
        return image ? image->getPixels() : std::vector<uint8_t>{};
    }
};

} // namespace

TEST_F(CwmRereadTest, IdsSharingAPngSeeTheFileAsItIsNow)
{
    g_gameConfig.setSpriteSize(64);
    const std::string red = handSolidPng(255, 0, 0, 255), blue = handSolidPng(0, 0, 255, 255);
    ASSERT_EQ(red.size(), blue.size());
    const auto size = static_cast<uint32_t>(red.size());
    // Ids 1 and 2 name the PNG; 3 the PNG and a byte after it; 4 the same
    // PNG and byte at a place of their own; 5 the PNG cut inside its IEND,
    // 6 those same bytes at a place of their own.
    const auto table = [&](const std::string& png) {
        const std::string data = png + '\0' + png + '\0' + png.substr(0, png.size() - 2);
        return cwmTable({{1, 0, size}, {2, 0, size}, {3, 0, size + 1}, {4, size + 1, size + 1}, {5, 0, size - 2},
                         {6, 2 * size + 2, size - 2}},
                        data);
    };
    const std::vector<uint8_t> redPixels = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    const std::vector<uint8_t> bluePixels = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};

    struct Step
    {
        const char* what;
        const std::string* png;
        bool loadAgain;
        const std::vector<uint8_t>* expected;
    };
    const std::vector<Step> steps = {
        {"first load", &red, true, &redPixels},
        {"the file rewritten with another image of the same length, loaded again", &blue, true, &bluePixels},
        {"rewritten back, the handles only reopened", &red, false, &redPixels},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        put("reread.cwm", table(*step.png));
        if (step.loadAgain)
            ASSERT_TRUE(g_sprites.loadSpr("reread"));
        else
            g_sprites.reload();
        for (int id : {1, 2, 3, 4, 1, 3})
            EXPECT_EQ(pixelsOf(id), *step.expected) << id;
        EXPECT_EQ(pixelsOf(5), pixelsOf(6)) << "a PNG cut short reads as those bytes read alone";
    }
}
