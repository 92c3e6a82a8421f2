/*
 * Feeds PNG and APNG files built in memory to readPNG and checks the pixels, frame counts, delays
 * and log lines that come out. Ordinary files come from fixture writers, while irregular ones are
 * joined chunk by chunk from helpers that supply lengths, checksums and deflated rows. A
 * successful read returns 0 and yields RGBA canvases of full size, one after another; a failed one
 * returns -1 and leaves the output empty. Many tests first decode an intact relative of a bad
 * file, or log exactly one refusal, to show that the intended fault caused the failure.
 */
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

// Later frames follow earlier ones in one buffer, each a whole canvas even if the file stored a
// smaller rectangle. In a 2x2 image, frame 1 at (1, 0) starts at byte (4 + 0 + 1) * 4 = 20.
// Nothing is range checked, so callers compare frameCount first.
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
        // All three images are one pixel high, so the number of expected pixels is also the width.
        EXPECT_EQ(d.width, c.expected.size());
        EXPECT_EQ(d.frameCount, 1u);
        EXPECT_EQ(d.numFrames, 1u);
        // The output format is the same whatever the file held: 4 bytes per pixel and PNG colour
        // type 6, RGBA.
        EXPECT_EQ(d.bpp, 4);
        EXPECT_EQ(d.colorType, 6);
        EXPECT_TRUE(d.delays.empty());
        for (uint32_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(pixel(d, 0, x, 0), c.expected[x]) << "x=" << x;
    }
}

TEST(PngCodec, InterlacedImageRunsEveryPass)
{
    // At 9x7 none of the seven interlace passes is empty, and neither side is a multiple of 8, so
    // passes also end in partial blocks.
    StillPng png{.width = 9, .height = 7, .bitDepth = 8, .colorType = 6, .interlaced = true};
    // The index is part of each pixel and stays below 63, so no two pixels are equal and a
    // misplaced one shows up.
    for (uint32_t i = 0; i < 9 * 7; ++i)
        png.samples.insert(png.samples.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 200});
    ApngData d;
    ASSERT_EQ(decode(writeStill(png), d), 0);
    EXPECT_EQ(d.pixels, png.samples);
}

TEST(PngCodec, WriteThenReadRoundTrips)
{
    std::vector<uint8_t> px;
    // Alpha varies as well as colour, so a writer or reader that dropped or premultiplied it would
    // break the comparison.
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
    // 20 bytes are more than the largest case needs, so the refusal is about the arguments and not
    // about reading past the array.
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
            // Reached when writePNG returns normally; without this line a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const stdext::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    std::ostringstream bad;
    // A stream that cannot take the data is reported like a bad argument, by the same exception
    // type.
    bad.setstate(std::ios::badbit);
    EXPECT_THROW(writePNG(bad, 1, 1, 4, px), stdext::exception);
}

TEST(PngCodec, HiddenDefaultImageIsDecodedButNotTimed)
{
    // The default image is stored as frame 0, but the animation starts at frame 1. frameCount is
    // therefore 3 and numFrames 2, and delays[0] belongs to frame firstFrame, not to frame 0.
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
        // 70/1 is 70000 ms and is held at the 16-bit maximum. A denominator of 0 counts as 100, so
        // 5/0 is 50 ms, and 1/3 is cut to 333.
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
    // Dispose 1 clears the frame's own rectangle to transparent before the next frame is drawn.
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
    // Transparent over a cleared canvas stays transparent: frame 0 had filled this pixel with red,
    // so any red here would mean its disposal was missed.
    EXPECT_EQ(pixel(d, 2, 0, 0), (Px{0, 0, 0, 0}));
    // Source blending replaces, alpha included.
    EXPECT_EQ(pixel(d, 3, 1, 0), (Px{1, 2, 3, 4}));
    // Clearing after frame 2 touched just the pixel at (0, 0), so the blue at (1, 1) is still
    // there two frames after it was drawn.
    EXPECT_EQ(pixel(d, 3, 1, 1), (Px{0, 0, 128, 128}));
}

TEST(PngCodec, OverOnOpaqueMixesColours)
{
    Apng png{.width = 1, .height = 1};
    png.frames.push_back({.width = 1, .height = 1, .rgba = {200, 100, 0, 255}});
    // Alpha 51 is a fifth of 255, which makes the results whole: 200 * 204 / 255 = 160, 100 * 204
    // / 255 = 80 and 255 * 51 / 255 = 51.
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
    // Starts at x = 1 and is 2 wide, so it ends at 3 on a canvas of width 2.
    beyondEdge.frames.push_back({.width = 2, .height = 1, .x = 1, .y = 0, .rgba = solid(2, 1, 1, 1, 1, 255)});
    // Copied before its second frame is replaced, so the first frame stays valid and the fault
    // lies in frame 1.
    Apng zeroFrame = beyondEdge;
    zeroFrame.frames[1] = {.width = 0, .height = 1, .rgba = {}};
    Apng hugeCount{.width = 2, .height = 2, .frames = {{.width = 2, .height = 2, .rgba = solid(2, 2, 1, 1, 1, 255)}},
                   .claimedFrames = 0x7FFFFFFF};
    std::string badCrc = good;
    // IEND takes the last 12 bytes and the previous chunk's CRC the 4 before them, so 20 from the
    // end is still that chunk's data. The data no longer matches its stored CRC.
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
        // Width and height of 40000 each, 0x9C40, most significant byte first.
        const uint8_t big[8] = {0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40};
        // The width starts after the 8-byte signature, the 4-byte length and the 4-byte type.
        std::memcpy(f.data() + 16, big, 8);
        // The CRC is made right again, so the size is what gets refused. It covers the type and
        // the 13 data bytes, 17 in all from offset 12, and is stored at 12 + 17 = 29.
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(f.data() + 12), 17));
        const char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        std::memcpy(f.data() + 29, c, 4);
        // Fills the row left blank above by its index, so that row must stay fourth.
        cases[3].file = f;
    }
    // Shows that the file the broken variants were cut from does decode. The temporary lives until
    // the end of the statement, which is long enough for the reference.
    ASSERT_EQ(decode(good, *std::make_unique<ApngData>()), 0);
    for (const auto& c : cases) {
        ApngData d;
        // A leftover value from an earlier use of the object; a failed read has to clear it rather
        // than leave it standing.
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
    // 8 bytes of signature, 25 of IHDR and 12 for each of the two empty chunks. The second header
    // thus ends the file, with no data behind it to be read as header fields.
    ASSERT_EQ(shortSecond.size(), 57u);

    const std::string still = writeStill({.samples = {1, 2, 3, 4}});
    // Drops the signature and IHDR from the front and IEND from the back, leaving chunks that can
    // be set between other headers.
    const std::string stillBody = still.substr(8 + ihdr.size(), still.size() - 8 - ihdr.size() - iend.size());
    const std::string apng = writeApng({.width = 2, .height = 2,
                                        .frames = {{.width = 2, .height = 2, .rgba = solid(2, 2, 1, 1, 1, 255)},
                                                   {.width = 1, .height = 1, .rgba = solid(1, 1, 2, 2, 2, 255)}}});
    const std::string apngBody = apng.substr(0, apng.size() - iend.size());
    // Both unmodified files decode, so the failures below come from the added header.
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
    // One byte per gray sample gives 1 MiB of zeros, which grows to 4 MiB once expanded to RGBA.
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
    // A row is 16384 * 4 bytes plus a filter byte, 65537, and 1356 rows make 88868172. At 1032 to
    // 1, 19 bytes could hold at most 19608. One log line shows that the read stopped at this
    // check.
    EXPECT_EQ(lines[0], "PNG image of 16384x1356 refused: its rows take 88868172 bytes, more than its 19 bytes of image data can hold");
}

namespace {

// PNG stores integers with the most significant byte first: be32(2) is 00 00 00 02. The casts to
// char keep the low eight bits of each shifted value.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }

// Rows as the format stores them (a filter byte 0 before each), deflated.
std::string zlibRows(uint32_t height, const std::string& row)
{
    std::string raw;
    for (uint32_t y = 0; y < height; ++y)
        raw += '\0' + row;
    // The buffer gets the worst-case size first; compress2 then writes the real length into size,
    // and the string is cut to it so that no padding ends up in the chunk.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

std::string rgbaRow(uint32_t width, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Gives one row without its filter byte, which zlibRows puts in front.
    std::string row;
    for (uint32_t x = 0; x < width; ++x)
        row += {char(r), char(g), char(b), char(a)};
    return row;
}

// acTL: number of frames, number of plays.
std::string actl(uint32_t frames, uint32_t plays = 0) { return rawChunk("acTL", be32(frames) + be32(plays)); }

// fcTL: sequence, width, height, x offset, y offset, delay numerator and
// denominator, dispose op, blend op.
std::string fctl(uint32_t seq, uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0, uint16_t num = 1, uint16_t den = 10)
{
    // The two zero bytes, dispose and blend, need an explicit length, since a string made from the
    // bare literal would stop at the first zero. Together the fields make the 26 bytes of this
    // chunk.
    return rawChunk("fcTL", be32(seq) + be32(w) + be32(h) + be32(x) + be32(y) + be16(num) + be16(den) + std::string("\0\0", 2));
}

// fdAT: sequence, then the frame's deflated rows.
std::string fdat(uint32_t seq, const std::string& rows) { return rawChunk("fdAT", be32(seq) + rows); }

// A chunk whose stored CRC is one off.
std::string damaged(std::string chunk)
{
    // Flipping the lowest bit leaves length, type and data as they were, so a reader can still
    // find the next chunk after passing over this one.
    chunk.back() = static_cast<char>(chunk.back() ^ 1);
    return chunk;
}

} // namespace

TEST(PngCodec, FilesWithoutAValidAnimationControlReadAsStills)
{
    // A 2x2 RGBA image: the default image red, a second frame blue.
    const std::string ihdr = Signature + rawChunk("IHDR", headerData(2, 2));
    const std::string red = rawChunk("IDAT", zlibRows(2, rgbaRow(2, 255, 0, 0, 255)));
    // fcTL and fdAT share one running sequence. The default image's control takes 0, so the second
    // frame continues with 1 and 2.
    const std::string blue = fctl(1, 2, 2) + fdat(2, zlibRows(2, rgbaRow(2, 0, 0, 255, 255)));
    const std::string iend = rawChunk("IEND", "");
    const std::string text = rawChunk("tEXt", std::string("Comment\0made by hand", 20));

    // The expected pixel is the first one of the last frame kept: blue if the animation was read,
    // red if just the default image was. The delay count separates a still, with 0, from an
    // animation of one frame, with 1.
    const struct
    {
        const char* name;
        std::string file;
        uint32_t frameCount, numFrames;
        size_t delays;
        Px lastFirstPixel;
    } cases[] = {
        {"a still image", ihdr + red + iend, 1, 1, 0, {255, 0, 0, 255}},
        {"a two-frame animation", ihdr + actl(2) + fctl(0, 2, 2) + red + blue + iend, 2, 2, 2, {0, 0, 255, 255}},
        {"acTL after the image data", ihdr + fctl(0, 2, 2) + red + actl(2) + blue + iend, 1, 1, 0, {255, 0, 0, 255}},
        {"acTL of 7 bytes", ihdr + rawChunk("acTL", be32(2) + "\0\0\0") + fctl(0, 2, 2) + red + blue + iend, 1, 1, 0, {255, 0, 0, 255}},
        {"acTL counting no frame", ihdr + actl(0) + fctl(0, 2, 2) + red + blue + iend, 1, 1, 0, {255, 0, 0, 255}},
        {"acTL with a bad CRC", ihdr + damaged(actl(2)) + fctl(0, 2, 2) + red + blue + iend, 1, 1, 0, {255, 0, 0, 255}},
        {"fcTL and fdAT without acTL", ihdr + fctl(0, 2, 2) + red + blue + iend, 1, 1, 0, {255, 0, 0, 255}},
        {"acTL counting 1 frame in a file of 2", ihdr + actl(1) + fctl(0, 2, 2) + red + blue + iend, 1, 1, 1, {255, 0, 0, 255}},
        {"a second acTL is passed over", ihdr + actl(2) + actl(7) + fctl(0, 2, 2) + red + blue + iend, 2, 2, 2, {0, 0, 255, 255}},
        {"an ancillary chunk with a bad CRC", ihdr + damaged(text) + red + iend, 1, 1, 0, {255, 0, 0, 255}},
        {"a bad CRC on the second frame's control", ihdr + actl(1) + fctl(0, 2, 2) + red + damaged(fctl(1, 2, 2)) + iend, 1, 1, 1, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        ApngData d;
        ASSERT_EQ(decode(c.file, d), 0) << c.name;
        EXPECT_EQ(d.frameCount, c.frameCount) << c.name;
        EXPECT_EQ(d.numFrames, c.numFrames) << c.name;
        EXPECT_EQ(d.delays.size(), c.delays) << c.name;
        // A 2x2 RGBA canvas is 16 bytes, so frames that were passed over must leave no space
        // behind.
        EXPECT_EQ(d.pixels.size(), size_t(c.frameCount) * 16) << c.name;
        EXPECT_EQ(pixel(d, d.frameCount - 1, 0, 0), c.lastFirstPixel) << c.name;
    }

    // A damaged critical chunk still ends the read.
    const std::string badCritical[] = {
        ihdr + damaged(red) + iend,
        Signature + damaged(rawChunk("IHDR", headerData(2, 2))) + red + iend,
        ihdr + red + damaged(iend),
    };
    // Image data, header and end chunk are critical, so a wrong checksum fails the whole read,
    // even when it is on IEND after complete pixels.
    for (const auto& file : badCritical) {
        ApngData d;
        EXPECT_EQ(decode(file, d), -1);
        EXPECT_TRUE(d.pixels.empty());
    }
}

namespace {

// Builds a string from plain bytes, zeros included. Going through uint8_t lets values above 0x7F
// be listed without a narrowing error, and nothing is computed, so these chunks do not depend on
// the helpers above.
std::string handBytes(std::initializer_list<uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// 1x1 8-bit RGBA chunks, each whole: length, type, data, CRC.
const std::string HandIhdr = handBytes({0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R', // 13 bytes
                                        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, // width 1, height 1
                                        0x08, 0x06, 0x00, 0x00, 0x00,                   // depth 8, RGBA, deflate, filter 0, no interlace
                                        0x1F, 0x15, 0xC4, 0x89});
// zlib of the row: filter 0, then red 255 0 0 255.
const std::string HandRedIdat = handBytes({0x00, 0x00, 0x00, 0x0D, 'I', 'D', 'A', 'T', 0x78, 0xDA, 0x63, 0xF8, 0xCF,
                                           0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x56, 0xC7, 0x2F, 0x0D});
// The same zlib stream cut after its sixth byte into two IDAT chunks.
const std::string HandRedIdatHead =
    handBytes({0x00, 0x00, 0x00, 0x06, 'I', 'D', 'A', 'T', 0x78, 0xDA, 0x63, 0xF8, 0xCF, 0xC0, 0x51, 0x80, 0x82, 0x20});
// Its 7 bytes and the 6 of the head make up the 13-byte stream. Both chunks carry a length and CRC
// of their own.
const std::string HandRedIdatTail =
    handBytes({0x00, 0x00, 0x00, 0x07, 'I', 'D', 'A', 'T', 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0xDC, 0x6F, 0x7F, 0x4D});
// A chunk without data still has a CRC, taken over its type alone.
const std::string HandEmptyIdat = handBytes({0x00, 0x00, 0x00, 0x00, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E});
// These letters are not a zlib stream, so handing them to the inflater would give an error rather
// than go unnoticed.
const std::string HandJunkIdat = handBytes({0x00, 0x00, 0x00, 0x05, 'I', 'D', 'A', 'T', 'j', 'u', 'n', 'k', '!', 0x4B, 0xC6, 0x22, 0x93});
// keyword "a", separator 0, text "b".
const std::string HandText = handBytes({0x00, 0x00, 0x00, 0x03, 't', 'E', 'X', 't', 'a', 0x00, 'b', 0xDC, 0x49, 0xA2, 0x3B});
const std::string HandIend = handBytes({0x00, 0x00, 0x00, 0x00, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
// acTL: 2 frames, 0 plays.
const std::string HandActl =
    handBytes({0x00, 0x00, 0x00, 0x08, 'a', 'c', 'T', 'L', 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xF3, 0x8D, 0x93, 0x70});
// fcTL: sequence, 1x1 at (0,0), delay 1/10, dispose 0, blend 0.
const std::string HandFctl0 = handBytes({0x00, 0x00, 0x00, 0x1A, 'f',  'c',  'T',  'L',  0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x5A, 0x7F, 0x30, 0xD0});
// Differs from the first control in its sequence number, 1, and therefore in its CRC. The fdAT
// after it continues with 2.
const std::string HandFctl1 = handBytes({0x00, 0x00, 0x00, 0x1A, 'f',  'c',  'T',  'L',  0x00, 0x00, 0x00, 0x01, 0x00,
                                         0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0xC1, 0x0C, 0xDA, 0x04});
// fdAT: sequence 2, then zlib of filter 0 and blue 0 0 255 255.
const std::string HandBlueFdat = handBytes({0x00, 0x00, 0x00, 0x11, 'f',  'd',  'A',  'T',  0x00, 0x00, 0x00, 0x02, 0x78, 0xDA, 0x63,
                                            0x60, 0x60, 0xF8, 0xFF, 0x1F, 0x00, 0x03, 0x02, 0x01, 0xFF, 0x2A, 0x25, 0xB7, 0xC7});

} // namespace

TEST(PngCodec, AnIdatAfterTheImageDataIsPassedOver)
{
    // The first run of IDAT chunks is the image, and another chunk type ends that run. IDATs
    // coming later are ignored, whether empty or junk and whether before or after the next frame.
    // The last row is the contrast: two adjacent IDATs belong together.
    const struct
    {
        const char* name;
        std::string file;
        std::vector<Px> frames; // the one pixel of each frame
        size_t delays;
    } cases[] = {
        {"a still, text, an empty IDAT", Signature + HandIhdr + HandRedIdat + HandText + HandEmptyIdat + HandIend, {{255, 0, 0, 255}}, 0},
        {"a still, text, an IDAT of junk", Signature + HandIhdr + HandRedIdat + HandText + HandJunkIdat + HandIend, {{255, 0, 0, 255}}, 0},
        {"an animation, text, an empty IDAT before its frame",
         Signature + HandIhdr + HandActl + HandFctl0 + HandRedIdat + HandText + HandEmptyIdat + HandFctl1 + HandBlueFdat + HandIend,
         {{255, 0, 0, 255}, {0, 0, 255, 255}},
         2},
        {"an animation, an IDAT of junk after its frame",
         Signature + HandIhdr + HandActl + HandFctl0 + HandRedIdat + HandFctl1 + HandBlueFdat + HandJunkIdat + HandIend,
         {{255, 0, 0, 255}, {0, 0, 255, 255}},
         2},
        {"one run of two IDAT chunks", Signature + HandIhdr + HandRedIdatHead + HandRedIdatTail + HandIend, {{255, 0, 0, 255}}, 0},
    };
    for (const auto& c : cases) {
        ApngData d;
        ASSERT_EQ(decode(c.file, d), 0) << c.name;
        // An ASSERT, because the loop below indexes the expected frames by the decoded count.
        ASSERT_EQ(d.frameCount, c.frames.size()) << c.name;
        EXPECT_EQ(d.delays.size(), c.delays) << c.name;
        for (uint32_t f = 0; f < d.frameCount; ++f)
            EXPECT_EQ(pixel(d, f, 0, 0), c.frames[f]) << c.name << ", frame " << f;
    }

    // Image data cut in two by another chunk is not one run: the rows end
    // before their data does.
    ApngData cut;
    // The text chunk ends the run after 6 of 13 bytes, so the tail counts as a late IDAT and the
    // row stays incomplete.
    EXPECT_EQ(decode(Signature + HandIhdr + HandRedIdatHead + HandText + HandRedIdatTail + HandIend, cut), -1);
    EXPECT_TRUE(cut.pixels.empty());
}

TEST(PngCodec, FramesShareThePaletteWithoutCopiesOfOtherChunks)
{
    // An 8-bit palette image: PLTE of red and green, tRNS making red half
    // transparent, and large text chunks before the image data. The default
    // image is green; the frame after it red, which must come out half
    // transparent through the shared palette.
    std::string header = be32(2) + be32(1) + std::string("\x08\x03\x00\x00\x00", 5);
    // The header holds depth 8 and colour type 3, palette, so one sample byte is one palette
    // index.
    std::string file = Signature + rawChunk("IHDR", header) + actl(2);
    // About 420 KB of text stands before the palette, a weight that would be repeated for each
    // frame if earlier chunks were copied along.
    for (int i = 0; i < 7; ++i)
        file += rawChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(60000, 'x'));
    // The tRNS has one entry for a palette of two: index 0, red, gets alpha 0x80, while index 1,
    // green, has no entry and stays opaque.
    file += rawChunk("PLTE", std::string("\xFF\x00\x00\x00\xFF\x00", 6)) + rawChunk("tRNS", std::string("\x80", 1));
    file += fctl(0, 2, 1) + rawChunk("IDAT", zlibRows(1, std::string("\x01\x01", 2)));
    // Both samples are index 0. The frame brings no palette itself, so red with alpha 0x80 proves
    // that it used the shared PLTE and tRNS.
    file += fctl(1, 2, 1) + fdat(2, zlibRows(1, std::string("\x00\x00", 2))) + rawChunk("IEND", "");
    ApngData d;
    ASSERT_EQ(decode(file, d), 0);
    ASSERT_EQ(d.frameCount, 2u);
    EXPECT_EQ(pixel(d, 0, 1, 0), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(d, 1, 1, 0), (Px{255, 0, 0, 0x80}));
}

TEST(PngCodec, FramesTakeTheTransparencyTheDefaultImageTook)
{
    // 2x1 images of depth 8; each frame after the default image holds the
    // two samples given. Only the first tRNS that fits the colour type
    // counts: one that does not is passed over, a repeat after it too.
    const std::string palette = rawChunk("PLTE", std::string("\xFF\x00\x00\x00\xFF\x00", 6)); // red, green
    // A palette tRNS fits if it follows PLTE and has no more entries than the palette; gray needs
    // 2 bytes and RGB 6. In the first row 3 entries exceed 2 colours, 0x80 is taken and the later
    // 0x10 ignored. For gray and RGB the chunk names one transparent colour: sample 5 gets alpha 0
    // and 6 stays opaque.
    const struct
    {
        const char* name;
        uint8_t colorType;
        std::string beforeData; // chunks between acTL and the default image
        std::string frameRow;   // the frame's samples
        Px first, second;       // its two pixels
    } cases[] = {
        {"palette: too long, taken, repeat", 3,
         palette + rawChunk("tRNS", std::string("\x01\x02\x03", 3)) + rawChunk("tRNS", std::string("\x80", 1)) +
             rawChunk("tRNS", std::string("\x10", 1)),
         std::string("\x00\x01", 2), {255, 0, 0, 0x80}, {0, 255, 0, 255}},
        {"palette: before PLTE, then taken", 3,
         rawChunk("tRNS", std::string("\x20", 1)) + palette + rawChunk("tRNS", std::string("\x00\x40", 2)),
         std::string("\x00\x01", 2), {255, 0, 0, 0}, {0, 255, 0, 0x40}},
        {"gray: 6 bytes passed over, then gray 5", 0,
         rawChunk("tRNS", std::string(6, '\0')) + rawChunk("tRNS", std::string("\x00\x05", 2)), std::string("\x05\x06", 2),
         {5, 5, 5, 0}, {6, 6, 6, 255}},
        {"rgb: 2 bytes passed over, then 1 2 3", 2,
         rawChunk("tRNS", std::string("\x00\x01", 2)) + rawChunk("tRNS", std::string("\x00\x01\x00\x02\x00\x03", 6)),
         std::string("\x01\x02\x03\x01\x02\x04", 6), {1, 2, 3, 0}, {1, 2, 4, 255}},
    };
    for (const auto& c : cases) {
        // Width 2, height 1, depth 8, the row's colour type, then zeros for compression, filter
        // and interlace.
        const std::string header = be32(2) + be32(1) + std::string(1, '\x08') + std::string(1, char(c.colorType)) + std::string(3, '\0');
        std::string file = Signature + rawChunk("IHDR", header) + actl(3) + c.beforeData;
        // The same samples go into the default image and both later frames, so all three must
        // decode alike. The sequence runs 0 for the first control, then 1, 2 and 3, 4 for the
        // pairs.
        file += fctl(0, 2, 1) + rawChunk("IDAT", zlibRows(1, c.frameRow));
        file += fctl(1, 2, 1) + fdat(2, zlibRows(1, c.frameRow));
        file += fctl(3, 2, 1) + fdat(4, zlibRows(1, c.frameRow)) + rawChunk("IEND", "");
        ApngData d;
        ASSERT_EQ(decode(file, d), 0) << c.name;
        ASSERT_EQ(d.frameCount, 3u) << c.name;
        for (uint32_t f = 0; f < 3; ++f) {
            // Frame 0 is checked too: it shows which tRNS the default image took, and the later
            // frames are held to the same result.
            EXPECT_EQ(pixel(d, f, 0, 0), c.first) << c.name << ", frame " << f;
            EXPECT_EQ(pixel(d, f, 1, 0), c.second) << c.name << ", frame " << f;
        }
    }
}

TEST(PngCodec, AnAnimationIsRefusedWhenItsFramesOutgrowItsData)
{
    // A 512x512 default image of zeros, then 999 frames of 1x1: every frame
    // is a whole 1 MiB picture, 1000 MiB from a file of a few KB.
    const auto animation = [](uint32_t frames) {
        std::string file = Signature + rawChunk("IHDR", headerData(512, 512)) + actl(frames) + fctl(0, 512, 512);
        file += rawChunk("IDAT", zlibRows(512, std::string(2048, '\0')));
        // Deflated once and reused, since the frames differ only in their sequence numbers.
        const std::string onePixel = zlibRows(1, rgbaRow(1, 9, 9, 9, 255));
        // Frame i takes the numbers 2i - 1 and 2i, following the 0 of the default image: frame 1
        // has 1 and 2, frame 999 has 1997 and 1998.
        for (uint32_t i = 1; i < frames; ++i)
            file += fctl(2 * i - 1, 1, 1) + fdat(2 * i, onePixel);
        return file + rawChunk("IEND", "");
    };
    const std::string large = animation(1000);
    const uint64_t mark = logMark();
    ApngData refused;
    EXPECT_EQ(decode(large, refused), -1);
    EXPECT_TRUE(refused.pixels.empty());
    const auto lines = logSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    // 512 * 512 * 4 bytes is 1048576 per picture, times 1000 frames. The limit is measured against
    // the whole file, so its real size is put into the expected text.
    EXPECT_EQ(lines[0], "Animated PNG of 512x512 refused: its 1000 frames take 1048576000 bytes, more than its " + std::to_string(large.size()) +
                            " bytes can hold");

    // The same shape within what any animation may hold decodes.
    ApngData d;
    // 16 pictures of 1 MiB, again from a tiny file, are accepted: the ratio to the file size does
    // not refuse an animation this small.
    ASSERT_EQ(decode(animation(16), d), 0);
    EXPECT_EQ(d.frameCount, 16u);
    EXPECT_EQ(pixel(d, 15, 0, 0), (Px{9, 9, 9, 255}));
    // The small frame covers (0, 0) alone; the pixel beside it still shows the transparent zeros
    // of the default image.
    EXPECT_EQ(pixel(d, 15, 1, 0), (Px{0, 0, 0, 0}));

    // A later frame stating more rows than its data can hold is refused
    // before anything is made for it.
    std::string stated = Signature + rawChunk("IHDR", headerData(1024, 1024)) + actl(2) + fctl(0, 1024, 1024);
    // The second frame claims 1024 rows of 4097 bytes but brings one row of a single pixel. Both
    // pictures together take 8 MiB, less than the 16 MiB just accepted, so the refusal comes from
    // the check on this frame's rows.
    stated += rawChunk("IDAT", zlibRows(1024, std::string(4096, '\0'))) + fctl(1, 1024, 1024) + fdat(2, zlibRows(1, rgbaRow(1, 1, 1, 1, 1)));
    stated += rawChunk("IEND", "");
    const uint64_t second = logMark();
    EXPECT_EQ(decode(stated, *std::make_unique<ApngData>()), -1);
    const auto frameLines = logSince(second);
    ASSERT_EQ(frameLines.size(), 1u);
    // The log line has to name the frame and its stated size, which tells this refusal from the
    // one about the total.
    EXPECT_NE(frameLines[0].find("the rows of its frame 1 (1024x1024)"), std::string::npos) << frameLines[0];
}

TEST(PngCodec, FramesOfEveryDepthTakeTheTransparencyOfTheDefaultImage)
{
    // 2x1 images whose first sample is the transparent one; every frame has
    // the default image's row. The key is read before the samples are
    // widened to 8 bits, so a frame must take it at the file's own depth.
    const std::string palette = rawChunk("PLTE", std::string("\xFF\x00\x00\x00\xFF\x00", 6)); // red, green
    // One entry, so index 0 gets alpha 0x30 and index 1 stays opaque.
    const std::string halfRed = rawChunk("tRNS", std::string("\x30", 1));
    // Samples are packed from the high bits down. 0x90 at 2 bits is 10 01, samples 2 and 1, which
    // widen to 170 and 85; a key of 2 compared after widening would match neither. 0x56 at 4 bits
    // is 5 and 6. At 16 bits the high byte is kept, so 0x1234 becomes 0x12, and the two RGB pixels
    // differ just in blue.
    const struct
    {
        const char* name;
        uint8_t depth, colorType;
        std::string beforeData; // chunks between acTL and the default image
        std::string row;        // the packed samples of the row
        Px first, second;
    } cases[] = {
        {"gray 1 bit", 1, 0, rawChunk("tRNS", be16(1)), std::string("\x80", 1), {255, 255, 255, 0}, {0, 0, 0, 255}},
        {"gray 2 bits", 2, 0, rawChunk("tRNS", be16(2)), std::string("\x90", 1), {170, 170, 170, 0}, {85, 85, 85, 255}},
        {"gray 4 bits", 4, 0, rawChunk("tRNS", be16(5)), std::string("\x56", 1), {0x55, 0x55, 0x55, 0}, {0x66, 0x66, 0x66, 255}},
        {"gray 16 bits", 16, 0, rawChunk("tRNS", be16(0x1234)), be16(0x1234) + be16(0x5678), {0x12, 0x12, 0x12, 0}, {0x56, 0x56, 0x56, 255}},
        {"palette 1 bit", 1, 3, palette + halfRed, std::string("\x40", 1), {255, 0, 0, 0x30}, {0, 255, 0, 255}},
        {"palette 2 bits", 2, 3, palette + halfRed, std::string("\x10", 1), {255, 0, 0, 0x30}, {0, 255, 0, 255}},
        {"palette 4 bits", 4, 3, palette + halfRed, std::string("\x01", 1), {255, 0, 0, 0x30}, {0, 255, 0, 255}},
        {"rgb 16 bits", 16, 2, rawChunk("tRNS", be16(0x1000) + be16(0x2000) + be16(0x3000)),
         be16(0x1000) + be16(0x2000) + be16(0x3000) + be16(0x1000) + be16(0x2000) + be16(0x4000), {0x10, 0x20, 0x30, 0}, {0x10, 0x20, 0x40, 255}},
    };
    for (const auto& c : cases) {
        // The depth comes from the table row here, so the same two pixels take from one byte up to
        // twelve.
        const std::string header = be32(2) + be32(1) + std::string(1, char(c.depth)) + std::string(1, char(c.colorType)) + std::string(3, '\0');
        std::string file = Signature + rawChunk("IHDR", header) + actl(3) + c.beforeData;
        // The default image and both later frames get identical packed rows, so a difference
        // between frames can only come from how the transparency was carried over.
        file += fctl(0, 2, 1) + rawChunk("IDAT", zlibRows(1, c.row));
        file += fctl(1, 2, 1) + fdat(2, zlibRows(1, c.row));
        file += fctl(3, 2, 1) + fdat(4, zlibRows(1, c.row)) + rawChunk("IEND", "");
        ApngData d;
        ASSERT_EQ(decode(file, d), 0) << c.name;
        ASSERT_EQ(d.frameCount, 3u) << c.name;
        for (uint32_t f = 0; f < 3; ++f) {
            // The first pixel matches the key or has the tRNS entry, the second does not; checking
            // both catches a key that is lost as well as one applied too widely.
            EXPECT_EQ(pixel(d, f, 0, 0), c.first) << c.name << ", frame " << f;
            EXPECT_EQ(pixel(d, f, 1, 0), c.second) << c.name << ", frame " << f;
        }
    }
}
