/*
 * Pins the point hash to fixed values and checks the table that hands out ids for texture
 * matrices. A size and an orientation lead to an id, and the id leads to a matrix that maps texels
 * to the unit square. The table lives in the global g_textures, so terminate() has to run between
 * tests for ids to start at 0 again.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "framework/graphics/texture_manager.h"
#include "framework/stdext/hash.h"
#include "log_since.h"

namespace {

class TextureMatrices : public ::testing::Test
{
protected:
    void TearDown() override { g_textures.terminate(); }
};

} // namespace

TEST(PointHash, RowsAndWrapping)
{
    // In the wrapping row, 40000 * 76963 is 3078520000, above the 32-bit limit of 2147483647, and
    // becomes -1216447296. A product kept in 64 bits would give another hash.
    struct Row
    {
        int32_t x, y;
        uint64_t hash;
    } rows[] = {
        {0, 0, 0x192cecb53d},
        {1, 0, 0x1a1e1677dc},
        {0, 1, 0x192ced999e},
        // 40000 x 76963 does not fit in 32 bits: the product wraps negative.
        {40000, -3, 0x3be744aceb6a},
        {-1, -1, 0x1a1e193293},
    };
    for (const auto& row : rows)
        EXPECT_EQ(stdext::hash_point(row.x, row.y), row.hash) << row.x << "," << row.y;
    // The two coordinates must not be interchangeable, or mirrored points would collide.
    EXPECT_NE(stdext::hash_point(1, 2), stdext::hash_point(2, 1));
}

TEST_F(TextureMatrices, OneIdPerSizeAndOrientation)
{
    const auto normal = g_textures.getTextureMatrixId(Size(32, 32), false);
    const auto flipped = g_textures.getTextureMatrixId(Size(32, 32), true);
    ASSERT_TRUE(normal && flipped);
    EXPECT_NE(*normal, *flipped);
    EXPECT_EQ(g_textures.getTextureMatrixId(Size(32, 32), false), normal);
    EXPECT_EQ(g_textures.getTextureMatrixId(Size(32, 32), true), flipped);
    // Ids run from 0 without gaps, so the count is itself the first id not yet given out.
    EXPECT_EQ(g_textures.getById(uint16_t(g_textures.textureMatrixCount())), nullptr);

    // Texels to the unit square, the v axis flipped when upside down.
    const auto apply = [](const Matrix3& m, float x, float y) {
        // Uploaded untransposed: GL reads the rows as columns.
        return std::pair(m(0, 0) * x + m(1, 0) * y + m(2, 0), m(0, 1) * x + m(1, 1) * y + m(2, 1));
    };
    const auto size = g_textures.getTextureMatrixId(Size(64, 16), false);
    const auto sizeFlipped = g_textures.getTextureMatrixId(Size(64, 16), true);
    // 32 / 64 is 0.5 and 4 / 16 is 0.25; flipped, v becomes 1 - 0.25 = 0.75. Sizes that are powers
    // of two keep the floats exact, so plain equality works.
    EXPECT_EQ(apply(*g_textures.getById(*size), 32, 4), std::pair(0.5f, 0.25f));
    EXPECT_EQ(apply(*g_textures.getById(*sizeFlipped), 32, 4), std::pair(0.5f, 0.75f));

    g_textures.terminate();
    EXPECT_EQ(g_textures.getById(*normal), nullptr);
    EXPECT_EQ(g_textures.getTextureMatrixId(Size(1, 1), false), std::optional<uint16_t>(0));
}

TEST_F(TextureMatrices, ThreadsShareIdsAndMatricesNeverMove)
{
    const Matrix3* first = g_textures.getById(*g_textures.getTextureMatrixId(Size(1, 1), false));
    // Sized before the threads start, and each thread appends to its own inner vector, so the test
    // itself needs no lock.
    std::vector<std::vector<uint16_t>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // All four threads ask for the same 2000 sizes, from 2x7 to 2001x7, and race to add
            // them. Whoever wins, the rest must get the same id.
            for (int i = 0; i < 2000; ++i)
                seen[t].push_back(*g_textures.getTextureMatrixId(Size(i + 2, 7), false));
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(std::set<uint16_t>(seen[0].begin(), seen[0].end()).size(), 2000u);
    // After 2000 additions the first matrix still has its old address, so callers may keep the
    // pointer until terminate().
    EXPECT_EQ(g_textures.getById(0), first);
}

TEST_F(TextureMatrices, PastTheLastIdNewSizesAreRefused)
{
    // Fills ids 0 to 65535, the full range of uint16_t; size (i + 1)x3 gets id i.
    for (int i = 0; i < 65536; ++i)
        ASSERT_TRUE(g_textures.getTextureMatrixId(Size(i + 1, 3), false));
    const size_t mark = logMark();
    EXPECT_EQ(g_textures.getTextureMatrixId(Size(1, 4), false), std::nullopt);
    // A full table still answers for sizes it knows: 5x3 was added at i = 4.
    EXPECT_EQ(g_textures.getTextureMatrixId(Size(5, 3), false), std::optional<uint16_t>(4));
    const auto lines = logSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Unable to add a texture matrix for size 1x4: all 65536 ids are taken");
    EXPECT_NE(g_textures.getById(65535), nullptr);
}
