#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include <zlib.h>

#include "framework/graphics/png_codec.h"
#include "framework/graphics/png_fixtures.h"
#include "framework/stdext/exception.h"
#include "log_since.h"

using namespace fixtures;

namespace {

int decode(const std::string& file, ApngData& out)
{
    std::istringstream in(file);
    return readPNG(in, &out);
}

std::vector<uint8_t> pixel(const ApngData& d, uint32_t frame, uint32_t x, uint32_t y)
{
    const size_t at = (size_t(frame) * d.width * d.height + size_t(y) * d.width + x) * 4;
    return {d.pixels.begin() + at, d.pixels.begin() + at + 4};
}

using Px = std::vector<uint8_t>;

} // namespace

TEST(PngCodec, StillFormatsDecodeToRgba)
{
    // 16-bit RGB: samples cut to their high byte, alpha added.
    StillPng rgb16{.width = 2, .height = 1, .bitDepth = 16, .colorType = 2,
                   .samples = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xff, 0xff, 0, 0, 0x80, 0}};
    // Palette with a transparency entry for index 1.
    StillPng palette{.width = 2, .height = 1, .bitDepth = 8, .colorType = 3, .samples = {0, 1},
                     .palette = {10, 20, 30, 40, 50, 60}, .trns = {255, 7}};
    // 2-bit gray: 0b00 01 10 11 -> 0, 85, 170, 255.
    StillPng gray2{.width = 4, .height = 1, .bitDepth = 2, .colorType = 0, .samples = {0x1B}};
    struct Case
    {
        const char* name;
        StillPng png;
        std::vector<Px> expected;
    } cases[] = {
        {"rgb16", rgb16, {{0x12, 0x56, 0x9a, 255}, {0xff, 0, 0x80, 255}}},
        {"palette+tRNS", palette, {{10, 20, 30, 255}, {40, 50, 60, 7}}},
        {"gray2", gray2, {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApngData d;
        ASSERT_EQ(decode(writeStill(c.png), d), 0);
        EXPECT_EQ(d.width, c.expected.size());
        EXPECT_EQ(d.frameCount, 1u);
        EXPECT_EQ(d.numFrames, 1u);
        EXPECT_EQ(d.bpp, 4);
        EXPECT_EQ(d.colorType, 6);
        EXPECT_TRUE(d.delays.empty());
        for (uint32_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(pixel(d, 0, x, 0), c.expected[x]) << "x=" << x;
    }
}

TEST(PngCodec, InterlacedImageRunsEveryPass)
{
    StillPng png{.width = 9, .height = 7, .bitDepth = 8, .colorType = 6, .interlaced = true};
    for (uint32_t i = 0; i < 9 * 7; ++i)
        png.samples.insert(png.samples.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 200});
    ApngData d;
    ASSERT_EQ(decode(writeStill(png), d), 0);
    EXPECT_EQ(d.pixels, png.samples);
}

TEST(PngCodec, WriteThenReadRoundTrips)
{
    std::vector<uint8_t> px;
    for (int i = 0; i < 3 * 2; ++i)
        px.insert(px.end(), {uint8_t(i * 40), uint8_t(7 * i), 3, uint8_t(255 - i)});
    std::stringstream s;
    writePNG(s, 3, 2, 4, px.data());
    ApngData d;
    ASSERT_EQ(readPNG(s, &d), 0);
    EXPECT_EQ(d.width, 3u);
    EXPECT_EQ(d.height, 2u);
    EXPECT_EQ(d.pixels, px);
}

TEST(PngCodec, WriteFailuresReportThroughTheEngineException)
{
    const uint8_t px[20] = {};
    std::stringstream s;
    struct Case
    {
        unsigned w, h;
        int channels;
        const uint8_t* pixels;
        const char* message;
    } cases[] = {
        {1, 1, 5, px, "failed to save PNG: unsupported channel count"},
        {0, 1, 4, px, "failed to save PNG: invalid image"},
        {1, 1, 4, nullptr, "failed to save PNG: invalid image"},
    };
    for (const auto& c : cases) {
        try {
            writePNG(s, c.w, c.h, c.channels, c.pixels);
            ADD_FAILURE() << c.message;
        } catch (const stdext::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_THROW(writePNG(bad, 1, 1, 4, px), stdext::exception);
}

TEST(PngCodec, HiddenDefaultImageIsDecodedButNotTimed)
{
    Apng png{.width = 2, .height = 2, .hiddenDefault = solid(2, 2, 9, 9, 9, 255), .numPlays = 3};
    png.frames.push_back({.width = 2, .height = 2, .delayNum = 1, .delayDen = 10, .rgba = solid(2, 2, 255, 0, 0, 255)});
    png.frames.push_back({.width = 2, .height = 2, .delayNum = 0, .delayDen = 0, .rgba = solid(2, 2, 0, 255, 0, 255)});
    ApngData d;
    ASSERT_EQ(decode(writeApng(png), d), 0);
    EXPECT_EQ(d.frameCount, 3u);
    EXPECT_EQ(d.firstFrame, 1u);
    EXPECT_EQ(d.numFrames, 2u);
    EXPECT_EQ(d.numPlays, 3u);
    EXPECT_EQ(d.delays, (std::vector<uint16_t>{100, 0}));
    EXPECT_EQ(pixel(d, 0, 1, 1), (Px{9, 9, 9, 255}));
    EXPECT_EQ(pixel(d, 1, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(d, 2, 1, 0), (Px{0, 255, 0, 255}));
}

TEST(PngCodec, DelaysFollowTheFrameFraction)
{
    struct Case
    {
        uint16_t num, den, ms;
    } cases[] = {{1, 10, 100}, {0, 0, 0}, {70, 1, 65535}, {5, 0, 50}, {1, 3, 333}};
    Apng png{.width = 1, .height = 1};
    for (const auto& c : cases)
        png.frames.push_back({.width = 1, .height = 1, .delayNum = c.num, .delayDen = c.den, .rgba = solid(1, 1, 1, 2, 3, 255)});
    ApngData d;
    ASSERT_EQ(decode(writeApng(png), d), 0);
    ASSERT_EQ(d.delays.size(), std::size(cases));
    EXPECT_EQ(d.firstFrame, 0u);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(d.delays[i], cases[i].ms) << cases[i].num << "/" << cases[i].den;
}

TEST(PngCodec, DisposeAndBlendCompose)
{
    // Frame 0 (dispose previous, first frame, so background): red 2x2.
    // Frame 1: a half-transparent blue pixel blended over at (1,1), disposed none.
    // Frame 2: a transparent pixel blended over at (0,0): canvas shows through.
    Apng png{.width = 2, .height = 2};
    png.frames.push_back({.width = 2, .height = 2, .dispose = 2, .blend = 1, .rgba = solid(2, 2, 255, 0, 0, 255)});
    png.frames.push_back({.width = 1, .height = 1, .x = 1, .y = 1, .dispose = 0, .blend = 1, .rgba = {0, 0, 255, 128}});
    png.frames.push_back({.width = 1, .height = 1, .x = 0, .y = 0, .dispose = 1, .blend = 1, .rgba = {0, 0, 0, 0}});
    png.frames.push_back({.width = 1, .height = 1, .x = 1, .y = 0, .blend = 0, .rgba = {1, 2, 3, 4}});
    ApngData d;
    ASSERT_EQ(decode(writeApng(png), d), 0);
    ASSERT_EQ(d.frameCount, 4u);
    EXPECT_EQ(pixel(d, 0, 1, 1), (Px{255, 0, 0, 255}));
    // The first frame was disposed to background: the canvas under it is clear.
    EXPECT_EQ(pixel(d, 1, 0, 0), (Px{0, 0, 0, 0}));
    // Blended over transparent black: colour scaled by alpha, alpha kept.
    EXPECT_EQ(pixel(d, 1, 1, 1), (Px{0, 0, 128, 128}));
    // A fully transparent source pixel leaves the canvas.
    EXPECT_EQ(pixel(d, 2, 1, 1), (Px{0, 0, 128, 128}));
    EXPECT_EQ(pixel(d, 2, 0, 0), (Px{0, 0, 0, 0}));
    // Source blending replaces, alpha included.
    EXPECT_EQ(pixel(d, 3, 1, 0), (Px{1, 2, 3, 4}));
    EXPECT_EQ(pixel(d, 3, 1, 1), (Px{0, 0, 128, 128}));
}

TEST(PngCodec, OverOnOpaqueMixesColours)
{
    Apng png{.width = 1, .height = 1};
    png.frames.push_back({.width = 1, .height = 1, .rgba = {200, 100, 0, 255}});
    png.frames.push_back({.width = 1, .height = 1, .blend = 1, .rgba = {0, 0, 255, 51}});
    ApngData d;
    ASSERT_EQ(decode(writeApng(png), d), 0);
    // (src * 51 + dst * 204) / 255; alpha 51 + 255 * 204 / 255 = 255.
    EXPECT_EQ(pixel(d, 1, 0, 0), (Px{160, 80, 51, 255}));
}

TEST(PngCodec, HostileFilesFailWithoutCrashing)
{
    const std::string good = writeApng({.width = 2, .height = 2, .frames = {{.width = 2, .height = 2, .rgba = solid(2, 2, 1, 1, 1, 255)}}});
    Apng beyondEdge{.width = 2, .height = 2};
    beyondEdge.frames.push_back({.width = 2, .height = 2, .rgba = solid(2, 2, 1, 1, 1, 255)});
    beyondEdge.frames.push_back({.width = 2, .height = 1, .x = 1, .y = 0, .rgba = solid(2, 1, 1, 1, 1, 255)});
    Apng zeroFrame = beyondEdge;
    zeroFrame.frames[1] = {.width = 0, .height = 1, .rgba = {}};
    Apng hugeCount{.width = 2, .height = 2, .frames = {{.width = 2, .height = 2, .rgba = solid(2, 2, 1, 1, 1, 255)}},
                   .claimedFrames = 0x7FFFFFFF};
    std::string badCrc = good;
    badCrc[good.size() - 20] ^= 0x55;
    std::string truncated = good.substr(0, good.size() / 2);
    std::string notPng = "GIF89a and then some bytes";

    struct Case
    {
        const char* name;
        std::string file;
    } cases[] = {
        {"frame beyond right edge", writeApng(beyondEdge)},
        {"zero-width frame", writeApng(zeroFrame)},
        {"acTL count far above the frames present", writeApng(hugeCount)},
        {"dimensions above the limit", ""},
        {"bad crc", badCrc},
        {"truncated", truncated},
        {"not a png", notPng},
        {"empty stream", ""},
    };
    // The oversized image only needs its header: build it without pixel data.
    {
        std::string f = good;
        const uint8_t big[8] = {0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40};
        std::memcpy(f.data() + 16, big, 8);
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(f.data() + 12), 17));
        const char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        std::memcpy(f.data() + 29, c, 4);
        cases[3].file = f;
    }
    ASSERT_EQ(decode(good, *std::make_unique<ApngData>()), 0);
    for (const auto& c : cases) {
        ApngData d;
        d.width = 77;
        EXPECT_EQ(decode(c.file, d), -1) << c.name;
        EXPECT_EQ(d.width, 0u) << c.name;
        EXPECT_TRUE(d.pixels.empty()) << c.name;
    }
    EXPECT_EQ(readPNG(*std::make_unique<std::istringstream>(good), nullptr), -1);
}

TEST(PngCodec, OnlyTheFirstHeaderCounts)
{
    const std::string ihdr = rawChunk("IHDR", headerData(1, 1));
    const std::string iend = rawChunk("IEND", "");
    // A second, empty header after an empty image data chunk.
    const std::string shortSecond = Signature + ihdr + rawChunk("IDAT", "") + rawChunk("IHDR", "");
    ASSERT_EQ(shortSecond.size(), 57u);

    const std::string still = writeStill({.samples = {1, 2, 3, 4}});
    const std::string stillBody = still.substr(8 + ihdr.size(), still.size() - 8 - ihdr.size() - iend.size());
    const std::string apng = writeApng({.width = 2, .height = 2,
                                        .frames = {{.width = 2, .height = 2, .rgba = solid(2, 2, 1, 1, 1, 255)},
                                                   {.width = 1, .height = 1, .rgba = solid(1, 1, 2, 2, 2, 255)}}});
    const std::string apngBody = apng.substr(0, apng.size() - iend.size());
    ASSERT_EQ(decode(still, *std::make_unique<ApngData>()), 0);
    ASSERT_EQ(decode(apng, *std::make_unique<ApngData>()), 0);

    const struct
    {
        const char* name;
        std::string file;
    } cases[] = {
        {"second header shorter than 13 bytes", shortSecond},
        {"second full header giving another size", Signature + ihdr + stillBody + rawChunk("IHDR", headerData(4000, 4000)) + iend},
        {"short header after the animation frames", apngBody + rawChunk("IHDR", "abc") + iend},
    };
    for (const auto& c : cases) {
        ApngData d;
        d.width = 77;
        EXPECT_EQ(decode(c.file, d), -1) << c.name;
        EXPECT_EQ(d.width, 0u) << c.name;
        EXPECT_TRUE(d.pixels.empty()) << c.name;
    }
}

TEST(PngCodec, ASizeItsDataCannotHoldIsRefusedBeforeItIsAllocated)
{
    // Rows of zeros deflate close to the format's best ratio, 1032 to 1: the
    // largest image a file this small can really hold still decodes.
    StillPng zeros{.width = 4096, .height = 256, .bitDepth = 8, .colorType = 0};
    zeros.samples.assign(size_t(4096) * 256, 0);
    ApngData d;
    ASSERT_EQ(decode(writeStill(zeros), d), 0);
    EXPECT_EQ(d.pixels.size(), size_t(4096) * 256 * 4);

    // A fuzzing find: IHDR of 16384 x 1356, 8-bit RGBA (88 MB of pixels),
    // over one 19-byte IDAT.
    const std::string idat("\x08\x99\x63\xE4\x3A\x21\xF7\x9F\x2C\xA4\x01\xF3\x06\x17\x00\x00\x02\xAA\xC0", 19);
    const std::string stated = Signature + rawChunk("IHDR", headerData(16384, 1356)) + rawChunk("IDAT", idat) + rawChunk("IEND", "");
    const uint64_t mark = logMark();
    ApngData refused;
    EXPECT_EQ(decode(stated, refused), -1);
    EXPECT_TRUE(refused.pixels.empty());
    const auto lines = logSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PNG image of 16384x1356 refused: its rows take 88868172 bytes, more than its 19 bytes of image data can hold");
}
