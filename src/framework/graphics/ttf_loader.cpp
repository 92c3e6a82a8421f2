/*
 * Turns a TrueType or OpenType file into a BitmapFont: one white glyph sheet, optionally with a
 * coloured outline, plus the size, offset and advance tables that go with it. A load finds and
 * reads the file, opens a FreeType face on its bytes, measures characters 32 to 255, then loads
 * and draws each one again into a grid whose cells fit the largest. The measuring pass must come
 * first, because the cell size depends on all the glyphs. The library handle is shared by every
 * load, so init has to succeed before a font can be loaded. Failures end in a logged error and a
 * null font; a sheet too big for a texture gets there by an exception caught in load.
 */
#include "framework/graphics/ttf_loader.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

namespace {

FT_Library g_library = nullptr;
bool g_inited = false;

// Pixel measures of one rendered glyph, its outline included when stroked. Left and top are
// FreeType bearings: from the pen position to the left edge, and from the baseline up to the top
// row. An entry left at zero draws nothing.
struct Measure
{
    int width = 0, rows = 0, advance = 0, left = 0, top = 0;
};

std::string lower(std::string s)
{
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 become where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

uint8_t byteOf(float component) { return static_cast<uint8_t>(Color::byteOf(component)); }

// Straight-alpha "over" of one source pixel onto the image.
void blendOver(uint8_t* dst, int r, int g, int b, int a)
{
    const float sa = a / 255.0f;
    const float da = dst[3] / 255.0f;
    const float outA = sa + da * (1.0f - sa);
    // Both pixels are fully transparent: there is no colour to keep, and the division by outA
    // below would be by zero.
    if (outA <= 0.0f) {
        dst[0] = dst[1] = dst[2] = dst[3] = 0;
        return;
    }
    const int src[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        // The weighted colours are divided by the resulting alpha because the image is not
        // premultiplied. Half-covered white over half-covered black gives outA 0.75 and a channel
        // of 0.5 / 0.75 * 255 = 170.
        const float v = (src[k] / 255.0f * sa + dst[k] / 255.0f * da * (1.0f - sa)) / outA * 255.0f;
        dst[k] = static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
    }
    dst[3] = static_cast<uint8_t>(std::min(static_cast<int>(outA * 255.0f), 255));
}

// The outside border of the loaded glyph as a bitmap glyph; null on failure.
FT_BitmapGlyph strokedBitmap(FT_Face face, FT_Stroker stroker)
{
    // Works on a copy of the slot's glyph, so the slot keeps its outline and the caller can still
    // render the fill from it. The caller owns the result and must release it with FT_Done_Glyph.
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0)
        return nullptr;
    // The 0 picks the outside border and the 1 has the source glyph destroyed on success. On
    // failure the copy is still ours, hence the release in each error branch.
    if (FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1) != 0) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    if (glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    return reinterpret_cast<FT_BitmapGlyph>(glyph);
}

// A face may describe glyphs far larger than its size; rendering them would
// take seconds and the glyph sheet gigabytes. Such a glyph is left out, as a
// missing one is.
bool isOversized(const FT_GlyphSlot glyph, int pixelSize, int strokeWidth)
{
    // Glyph metrics are in 1/64 pixel, so the pixel limit is scaled by 64. Size 16 with a stroke
    // of 1 allows 64 + 2 + 8 = 74 pixels, or 4736 units.
    const FT_Pos limit = static_cast<FT_Pos>(4 * pixelSize + 2 * std::max(strokeWidth, 0) + 8) * 64;
    return glyph->metrics.width > limit || glyph->metrics.height > limit;
}

} // namespace

void TTFLoader::init()
{
    if (g_inited)
        return;
    // A failure leaves g_inited false, so a later call tries again.
    if (FT_Init_FreeType(&g_library) != 0) {
        g_logger.error("Failed to initialize FreeType library");
        g_library = nullptr;
        return;
    }
    g_inited = true;
}

void TTFLoader::terminate()
{
    if (!g_inited)
        return;
    FT_Done_FreeType(g_library);
    g_library = nullptr;
    g_inited = false;
}

bool TTFLoader::isInited() { return g_inited; }

// Only the last extension is dropped: "fonts/sans.ttf" at size 14 becomes "sans_14", and a stroke
// of 2 appends "_s2_" and eight hex digits of colour. Without a stroke the colour has no effect on
// the sheet and stays out of the name.
std::string TTFLoader::fontName(const std::string& file, int pixelSize, int strokeWidth, const Color& strokeColor)
{
    // The directory goes first: a dot in a directory name is no extension.
    std::string base = file;
    if (const size_t slash = base.find_last_of("/\\"); slash != std::string::npos)
        base.erase(0, slash + 1);
    if (const size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    std::string name = fmt::format("{}_{}", base, pixelSize);
    if (strokeWidth > 0)
        name += fmt::format("_s{}_{:02x}{:02x}{:02x}{:02x}", strokeWidth, byteOf(strokeColor.rF()),
                            byteOf(strokeColor.gF()), byteOf(strokeColor.bF()), byteOf(strokeColor.aF()));
    return name;
}

namespace {

// The face and stroker of one load, released whichever way it ends, and the
// file's bytes that a memory face reads from: declared first, they are
// destroyed last, once the face is released.
struct FaceHandles
{
    std::string bytes;
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    // Copying is ruled out because two copies would release the same face and stroker.
    FaceHandles() = default;
    FaceHandles(const FaceHandles&) = delete;
    FaceHandles& operator=(const FaceHandles&) = delete;
    ~FaceHandles()
    {
        if (stroker)
            FT_Stroker_Done(stroker);
        if (face)
            FT_Done_Face(face);
    }
};

// The sheet is 16 cells a side: a font whose glyphs could not fit a texture
// is refused before they are rendered and the sheet is made.
void refuseUnlessFits(int64_t width, int64_t height)
{
    const int limit = BitmapFont::maxSheetSide();
    if (width > limit || height > limit)
        throw stdext::exception(fmt::format("its glyph sheet of {}x{} does not fit the maximum texture size {}", width, height, limit));
}

// The first of the places a font name is looked for that holds the file;
// empty when none does.
std::string findFontFile(const std::string& name)
{
    // The extension is compared without regard to case, but the path keeps the case it was given.
    // A bare "sans" is tried as "sans.ttf", then under the two font directories; an absolute path
    // is tried only as it stands.
    const std::string lowered = lower(name);
    std::string path = name;
    if (lowered.size() <= 3 || !(lowered.ends_with(".ttf") || lowered.ends_with(".otf")))
        path += ".ttf";
    std::vector<std::string> candidates;
    if (path.starts_with('/'))
        candidates = {path};
    else
        candidates = {path, "/data/fonts/ttf/" + path, "data/fonts/ttf/" + path};
    for (const std::string& candidate : candidates)
        if (g_resources.fileExists(candidate))
            return candidate;
    return {};
}

// The face at the pixel size; false, logged, when it cannot be had.
bool openFace(const std::string& name, const std::string& bytes, int pixelSize, FaceHandles& handles)
{
    // FreeType reads from this buffer for as long as the face lives and makes no copy, so the
    // caller must keep the bytes in place until the face is released.
    if (FT_New_Memory_Face(g_library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0, &handles.face) != 0) {
        handles.face = nullptr;
        g_logger.error("Failed to load TTF font: " + name);
        return false;
    }
    // The sign is checked before the cast, which would turn a negative size into a huge one. Width
    // 0 means the same as the height. On failure the open face stays in handles, whose destructor
    // releases it.
    if (pixelSize <= 0 || FT_Set_Pixel_Sizes(handles.face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        g_logger.error("Failed to set font size: " + name);
        return false;
    }
    return true;
}

// A stroker of the given width; without one the glyphs are drawn plain.
bool makeStroker(int strokeWidth, FaceHandles& handles)
{
    if (strokeWidth <= 0)
        return false;
    if (FT_Stroker_New(g_library, &handles.stroker) != 0) {
        handles.stroker = nullptr;
        g_logger.error("Failed to create FreeType stroker");
        return false;
    }
    // The radius is in 1/64 pixel and applies to each side of the outline, which is why a stroked
    // glyph grows by twice the stroke width.
    FT_Stroker_Set(handles.stroker, static_cast<FT_Fixed>(strokeWidth) * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    return true;
}

// What one load renders: the face, the stroke and the sizes every glyph
// of the sheet is measured at.
struct GlyphRun
{
    // The face and stroker are borrowed from FaceHandles. When the stroker could not be made,
    // stroked is false although strokeWidth is positive, so drawing has to test stroked.
    FT_Face face;
    FT_Stroker stroker;
    bool stroked;
    int pixelSize;
    int strokeWidth;
};

std::array<Measure, 256> measureGlyphs(const GlyphRun& run)
{
    const FT_Face face = run.face;
    const int64_t strokeGrowth = run.strokeWidth > 0 ? 2 * int64_t(run.strokeWidth) : 0;
    std::array<Measure, 256> m{};
    // Codes below 32 are never loaded and keep zero measures, as does a character that fails to
    // load or is oversized.
    for (int c = 32; c < 256; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0)
            continue;
        if (isOversized(face->glyph, run.pixelSize, run.strokeWidth))
            continue;
        // Checked from the metrics, before this glyph is rendered. A glyph 20 pixels wide with a
        // stroke of 2 needs a sheet at least 16 * (20 + 4 + 2) = 416 wide. Glyphs without ink,
        // such as a space, are not checked.
        if (face->glyph->metrics.width > 0 && face->glyph->metrics.height > 0)
            refuseUnlessFits(16 * ((face->glyph->metrics.width >> 6) + strokeGrowth + 2), 16 * ((face->glyph->metrics.height >> 6) + strokeGrowth + 2));
        // Rounds 1/64 units to the nearest pixel: 615 units, about 9.6 pixels, give (615 + 32) >>
        // 6 = 10.
        const int advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        if (!run.stroked) {
            m[c].advance = advance;
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                m[c].width = static_cast<int>(face->glyph->bitmap.width);
                m[c].rows = static_cast<int>(face->glyph->bitmap.rows);
                m[c].left = face->glyph->bitmap_left;
                m[c].top = face->glyph->bitmap_top;
            }
            continue;
        }
        // This copy only tests that the glyph can be taken from the slot; strokedBitmap makes its
        // own. A failure here still leaves an advance, while a failed stroke leaves the entry at
        // zero.
        FT_Glyph glyph = nullptr;
        if (FT_Get_Glyph(face->glyph, &glyph) != 0) {
            m[c].advance = advance + run.strokeWidth;
            continue;
        }
        FT_Done_Glyph(glyph);
        if (FT_BitmapGlyph bitmap = strokedBitmap(face, run.stroker)) {
            m[c].advance = advance + run.strokeWidth;
            m[c].width = static_cast<int>(bitmap->bitmap.width);
            m[c].rows = static_cast<int>(bitmap->bitmap.rows);
            m[c].left = bitmap->left;
            m[c].top = bitmap->top;
            FT_Done_Glyph(reinterpret_cast<FT_Glyph>(bitmap));
        }
    }
    return m;
}

// One glyph's cell of the sheet.
struct GlyphCell
{
    // The pointer is to the start of the whole image, not of the cell; x0 and y0 place the cell in
    // it. Width and height are the glyph's measured size, smaller than the grid step.
    uint8_t* pixels;
    int imageWidth;
    int x0;
    int y0;
    int width;
    int height;
};

// Copies a coverage bitmap into the glyph's cell at (ox, oy); put writes one
// pixel from one coverage value.
template<typename Put>
void copyBitmap(const GlyphCell& cell, const FT_Bitmap& bm, int ox, int oy, Put&& put)
{
    const int pitch = bm.pitch;
    const int absPitch = std::abs(pitch);
    const int rows = static_cast<int>(bm.rows);
    // One byte is read per pixel, so the columns are capped at the bytes a row holds.
    const int cols = std::min(static_cast<int>(bm.width), absPitch);
    for (int y = 0; y < rows; ++y) {
        // A negative pitch means the rows are stored bottom first, so the top row is read from the
        // end of the buffer.
        const uint8_t* row = pitch >= 0 ? bm.buffer + static_cast<size_t>(y) * pitch : bm.buffer + static_cast<size_t>(rows - 1 - y) * absPitch;
        for (int x = 0; x < cols; ++x) {
            const int gx = ox + x, gy = oy + y;
            // Offsets may be negative or run past the edge; clipping keeps the glyph out of
            // neighbouring cells and inside the image.
            if (gx < 0 || gy < 0 || gx >= cell.width || gy >= cell.height)
                continue;
            put(cell.pixels + (static_cast<size_t>(cell.y0 + gy) * cell.imageWidth + cell.x0 + gx) * 4, row[x]);
        }
    }
}

// The loaded glyph in white, over its outline in the stroke colour when
// the run is stroked.
void drawGlyph(const GlyphRun& run, const GlyphCell& cell, const Color& strokeColor)
{
    const FT_Face face = run.face;
    if (!run.stroked) {
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0 || !face->glyph->bitmap.buffer)
            return;
        // The colour is white even where coverage is 0, so smooth sampling between pixels of the
        // glyph's rectangle mixes in no black; coverage goes to alpha alone.
        copyBitmap(cell, face->glyph->bitmap, 0, 0, [](uint8_t* p, uint8_t v) {
            p[0] = p[1] = p[2] = 255;
            p[3] = v;
        });
        return;
    }
    // The outline has to be taken before the fill is rendered: FT_Render_Glyph turns the slot into
    // a bitmap, which can no longer be stroked.
    FT_BitmapGlyph outline = strokedBitmap(face, run.stroker);
    if (!outline)
        return;
    const int strokeR = byteOf(strokeColor.rF()), strokeG = byteOf(strokeColor.gF()), strokeB = byteOf(strokeColor.bF()), strokeA = byteOf(strokeColor.aF());
    // Copied out because the outline is released before the fill is placed.
    const int strokeLeft = outline->left, strokeTop = outline->top;
    if (outline->bitmap.buffer)
        copyBitmap(cell, outline->bitmap, 0, 0, [&](uint8_t* p, uint8_t v) {
            // Scales coverage by the stroke's alpha: coverage 200 with alpha 128 gives (25600 +
            // 127) / 255 = 100.
            const int a = (v * strokeA + 127) / 255;
            if (a > 0)
                blendOver(p, strokeR, strokeG, strokeB, a);
        });
    FT_Done_Glyph(reinterpret_cast<FT_Glyph>(outline));
    // The cell's origin is the outline's top left corner, so the fill is shifted by the difference
    // in bearings. An outline at left -1, top 14 and a fill at left 1, top 12 give an offset of
    // (2, 2).
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0 && face->glyph->bitmap.buffer)
        copyBitmap(cell, face->glyph->bitmap, face->glyph->bitmap_left - strokeLeft, strokeTop - face->glyph->bitmap_top, [](uint8_t* p, uint8_t v) {
            if (v > 0)
                blendOver(p, 255, 255, 255, v);
        });
}

// Renders every measured glyph into its cell of a transparent image of
// 16 x 16 cells; coords gets each glyph's rectangle in it.
std::shared_ptr<Image> renderSheet(const GlyphRun& run, const std::array<Measure, 256>& m, const Color& strokeColor, std::array<Rect, 256>& coords)
{
    int cellWidth = 0, cellHeight = 0;
    for (int c = 32; c < 256; ++c) {
        cellWidth = std::max(cellWidth, m[c].width);
        cellHeight = std::max(cellHeight, m[c].rows);
    }
    // Glyphs sit in the top left of their cells, so the two extra pixels leave a transparent gap
    // to the right and below that keeps smooth sampling off the neighbours. A largest glyph of
    // 20x24 gives 22x26 cells and a 352x416 sheet.
    cellWidth += 2;
    cellHeight += 2;
    // Repeats the check with the rendered sizes, which can differ from the metrics tested while
    // measuring.
    refuseUnlessFits(int64_t(cellWidth) * 16, int64_t(cellHeight) * 16);
    const int imageWidth = cellWidth * 16, imageHeight = cellHeight * 16;
    auto image = std::make_shared<Image>(Size(imageWidth, imageHeight), 4);
    uint8_t* pixels = image->getPixelData();
    // blendOver reads what is already there, and the gaps are never drawn, so the image must start
    // transparent.
    std::fill(pixels, pixels + static_cast<size_t>(imageWidth) * imageHeight * 4, 0);
    for (int c = 32; c < 256; ++c) {
        if (m[c].width <= 0 || m[c].rows <= 0)
            continue;
        // The face's slot holds one glyph at a time, so each must be loaded again before it is
        // drawn.
        if (FT_Load_Char(run.face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0)
            continue;
        if (isOversized(run.face->glyph, run.pixelSize, run.strokeWidth))
            continue;
        // The code gives the place: 65 is column 1, row 4, which with 22x26 cells starts at (22,
        // 104). The first two rows stay empty.
        const GlyphCell cell{pixels, imageWidth, (c % 16) * cellWidth, (c / 16) * cellHeight, m[c].width, m[c].rows};
        coords[c] = Rect(cell.x0, cell.y0, cell.width, cell.height);
        drawGlyph(run, cell, strokeColor);
    }
    return image;
}

// The font's metrics and glyph tables from the face's line metrics and the
// measured glyphs; space, delete and newline get their fixed forms.
void fillFontTables(BitmapFont& font, FT_Face face, const std::array<Measure, 256>& m, const std::array<Rect, 256>& coords, int pixelSize)
{
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const int lineHeight = static_cast<int>(face->size->metrics.height >> 6);
    int minTop = 0, maxBottom = 0;
    for (int c = 32; c < 256; ++c) {
        if (m[c].rows <= 0)
            continue;
        // Distance from the line's top to the glyph's; negative when the glyph rises above the
        // ascender, as an accented capital or an outline may.
        const int top = ascender - m[c].top;
        minTop = std::min(minTop, top);
        maxBottom = std::max(maxBottom, top + m[c].rows);
    }
    // Moves every glyph down so that the highest starts at 0. With ascender 12 and a glyph top of
    // 14, minTop is -2, yOffset 2, and that glyph's offset 12 - 14 + 2 = 0.
    const int yOffset = minTop < 0 ? -minTop : 0;
    font.setYOffset(yOffset);
    font.setGlyphHeight(std::max(maxBottom - minTop, lineHeight));
    font.setFirstGlyph(32);
    font.setGlyphSpacing(Size(0, 0));
    for (int c = 0; c < 256; ++c) {
        font.glyphsSize()[c] = Size(m[c].width, m[c].rows);
        font.glyphsOffset()[c] = m[c].rows > 0 ? Point(m[c].left, ascender - m[c].top + yOffset) : Point(0, 0);
        // A glyph without a positive advance falls back to its width plus any positive left
        // bearing, so the next one does not land on top of it.
        font.glyphsAdvance()[c] = m[c].advance > 0 ? m[c].advance : (m[c].width > 0 ? m[c].width + std::max(m[c].left, 0) : 0);
        font.glyphsTextureCoords()[c] = coords[c];
    }
    // These fixed forms must follow the loop, which would overwrite them. The space keeps its
    // measured advance unless there is none, and then takes a third of the pixel size.
    if (font.glyphsAdvance()[32] <= 0)
        font.glyphsAdvance()[32] = pixelSize / 3;
    font.glyphsSize()[32] = Size(0, 0);
    font.glyphsOffset()[32] = Point(0, 0);
    font.glyphsSize()[127].setWidth(1);
    font.glyphsAdvance()[127] = 1;
    // Newline is as tall as a line but does not move the pen; it needs the glyph height set above.
    font.glyphsSize()[10] = Size(1, font.getGlyphHeight());
    font.glyphsAdvance()[10] = 0;
}

} // namespace

std::shared_ptr<BitmapFont> TTFLoader::load(const std::string& name, int pixelSize, int strokeWidth, const Color& strokeColor)
{
    if (!g_inited) {
        g_logger.error("FreeType library not initialized. Call TTFLoader::init() first");
        return nullptr;
    }
    // Declared outside the try block, so the face, stroker and bytes are released on every return,
    // including the one after an exception.
    FaceHandles handles;
    try {
        const std::string found = findFontFile(name);
        if (found.empty()) {
            g_logger.error("TTF font file not found: {} (searched in /data/fonts/ and other locations)", name);
            return nullptr;
        }
        handles.bytes = g_resources.readFileContents(found);
        if (handles.bytes.empty()) {
            g_logger.error("Failed to read TTF file: " + name);
            return nullptr;
        }
        if (!openFace(name, handles.bytes, pixelSize, handles))
            return nullptr;

        auto font = std::make_shared<BitmapFont>(fontName(name, pixelSize, strokeWidth, strokeColor));
        const int64_t strokeGrowth = strokeWidth > 0 ? 2 * int64_t(strokeWidth) : 0;
        // The stroke alone may rule the sheet out, so this comes before any stroker is made: a
        // stroke of 100 already needs 16 * 202 = 3232 pixels a side. The 64-bit growth keeps a
        // huge width from overflowing.
        refuseUnlessFits(16 * (strokeGrowth + 2), 16 * (strokeGrowth + 2));
        const bool stroked = makeStroker(strokeWidth, handles);
        const GlyphRun run{handles.face, handles.stroker, stroked, pixelSize, strokeWidth};
        const std::array<Measure, 256> measures = measureGlyphs(run);
        std::array<Rect, 256> coords;
        const std::shared_ptr<Image> image = renderSheet(run, measures, strokeColor, coords);
        auto texture = std::make_shared<Texture>(image, false, false);
        texture->setSmooth(true);
        // Reads the line metrics from the face, so it must run while handles still holds it.
        fillFontTables(*font, handles.face, measures, coords, pixelSize);
        font->setTexture(texture);
        return font;
    } catch (const std::exception& e) {
        g_logger.error(fmt::format("Exception loading TTF font {}: {}", name, e.what()));
        return nullptr;
    }
}
