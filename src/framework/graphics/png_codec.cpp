/*
 * Reads still and animated PNG images into 8-bit RGBA pictures and writes still ones. Reading
 * takes the whole stream into memory, walks its chunks to collect pointers to each frame's data,
 * and checks all sizes before libpng decodes anything. Each later animation frame is wrapped as a
 * small PNG of its own, decoded, and composed onto a canvas kept from frame to frame. The file's
 * bytes must outlive the chunk layout, which points into them. Failures travel as exceptions
 * inside; the reader turns them into -1, the writer into its own exception.
 */
#include "framework/graphics/png_codec.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <png.h>
#include <zlib.h>

#include "framework/core/logger.h"
#include "framework/stdext/exception.h"

namespace {

class PngError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void pngFail(const char* what) { throw PngError(what); }

// libpng requires that its error handler does not return. Leaving by an exception takes the place
// of setjmp and lets destructors on the way release their buffers and the reader.
void errorCallback(png_structp, png_const_charp message)
{
    throw PngError(message && *message ? message : "libpng error");
}

void warningCallback(png_structp, png_const_charp) {}

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Big-endian, as PNG stores its numbers: the bytes 00 00 01 02 give 258. The casts come before the
// shifts because a byte of 0x80 or more, promoted to int, would be shifted into the sign bit.
uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void appendU32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

// Writes length, type, data and CRC. The length counts the data alone, while the CRC covers the
// type as well, hence size + 4 from a start taken after the length. That start is an index because
// the inserts may move the buffer. `data` may be null when size is 0, as for IEND.
void appendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size)
{
    appendU32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size)
        out.insert(out.end(), data, data + size);
    appendU32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

// The frame's rectangle on the canvas, its delay as the fraction delayNum / delayDen of a second,
// and how it is drawn and cleared away.
struct FrameControl
{
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint16_t delayNum = 0, delayDen = 0;
    uint8_t dispose = 0, blend = 0;
};

enum : uint8_t { DisposeNone = 0, DisposeBackground = 1, DisposePrevious = 2 };
enum : uint8_t { BlendSource = 0, BlendOver = 1 };

// One frame of the file: its control and the pieces of compressed data.
struct FrameChunks
{
    FrameControl control;
    bool hasControl = false;
    std::vector<std::pair<const uint8_t*, size_t>> data;
};

// The chunk layout of a PNG, with the animation chunks that libpng here does
// not know: the default image and the fcTL/fdAT frames the animation
// control counts, in file order. Everything points into the file.
struct PngLayout
{
    const uint8_t* ihdr = nullptr; // the 13 data bytes
    bool animated = false;
    uint32_t numFrames = 1, numPlays = 0;
    bool defaultHidden = false;
    std::vector<FrameChunks> frames; // frames[0] is the default image
};

// Reads 26 bytes, so callers check the chunk length first. The first four are the sequence number,
// which is skipped: frames keep the order they have in the file.
FrameControl parseFrameControl(const uint8_t* d)
{
    FrameControl fc;
    fc.width = readU32(d + 4);
    fc.height = readU32(d + 8);
    fc.x = readU32(d + 12);
    fc.y = readU32(d + 16);
    fc.delayNum = readU16(d + 20);
    fc.delayDen = readU16(d + 22);
    fc.dispose = d[24];
    fc.blend = d[25];
    return fc;
}

// A chunk whose type starts with a capital letter cannot be skipped.
bool isCritical(const uint8_t* type) { return (type[0] & 0x20) == 0; }

// Walks the chunks once. `current` is the frame that takes the next piece of data; it is null
// before the first IDAT, after another kind of chunk has ended the IDAT run, and after a frame
// control beyond the counted frames. Throws on a broken structure, but leaves frame sizes and the
// match between counted and found frames to decodeInto.
PngLayout parseLayout(const uint8_t* data, size_t size)
{
    if (size < 8 || std::memcmp(data, Signature, 8) != 0)
        pngFail("not a png file");
    PngLayout layout;
    bool sawIdat = false, sawEnd = false;
    // The frames the animation control counts, known at the first IDAT.
    size_t wanted = 1;
    FrameChunks* current = nullptr;
    FrameControl pending;
    bool hasPending = false;
    size_t pos = 8;
    // 12 bytes are the smallest chunk: length, type and CRC around no data. Fewer bytes left at
    // the end are not looked at, nor is anything after IEND.
    while (pos + 12 <= size && !sawEnd) {
        const uint32_t length = readU32(data + pos);
        // The loop condition keeps the subtraction from wrapping, and comparing this way avoids a
        // sum that could overflow. With 100 bytes and pos at 8, a chunk may hold at most 80.
        if (length > 0x7FFFFFFFu || length > size - pos - 12)
            pngFail("chunk exceeds file");
        const uint8_t* type = data + pos + 4;
        const uint8_t* body = type + 4;
        const size_t chunkStart = pos;
        pos += 12 + length;
        if (crc32(0, type, length + 4) != readU32(body + length)) {
            // As libpng does: a damaged ancillary chunk is dropped, a damaged
            // critical one ends the read.
            if (isCritical(type) || chunkStart == 8)
                pngFail("chunk crc mismatch");
            continue;
        }
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        if (chunkStart == 8 && (name != "IHDR" || length != 13))
            pngFail("missing IHDR");
        if (name == "IHDR") {
            // Only the first one counts: a later header, whatever its length,
            // is a malformed file, not a new image size.
            if (chunkStart != 8)
                pngFail("repeated IHDR");
            layout.ihdr = body;
        } else if (name == "acTL") {
            // Only a well-formed control before the image data makes an
            // animation; any other leaves the file a still image.
            if (length == 8 && !sawIdat && !layout.animated) {
                const uint32_t frames = readU32(body), plays = readU32(body + 4);
                if (frames > 0 && frames <= 0x7FFFFFFFu && plays <= 0x7FFFFFFFu) {
                    layout.animated = true;
                    layout.numFrames = frames;
                    layout.numPlays = plays;
                }
            }
        } else if (name == "fcTL") {
            // A frame control before the image data makes the default image the first frame of the
            // animation. It waits in `pending` because its frame does not exist until the first
            // IDAT; of several well-formed ones, the last counts.
            if (!sawIdat) {
                if (length == 26) {
                    pending = parseFrameControl(body);
                    hasPending = true;
                }
            } else if (layout.animated && layout.frames.size() < wanted) {
                // A frame control that is not well formed still starts its
                // frame, which then takes the defaults.
                layout.frames.emplace_back();
                // Taken again after the append, which may move the elements of the vector and
                // leave an older pointer dangling.
                current = &layout.frames.back();
                if (length == 26) {
                    current->control = parseFrameControl(body);
                    current->hasControl = true;
                }
            } else {
                current = nullptr;
            }
        } else if (name == "IDAT") {
            if (!sawIdat) {
                layout.frames.emplace_back();
                current = &layout.frames.back();
                if (layout.animated && hasPending) {
                    current->control = pending;
                    current->hasControl = true;
                }
                // Without a frame control of its own the default image is not part of the
                // animation, yet it still takes frames[0]. An animation of 3 frames then needs 4
                // entries, and 3 when the default image is its first frame.
                layout.defaultHidden = layout.animated && !hasPending;
                if (layout.animated)
                    wanted = size_t(layout.numFrames) + (layout.defaultHidden ? 1 : 0);
                sawIdat = true;
            } else if (layout.frames.size() != 1 || current != &layout.frames.front()) {
                // The image data is one run of IDAT: libpng passes over a
                // later one with a warning, and so does the layout.
                continue;
            }
            current->data.emplace_back(body, length);
        } else if (name == "fdAT") {
            if (!layout.animated || !sawIdat)
                continue;
            // Data that follows a surplus frame control is skipped along with it. In any other
            // place, data without a frame to take it is an error, and so is data that would land
            // in the default image.
            if (layout.frames.size() >= wanted && !current)
                continue;
            if (!current || layout.frames.size() < 2 || length < 4)
                pngFail("fdAT without frame control");
            // The first four bytes are the sequence number; the rest is a piece of the compressed
            // stream, just as an IDAT would carry it.
            current->data.emplace_back(body + 4, length - 4);
        } else if (name == "IEND") {
            sawEnd = true;
        } else {
            // Any other chunk between image data pieces ends the run of IDAT.
            if (sawIdat && current == &layout.frames.front())
                current = nullptr;
        }
    }
    if (!layout.ihdr || !sawIdat)
        pngFail("missing image data");
    return layout;
}

// Reads a PNG held in memory through libpng.
struct MemoryReader
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

void readCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // pos never passes size, so the subtraction cannot wrap. png_error leaves through
    // errorCallback, so the copy below is not reached.
    if (length > r->size - r->pos)
        png_error(png, "png reader failure");
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

// Owns the libpng read structures for one image. They carry the state of a single read, so
// decodeInto makes a new reader for each frame.
class PngReader
{
public:
    PngReader()
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, errorCallback, warningCallback);
        if (!m_png)
            pngFail("failed to create png reader");
        m_info = png_create_info_struct(m_png);
        if (!m_info)
            pngFail("failed to create png info");
    }
    ~PngReader() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }

    // Decodes a whole image to 8-bit RGBA rows of its own size. `shared`,
    // when given, receives the PLTE and tRNS chunks libpng took from it.
    void decode(const uint8_t* data, size_t size, uint32_t expectWidth, uint32_t expectHeight, uint8_t* rgba,
                std::vector<uint8_t>* shared = nullptr)
    {
        // libpng keeps a pointer to this local, so all reading has to end before decode returns.
        MemoryReader reader{data, size};
        png_set_read_fn(m_png, &reader, readCallback);
        png_read_info(m_png, m_info);
        const int bitDepth = png_get_bit_depth(m_png, m_info);
        const int colorType = png_get_color_type(m_png, m_info);
        if (shared)
            takenPaletteChunks(colorType, *shared);
        // From here on every colour type is brought to four channels of 8 bits. A 4-bit grey image
        // without transparency is widened to 8 bits, gets 0xFF as its alpha byte and then has its
        // grey spread over red, green and blue.
        if (bitDepth == 16)
            png_set_strip_16(m_png);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(m_png);
        if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(m_png);
        // Transparency from a tRNS chunk becomes a real alpha channel. The filler is only for
        // images with neither that nor an alpha channel, and makes them opaque.
        if (png_get_valid(m_png, m_info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(m_png);
        else if (!(colorType & PNG_COLOR_MASK_ALPHA))
            png_set_filler(m_png, 0xFF, PNG_FILLER_AFTER);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(m_png);
        // Lets png_read_image run all passes of an interlaced image. Like the other
        // transformations it must be requested before png_read_update_info, which makes the info
        // report the converted format that is checked next.
        png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);

        if (png_get_channels(m_png, m_info) != 4 || png_get_bit_depth(m_png, m_info) != 8)
            pngFail("unexpected channel count");
        const uint32_t w = png_get_image_width(m_png, m_info), h = png_get_image_height(m_png, m_info);
        // The caller sized `rgba` for the expected width and height at 4 bytes a pixel; any other
        // size would put the row pointers below outside that buffer.
        if (w != expectWidth || h != expectHeight)
            pngFail("invalid image dimensions");
        std::vector<png_bytep> rows(h);
        for (uint32_t y = 0; y < h; ++y)
            rows[y] = rgba + size_t(y) * w * 4;
        png_read_image(m_png, rows.data());
        // Reads on to IEND, so a file cut off right after its image data fails here, although
        // parseLayout lets it through.
        png_read_end(m_png, nullptr);
    }

private:
    // Read before the transformations, which clear what they expand.
    void takenPaletteChunks(int colorType, std::vector<uint8_t>& out)
    {
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(m_png, m_info, &palette, &entries) && entries > 0) {
            std::vector<uint8_t> plte;
            for (int i = 0; i < entries; ++i)
                plte.insert(plte.end(), {palette[i].red, palette[i].green, palette[i].blue});
            appendChunk(out, "PLTE", plte.data(), plte.size());
        }
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p color = nullptr;
        if (!png_get_tRNS(m_png, m_info, &alpha, &count, &color))
            return;
        // The content of tRNS depends on the colour type: one alpha byte per palette entry, one
        // 16-bit grey sample, or three 16-bit samples for RGB. Types with their own alpha channel
        // get no chunk.
        std::vector<uint8_t> trns;
        const auto be16 = [&](png_uint_16 v) { trns.insert(trns.end(), {uint8_t(v >> 8), uint8_t(v)}); };
        if (colorType == PNG_COLOR_TYPE_PALETTE && alpha && count > 0)
            trns.assign(alpha, alpha + count);
        else if (colorType == PNG_COLOR_TYPE_GRAY && color)
            be16(color->gray);
        else if (colorType == PNG_COLOR_TYPE_RGB && color)
            be16(color->red), be16(color->green), be16(color->blue);
        if (!trns.empty())
            appendChunk(out, "tRNS", trns.data(), trns.size());
    }

    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// A stand-alone PNG for one animation frame: the file's header with the
// frame's size, the palette chunks the default image took, and its fdAT data
// as IDAT.
std::vector<uint8_t> buildFramePng(const PngLayout& layout, const std::vector<uint8_t>& palette, const FrameChunks& frame)
{
    // The exact final size: 8 for the signature, 25 for IHDR (13 bytes of data and 12 around them)
    // and 12 for IEND. `palette` already holds whole chunks. Two data pieces of 100 and 50 bytes
    // add 174.
    size_t bytes = 8 + 25 + 12 + palette.size();
    for (const auto& piece : frame.data)
        bytes += piece.second + 12;
    std::vector<uint8_t> png;
    png.reserve(bytes);
    png.insert(png.end(), Signature, Signature + 8);
    uint8_t ihdr[13];
    // Bit depth, colour type and interlacing hold for all frames, so the header is copied and only
    // its first 8 bytes, width and height, are replaced.
    std::memcpy(ihdr, layout.ihdr, 13);
    const uint32_t w = frame.control.width, h = frame.control.height;
    const uint8_t size[8] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                             uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    std::memcpy(ihdr, size, 8);
    appendChunk(png, "IHDR", ihdr, 13);
    png.insert(png.end(), palette.begin(), palette.end());
    for (const auto& [data, length] : frame.data)
        appendChunk(png, "IDAT", data, length);
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

// Draws RGBA pixels over others. Alpha 0 leaves the target alone and 255 replaces it; between them
// the colours are weighted and rounded down. Over an opaque pixel, a source value of 200 with
// alpha 128 on 100 gives (200 * 128 + 100 * 127) / 255 = 150, and the alpha stays 255.
void blendOver(uint8_t* dst, const uint8_t* src, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i, dst += 4, src += 4) {
        const unsigned a = src[3];
        if (a == 0)
            continue;
        if (a == 255) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            dst[c] = static_cast<uint8_t>((src[c] * a + dst[c] * (255 - a)) / 255);
        dst[3] = static_cast<uint8_t>(std::min(255u, a + dst[3] * (255 - a) / 255));
    }
}

constexpr uint64_t MaxInflateRatio = 1032;
// 64 MiB. The floor decides for files below 65028 bytes; from there on, 1032 times the file size
// is the larger allowance.
constexpr uint64_t MinAnimationBudget = uint64_t(64) << 20;

// The fewest bytes the rows of an image take before compression: a filter
// byte and the packed samples of each row (interlacing only adds to it).
uint64_t storedBytes(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType)
{
    // Colour type 2 is RGB, 4 grey with alpha, 6 RGBA; grey and palette images store one sample a
    // pixel. A row of 10 one-bit pixels takes 2 bytes and its filter byte, 3 in all; 10 pixels of
    // 8-bit RGB take 31.
    const unsigned samples = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    const uint64_t rowBits = uint64_t(width) * samples * std::max<uint8_t>(bitDepth, 1);
    return uint64_t(height) * (1 + (rowBits + 7) / 8);
}

// Works in three stages: lay out the file, refuse sizes that do not fit, then decode. The checks
// must stay ahead of the allocations that depend on them. On a throw `result` may be half filled,
// so readPNG passes a local one.
void decodeInto(const uint8_t* data, size_t size, ApngData& result)
{
    const PngLayout layout = parseLayout(data, size);
    const uint32_t width = readU32(layout.ihdr), height = readU32(layout.ihdr + 4);
    if (width == 0 || height == 0)
        pngFail("invalid image dimensions");
    if (width > MaxPngDimension || height > MaxPngDimension)
        pngFail("image too large");

    // A hidden default image is kept as picture 0, and the animation then starts at picture 1: 3
    // counted frames make 4 pictures.
    const uint32_t firstFrame = layout.animated && layout.defaultHidden ? 1 : 0;
    uint64_t frameCount = 1;
    if (layout.animated)
        frameCount = std::max<uint64_t>(layout.numFrames, uint64_t(firstFrame) + layout.numFrames);
    // Every frame must be in the file: a claimed count alone never sizes anything.
    if (frameCount != layout.frames.size())
        pngFail("frame count mismatch");
    const uint64_t frameBytes = uint64_t(width) * height * 4;
    if (frameBytes * frameCount > MaxPngDecodedBytes)
        pngFail("image too large");
    // Sizes are allocated before libpng reads a row, so each frame's must be
    // one its data can hold: deflate inflates a byte to at most 1032.
    for (uint64_t j = 0; j < frameCount; ++j) {
        const FrameChunks& frame = layout.frames[j];
        uint32_t w = width, h = height;
        if (j > 0 && frame.hasControl) {
            const FrameControl& fc = frame.control;
            // The width and height tests come first so that the subtractions cannot wrap. On a
            // canvas 100 wide, a frame of width 40 may start at x = 60 at most.
            if (fc.width == 0 || fc.height == 0 || fc.width > width || fc.height > height || fc.x > width - fc.width ||
                fc.y > height - fc.height)
                pngFail("invalid frame dimensions");
            w = fc.width;
            h = fc.height;
        }
        uint64_t compressed = 0;
        for (const auto& piece : frame.data)
            compressed += piece.second;
        const uint64_t stored = storedBytes(w, h, layout.ihdr[8], layout.ihdr[9]);
        // For 1000x1000 pixels of 8-bit RGBA each row stores 4001 bytes, 4001000 in all, so at
        // least 3877 bytes of compressed data must be present.
        if (stored > MaxInflateRatio * compressed) {
            if (j == 0)
                g_logger.warning("PNG image of {}x{} refused: its rows take {} bytes, more than its {} bytes of image data can hold", width,
                                 height, stored, compressed);
            else
                g_logger.warning("PNG image of {}x{} refused: the rows of its frame {} ({}x{}) take {} bytes, more than its {} bytes of data can hold",
                                 width, height, j, w, h, stored, compressed);
            pngFail("image larger than its data");
        }
    }
    // Every frame is a whole picture however little of it changes: an
    // animation holds at most what its file could inflate to, or a floor
    // that any reasonable animation stays within.
    if (frameCount > 1 && frameBytes * frameCount > std::max<uint64_t>(MinAnimationBudget, MaxInflateRatio * size)) {
        g_logger.warning("Animated PNG of {}x{} refused: its {} frames take {} bytes, more than its {} bytes can hold", width, height,
                         frameCount, frameBytes * frameCount, size);
        pngFail("animation larger than its data");
    }

    if (!layout.animated) {
        // A still image is its own composition: decode straight into the output.
        result.pixels.resize(frameBytes);
        PngReader reader;
        reader.decode(data, size, width, height, result.pixels.data());
        result.width = width;
        result.height = height;
        result.frameCount = 1;
        result.bpp = 4;
        result.colorType = 6;
        result.numFrames = 1;
        return;
    }

    // The canvas is what the next frame is drawn on and starts fully transparent; `composed` is
    // the picture that one frame shows.
    std::vector<uint8_t> canvas(frameBytes, 0);
    std::vector<uint8_t> composed(frameBytes);
    std::vector<uint8_t> rows;
    // Every frame takes the palette once, however many chunks the file has.
    std::vector<uint8_t> palette;
    result.pixels.reserve(frameBytes * frameCount);
    if (layout.animated)
        result.delays.reserve(layout.numFrames);
    bool recordedOne = false;

    for (uint64_t j = 0; j < frameCount; ++j) {
        const FrameChunks& chunks = layout.frames[j];
        FrameControl fc;
        if (layout.animated && chunks.hasControl)
            fc = chunks.control;
        else
            fc.width = width, fc.height = height;
        // The later frames' sizes were checked above; the default image's
        // data has the image's own size.
        if (j == 0 && (fc.width != width || fc.height != height || fc.x || fc.y))
            pngFail("invalid frame dimensions");

        // False only for a hidden default image, which gets a picture in the output but no delay.
        const bool records = !layout.animated || !(j == 0 && firstFrame == 1);
        // The first frame of the animation has no earlier one to blend with or go back to, so it
        // is copied as it is, and a request to restore the previous state clears its area instead.
        if (layout.animated && records && !recordedOne) {
            fc.blend = BlendSource;
            if (fc.dispose == DisposePrevious)
                fc.dispose = DisposeBackground;
        }

        rows.assign(size_t(fc.width) * fc.height * 4, 0);
        PngReader reader;
        if (j == 0) {
            // Decoded from the file itself, and necessarily first: this call fills `palette`,
            // which buildFramePng puts into every later frame.
            reader.decode(data, size, width, height, rows.data(), &palette);
        } else {
            const std::vector<uint8_t> framePng = buildFramePng(layout, palette, chunks);
            reader.decode(framePng.data(), framePng.size(), fc.width, fc.height, rows.data());
        }

        // A copy, so that the canvas still holds the state before this frame when its dispose mode
        // asks for that state again.
        composed = canvas;
        const size_t rowBytes = size_t(fc.width) * 4;
        for (uint32_t y = 0; y < fc.height; ++y) {
            // With a canvas 100 wide, a frame at x = 10, y = 5 puts its first row at byte (5 * 100
            // + 10) * 4 = 2040.
            uint8_t* dst = composed.data() + ((size_t(fc.y) + y) * width + fc.x) * 4;
            const uint8_t* src = rows.data() + y * rowBytes;
            // Copying also takes over transparent pixels, which blending would skip.
            if (fc.blend == BlendSource)
                std::memcpy(dst, src, rowBytes);
            else
                blendOver(dst, src, fc.width);
        }
        result.pixels.insert(result.pixels.end(), composed.begin(), composed.end());

        if (!layout.animated) {
            canvas.swap(composed);
            continue;
        }
        if (records) {
            recordedOne = true;
            if (result.delays.size() < layout.numFrames) {
                uint16_t delay = 0;
                // Delays are in milliseconds: 1/30 gives 33. A denominator of 0 means hundredths
                // of a second, so 5/0 gives 50. Long delays stop at 65535 to fit the 16 bits, and
                // a numerator of 0 stays 0.
                if (fc.delayNum != 0) {
                    const uint32_t den = fc.delayDen == 0 ? 100 : fc.delayDen;
                    delay = static_cast<uint16_t>(std::min<uint32_t>(uint32_t(fc.delayNum) * 1000 / den, 65535));
                }
                result.delays.push_back(delay);
            }
        }
        // Prepares the canvas for the next frame. Background keeps the new picture but clears this
        // frame's rectangle; Previous leaves the canvas as it was before the frame; any other
        // value keeps the new picture whole. Swapping is enough, as `composed` is overwritten in
        // the next round.
        if (fc.dispose == DisposeBackground) {
            canvas.swap(composed);
            for (uint32_t y = 0; y < fc.height; ++y)
                std::memset(canvas.data() + ((size_t(fc.y) + y) * width + fc.x) * 4, 0, rowBytes);
        } else if (fc.dispose != DisposePrevious) {
            canvas.swap(composed);
        }
    }

    result.width = width;
    result.height = height;
    result.firstFrame = firstFrame;
    result.frameCount = static_cast<uint32_t>(frameCount);
    result.bpp = 4;
    result.colorType = 6;
    result.numFrames = layout.animated ? layout.numFrames : 1;
    result.numPlays = layout.animated ? layout.numPlays : 0;
}

} // namespace

void freeApngData(ApngData* data)
{
    if (data)
        *data = ApngData();
}

// Returns 0 on success and -1 on failure. Reads the stream from its beginning, wherever it stood
// before. `out` is emptied first and filled only by a complete decode, so a failure leaves it
// empty.
int readPNG(std::istream& in, ApngData* out)
{
    if (!out)
        return -1;
    freeApngData(out);
    // A fail bit left by earlier use of the stream would make tellg return -1 even for a good
    // file.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return -1;
    in.seekg(0, std::ios::beg);
    if (!in)
        return -1;
    try {
        std::vector<uint8_t> data(static_cast<size_t>(size));
        if (!in.read(reinterpret_cast<char*>(data.data()), size))
            return -1;
        ApngData result;
        decodeInto(data.data(), data.size(), result);
        *out = std::move(result);
        return 0;
    } catch (const std::exception&) {
        freeApngData(out);
        return -1;
    }
}

namespace {

void writeCallback(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::ostream*>(png_get_io_ptr(png));
    out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    // Stops the encoding at the first failed write; png_error throws through errorCallback into
    // the handler of writePNG.
    if (!*out)
        png_error(png, "png writer failure");
}

void flushCallback(png_structp png) { static_cast<std::ostream*>(png_get_io_ptr(png))->flush(); }

} // namespace

// Writes 8-bit samples from tightly packed rows, so `pixels` must hold width * height * channels
// bytes. Throws on bad arguments and on any libpng or stream error; what was written by then stays
// in the stream.
void writePNG(std::ostream& out, unsigned width, unsigned height, int channels, const uint8_t* pixels)
{
    // Declared outside the try so that the handler can release them.
    png_structp png = nullptr;
    png_infop info = nullptr;
    try {
        if (width == 0 || height == 0 || !pixels)
            pngFail("invalid image");
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, errorCallback, warningCallback);
        if (!png)
            pngFail("failed to create png writer");
        info = png_create_info_struct(png);
        if (!info)
            pngFail("failed to create png info");
        png_set_write_fn(png, &out, writeCallback, flushCallback);
        // Indexed by channels - 1: one channel is grey, two grey with alpha, three RGB and four
        // RGBA. The range check below has to come before the lookup.
        static constexpr int colorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                             PNG_COLOR_TYPE_RGB_ALPHA};
        if (channels < 1 || channels > 4)
            pngFail("unsupported channel count");
        png_set_IHDR(png, info, width, height, 8, colorTypes[channels - 1], PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_bytep> rows(height);
        for (unsigned i = 0; i < height; ++i)
            rows[i] = const_cast<png_bytep>(pixels + size_t(i) * width * channels);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
    } catch (const std::exception& e) {
        // Also reached when the arguments are refused, with both pointers still null; libpng then
        // does nothing.
        png_destroy_write_struct(&png, info ? &info : nullptr);
        throw stdext::exception("failed to save PNG: {}", e.what());
    }
}
