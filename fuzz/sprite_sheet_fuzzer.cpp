// Sprite sheets of the newer data set (LZMA-packed BMP files the catalogue
// names): the first byte is the sheet's layout as the catalogue gives it
// (its low six bits), the rest the file, read from the private scratch
// directory as the client reads it. Its first, middle and last sprites and
// one past the end are then cut out.
#include <filesystem>
#include <fstream>

#include "client/things/sprite_appearances.h"
#include "framework/graphics/image.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& scratch = []() -> const std::string& {
        fuzz::quietLogger();
        const std::string& dir = fuzz::startFileSystem();
        g_spriteAppearances.setPath("/");
        return dir;
    }();
    if (size < 1)
        return 0;
    {
        std::ofstream out(std::filesystem::path(scratch) / "sheet.bmp.lzma", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const int layout = data[0] & 63;
    auto sheet = std::make_shared<SpriteSheet>(1, 1, layout, "sheet.bmp.lzma");
    const int perSheet = sheet->getSpritesPerSheet();
    sheet->lastId = perSheet;
    g_spriteAppearances.addSpriteSheet(sheet);
    for (const int id : {1, perSheet / 2 + 1, perSheet, perSheet + 1}) {
        bool busy = false;
        if (const ImagePtr image = g_spriteAppearances.getSpriteImage(id, busy)) {
            const Size expected = sheet->getSpriteSize();
            if (image->getSize() != expected || image->getPixels().size() != static_cast<size_t>(expected.area()) * 4)
                __builtin_trap();
        }
    }
    g_spriteAppearances.unload();
    return 0;
}
