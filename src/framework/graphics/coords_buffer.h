#pragma once

#include <memory>

#include "framework/graphics/vertex_array.h"

// The vertices and texture coordinates of one batch of triangles. Texture
// coordinates are in texels of the source texture; its texture matrix maps
// them when drawn. Buffers are recycled by their draw pool, so clearing keeps
// the storage.
class CoordsBuffer
{
public:
    // Both arrays start with room for 256 bytes.
    CoordsBuffer();

    void clear()
    {
        m_vertices.clear();
        m_textureCoords.clear();
    }

    void addRect(const Rect& dest) { m_vertices.addRect(dest); }
    void addRect(const Rect& dest, const Rect& src)
    {
        m_vertices.addRect(dest);
        m_textureCoords.addRect(src);
    }
    void addUpsideDownRect(const Rect& dest, const Rect& src)
    {
        m_vertices.addUpsideDownRect(dest);
        m_textureCoords.addRect(src);
    }
    void addTriangle(const Point& a, const Point& b, const Point& c) { m_vertices.addTriangle(a, b, c); }
    // The four sides of an outline of that inner width, each pixel once.
    void addBoundingRect(const Rect& rect, int innerWidth);
    // Tiles the destination with the source; the last column and row use
    // only the part of the source that fits.
    void addRepeatedRects(const Rect& dest, const Rect& src);

    void append(const CoordsBuffer& other)
    {
        m_vertices.append(other.m_vertices);
        m_textureCoords.append(other.m_textureCoords);
    }

    VertexArray& getVertexArray() { return m_vertices; }
    VertexArray& getTextureCoordArray() { return m_textureCoords; }
    const VertexArray& getVertexArray() const { return m_vertices; }
    const VertexArray& getTextureCoordArray() const { return m_textureCoords; }
    int getVertexCount() const { return m_vertices.vertexCount(); }
    int getTextureCoordCount() const { return m_textureCoords.vertexCount(); }
    bool empty() const { return m_vertices.empty() && m_textureCoords.empty(); }

private:
    VertexArray m_vertices;
    VertexArray m_textureCoords;
};

// A prepared batch that its maker keeps and records again (cached text).
using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;
