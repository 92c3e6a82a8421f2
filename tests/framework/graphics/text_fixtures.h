#pragma once

#include <memory>

#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/texture.h"

// A font whose printable glyphs are `width` units wide and `height` high,
// with the glyph of byte c at (c * width, 0) in a texture of 256 cells.
inline BitmapFontPtr unitFont(int width = 1, int height = 10, Size spacing = Size(0, 0), int yOffset = 0)
{
    auto font = std::make_shared<BitmapFont>("unit");
    font->setGlyphHeight(height);
    font->setYOffset(yOffset);
    font->setGlyphSpacing(spacing);
    font->setFirstGlyph(32);
    font->setTexture(std::make_shared<Texture>());
    for (int c = 32; c < 256; ++c) {
        font->glyphsSize()[c] = Size(width, height);
        font->glyphsAdvance()[c] = width;
        font->glyphsTextureCoords()[c] = Rect(c * width, 0, width, height);
    }
    return font;
}
