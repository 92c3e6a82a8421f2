/*
 * Checks the random helpers by drawing many times and testing bounds, spread and error text.
 * Bounds may come in either order, and each thread draws from a generator of its own.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "framework/stdext/exception.h"
#include "framework/stdext/random.h"

namespace {

TEST(Random, RangesStayInsideTheirBoundsInEitherOrder)
{
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(stdext::random_range(5, 5), 5);
        const int v = stdext::random_range(10, 1);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 10);
        seen.insert(v);
        // The span of all ints is 4294967295, too large for an int. Any result is in range, so the
        // call merely has to return.
        const int full = stdext::random_range(INT32_MIN, INT32_MAX);
        (void)full;
        const int wide = stdext::random_range(INT32_MAX, INT32_MIN + 1);
        ASSERT_GE(wide, INT32_MIN + 1);
        // The upper bound is exclusive for floats but inclusive for ints.
        const float f = stdext::random_range(2.0f, -1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LT(f, 2.0f);
        const int n = stdext::random_range_normal(100, 0);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 100);
        EXPECT_EQ(stdext::random_range_normal(7, 7), 7);
    }
    // With even draws, a given value is missed 2000 times with probability 0.9^2000, which is
    // practically zero.
    EXPECT_EQ(seen.size(), 10u); // every value of a small range turns up
}

TEST(Random, ChanceBoundsAndBadProbabilities)
{
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(stdext::random_chance(0.0));
        ASSERT_TRUE(stdext::random_chance(1.0));
    }
    // NaN compares false with everything, so a test for p < 0 or p > 1 alone would let it pass.
    for (const double p : {1.5, -0.1, std::numeric_limits<double>::quiet_NaN()}) {
        try {
            stdext::random_chance(p);
            ADD_FAILURE() << "no error for " << p;
        } catch (const stdext::exception& e) {
            EXPECT_STREQ(e.what(), "Probability must be between 0 and 1");
        }
    }
}

TEST(Random, NormalRangeGathersAroundTheMiddle)
{
    int middle = 0;
    constexpr int draws = 4000;
    for (int i = 0; i < draws; ++i) {
        const int v = stdext::random_range_normal(0, 100);
        if (v >= 25 && v <= 75)
            ++middle;
    }
    // Within one standard deviation (0.25 of the range) lie about 68% of a
    // bell, against 51% of a flat distribution.
    EXPECT_GT(middle, draws * 60 / 100);
}

TEST(Random, EveryThreadHasItsOwnGenerator)
{
    std::mt19937* mine = &stdext::random_generator();
    std::mt19937* other = nullptr;
    // The join makes the write to other visible here. The pointer is only compared, as the ended
    // thread's generator may be gone.
    std::thread([&] { other = &stdext::random_generator(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine, &stdext::random_generator());
}

} // namespace
