/*
 * Turns text into textured glyph rectangles cut from a sheet of equal cells, one cell per byte
 * value. load() fills the per-byte tables of size, sheet rectangle, offset and advance that layout
 * and drawing read, so it has to come first. Drawing then takes two steps:
 * calculateGlyphsPositions() gives pen positions and a text box, and forEachGlyphRect() aligns
 * that box in a screen rectangle, clips the glyphs and hands them on. Both steps need the same
 * text and alignment.
 */
#include "framework/graphics/bitmap_font.h"

#include <algorithm>
#include <limits>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_atlas.h"
#include "framework/graphics/texture_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/path.h"

namespace {

// Each thread lays out into lists of its own, reused by every font.
struct LayoutScratch
{
    std::vector<Point> positions{Point(0, 0)};
    std::vector<int> lineWidths{0};
};

LayoutScratch& scratch()
{
    thread_local LayoutScratch s;
    return s;
}

} // namespace

BitmapFont::BitmapFont(std::string name) : m_name(std::move(name))
{
    m_glyphsSize.fill(Size(-1, -1));
}

// Stores one pen position per byte, relative to the text box. The list may stay longer than the
// text, and entries for newlines and other control bytes keep whatever they held, so readers must
// stop at the text's length and skip bytes below 32.
void BitmapFont::calculateGlyphsPositions(std::string_view text, int align, std::vector<Point>& positions,
                                          Size* textBoxSize) const
{
    const size_t length = text.size();
    // A list a much longer text left behind is given back.
    if (positions.capacity() > std::max<size_t>(2 * length, KeptPositions))
        std::vector<Point>(length, Point(0, 0)).swap(positions);
    if (text.empty()) {
        if (textBoxSize)
            *textBoxSize = Size(0, m_glyphHeight + m_yOffset);
        return;
    }
    if (positions.size() < length)
        positions.resize(length, Point(0, 0));

    std::vector<int>& lineWidths = scratch().lineWidths;
    int textWidth = 0;
    // Left-aligned text with no box asked for skips the measuring pass. The line widths then
    // belong to some earlier text, so lineStart() may be called only when this is true.
    const bool measure = (align & (TextAlign::Right | TextAlign::HorizontalCenter)) || textBoxSize;
    if (measure)
        textWidth = measureLines(text, &lineWidths).width();

    size_t line = 0;
    // With a widest line of 100, a line of 40 starts at 60 when right-aligned and at 30 when
    // centred.
    const auto lineStart = [&](size_t l) {
        if (align & TextAlign::Right)
            return textWidth - lineWidths[l];
        if (align & TextAlign::HorizontalCenter)
            return (textWidth - lineWidths[l]) / 2;
        return 0;
    };
    // In 64 bits and held to +-2^30: a text of hundreds of millions of
    // glyphs would otherwise overflow the coordinates.
    int64_t x = measure ? lineStart(0) : 0;
    int64_t y = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\n') {
            ++line;
            y = saturate(y + m_glyphHeight + m_glyphSpacing.height());
            x = measure ? lineStart(line) : 0;
        } else if (c >= 32) {
            positions[i] = Point(static_cast<int>(x), static_cast<int>(y));
            // The pen moves on by the spacing even after a line's last glyph. That changes no
            // width, because widths come from measureLines().
            x = saturate(x + m_glyphsAdvance[c] + m_glyphSpacing.width());
        }
    }
    if (textBoxSize)
        *textBoxSize = Size(textWidth, static_cast<int>(saturate(y + m_glyphHeight + m_yOffset)));
}

int64_t BitmapFont::saturate(int64_t value) { return std::clamp<int64_t>(value, -CoordinateLimit, CoordinateLimit); }

// Returns the widest line and the total height, and fills one width per line, with 0 for an empty
// line. Spacing counts only between glyphs: with advances of 5, spacing 1 by 2, height 10 and no
// y-offset, "ab\nc" gives widths 11 and 5 and a size of 11 by 22.
Size BitmapFont::measureLines(std::string_view text, std::vector<int>* lineWidths) const
{
    const size_t length = text.size();
    if (lineWidths)
        lineWidths->assign(1, 0);
    int64_t width = 0;
    // Starts below any real width: negative spacing can make every line negative, and a start at 0
    // would hide that.
    int64_t widest = std::numeric_limits<int64_t>::min();
    int64_t y = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\n') {
            widest = std::max(widest, width);
            width = 0;
            y = saturate(y + m_glyphHeight + m_glyphSpacing.height());
            if (lineWidths)
                lineWidths->push_back(0);
        } else if (c >= 32) {
            width += m_glyphsAdvance[c];
            if (i + 1 < length && text[i + 1] != '\n')
                width += m_glyphSpacing.width();
            width = saturate(width);
            if (lineWidths)
                lineWidths->back() = static_cast<int>(width);
        }
    }
    widest = std::max(widest, width);
    return Size(static_cast<int>(widest), static_cast<int>(saturate(y + m_glyphHeight + m_yOffset)));
}

Size BitmapFont::calculateTextBoxSize(std::string_view text) const
{
    // Measured without a position per glyph.
    if (text.empty())
        return Size(0, m_glyphHeight + m_yOffset);
    return measureLines(text, nullptr);
}

// Calls f with the byte index, the screen rectangle and the sheet rectangle of each glyph that
// shows, in rising index order, which fillTextColorCoords() depends on. Glyphs are cut at the
// edges of screenRect, but visible only rejects whole glyphs and does not trim them. The positions
// and the box must come from calculateGlyphsPositions() for the same text and alignment.
template<typename F>
void BitmapFont::forEachGlyphRect(std::string_view text, const Size& textBoxSize, int align, const Rect& screenRect,
                                  const std::vector<Point>& positions, F&& f, const Rect& visible) const
{
    if (!screenRect.isValid() || !m_texture)
        return;
    // Where glyphs can show: the rectangle, and the visible area when given.
    const Rect area = visible.isValid() ? screenRect.intersection(visible) : screenRect;
    if (!area.isValid())
        return;
    // Lines run down and glyphs run right when no step goes back: then a
    // glyph past the bottom ends the text and one past the right its line.
    int minOffsetX = 0, minOffsetY = 0, minAdvance = 0;
    bool first = true;
    // The smallest offsets are taken over all drawable bytes, so the early exits below cannot drop
    // a later glyph whose offset pulls it back into view.
    for (int c = 32; c < 256; ++c) {
        minOffsetX = first ? m_glyphsOffset[c].x : std::min(minOffsetX, m_glyphsOffset[c].x);
        minOffsetY = first ? m_glyphsOffset[c].y : std::min(minOffsetY, m_glyphsOffset[c].y);
        minAdvance = first ? m_glyphsAdvance[c] : std::min(minAdvance, m_glyphsAdvance[c]);
        first = false;
    }
    const bool linesGoDown = m_glyphHeight + m_glyphSpacing.height() >= 0;
    const bool glyphsGoRight = minAdvance + m_glyphSpacing.width() >= 0;
    // A box larger than the rectangle gives a negative shift: 30 high in 20 starts at -10 when
    // bottom-aligned and at -5 when centred, and the clipping below cuts what sticks out.
    int dy = 0;
    if (align & TextAlign::Bottom)
        dy = screenRect.height() - textBoxSize.height();
    else if (align & TextAlign::VerticalCenter)
        dy = (screenRect.height() - textBoxSize.height()) / 2;
    int dx = 0;
    if (align & TextAlign::Right)
        dx = screenRect.width() - textBoxSize.width();
    else if (align & TextAlign::HorizontalCenter)
        dx = (screenRect.width() - textBoxSize.width()) / 2;

    const size_t count = std::min(text.size(), positions.size());
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        const Size& size = m_glyphsSize[c];
        if (c < 32 || size.width() == 0 || size.height() == 0)
            continue;
        // Added up in 64 bits, because a position near the coordinate limit plus the screen offset
        // could overflow an int.
        if (linesGoDown && static_cast<int64_t>(screenRect.top()) + dy + positions[i].y + minOffsetY > area.bottom())
            break;
        if (glyphsGoRight && static_cast<int64_t>(screenRect.left()) + dx + positions[i].x + minOffsetX > area.right()) {
            const size_t newline = text.find('\n', i);
            if (newline == std::string_view::npos)
                break;
            // The loop's own increment then moves to the first glyph of the next line.
            i = newline;
            continue;
        }
        const int x1 = dx + positions[i].x + m_glyphsOffset[c].x;
        const int y1 = dy + positions[i].y + m_glyphsOffset[c].y;
        const int x2 = x1 + size.width() - 1;
        const int y2 = y1 + size.height() - 1;
        if (x2 < 0 || y2 < 0)
            continue;
        Rect src = m_glyphsTextureCoords[c];
        // Source and destination lose the same number of pixels, so the glyph is cut and not
        // squeezed. With x1 at -3, a source left edge of 40 becomes 43 and the destination starts
        // at the rectangle's edge.
        if (x1 < 0)
            src.setLeft(src.left() - x1);
        if (y1 < 0)
            src.setTop(src.top() - y1);

        Rect dest;
        dest.setLeft(screenRect.left() + std::max(x1, 0));
        dest.setTop(screenRect.top() + std::max(y1, 0));
        // Tested before the right and bottom edges are set, since the trimming below expects a
        // glyph that starts inside the rectangle.
        if (dest.left() > screenRect.right() || dest.top() > screenRect.bottom())
            continue;
        dest.setRight(screenRect.left() + x2);
        dest.setBottom(screenRect.top() + y2);
        if (dest.right() > screenRect.right()) {
            src.setRight(src.right() - (dest.right() - screenRect.right()));
            dest.setRight(screenRect.right());
        }
        if (dest.bottom() > screenRect.bottom()) {
            src.setBottom(src.bottom() - (dest.bottom() - screenRect.bottom()));
            dest.setBottom(screenRect.bottom());
        }
        if (visible.isValid() && !dest.intersects(visible))
            continue;
        f(i, dest, src);
    }
}

// The source rectangles are relative to the font's own sheet, without the atlas shift that the
// fill methods add.
std::vector<std::pair<Rect, Rect>> BitmapFont::getDrawTextCoords(std::string_view text, const Size& textBoxSize,
                                                                 int align, const Rect& screenRect,
                                                                 const std::vector<Point>& positions) const
{
    std::vector<std::pair<Rect, Rect>> result;
    if (!screenRect.isValid() || !m_texture)
        return result;
    result.reserve(text.size());
    forEachGlyphRect(text, textBoxSize, align, screenRect, positions,
                     [&](size_t, const Rect& dest, const Rect& src) { result.emplace_back(dest, src); });
    return result;
}

namespace {

// Where the font's sheet sits inside an atlas, or zero when it has no region. The fill methods
// write this shift into their coordinates, so a buffer filled before the region changed still
// holds the old place.
Point atlasShift(const BitmapFont& font)
{
    if (const AtlasRegion* region = font.getAtlasRegion())
        return Point(region->x, region->y);
    return Point(0, 0);
}

void addGlyph(CoordsBuffer& coords, const Rect& dest, Rect src, const Point& shift)
{
    if (!dest.isValid() || !src.isValid())
        return;
    src.translate(shift);
    coords.addRect(dest, src);
}

} // namespace

void BitmapFont::fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, int align,
                                const Rect& screenRect, const std::vector<Point>& positions, const Rect& visible) const
{
    coords.clear();
    if (!screenRect.isValid() || !m_texture)
        return;
    const Point shift = atlasShift(*this);
    forEachGlyphRect(
        text, textBoxSize, align, screenRect, positions, [&](size_t, const Rect& dest, const Rect& src) { addGlyph(coords, dest, src, shift); },
        visible);
}

// Sorts the glyphs into one buffer per colour, so segments that share a colour end up together.
// The segments must be ordered by start index, and the buffers come out in the hash map's order,
// not in the order of the text.
void BitmapFont::fillTextColorCoords(TextColorCoords& result, std::string_view text, const TextColorSegments& segments,
                                     const Size& textBoxSize, int align, const Rect& screenRect,
                                     const std::vector<Point>& positions) const
{
    result.clear();
    if (!screenRect.isValid() || !m_texture)
        return;
    const Point shift = atlasShift(*this);
    absl::flat_hash_map<uint32_t, std::shared_ptr<CoordsBuffer>> byColor;
    // The first segment's colour applies from the first glyph on, whatever its start index, so the
    // search begins at the second.
    size_t next = 1;
    uint32_t key = segments.empty() ? 0 : segments.front().second.rgba();
    forEachGlyphRect(text, textBoxSize, align, screenRect, positions, [&](size_t i, const Rect& dest, const Rect& src) {
        // A loop and not a single step, because clipped glyphs never arrive here: with segments at
        // 0, 5 and 9, a jump from glyph 3 to glyph 10 has to pass two of them.
        while (next < segments.size() && static_cast<int64_t>(i) >= segments[next].first)
            key = segments[next++].second.rgba();
        auto& buffer = byColor[key];
        if (!buffer) {
            buffer = std::make_shared<CoordsBuffer>();
            buffer->getVertexArray().reserve(64);
            buffer->getTextureCoordArray().reserve(64);
        }
        addGlyph(*buffer, dest, src, shift);
    });
    result.reserve(byColor.size());
    for (auto& [k, buffer] : byColor)
        result.emplace_back(Color(k), std::move(buffer));
}

// Lays the text out in this thread's scratch list and queues one textured rectangle per glyph in
// the current pool.
void BitmapFont::drawText(std::string_view text, const Rect& screenRect, const Color& color, int align) const
{
    LayoutScratch& s = scratch();
    Size box;
    calculateGlyphsPositions(text, align, s.positions, &box);
    DrawPool* pool = g_drawPool.getCurrentPool();
    for (const auto& [dest, src] : getDrawTextCoords(text, box, align, screenRect, s.positions)) {
        if (!dest.isValid() || !src.isValid()) {
            if (pool)
                pool->resetOnlyOnceParameters();
            continue;
        }
        g_drawPool.addTexturedRect(dest, m_texture, src, color);
    }
    // The thread's list does not keep what one huge text needed.
    if (s.positions.capacity() > KeptPositions)
        std::vector<Point>{Point(0, 0)}.swap(s.positions);
}

void BitmapFont::drawText(std::string_view text, const Point& point, const Color& color) const
{
    // The rectangle ends at the last pixel, hence the minus one. Without a painter that corner is
    // (-1, -1), which leaves no area to draw in from a point such as (5, 5).
    const Size resolution = g_painter ? g_painter->getResolution() : Size(0, 0);
    drawText(text, Rect(point, Point(resolution.width() - 1, resolution.height() - 1)), color, TextAlign::TopLeft);
}

int BitmapFont::maxSheetSide()
{
    const int max = g_graphics.getMaxTextureSize();
    return max > 0 ? max : UnknownMaxSheetSide;
}

AtlasRegion* BitmapFont::getAtlasRegion() const
{
    return m_texture ? m_texture->getAtlasRegion() : nullptr;
}

// Reads and checks the numbers first, then fetches the texture, sizes the glyphs and derives the
// other tables from those sizes. Bad values throw. A texture that cannot be had returns quietly
// with m_texture null, and the drawing methods then produce no glyphs.
void BitmapFont::load(const std::shared_ptr<KSMLNode>& fontNode)
{
    const KSMLNodePtr textureNode = fontNode->at("texture");
    const std::string texturePath = stdext::resolve_path(textureNode->value<std::string>(), textureNode->source());
    const Size glyphSize = fontNode->at("glyph-size")->value<Size>();
    const int spaceWidth = fontNode->valueAt<int>("space-width", glyphSize.width());
    m_glyphHeight = fontNode->at("height")->value<int>();
    m_yOffset = fontNode->valueAt<int>("y-offset", 0);
    m_firstGlyph = fontNode->valueAt<int>("first-glyph", 32);
    m_glyphSpacing = Size(0, 0);
    if (const KSMLNodePtr spacing = fontNode->get("spacing"))
        m_glyphSpacing = spacing->value<Size>();
    // A cell of no width leaves no column count to place glyphs by.
    if (glyphSize.width() <= 0 || glyphSize.height() <= 0)
        throw stdext::exception("glyph-size must be positive");
    if (m_firstGlyph < 0 || m_firstGlyph > 255)
        throw stdext::exception("first-glyph must be a byte value");
    // Checked before any work: a glyph taller than any texture could be
    // would cost time in proportion to the number alone.
    const int limit = maxSheetSide();
    const auto fits = [limit](const char* key, int value) {
        if (value > limit || value < -limit)
            throw stdext::exception(fmt::format("{} {} does not fit the maximum texture size {}", key, value, limit));
    };
    fits("height", m_glyphHeight);
    fits("glyph-size width", glyphSize.width());
    fits("glyph-size height", glyphSize.height());
    fits("y-offset", m_yOffset);
    fits("spacing width", m_glyphSpacing.width());
    fits("spacing height", m_glyphSpacing.height());
    // A glyph's width is its advance: a negative one runs the text backwards
    // and one past any texture overflows every measure of a line.
    const auto widthFits = [limit](const char* key, int value) {
        if (value < 0 || value > limit)
            throw stdext::exception(fmt::format("{} {} is not a width from 0 to the maximum texture size {}", key, value, limit));
    };
    widthFits("space-width", spaceWidth);
    const KSMLNodePtr fixed = fontNode->get("fixed-glyph-width");
    const int fixedWidth = fixed ? fixed->value<int>() : 0;
    if (fixed)
        widthFits("fixed-glyph-width", fixedWidth);

    m_texture = g_textures.getTexture(texturePath, false);
    if (!m_texture)
        return;
    // A sheet 10 wide with cells 16 wide would give 0 columns, and the placement below would
    // divide by zero.
    if (m_texture->getWidth() < glyphSize.width())
        throw stdext::exception("the texture is narrower than one glyph cell");
    // Off the main thread this posts the upload there.
    m_texture->create();

    if (fixed) {
        for (int i = m_firstGlyph; i < 256; ++i)
            m_glyphsSize[i] = Size(fixedWidth, m_glyphHeight);
    } else if (const ImagePtr image = Image::load(texturePath)) {
        // The width scan counts columns from the image and not from the texture, so the image
        // needs the same check.
        if (image->getWidth() < glyphSize.width())
            throw stdext::exception("the image is narrower than one glyph cell");
        calculateGlyphsWidthsAutomatically(*image, glyphSize);
    }

    // These sizes must be set after the scan, which would overwrite them, and before the loop that
    // copies widths into advances. A fully transparent space cell, for one, scans as a whole cell
    // wide until space-width replaces it.
    m_glyphsSize[127].setWidth(1);
    m_glyphsSize[10] = Size(1, m_glyphHeight);
    m_glyphsSize[32].setWidth(spaceWidth);

    // Cells run left to right, then down. On a sheet 160 wide with 16 by 16 cells and first glyph
    // 32, byte 65 is cell 33, in column 3 of row 3, so its corner is (48, 48).
    const int columns = m_texture->getWidth() / glyphSize.width();
    for (int i = m_firstGlyph; i < 256; ++i) {
        const int k = i - m_firstGlyph;
        m_glyphsTextureCoords[i] = Rect(glyphSize.width() * (k % columns), glyphSize.height() * (k / columns),
                                        m_glyphsSize[i].width(), m_glyphHeight);
        m_glyphsOffset[i] = Point(0, 0);
        m_glyphsAdvance[i] = m_glyphsSize[i].width();
    }
    // Bytes before the first glyph have no cell, so they get no advance.
    for (int i = 0; i < m_firstGlyph; ++i) {
        m_glyphsOffset[i] = Point(0, 0);
        m_glyphsAdvance[i] = 0;
    }
}

// Finds each glyph's width by scanning its cell from the right for the first column with a pixel
// that is not fully transparent. In a cell 16 wide, last ink at offset 9 gives a width of 10; a
// cell without ink keeps all 16.
void BitmapFont::calculateGlyphsWidthsAutomatically(const Image& image, const Size& glyphSize)
{
    const int columns = image.getWidth() / glyphSize.width();
    const int bpp = image.getBpp();
    const std::vector<uint8_t>& pixels = image.getPixels();
    const auto alphaAt = [&](int x, int y) -> uint8_t {
        // An image without four bytes per pixel reads as transparent throughout, so its glyphs
        // keep the full cell width.
        if (bpp != 4 || x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
            return 0;
        return pixels[(static_cast<size_t>(y) * image.getWidth() + x) * 4 + 3];
    };
    for (int i = m_firstGlyph; i < 256; ++i) {
        const int k = i - m_firstGlyph;
        const int x0 = glyphSize.width() * (k % columns);
        const int y0 = glyphSize.height() * (k / columns);
        int width = glyphSize.width();
        // Rows below the image are transparent: the scan stops at its edge.
        const int y1 = static_cast<int>(std::min<int64_t>(int64_t(y0) + m_glyphHeight, image.getHeight()));
        for (int offset = glyphSize.width() - 1; offset >= 0; --offset) {
            bool ink = false;
            // Only the glyph height is scanned, not the cell height, and the first inked pixel
            // ends the column.
            for (int y = y0; y < y1 && !ink; ++y)
                ink = alphaAt(x0 + offset, y) != 0;
            if (ink) {
                width = offset + 1;
                break;
            }
        }
        m_glyphsSize[i] = Size(width, m_glyphHeight);
    }
}
