#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "framework/stdext/invariant.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"

// A growable array of floats holding x, y pairs. Clearing keeps the storage,
// so an array that is filled and emptied every frame stops allocating once it
// has grown to the frame's size. Growth writes no zeros first: the writers
// below fill what they reserve.
class VertexArray
{
public:
    VertexArray() = default;
    VertexArray(VertexArray&&) noexcept = default;
    VertexArray& operator=(VertexArray&&) noexcept = default;
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;

    void reserve(size_t floats)
    {
        if (floats > m_capacity)
            reallocate(floats);
    }

    void addVertex(float x, float y)
    {
        float* p = grow(2);
        p[0] = x;
        p[1] = y;
    }

    void addTriangle(const Point& a, const Point& b, const Point& c)
    {
        float* p = grow(6);
        p[0] = float(a.x), p[1] = float(a.y);
        p[2] = float(b.x), p[3] = float(b.y);
        p[4] = float(c.x), p[5] = float(c.y);
    }

    // Two triangles covering the rectangle; its corners are inclusive, so the
    // far edge lies one past them.
    void addRect(int x1, int y1, int x2, int y2) { addQuad(float(x1), float(y1), float(x2 + 1), float(y2 + 1)); }
    void addRect(const Rect& r) { addRect(r.left(), r.top(), r.right(), r.bottom()); }
    // The same six vertices with top and bottom exchanged.
    void addUpsideDownRect(const Rect& r) { addQuad(float(r.left()), float(r.bottom() + 1), float(r.right() + 1), float(r.top())); }

    // (left, top), (right, top), (left, bottom), (left, bottom), (right, top), (right, bottom).
    void addQuad(float left, float top, float right, float bottom)
    {
        float* p = grow(12);
        p[0] = left, p[1] = top;
        p[2] = right, p[3] = top;
        p[4] = left, p[5] = bottom;
        p[6] = left, p[7] = bottom;
        p[8] = right, p[9] = top;
        p[10] = right, p[11] = bottom;
    }

    void append(const VertexArray& other)
    {
        if (other.m_size == 0)
            return;
        std::memcpy(grow(other.m_size), other.m_data.get(), other.m_size * sizeof(float));
    }

    void clear() { m_size = 0; }

    const float* vertices() const { return m_data.get(); }
    float operator[](size_t i) const
    {
        ZARET_ASSERT(i < m_size);
        return m_data[i];
    }
    // Floats held; two per vertex.
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    int vertexCount() const { return static_cast<int>(m_size / 2); }
    bool empty() const { return m_size == 0; }

private:
    float* grow(size_t floats)
    {
        const size_t needed = m_size + floats;
        if (needed > m_capacity) [[unlikely]]
            reallocate(needed > 2 * m_capacity ? needed : 2 * m_capacity);
        ZARET_ASSERT(needed <= m_capacity);
        float* p = m_data.get() + m_size;
        m_size = needed;
        return p;
    }

    void reallocate(size_t capacity)
    {
        ZARET_ASSERT(capacity >= m_size);
        auto data = std::make_unique_for_overwrite<float[]>(capacity);
        if (m_size != 0)
            std::memcpy(data.get(), m_data.get(), m_size * sizeof(float));
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<float[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};
