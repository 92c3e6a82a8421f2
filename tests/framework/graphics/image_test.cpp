/*
 * Checks Image in memory and through files, without a GL context. Small pictures are built from
 * literal bytes or PNG fixtures, changed or decoded by Image, and compared with the expected
 * bytes. Several refusals are checked through the newest entry of the global log, so such a check
 * has to follow its operation before anything else logs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/png_fixtures.h"
#include "framework/stdext/exception.h"

using namespace fixtures;
using Px = std::vector<uint8_t>;

namespace {

ImagePtr rgba(int w, int h, const Px& pixels) { return std::make_shared<Image>(Size(w, h), 4, pixels.data()); }

// Finds the pixel from the image's own bytes per pixel, so the result has three bytes for a 3-byte
// image. The position is not checked against the size.
Px at(const Image& img, int x, int y)
{
    const auto& p = img.getPixels();
    const size_t i = (size_t(y) * img.getWidth() + x) * img.getBpp();
    return {p.begin() + i, p.begin() + i + img.getBpp()};
}

ImagePtr fromFile(const std::string& bytes) { return Image::loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

bool lastLogContains(const std::string& text)
{
    const auto& h = g_logger.history();
    return !h.empty() && h.back().message.find(text) != std::string::npos;
}

} // namespace

TEST(Image, NextMipmapAveragesOpaquePixels)
{
    // Colour is averaged over the pixels that count as opaque, while alpha is divided by all four:
    // (10 + 20 + 30 + 41) / 4 = 25 red in the first case, and 255 / 4 = 63 alpha in the second,
    // where the pixel of alpha 15 adds nothing. A side of one pixel stays one, so 1x8 becomes 1x4.
    struct Case
    {
        const char* name;
        int w, h;
        Px pixels;
        int nw, nh;
        Px first;
    } cases[] = {
        {"opaque", 2, 2, {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 41, 0, 0, 255}, 1, 1, {25, 0, 0, 255}},
        {"one opaque of four", 2, 2, {90, 80, 70, 255, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 15}, 1, 1, {90, 80, 70, 63}},
        {"all transparent", 2, 2, Px(16, 0), 1, 1, {0, 0, 0, 0}},
        {"one pixel wide", 1, 8, Px(32, 7), 1, 4, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = rgba(c.w, c.h, c.pixels);
        ASSERT_TRUE(img->nextMipmap());
        EXPECT_EQ(img->getSize(), Size(c.nw, c.nh));
        EXPECT_EQ(at(*img, 0, 0), c.first);
        EXPECT_EQ(img->getPixels().size(), size_t(c.nw * c.nh * 4));
    }
    // A single pixel cannot shrink further, so false ends a mipmap chain.
    EXPECT_FALSE(rgba(1, 1, {1, 2, 3, 4})->nextMipmap());
}

TEST(Image, BlitSkipsOnlyFullyTransparentPixelsAndClips)
{
    auto dst = rgba(2, 2, Px(16, 9));
    // The pixel of alpha 0 is skipped and leaves the 9s; alpha 1 is enough to be copied whole,
    // without blending.
    auto src = rgba(2, 1, {1, 2, 3, 0, 4, 5, 6, 1});
    dst->blit(Point(0, 1), src);
    EXPECT_EQ(at(*dst, 0, 1), (Px{9, 9, 9, 9}));
    EXPECT_EQ(at(*dst, 1, 1), (Px{4, 5, 6, 1}));

    // Partly or wholly outside: only the overlap is written, nothing beyond the buffer.
    auto big = rgba(3, 3, Px(36, 200));
    // The 3x3 source overlaps the 2x2 target in one pixel at (1, 1) and at (-2, -2), and not at
    // all at (5, 5) or (-1, 2).
    for (Point p : {Point(1, 1), Point(-2, -2), Point(5, 5), Point(-1, 2)}) {
        auto target = rgba(2, 2, Px(16, 0));
        target->blit(p, big);
        target->paste(big);
        EXPECT_EQ(target->getPixels().size(), 16u);
    }
    auto target = rgba(2, 2, Px(16, 0));
    target->blit(Point(1, 1), big);
    EXPECT_EQ(at(*target, 0, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(at(*target, 1, 1), (Px{200, 200, 200, 200}));
    target->blit(Point(0, 0), nullptr);
}

TEST(Image, FourByteOperationsRefuseOtherFormats)
{
    const Px three = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto img = std::make_shared<Image>(Size(2, 2), 3, three.data());
    img->fillAlpha(0);
    img->overwrite(Color::white);
    img->overwriteMask(Color::white);
    EXPECT_FALSE(img->nextMipmap());
    EXPECT_TRUE(lastLogContains("4 are needed"));
    img->blit(Point(0, 0), rgba(1, 1, {5, 5, 5, 5}));
    rgba(2, 2, Px(16, 1))->blit(Point(0, 0), img);
    // None of the calls above, with the 3-byte image as target or as source, has changed a byte of
    // it.
    EXPECT_EQ(img->getPixels(), three);

    // Unlike the calls above, these two accept three bytes. The swap turns the third pixel 7, 8, 9
    // into 9, 8, 7, and the flip brings it to the top row.
    img->swapRedBlue();
    EXPECT_EQ(at(*img, 0, 0), (Px{3, 2, 1}));
    img->flipVertically();
    EXPECT_EQ(at(*img, 0, 0), (Px{9, 8, 7}));
}

TEST(Image, PixelRewrites)
{
    auto img = rgba(3, 1, {255, 255, 255, 255, 0, 0, 0, 0, 10, 20, 30, 40});
    // Overwriting replaces alpha along with the colour, but leaves the fully transparent pixel
    // alone.
    img->overwrite(Color(uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4)));
    EXPECT_EQ(at(*img, 0, 0), (Px{1, 2, 3, 4}));
    EXPECT_EQ(at(*img, 1, 0), (Px{0, 0, 0, 0}));

    auto mask = rgba(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    mask->overwriteMask(Color(uint8_t(255), uint8_t(0), uint8_t(0)), Color::white, Color::alpha);
    EXPECT_EQ(at(*mask, 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(*mask, 1, 0), (Px{0, 0, 0, 0}));

    // Three rows leave the middle one in place, and the last row then holds the 1s from the first.
    auto rows = rgba(1, 3, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    rows->flipVertically();
    EXPECT_EQ(at(*rows, 0, 0), (Px{3, 3, 3, 3}));
    EXPECT_EQ(at(*rows, 0, 1), (Px{2, 2, 2, 2}));
    rows->fillAlpha(9);
    EXPECT_EQ(at(*rows, 0, 2), (Px{1, 1, 1, 9}));
}

TEST(Image, TransparentPixelNeedsOneFullyZeroPixel)
{
    // Two opaque black pixels hold six zero bytes, but none is transparent.
    StillPng blackOnly{.width = 2, .height = 1, .colorType = 6, .samples = {0, 0, 0, 255, 0, 0, 0, 255}};
    StillPng oneClear{.width = 2, .height = 1, .colorType = 6, .samples = {0, 0, 0, 255, 0, 0, 0, 0}};
    EXPECT_FALSE(fromFile(writeStill(blackOnly))->hasTransparentPixel());
    EXPECT_TRUE(fromFile(writeStill(oneClear))->hasTransparentPixel());
}

TEST(Image, AnimatedPngBecomesFramesWithDelays)
{
    Apng apng{.width = 1, .height = 1, .hiddenDefault = {7, 7, 7, 255}};
    // Delays are fractions of a second in the file: 100 / 1000 becomes 100 milliseconds.
    apng.frames.push_back({.width = 1, .height = 1, .delayNum = 100, .delayDen = 1000, .rgba = {1, 0, 0, 255}});
    apng.frames.push_back({.width = 1, .height = 1, .delayNum = 200, .delayDen = 1000, .rgba = {2, 0, 0, 255}});
    auto img = fromFile(writeApng(apng));
    ASSERT_TRUE(img);
    // The hidden default image is not shown: the image is the first animation frame.
    EXPECT_EQ(at(*img, 0, 0), (Px{1, 0, 0, 255}));
    ASSERT_EQ(img->getFrames().size(), 2u);
    EXPECT_EQ(img->getFrames()[0].delay, 100);
    EXPECT_EQ(img->getFrames()[1].delay, 200);
    EXPECT_EQ(at(*img->getFrames()[1].image, 0, 0), (Px{2, 0, 0, 255}));

    auto still = fromFile(writeStill({.width = 1, .height = 1, .colorType = 6, .samples = {1, 2, 3, 4}}));
    EXPECT_TRUE(still->getFrames().empty());
}

TEST(Image, LoadAndSaveThroughFiles)
{
    // Images are read and written through the virtual file system: the
    // temporary directory is its search path and its write directory.
    const auto dir = std::filesystem::temp_directory_path() / ("image_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    g_resources.init("image-test");
    ASSERT_TRUE(g_resources.setWriteDir(dir.string()));
    auto img = rgba(2, 1, {1, 2, 3, 4, 250, 251, 252, 253});
    img->savePNG("/out.png");
    EXPECT_TRUE(std::filesystem::exists(dir / "out.png"));
    // A name without an extension gets .png, as the message for /missing below shows.
    auto back = Image::load("/out");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getPixels(), img->getPixels());

    EXPECT_FALSE(Image::load("/missing"));
    EXPECT_TRUE(lastLogContains("Unable to load image '/missing.png'"));
    std::ofstream((dir / "junk.png").string()) << "not a png";
    // A file that exists but cannot be decoded gives null without a log line, unlike a missing
    // one.
    const size_t lines = g_logger.history().size();
    EXPECT_FALSE(Image::load("/junk.png"));
    EXPECT_EQ(g_logger.history().size(), lines);

    EXPECT_THROW(img->savePNG("/no_such_dir/x.png"), stdext::exception);
    g_resources.terminate();
    std::filesystem::remove_all(dir);
}

TEST(Image, QrCodeHasOnePixelPerModule)
{
    // Three letters fit the smallest code of 21 modules a side; a border of 2 on both sides makes
    // 21 + 2 * 2 = 25. Pixel (0, 0) is thus border and (2, 2) the first module.
    auto qr = Image::fromQrCode("abc", 2);
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->getSize(), Size(25, 25));
    EXPECT_EQ(at(*qr, 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(*qr, 2, 2), (Px{0, 0, 0, 255})); // the finder pattern's corner
    // This is far more than the 2953 bytes the largest QR code can hold.
    EXPECT_FALSE(Image::fromQrCode(std::string(8000, 'x'), 1));
    EXPECT_TRUE(lastLogContains("Failed to encode qr-code"));
}
