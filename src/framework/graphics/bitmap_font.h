#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/stdext/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class AtlasRegion;
class CoordsBuffer;
class Image;
class KSMLNode;
class Texture;

using BitmapFontPtr = std::shared_ptr<class BitmapFont>;

// The alignment bits of Fw::AlignmentFlag; graphics sits below the UI layer
// that declares the enumeration, so layout takes them as plain bits.
namespace TextAlign {
constexpr int Left = 1;
constexpr int Right = 2;
constexpr int Top = 4;
constexpr int Bottom = 8;
constexpr int HorizontalCenter = 16;
constexpr int VerticalCenter = 32;
constexpr int TopLeft = Top | Left;
constexpr int Center = HorizontalCenter | VerticalCenter;
} // namespace TextAlign

// Options of the CSS-like line breaking of wrapText.
struct TextWrapOptions
{
    int32_t wordBreak = 0;    // 0 normal, 1 break-all, 2 keep-all
    int32_t overflowWrap = 1; // 0 normal, 1 break-word, 2 anywhere
    int32_t hyphens = 1;      // 0 none, 1 manual, 2 auto
    bool keepNbsp = true;
    bool softHyphenBreaks = true;
    bool zeroWidthSpaceBreaks = true;
    bool wordJoinerGlues = true;
    bool keepCjk = false;
    std::string lang;
};

// (start index, colour) in text order.
using TextColorSegments = std::vector<std::pair<int, Color>>;
using TextColorCoords = std::vector<std::pair<Color, std::shared_ptr<CoordsBuffer>>>;

// 8-bit text drawn from one texture of up to 256 glyph images: every byte is
// one glyph. Read-only once loaded, so any thread may lay out and measure
// with it; each thread lays out into scratch lists of its own.
class BitmapFont
{
public:
    explicit BitmapFont(std::string name);

    // Fills the tables from a "Font" node of a descriptor; the texture path
    // is resolved against the descriptor's directory. Throws on a missing
    // key, a bad value, or a glyph cell the texture cannot hold.
    void load(const std::shared_ptr<KSMLNode>& fontNode);

    // The largest glyph sheet side a font may ask for: the graphics card's
    // maximum texture size, or before graphics start a common maximum.
    static constexpr int UnknownMaxSheetSide = 16384;
    static int maxSheetSide();

    // One position per byte. A list whose room is far more than the text
    // needs is given back first. Coordinates are held to +-CoordinateLimit.
    void calculateGlyphsPositions(std::string_view text, int align, std::vector<Point>& positions,
                                  Size* textBoxSize = nullptr) const;
    static constexpr int64_t CoordinateLimit = int64_t(1) << 30;
    // Room for this many positions is kept whatever the text.
    static constexpr size_t KeptPositions = 4096;
    Size calculateTextBoxSize(std::string_view text) const;

    std::vector<std::pair<Rect, Rect>> getDrawTextCoords(std::string_view text, const Size& textBoxSize, int align,
                                                         const Rect& screenRect, const std::vector<Point>& positions) const;
    // Only the glyphs that meet visible, when it is a valid rectangle (the
    // area a draw can reach), make geometry.
    void fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, int align,
                        const Rect& screenRect, const std::vector<Point>& positions, const Rect& visible = Rect()) const;
    void fillTextColorCoords(TextColorCoords& result, std::string_view text, const TextColorSegments& segments,
                             const Size& textBoxSize, int align, const Rect& screenRect,
                             const std::vector<Point>& positions) const;

    // Record into the calling thread's draw pool.
    void drawText(std::string_view text, const Rect& screenRect, const Color& color = Color::white,
                  int align = TextAlign::TopLeft) const;
    void drawText(std::string_view text, const Point& point, const Color& color = Color::white) const;

    std::string wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options = {},
                         TextColorSegments* segments = nullptr) const;

    AtlasRegion* getAtlasRegion() const;

    const std::string& getName() const { return m_name; }
    int getGlyphHeight() const { return m_glyphHeight; }
    int getFirstGlyph() const { return m_firstGlyph; }
    int getYOffset() const { return m_yOffset; }
    const Size& getGlyphSpacing() const { return m_glyphSpacing; }
    const std::shared_ptr<Texture>& getTexture() const { return m_texture; }
    const std::array<Rect, 256>& getGlyphsTextureCoords() const { return m_glyphsTextureCoords; }
    const std::array<Size, 256>& getGlyphsSize() const { return m_glyphsSize; }
    const std::array<Point, 256>& getGlyphsOffset() const { return m_glyphsOffset; }
    const std::array<int, 256>& getGlyphsAdvance() const { return m_glyphsAdvance; }

    // Loaders (descriptor, TrueType) and test fixtures fill the tables.
    void setGlyphHeight(int h) { m_glyphHeight = h; }
    void setFirstGlyph(int g) { m_firstGlyph = g; }
    void setYOffset(int y) { m_yOffset = y; }
    void setGlyphSpacing(const Size& s) { m_glyphSpacing = s; }
    void setTexture(std::shared_ptr<Texture> t) { m_texture = std::move(t); }
    std::array<Rect, 256>& glyphsTextureCoords() { return m_glyphsTextureCoords; }
    std::array<Size, 256>& glyphsSize() { return m_glyphsSize; }
    std::array<Point, 256>& glyphsOffset() { return m_glyphsOffset; }
    std::array<int, 256>& glyphsAdvance() { return m_glyphsAdvance; }

private:
    void calculateGlyphsWidthsAutomatically(const Image& image, const Size& glyphSize);
    // The box of the text (and each line's width) without glyph positions.
    Size measureLines(std::string_view text, std::vector<int>* lineWidths) const;
    static int64_t saturate(int64_t value);
    // Visits each glyph that survives clipping (to the rectangle, and to
    // visible when it is valid) as (index, dest, src).
    template<typename F>
    void forEachGlyphRect(std::string_view text, const Size& textBoxSize, int align, const Rect& screenRect,
                          const std::vector<Point>& positions, F&& f, const Rect& visible = Rect()) const;

    std::string m_name;
    int m_glyphHeight = 0;
    int m_firstGlyph = 0;
    int m_yOffset = 0;
    Size m_glyphSpacing{-1, -1};
    std::shared_ptr<Texture> m_texture;
    std::array<Rect, 256> m_glyphsTextureCoords;
    std::array<Size, 256> m_glyphsSize;
    std::array<Point, 256> m_glyphsOffset;
    std::array<int, 256> m_glyphsAdvance{};
};
