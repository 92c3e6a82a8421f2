/*
 * Builds PNG and animated PNG files as byte strings by two routes. Still images go through libpng,
 * whose output is appended to a string by a callback. Animations are laid out chunk by chunk by
 * hand, with zlib supplying the deflate streams and CRCs, so a test can also claim a false frame
 * count. The small helpers append to the string they are given, so the order of calls is the order
 * of bytes in the file.
 */
#include "framework/graphics/png_fixtures.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace fixtures {

namespace {

void putU32(std::string& out, uint32_t v)
{
    out += char(v >> 24), out += char(v >> 16), out += char(v >> 8), out += char(v);
}
void putU16(std::string& out, uint16_t v) { out += char(v >> 8), out += char(v); }

// The CRC covers the type and data but not the length, which is why those two are joined first.
// type must hold at least four characters. Empty data still gives a 12-byte chunk.
void chunk(std::string& out, const char* type, const std::string& data)
{
    putU32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    putU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Expects width * height * 4 bytes in rgba. Each row gets a leading filter byte 0 (no filter), so
// a 2 x 2 image deflates 2 * (1 + 8) = 18 bytes.
std::string deflateRows(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height)
{
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgba.data()) + size_t(y) * width * 4, size_t(width) * 4);
    }
    // compressBound gives the worst case; compress then replaces size with the real length, and
    // the resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

// Returns the 26 bytes of an fcTL chunk and advances seq, which the caller shares with its fdAT
// chunks.
std::string frameControl(uint32_t& seq, const ApngFrame& f)
{
    std::string d;
    putU32(d, seq++);
    putU32(d, f.width), putU32(d, f.height), putU32(d, f.x), putU32(d, f.y);
    putU16(d, f.delayNum), putU16(d, f.delayDen);
    d += char(f.dispose), d += char(f.blend);
    return d;
}

void writeCallback(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Nothing to flush in memory, but libpng falls back to a stdio flush when it is given no function.
void flushCallback(png_structp) {}

} // namespace

std::string rawChunk(const char* type, const std::string& data)
{
    std::string out;
    chunk(out, type, data);
    return out;
}

std::string headerData(uint32_t width, uint32_t height)
{
    std::string ihdr;
    putU32(ihdr, width), putU32(ihdr, height);
    ihdr += char(8), ihdr += char(6), ihdr += '\0', ihdr += '\0', ihdr += '\0';
    return ihdr;
}

std::vector<uint8_t> solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < width * height; ++i)
        px.insert(px.end(), {r, g, b, a});
    return px;
}

std::string writeStill(const StillPng& desc)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where they become a C++ exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("fixture png failed");
    }
    png_set_write_fn(png, &out, writeCallback, flushCallback);
    png_set_IHDR(png, info, desc.width, desc.height, desc.bitDepth, desc.colorType,
                 desc.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // An incomplete last triple is dropped: 7 bytes give 2 entries.
    for (size_t i = 0; i + 2 < desc.palette.size(); i += 3)
        palette.push_back({desc.palette[i], desc.palette[i + 1], desc.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!desc.trns.empty())
        png_set_tRNS(png, info, desc.trns.data(), static_cast<int>(desc.trns.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(desc.height);
    for (uint32_t y = 0; y < desc.height; ++y)
        rows[y] = const_cast<png_bytep>(desc.samples.data() + y * rowBytes);
    // Runs the Adam7 passes itself, so samples holds plain full rows in either case.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string writeApng(const Apng& desc)
{
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", headerData(desc.width, desc.height));
    std::string actl;
    // Zero counts as a claim; only a negative value means the real count.
    putU32(actl, desc.claimedFrames >= 0 ? static_cast<uint32_t>(desc.claimedFrames) : static_cast<uint32_t>(desc.frames.size()));
    putU32(actl, desc.numPlays);
    chunk(out, "acTL", actl);
    uint32_t seq = 0;
    size_t next = 0;
    if (!desc.hiddenDefault.empty()) {
        chunk(out, "IDAT", deflateRows(desc.hiddenDefault, desc.width, desc.height));
    } else {
        // Without a hidden default image the first frame is stored as IDAT, so frames must not be
        // empty.
        const ApngFrame& f = desc.frames[next++];
        chunk(out, "fcTL", frameControl(seq, f));
        chunk(out, "IDAT", deflateRows(f.rgba, f.width, f.height));
    }
    for (; next < desc.frames.size(); ++next) {
        const ApngFrame& f = desc.frames[next];
        chunk(out, "fcTL", frameControl(seq, f));
        std::string fdat;
        // fcTL and fdAT draw on one sequence: two frames without a hidden image are numbered fcTL
        // 0, fcTL 1, fdAT 2.
        putU32(fdat, seq++);
        fdat += deflateRows(f.rgba, f.width, f.height);
        chunk(out, "fdAT", fdat);
    }
    chunk(out, "IEND", "");
    return out;
}

} // namespace fixtures
