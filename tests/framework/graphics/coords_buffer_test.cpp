/*
 * Checks the vertex and texture-coordinate floats that a CoordsBuffer produces for rectangles,
 * triangles, borders and tiled areas, without drawing anything. Small shapes are compared float by
 * float through floatsOf, while borders and tilings are rasterised by coverage onto a pixel grid,
 * where a gap shows as 0 and an overlap as 2 or more. Both rely on the layout of two floats per
 * vertex and six vertices per rectangle, so a change to the vertex order breaks the fixed indices
 * used here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/graphics/coords_buffer.h"

namespace {

std::vector<float> floatsOf(const VertexArray& array)
{
    // The array's size counts floats, not vertices, so a rectangle gives twelve elements.
    return {array.vertices(), array.vertices() + array.size()};
}

// How often each pixel of a w x h grid is covered by the buffer's rectangles
// (every six vertices are one axis-aligned rectangle).
std::vector<int> coverage(const CoordsBuffer& buffer, int w, int h)
{
    std::vector<int> hits(size_t(w) * h, 0);
    const VertexArray& v = buffer.getVertexArray();
    // Floats 0 and 1 are the top left corner and floats 10 and 11 the bottom right one, which lies
    // one past the last pixel. An incomplete group at the end is ignored.
    for (size_t i = 0; i + 12 <= v.size(); i += 12) {
        const int left = int(v[i]), top = int(v[i + 1]), right = int(v[i + 10]), bottom = int(v[i + 11]);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (x >= 0 && y >= 0 && x < w && y < h)
                    ++hits[size_t(y) * w + x];
    }
    return hits;
}

} // namespace

TEST(CoordsBuffer, RectanglesSpanOnePastTheirInclusiveCorners)
{
    CoordsBuffer buffer;
    buffer.addRect(Rect(Point(0, 0), Point(9, 9)), Rect(Point(2, 3), Point(5, 7)));
    // The inclusive corner 9 becomes the edge 10. The order is top left, top right, bottom left,
    // then bottom left, top right, bottom right.
    EXPECT_EQ(floatsOf(buffer.getVertexArray()), (std::vector<float>{0, 0, 10, 0, 0, 10, 0, 10, 10, 0, 10, 10}));
    EXPECT_EQ(floatsOf(buffer.getTextureCoordArray()), (std::vector<float>{2, 3, 6, 3, 2, 8, 2, 8, 6, 3, 6, 8}));

    CoordsBuffer upsideDown;
    upsideDown.addUpsideDownRect(Rect(Point(0, 0), Point(9, 4)), Rect(Point(0, 0), Point(1, 1)));
    // Only the destination's top and bottom swap; the texture coordinates keep their usual order.
    EXPECT_EQ(floatsOf(upsideDown.getVertexArray()), (std::vector<float>{0, 5, 10, 5, 0, 0, 0, 0, 10, 5, 10, 0}));
    EXPECT_EQ(floatsOf(upsideDown.getTextureCoordArray()), (std::vector<float>{0, 0, 2, 0, 0, 2, 0, 2, 2, 0, 2, 2}));

    CoordsBuffer triangle;
    triangle.addTriangle({1, 2}, {3, 4}, {5, 6});
    EXPECT_EQ(floatsOf(triangle.getVertexArray()), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(triangle.getTextureCoordCount(), 0);
}

TEST(CoordsBuffer, BoundingRectCoversEachBorderPixelOnce)
{
    for (const int width : {1, 2, 3}) {
        CoordsBuffer buffer;
        buffer.addBoundingRect(Rect(Point(0, 0), Point(9, 9)), width);
        // Four strips of six vertices, which may not overlap in the corners.
        EXPECT_EQ(buffer.getVertexCount(), 24);
        const std::vector<int> hits = coverage(buffer, 10, 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool border = x < width || y < width || x >= 10 - width || y >= 10 - width;
                EXPECT_EQ(hits[size_t(y) * 10 + x], border ? 1 : 0) << "width " << width << " at " << x << "," << y;
            }
        EXPECT_EQ(buffer.getTextureCoordCount(), 0);
    }
}

TEST(CoordsBuffer, RepeatedRectsTileAndCutTheLastColumnAndRow)
{
    struct Case
    {
        Rect dest;
        Rect src;
        std::vector<int> columnWidths; // texels of each tile of the first row
        int tiles;
    };
    // A width of 10 over a 4 wide source gives columns of 4, 4 and 2. An empty source or
    // destination gives no tiles.
    const Case cases[] = {
        {Rect(0, 0, 10, 4), Rect(0, 0, 4, 4), {4, 4, 2}, 3},
        {Rect(0, 0, 4, 4), Rect(0, 0, 4, 4), {4}, 1},
        {Rect(5, 5, 3, 9), Rect(8, 8, 4, 4), {3}, 3},
        {Rect(0, 0, 10, 10), Rect(), {}, 0},
        {Rect(), Rect(0, 0, 4, 4), {}, 0},
    };
    for (const Case& c : cases) {
        CoordsBuffer buffer;
        buffer.addRepeatedRects(c.dest, c.src);
        ASSERT_EQ(buffer.getVertexCount(), 6 * c.tiles);
        ASSERT_EQ(buffer.getTextureCoordCount(), 6 * c.tiles);
        const VertexArray& tex = buffer.getTextureCoordArray();
        for (size_t i = 0; i < c.columnWidths.size(); ++i) {
            EXPECT_EQ(tex[i * 12], float(c.src.left()));
            // Float 2 of a tile is the x of its top right vertex, so the difference is the tile's
            // width in texels.
            EXPECT_EQ(tex[i * 12 + 2] - tex[i * 12], float(c.columnWidths[i])) << "tile " << i;
        }
        // The tiles cover the destination exactly once.
        if (c.tiles > 0) {
            CoordsBuffer shifted;
            const VertexArray& v = buffer.getVertexArray();
            // Moves the tiles to the grid's origin and takes 1 off the far edges, because addRect
            // adds it again.
            for (size_t i = 0; i < v.size(); i += 12)
                shifted.addRect(Rect(Point(int(v[i]) - c.dest.left(), int(v[i + 1]) - c.dest.top()),
                                     Point(int(v[i + 10]) - 1 - c.dest.left(), int(v[i + 11]) - 1 - c.dest.top())));
            for (const int hit : coverage(shifted, c.dest.width(), c.dest.height()))
                EXPECT_EQ(hit, 1);
        }
    }
    // The last row uses the part of the source that fits: 9 = 4 + 4 + 1.
    CoordsBuffer rows;
    rows.addRepeatedRects(Rect(5, 5, 3, 9), Rect(8, 8, 4, 4));
    const VertexArray& tex = rows.getTextureCoordArray();
    // The destination is one tile wide, so the third tile, from float 24, is the last row.
    EXPECT_EQ(tex[24 + 11] - tex[24 + 1], 1.0f);
}

TEST(CoordsBuffer, ClearKeepsTheStorageAndAppendJoinsBothArrays)
{
    CoordsBuffer a, b;
    for (int i = 0; i < 100; ++i)
        a.addRect(Rect(i, 0, 1, 1), Rect(0, 0, 1, 1));
    const size_t capacity = a.getVertexArray().capacity();
    a.clear();
    EXPECT_EQ(a.getVertexCount(), 0);
    EXPECT_EQ(a.getVertexArray().capacity(), capacity);

    // Without a source rectangle no texture coordinates are added, hence 12 vertices but only 6
    // texture coordinates after the append.
    a.addRect(Rect(0, 0, 2, 2));
    b.addRect(Rect(4, 4, 2, 2), Rect(0, 0, 2, 2));
    a.append(b);
    EXPECT_EQ(a.getVertexCount(), 12);
    EXPECT_EQ(a.getTextureCoordCount(), 6);
    EXPECT_EQ(a.getVertexArray()[12], 4.0f);
}

// The test build keeps its asserts, so a read past the written floats stops
// here instead of returning stale storage.
TEST(CoordsBufferDeathTest, ReadingPastTheWrittenFloatsAsserts)
{
    VertexArray array;
    array.reserve(8);
    array.addVertex(1, 2);
    EXPECT_EQ(array[1], 2);
    // Index 2 lies inside the 8 reserved floats but past the 2 written ones.
    EXPECT_DEATH((void)array[2], "i < m_size");
    array.clear();
    EXPECT_DEATH((void)array[0], "i < m_size");
}
