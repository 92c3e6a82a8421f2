/*
 * Checks the integer rectangle and the readable type names. Corners are inclusive, so right is
 * left + width - 1, and the expected values for containment, intersection, union and binding
 * follow from that.
 */
#include <gtest/gtest.h>

#include "framework/stdext/demangle.h"
#include "framework/stdext/rect.h"

namespace {

TEST(Geometry, NullRectangleHasItsFarCornerBeforeItsNearCorner)
{
    const Rect null;
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.isValid());
    EXPECT_EQ(null.width(), 0);
    EXPECT_EQ(null.height(), 0);
    // The far corner is 10 + 30 - 1 = 39 and 20 + 40 - 1 = 59, so x = 39 is still inside and x =
    // 40 is not.
    const Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.right(), 39);
    EXPECT_EQ(r.bottom(), 59);
    EXPECT_EQ(r.size(), Size(30, 40));
    EXPECT_TRUE(r.contains(Point(39, 59)));
    EXPECT_FALSE(r.contains(Point(40, 59)));
    EXPECT_EQ(Rect(Point(1, 2), Size(3, 4)), Rect(1, 2, 3, 4));
}

TEST(Geometry, IntersectionAndUnion)
{
    const Rect a(0, 0, 10, 10), b(5, 5, 10, 10), far(20, 20, 2, 2);
    EXPECT_TRUE(a.intersects(b));
    // The shared columns and rows run from 5 to 9, hence a size of 5; the union runs from 0 to 14,
    // hence 15.
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_FALSE(a.intersects(far));
    EXPECT_TRUE(a.intersection(far).isNull());
    EXPECT_EQ(a.united(b), Rect(0, 0, 15, 15));
    EXPECT_EQ(Rect().united(b), b);
}

TEST(Geometry, BindKeepsTheSizeInsideTheOuterRectangle)
{
    const Rect outer(Point(0, 0), Point(99, 99));
    // The first row spans 95 to 104 and moves back by 5 to end at 99. The second moves right by 5
    // and down by 7.
    const struct { Rect inner; Rect bound; } rows[] = {
        {Rect(95, 95, 10, 10), Rect(Point(90, 90), Point(99, 99))},
        {Rect(-5, -7, 10, 10), Rect(0, 0, 10, 10)},
        {Rect(10, 10, 5, 5), Rect(10, 10, 5, 5)},
        {Rect(50, 0, 200, 10), Rect(0, 0, 200, 10)}, // larger than outer: aligned left, beyond the right edge
        {Rect(), Rect()},
    };
    for (const auto& row : rows) {
        Rect r = row.inner;
        EXPECT_EQ(r.bind(outer), row.bound) << r.left() << "," << r.top();
    }
    Rect untouched(200, 200, 5, 5);
    // A null outer rectangle sets no bounds, so the position stays.
    EXPECT_EQ(untouched.bind(Rect()), Rect(200, 200, 5, 5));
}

TEST(Geometry, TypeNamesAreReadable)
{
    EXPECT_EQ(stdext::demangle_type<TPoint<int>>(), "TPoint<int>");
    EXPECT_EQ(stdext::demangle_type<TSize<int>>(), "TSize<int>");
    EXPECT_EQ(stdext::demangle_type<bool>(), "bool");
    EXPECT_EQ(stdext::demangle_type<float>(), "float");
    EXPECT_EQ(stdext::demangle_type<int>(), "int");
    // Text that is no mangled name gives an empty string, not a null pointer.
    EXPECT_STREQ(stdext::demangle_name("not a mangled name!"), "");
}

} // namespace
