#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/stdext/point.h"
#include "framework/stdext/size.h"
#include "framework/ui/ui_const.h"

// What the text events need of a font: where each byte of a text lies and
// how large its glyph is. The bitmap font of the text layout provides it;
// tests give a fixed-width one.
class UITextMetrics
{
public:
    virtual ~UITextMetrics() = default;

    // One position per byte of the text, relative to the text's top-left
    // corner, and the size of the whole text.
    virtual void calculateGlyphsPositions(std::string_view text, Fw::AlignmentFlag align, std::vector<Point>& positions, Size& textSize) const = 0;
    virtual Size getGlyphSize(uint8_t byte) const = 0;
};
