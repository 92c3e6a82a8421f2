/*
 * Packs sprites and images into several binary containers, built up in a string and returned
 * whole. The SPR path run-length encodes each picture and then places the records behind an
 * address table; the CWM path puts a table of names and offsets before joined PNG data; the sheet
 * path wraps pixels in a bitmap and compresses it with liblzma. Most size and count arguments are
 * written as given, so the caller is responsible for their consistency.
 */
#include "sprite_writer/sprite_writer.h"

#include <lzma.h>
#include <png.h>

#include <cstring>
#include <stdexcept>

namespace spritewriter {

namespace {

// Low byte first whatever the machine's byte order: 0x1234 becomes 34 12.
void put16(std::string& s, uint16_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

// Writes pairs of 16-bit counts, transparent then coloured, each followed by the coloured pixels.
// Three clear pixels, two red ones and a clear rest give 3, 2 and six colour bytes without alpha.
// A fully transparent picture gives an empty string.
std::string encodeSprite(const std::vector<uint8_t>& rgba, bool withAlpha)
{
    std::string out;
    const size_t pixels = rgba.size() / 4;
    size_t i = 0;
    while (i < pixels) {
        size_t t = 0;
        // A run stops at 65535, the most its count can hold. A longer one continues in the next
        // pair, with a zero for the other kind.
        while (i < pixels && rgba[i * 4 + 3] == 0 && t < 0xFFFF) {
            ++t;
            ++i;
        }
        const size_t start = i;
        while (i < pixels && rgba[i * 4 + 3] != 0 && i - start < 0xFFFF)
            ++i;
        // Only transparent pixels were left, so the tail is dropped and the reader has to treat
        // missing pixels as clear.
        if (i == start && i == pixels)
            break;
        put16(out, static_cast<uint16_t>(t));
        put16(out, static_cast<uint16_t>(i - start));
        for (size_t p = start; p < i; ++p)
            out.append(reinterpret_cast<const char*>(&rgba[p * 4]), withAlpha ? 4 : 3);
    }
    return out;
}

std::string writeSpr(const SprFile& file)
{
    std::string out;
    put32(out, file.signature);
    const auto count = static_cast<uint32_t>(file.records.size());
    if (file.extended)
        put32(out, count);
    else
        put16(out, static_cast<uint16_t>(count));
    const size_t table = out.size();
    // The table is reserved as zeros and filled in once each address is known. A skipped record
    // keeps address 0. Records beyond the end of present count as present.
    out.append(static_cast<size_t>(count) * 4, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        if (i < file.present.size() && !file.present[i])
            continue;
        // Addresses count from the start of the file. With two records and a 16-bit count the
        // header takes 6 bytes and the table 8, so the first record is at 14.
        const auto address = static_cast<uint32_t>(out.size());
        for (int b = 0; b < 4; ++b)
            out[table + i * 4 + b] = static_cast<char>((address >> (8 * b)) & 0xFF);
        // The length is passed explicitly because the middle byte is zero and would end a plain C
        // string.
        out.append("\xFF\x00\xFF", 3);
        put16(out, static_cast<uint16_t>(file.records[i].size()));
        out += file.records[i];
    }
    return out;
}

std::string writeSpr(const std::vector<std::vector<uint8_t>>& sprites, bool withAlpha, bool extended)
{
    SprFile file;
    file.extended = extended;
    for (const auto& s : sprites) {
        file.records.push_back(encodeSprite(s, withAlpha));
        // No pixels at all means an absent slot, whereas a fully transparent picture is present
        // with an empty body.
        file.present.push_back(!s.empty());
    }
    return writeSpr(file);
}

std::string encodePng(int width, int height, const std::vector<uint8_t>& rgba)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    // libpng reports an error by jumping back here, so this must be set before the writing calls.
    // out is declared above it and is still destroyed properly by the throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png encoding failed");
    }
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep data, png_size_t n) { static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n); },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // rgba must hold width * height * 4 bytes, rows from the top; the size is not checked.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string writeCwm(uint8_t version, uint16_t spriteCount, const std::vector<CwmEntry>& entries, const std::string& data)
{
    std::string out;
    out.push_back(static_cast<char>(version));
    put16(out, spriteCount);
    put32(out, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        put32(out, e.offset);
        put32(out, e.size);
        put16(out, static_cast<uint16_t>(e.name.size()));
        out += e.name;
    }
    return out + data;
}

// Offsets count from the start of the image data, not of the file: images of 100 and 50 bytes get
// offsets 0 and 100.
std::string writeCwm(uint16_t spriteCount, const std::vector<std::pair<std::string, std::string>>& namedPngs)
{
    std::vector<CwmEntry> entries;
    std::string data;
    for (const auto& [name, png] : namedPngs) {
        entries.push_back({static_cast<uint32_t>(data.size()), static_cast<uint32_t>(png.size()), name});
        data += png;
    }
    return writeCwm(1, spriteCount, entries, data);
}

// rgba must hold all 589824 bytes of the picture, and bmpPixelOffset must be at least 2 for the
// two letters.
std::string writeSheet(const std::vector<uint8_t>& rgba, size_t truncate, uint32_t bmpPixelOffset, size_t pixelBytes)
{
    constexpr int side = 384;
    std::string bmp(bmpPixelOffset, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The offset field occupies bytes 10 to 13, so a shorter header goes without it.
    if (bmp.size() >= 14)
        std::memcpy(bmp.data() + 10, &bmpPixelOffset, 4);
    std::string pixels(static_cast<size_t>(side) * side * 4, '\0');
    for (int r = 0; r < side; ++r) {
        // Rows are stored bottom up, so output row 0 is taken from input row 383. Red and blue
        // change places as well.
        const uint8_t* in = &rgba[static_cast<size_t>(side - 1 - r) * side * 4];
        char* out = pixels.data() + static_cast<size_t>(r) * side * 4;
        for (int x = 0; x < side; ++x) {
            out[x * 4] = static_cast<char>(in[x * 4 + 2]);
            out[x * 4 + 1] = static_cast<char>(in[x * 4 + 1]);
            out[x * 4 + 2] = static_cast<char>(in[x * 4]);
            out[x * 4 + 3] = static_cast<char>(in[x * 4 + 3]);
        }
    }
    // A smaller pixelBytes shortens the bitmap before compression; a larger one has no effect.
    bmp += pixels.substr(0, pixelBytes);

    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    options.dict_size = 1 << 20;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw std::runtime_error("lzma encoder");
    // The room for growth lets one lzma_code call finish the stream; anything but LZMA_STREAM_END
    // counts as failure.
    std::string packed(bmp.size() + bmp.size() / 2 + 4096, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(bmp.data());
    stream.avail_in = bmp.size();
    stream.next_out = reinterpret_cast<uint8_t*>(packed.data());
    stream.avail_out = packed.size();
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    packed.resize(packed.size() - stream.avail_out);
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END)
        throw std::runtime_error("lzma encoding failed");
    // Cuts only the compressed bytes, down to none at most. The sizes written below still describe
    // the whole bitmap.
    if (truncate > 0)
        packed.resize(packed.size() > truncate ? packed.size() - truncate : 0);

    std::string out("\0\0\0\x01", 4);
    out += std::string("\x11\x22\x33\x44", 4);
    out += "\x85\x83\x02";
    // The raw encoder writes no header, so the decoder's settings are added by hand. The preset's
    // lc 3, lp 0 and pb 2 give (2 * 5 + 0) * 9 + 3 = 93.
    out.push_back(static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc));
    put32(out, options.dict_size);
    // The unpacked size is a 64-bit field, written as its low half and a zero high half.
    put32(out, static_cast<uint32_t>(bmp.size()));
    put32(out, 0);
    return out + packed;
}

} // namespace spritewriter
