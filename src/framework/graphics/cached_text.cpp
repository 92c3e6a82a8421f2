/*
 * Keeps a text's laid-out glyphs and their geometry from one draw to the next. The setters and the
 * wrap lay the text out again through update, which leaves the geometry marked stale. Drawing
 * rebuilds that geometry when it is stale or when the font's atlas region, the target rectangle or
 * the visible area has changed, then records the kept buffer in the current draw pool. Without a
 * font nothing is laid out or drawn.
 */
#include "framework/graphics/cached_text.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/stdext/matrix.h"

CachedText::CachedText() : m_coordsBuffer(std::make_shared<CoordsBuffer>())
{
    m_coordsBuffer->getVertexArray().reserve(64);
    m_coordsBuffer->getTextureCoordArray().reserve(64);
}

void CachedText::setText(const std::string& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // A shorter text gives back the room a longer one took.
    if (m_text.capacity() > 2 * m_text.size() + 4096)
        m_text.shrink_to_fit();
    update();
}

void CachedText::setFont(const BitmapFontPtr& font)
{
    if (font == m_font)
        return;
    m_font = font;
    update();
}

void CachedText::setAlign(int align)
{
    if (align == m_align)
        return;
    m_align = align;
    update();
}

void CachedText::wrapText(int maxWidth)
{
    if (!m_font)
        return;
    // The wrapped text replaces the stored one, so a second wrap starts from text that already
    // holds the first one's breaks. To wrap anew from the source, pass it to setText first.
    m_text = m_font->wrapText(m_text, maxWidth, TextWrapOptions{});
    update();
}

Rect CachedText::visibleArea()
{
    // The screen, for a pool drawn straight onto it, in the coordinates the
    // text is recorded in: known only under no transform or a plain scale.
    // A framebuffer's size belongs to the main thread: no bound there.
    const DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool || pool->hasFrameBuffer())
        return {};
    const Size target = g_graphics.getViewportSize();
    if (target.width() <= 0 || target.height() <= 0)
        return {};
    const Matrix3& m = pool->getTransformMatrix();
    const float scale = m(0, 0);
    // A shift, a rotation or unequal scales would make the simple division below wrong, so those
    // cases report an unknown area, which turns the glyph clipping off.
    if (m(0, 1) != 0.0f || m(0, 2) != 0.0f || m(1, 0) != 0.0f || m(1, 2) != 0.0f || m(2, 0) != 0.0f || m(2, 1) != 0.0f ||
        m(1, 1) != scale || m(2, 2) != 1.0f || !(scale > 0.0f))
        return {};
    // Rounded up so that a partly visible column still counts: a side of 801 at scale 2 reaches
    // 401. The cap keeps a tiny scale from overflowing the cast to int.
    const auto reach = [scale](int side) { return static_cast<int>(std::min(std::ceil(static_cast<double>(side) / scale), 1e9)); };
    return Rect(0, 0, reach(target.width()), reach(target.height()));
}

void CachedText::update()
{
    if (m_font)
        m_font->calculateGlyphsPositions(m_text, m_align, m_glyphsPositions, &m_textSize);
    m_stale = true;
}

void CachedText::draw(const Rect& screenRect, const Color& color)
{
    if (!m_font)
        return;
    if (AtlasRegion* region = m_font->getAtlasRegion(); region != m_cachedAtlasRegion) {
        m_cachedAtlasRegion = region;
        m_stale = true;
    }
    const Rect visible = visibleArea();
    if (m_stale || screenRect != m_cachedScreenCoords || visible != m_cachedVisibleArea) {
        m_stale = false;
        m_cachedScreenCoords = screenRect;
        m_cachedVisibleArea = visible;
        m_font->fillTextCoords(*m_coordsBuffer, m_text, m_textSize, m_align, screenRect, m_glyphsPositions, visible);
        // Geometry a longer text needed is given back.
        const VertexArray& vertices = m_coordsBuffer->getVertexArray();
        // The constant keeps short texts from reallocating: a size of 100 tolerates a capacity of
        // up to 4496.
        if (vertices.capacity() > 4 * vertices.size() + 4096) {
            auto fitted = std::make_shared<CoordsBuffer>();
            fitted->getVertexArray().reserve(vertices.size());
            fitted->getTextureCoordArray().reserve(m_coordsBuffer->getTextureCoordArray().size());
            fitted->append(*m_coordsBuffer);
            m_coordsBuffer = std::move(fitted);
        }
        ++m_rebuilds;
    }
    g_drawPool.addTexturedCoordsBuffer(m_font->getTexture(), m_coordsBuffer, color);
}
