/*
 * Holds images in main memory, decodes and encodes them as PNG, edits them in place and draws QR
 * codes. Loading runs from a file name through the resource manager to the byte-range loadPNG,
 * which lets the codec read through MemoryBuffer and then copies the wanted frames into Image
 * objects. The RGBA editing methods first pass requireRgba; blit and paste then share copyFrom,
 * while the masking methods work on colours as four bytes. Rows are stored without padding, so a
 * pixel's offset is (y * width + x) * bytes per pixel.
 */
#include "framework/graphics/image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <streambuf>

#include <qrcodegen/qrcodegen.hpp>

#include "framework/core/file_stream.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/png_codec.h"
#include "framework/stdext/exception.h"

namespace {

// Lets the codec read a byte range in place.
class MemoryBuffer : public std::streambuf
{
public:
    // setg takes char*, hence the const_cast; nothing here writes through it. The bytes are not
    // copied, so they must outlive the buffer.
    MemoryBuffer(const uint8_t* data, size_t size)
    {
        char* p = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(p, p, p + size);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        // One past the last byte is a legal target, so a seek to the end gives the size. Outside
        // the range the seek returns -1 and the read position stays put.
        char* target = dir == std::ios_base::beg ? eback() + off : dir == std::ios_base::end ? egptr() + off : gptr() + off;
        if (target < eback() || target > egptr())
            return pos_type(off_type(-1));
        setg(eback(), target, egptr());
        return pos_type(target - eback());
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }
};

} // namespace

Image::Image(const Size& size, int bpp, const uint8_t* pixels) : m_size(size), m_bpp(bpp)
{
    // Negative dimensions count as zero and give an empty buffer. When pixels is given it must
    // hold at least this many bytes: 3 x 2 at 4 bytes per pixel reads 24.
    const size_t bytes = size_t(std::max(size.width(), 0)) * size_t(std::max(size.height(), 0)) * size_t(std::max(bpp, 0));
    if (pixels)
        m_pixels.assign(pixels, pixels + bytes);
    else
        m_pixels.assign(bytes, 0);
}

ImagePtr Image::load(const std::string& file)
{
    const std::string path = g_resources.guessFilePath(file, "png");
    try {
        return loadPNG(path);
    } catch (const std::exception& e) {
        g_logger.error("Unable to load image '{}': {}", path, e.what());
        return nullptr;
    }
}

ImagePtr Image::loadPNG(const std::string& file)
{
    const std::string data = g_resources.readFileContents(file);
    return loadPNG(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

ImagePtr Image::loadPNG(const uint8_t* data, size_t size)
{
    MemoryBuffer buffer(data, size);
    std::istream in(&buffer);
    ApngData apng;
    if (readPNG(in, &apng) != 0)
        return nullptr;

    const Size size2d(static_cast<int>(apng.width), static_cast<int>(apng.height));
    const size_t frameBytes = size_t(apng.width) * apng.height * apng.bpp;
    const uint32_t first = apng.firstFrame;
    size_t start = 0;
    uint32_t animationFrames = 0;
    // Frames before firstFrame are skipped, since an APNG may open with a still picture outside
    // its animation. With 5 stored frames, firstFrame 1 and numFrames 4, start is one frame in and
    // min(4, 5 - 1) = 4 frames play. If firstFrame is out of range, the first stored picture is
    // used without animation.
    if (first < apng.frameCount) {
        start = frameBytes * first;
        animationFrames = std::min(apng.numFrames, apng.frameCount - first);
    }
    auto image = std::make_shared<Image>(size2d, apng.bpp, apng.pixels.data() + start);
    if (animationFrames > 1 && !apng.delays.empty()) {
        // Each frame gets its own pixel copy; frames without a delay entry are left out.
        for (uint32_t j = 0; j < animationFrames && j < apng.delays.size(); ++j) {
            auto frame = std::make_shared<Image>(size2d, apng.bpp, apng.pixels.data() + frameBytes * (j + first));
            image->m_frames.push_back({std::move(frame), apng.delays[j]});
        }
    }
    // A fully transparent pixel, not merely zero bytes scattered over opaque black ones.
    const auto& px = image->m_pixels;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        if ((px[i] | px[i + 1] | px[i + 2] | px[i + 3]) == 0) {
            image->m_transparentPixel = true;
            break;
        }
    }
    return image;
}

void Image::savePNG(const std::string& fileName)
{
    FileStreamPtr fin = g_resources.createFile(fileName);
    if (!fin)
        throw stdext::exception("failed to open file '{}' for write", fileName);
    fin->cache();
    std::ostringstream data;
    writePNG(data, static_cast<unsigned>(m_size.width()), static_cast<unsigned>(m_size.height()), m_bpp, m_pixels.data());
    const std::string bytes = data.str();
    fin->write(bytes.data(), bytes.size());
    fin->flush();
    fin->close();
}

bool Image::requireRgba(const char* operation) const
{
    if (m_bpp == 4)
        return true;
    g_logger.error("Image::{}: the image has {} bytes per pixel, 4 are needed", operation, m_bpp);
    return false;
}

void Image::copyFrom(const Point& dest, const Image& other, bool skipTransparent)
{
    // Clipped to this image: sprite sizes come from data files.
    const int x0 = std::max(0, -dest.x), y0 = std::max(0, -dest.y);
    // A dest.x of -3 with a 10 wide source on a 32 wide image gives x from 3 to 9, landing in
    // columns 0 to 6. With no overlap the loops do not run. Both images must have 4 bytes per
    // pixel, which the callers check.
    const int x1 = std::min(other.getWidth(), getWidth() - dest.x);
    const int y1 = std::min(other.getHeight(), getHeight() - dest.y);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint8_t* src = other.m_pixels.data() + (size_t(y) * other.getWidth() + x) * 4;
            if (skipTransparent && src[3] == 0)
                continue;
            uint8_t* dst = m_pixels.data() + (size_t(dest.y + y) * getWidth() + dest.x + x) * 4;
            std::memcpy(dst, src, 4);
        }
    }
}

void Image::blit(const Point& dest, const ImagePtr& other)
{
    if (!other || !requireRgba("blit") || !other->requireRgba("blit"))
        return;
    copyFrom(dest, *other, true);
}

void Image::paste(const ImagePtr& other)
{
    if (!other || !requireRgba("paste") || !other->requireRgba("paste"))
        return;
    copyFrom(Point(0, 0), *other, false);
}

namespace {

// The colour's bytes in pixel order, worked out once per call: converting
// the float components for every pixel costs more than the rest of the loop.
std::array<uint8_t, 4> bytesOf(const Color& c)
{
    // Lowest byte first: 0x04030201 gives 1, 2, 3, 4.
    const uint32_t v = c.rgba();
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

} // namespace

void Image::overwriteMask(const Color& maskColor, const Color& insideColor, const Color& outsideColor)
{
    if (!requireRgba("overwriteMask"))
        return;
    const std::array<uint8_t, 4> mask = bytesOf(maskColor);
    const std::array<uint8_t, 4> inside = bytesOf(insideColor);
    const std::array<uint8_t, 4> outside = bytesOf(outsideColor);
    uint8_t* p = m_pixels.data();
    // Rounded down to whole pixels, because the loop ends on equality and would step over an end
    // that is not a multiple of 4: 10 bytes give an end at 8.
    uint8_t* const end = p + m_pixels.size() / 4 * 4;
    for (; p != end; p += 4) {
        const bool match = p[0] == mask[0] && p[1] == mask[1] && p[2] == mask[2] && p[3] == mask[3];
        std::memcpy(p, match ? inside.data() : outside.data(), 4);
    }
}

void Image::overwrite(const Color& color)
{
    if (!requireRgba("overwrite"))
        return;
    const std::array<uint8_t, 4> bytes = bytesOf(color);
    uint8_t* p = m_pixels.data();
    uint8_t* const end = p + m_pixels.size() / 4 * 4;
    for (; p != end; p += 4) {
        // Pixels with four zero bytes stay; one with zero alpha but some colour is still
        // overwritten.
        if ((p[0] | p[1] | p[2] | p[3]) != 0)
            std::memcpy(p, bytes.data(), 4);
    }
}

void Image::fillAlpha(uint8_t value)
{
    if (m_pixels.size() < 4 || !requireRgba("fillAlpha"))
        return;
    for (size_t i = 3; i < m_pixels.size(); i += 4)
        m_pixels[i] = value;
}

void Image::flipVertically()
{
    const size_t rowBytes = size_t(getWidth()) * m_bpp;
    std::vector<uint8_t> tmp(rowBytes);
    // With an odd height the middle row stays: at 5 rows, 0 swaps with 4 and 1 with 3.
    for (int y = 0; y < getHeight() / 2; ++y) {
        uint8_t* a = m_pixels.data() + y * rowBytes;
        uint8_t* b = m_pixels.data() + (getHeight() - 1 - y) * rowBytes;
        std::swap_ranges(a, a + rowBytes, b);
    }
}

void Image::swapRedBlue()
{
    if (m_bpp < 3) {
        g_logger.error("Image::swapRedBlue: the image has {} bytes per pixel, at least 3 are needed", m_bpp);
        return;
    }
    for (size_t i = 0; i + m_bpp <= m_pixels.size(); i += m_bpp)
        std::swap(m_pixels[i], m_pixels[i + 2]);
}

bool Image::nextMipmap()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 1 && h <= 1)
        return false;
    if (!requireRgba("nextMipmap"))
        return false;
    // Halves round down: a width of 5 gives 2.
    const int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    std::vector<uint8_t> out(size_t(nw) * nh * 4, 0xFF);
    if (w > 1 && h > 1) {
        for (int y = 0; y < nh; ++y) {
            for (int x = 0; x < nw; ++x) {
                unsigned sum[3] = {0, 0, 0}, alpha = 0, opaque = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const uint8_t* p = m_pixels.data() + (size_t(2 * y + dy) * w + 2 * x + dx) * 4;
                        // Texels with alpha below 16 add nothing, so colours hidden in them do not
                        // bleed into edges. Colour is divided by the texels counted, alpha by 4:
                        // two texels of alpha 255 beside two clear ones keep their own average
                        // colour and get alpha 510 / 4 = 127.
                        if (p[3] < 16)
                            continue;
                        ++opaque;
                        sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
                        alpha += p[3];
                    }
                }
                uint8_t* o = out.data() + (size_t(y) * nw + x) * 4;
                for (int c = 0; c < 3; ++c)
                    o[c] = static_cast<uint8_t>(opaque ? sum[c] / opaque : 0);
                o[3] = static_cast<uint8_t>(alpha / 4);
            }
        }
    }
    m_pixels = std::move(out);
    m_size = Size(nw, nh);
    return true;
}

ImagePtr Image::fromQrCode(const std::string& text, int border)
{
    try {
        const auto qr = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int n = qr.getSize();
        border = std::clamp(border, 0, 1000);
        const int side = n + 2 * border;
        auto image = std::make_shared<Image>(Size(side, side), 4);
        // Module coordinates start at -border, and getModule answers false outside the symbol, so
        // the margin comes out white. A 21 module code with border 4 gives a side of 29, and
        // module (-4, -4) lands on the first pixel.
        for (int j = -border; j < n + border; ++j) {
            for (int i = -border; i < n + border; ++i) {
                const uint8_t v = qr.getModule(i, j) ? 0 : 0xFF;
                uint8_t* p = image->m_pixels.data() + (size_t(border + j) * side + border + i) * 4;
                p[0] = p[1] = p[2] = v;
                p[3] = 0xFF;
            }
        }
        return image;
    } catch (const std::exception& e) {
        // The text may be a secret (a login or authenticator code): only its length is logged.
        g_logger.error("Failed to encode qr-code: text of {} bytes: {}", text.size(), e.what());
        return nullptr;
    }
}
