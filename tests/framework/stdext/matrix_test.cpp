/*
 * Checks the 3x3 matrix: its hash, transpose, product and equality. Hash and equality must agree
 * on signed zeros, because -0.0f == 0.0f although their bits differ.
 */
#include <gtest/gtest.h>

#include "framework/stdext/hash.h"
#include "framework/stdext/matrix.h"

namespace {

TEST(Matrix3, IdentityHashIsStableAndZerosContributeNothing)
{
    const Matrix3 a, b;
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.transposed().hash(), a.hash());
    EXPECT_EQ(stdext::hash_float(0.0f), 0u);
    EXPECT_EQ(stdext::hash_float(-0.0f), 0u);

    // Fold by hand: the six zeros hash to 0, the three ones to the same value.
    const uint64_t one = stdext::hash_float(1.0f);
    // i % 4 == 0 picks elements 0, 4 and 8, the diagonal. The zeros still pass through
    // hash_combine, as a 0.
    uint64_t h = 0;
    for (int i = 0; i < 9; ++i)
        h = stdext::hash_combine(h, i % 4 == 0 ? one : 0);
    EXPECT_EQ(a.hash(), h);
    EXPECT_EQ(a(0, 0), 1.0f);
    EXPECT_EQ(a(0, 1), 0.0f);
}

TEST(Matrix3, ProductTransposeAndSignedZeros)
{
    const Matrix3 m({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(m * Matrix3(), m);
    EXPECT_EQ(Matrix3() * m, m);
    EXPECT_NE(m, Matrix3());
    const Matrix3 t = m.transposed();
    EXPECT_EQ(t(0, 1), 4.0f);
    EXPECT_EQ(t(2, 0), 3.0f);
    // Row by column: 1*1 + 2*4 + 3*7 = 30 and 4*3 + 5*6 + 6*9 = 96.
    const Matrix3 sq = m * m;
    EXPECT_EQ(sq(0, 0), 30.0f);
    EXPECT_EQ(sq(1, 2), 96.0f);
    EXPECT_EQ(Matrix3({1, -0.0f, 0, 0, 1, -0.0f, 0, 0, 1}), Matrix3());
}

} // namespace
