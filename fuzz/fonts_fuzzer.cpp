// Fonts as a module ships them: the first byte's low bit picks a TrueType
// file (1), rasterised at the size in bits 1-5 (plus 4 pixels) with an
// outline when bit 6 is set, or a font descriptor (0) whose glyph sheet may
// be the 128 x 128 "sheet.png" beside it. The font then measures a text.
// GL work the loads ask for is refused: no dispatcher takes it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/png_codec.h"
#include "framework/graphics/ttf_loader.h"
#include "fuzz_support.h"

namespace {

void writeFile(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A glyph sheet of 16 x 16 cells of 8 x 8 pixels, each glyph a bar as wide as its code's low three bits.
std::string glyphSheet()
{
    std::vector<uint8_t> pixels(128 * 128 * 4, 0);
    for (int code = 0; code < 256; ++code) {
        const int cx = code % 16 * 8, cy = code / 16 * 8;
        for (int x = 0; x <= (code & 7); ++x)
            for (int y = 1; y < 7; ++y)
                pixels[((cy + y) * 128 + cx + x) * 4 + 3] = 255;
    }
    std::ostringstream png;
    writePNG(png, 128, 128, 4, pixels.data());
    return png.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& scratch = []() -> const std::string& {
        fuzz::quietLogger();
        const std::string& dir = fuzz::startFileSystem();
        fuzz::refuseGl();
        TTFLoader::init();
        const std::string sheet = glyphSheet();
        writeFile(std::filesystem::path(dir) / "sheet.png", reinterpret_cast<const uint8_t*>(sheet.data()), sheet.size());
        return dir;
    }();
    if (size < 1)
        return 0;

    const bool trueType = data[0] & 1;
    const std::filesystem::path file = std::filesystem::path(scratch) / (trueType ? "fuzz.ttf" : "fuzz.ksfont");
    writeFile(file, data + 1, size - 1);
    bool loaded = false;
    if (trueType) {
        const int pixelSize = 4 + ((data[0] >> 1) & 31);
        loaded = !g_fonts.loadTTFFont("/fuzz.ttf", pixelSize, (data[0] & 64) ? 1 : 0, Color::black).empty();
    } else {
        loaded = g_fonts.importFont("/fuzz.ksfont");
    }
    if (loaded) {
        const BitmapFontPtr font = g_fonts.getDefaultFont();
        if (!font)
            __builtin_trap();
        (void)font->calculateTextBoxSize("The quick brown fox\njumps over\tthe lazy dog \xC3\xA9\xFF");
    }
    g_fonts.clearFonts();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return 0;
}
