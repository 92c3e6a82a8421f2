/*
 * Turns outlines and tiled rectangles into plain rectangles of a triangle batch, with right and
 * bottom edges counted as inside.
 */
#include "framework/graphics/coords_buffer.h"

#include <algorithm>

namespace {

constexpr size_t ReservedFloats = 256 / sizeof(float);

} // namespace

CoordsBuffer::CoordsBuffer()
{
    m_vertices.reserve(ReservedFloats);
    m_textureCoords.reserve(ReservedFloats);
}

void CoordsBuffer::addBoundingRect(const Rect& r, int w)
{
    // Each side gives up one corner to its neighbour, so no pixel is covered twice. For 0..9 both
    // ways and width 1, the top takes x 0..8 and the right side y 0..8.
    m_vertices.addRect(r.left(), r.top(), r.right() - w, r.top() + w - 1);
    m_vertices.addRect(r.right() - w + 1, r.top(), r.right(), r.bottom() - w);
    m_vertices.addRect(r.left() + w, r.bottom() - w + 1, r.right(), r.bottom());
    m_vertices.addRect(r.left(), r.top() + w, r.left() + w - 1, r.bottom());
}

void CoordsBuffer::addRepeatedRects(const Rect& dest, const Rect& src)
{
    if (!dest.isValid() || !src.isValid())
        return;
    const int width = dest.width(), height = dest.height();
    const int sw = src.width(), sh = src.height();
    // For a width of 10 and a source of 4, tiles start at 0, 4 and 8; the last uses two source
    // columns.
    for (int oy = 0; oy < height; oy += sh) {
        const int bottom = std::min(height - 1, oy + sh - 1);
        for (int ox = 0; ox < width; ox += sw) {
            const int right = std::min(width - 1, ox + sw - 1);
            m_vertices.addRect(dest.left() + ox, dest.top() + oy, dest.left() + right, dest.top() + bottom);
            m_textureCoords.addRect(src.left(), src.top(), src.left() + right - ox, src.top() + bottom - oy);
        }
    }
}
