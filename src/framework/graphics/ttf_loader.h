#pragma once

#include <memory>
#include <string>

#include "framework/stdext/color.h"

class BitmapFont;

// Rasterises the byte codes 32 to 255 of a TrueType or OpenType face at one
// pixel size, optionally outlined, into one texture of 16 x 16 cells. The
// library handle is process-wide and unguarded: loads run one at a time on
// the thread that runs scripts; no GL call is made during a load.
class TTFLoader
{
public:
    static void init();
    static void terminate();
    static bool isInited();

    // Null on failure, with the reason logged.
    static std::shared_ptr<BitmapFont> load(const std::string& name, int pixelSize, int strokeWidth = 0,
                                            const Color& strokeColor = Color::black);

    // "fonts/sans.ttf", 12 -> "sans_12"; with a stroke "_s1_000000ff" follows.
    static std::string fontName(const std::string& file, int pixelSize, int strokeWidth, const Color& strokeColor);
};
