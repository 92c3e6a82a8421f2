#include "framework/graphics/cached_text.h"

#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/draw_pool_manager.h"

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
    m_text = m_font->wrapText(m_text, maxWidth, TextWrapOptions{});
    update();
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
    if (m_stale || screenRect != m_cachedScreenCoords) {
        m_stale = false;
        m_cachedScreenCoords = screenRect;
        m_font->fillTextCoords(*m_coordsBuffer, m_text, m_textSize, m_align, screenRect, m_glyphsPositions);
        ++m_rebuilds;
    }
    g_drawPool.addTexturedCoordsBuffer(m_font->getTexture(), m_coordsBuffer, color);
}
