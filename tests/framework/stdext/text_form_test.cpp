/*
 * Checks how points, sizes and rectangles are read from text and written back. A reader accepts a
 * text only if all of it is used and every value fits an int. A rectangle is written as near
 * corner and size but checked by its inclusive corners, so its far corner has to fit as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/stdext/exception.h"
#include "framework/stdext/text_form.h"

namespace {

TEST(TextForm, PointAndSizeReadOnlyWhenTheWholeTextIsConsumed)
{
    // Leading white space and a plus sign are accepted, but even one trailing space is refused.
    const struct { const char* text; bool ok; int x, y; } rows[] = {
        {"10 20", true, 10, 20},
        {"  -3\t+4", true, -3, 4},
        {"0 0", true, 0, 0},
        {"10 20 ", false, 0, 0},
        {"10 20 x", false, 0, 0},
        {"10", false, 0, 0},
        {"", false, 0, 0},
        {"10,20", false, 0, 0},
        {"1.5 2", false, 0, 0},
        {"4294967296 1", false, 0, 0}, // beyond 32 bits
        {"2147483647 -2147483648", true, 2147483647, -2147483647 - 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("'") + row.text + "'");
        Point point;
        Size size;
        EXPECT_EQ(stdext::fromText(row.text, point), row.ok);
        EXPECT_EQ(stdext::fromText(row.text, size), row.ok);
        if (row.ok) {
            EXPECT_EQ(point, Point(row.x, row.y));
            EXPECT_EQ(size, Size(row.x, row.y));
        }
    }
}

TEST(TextForm, RectTextIsNearCornerAndSize)
{
    // The far corner is start + length - 1: " 1 2 3 4" ends at 1 + 3 - 1 = 3 and 2 + 4 - 1 = 5.
    // Start 2147483647 with length 1 ends on itself and fits, while the smallest int with length 0
    // would end one below the range and is refused.
    const struct { const char* text; bool ok; int left, top, right, bottom; const char* written; } rows[] = {
        {"0 0 10 10", true, 0, 0, 9, 9, "0 0 10 10"},
        {"5 -5 1 1", true, 5, -5, 5, -5, "5 -5 1 1"},
        {"3 4 0 0", true, 3, 4, 2, 3, "3 4 0 0"},
        {" 1 2 3 4", true, 1, 2, 3, 5, "1 2 3 4"},
        {"1 2 3", false, 0, 0, 0, 0, ""},
        {"1 2 3 4 5", false, 0, 0, 0, 0, ""},
        {"1 2 3 4\n", false, 0, 0, 0, 0, ""},
        // The far corner must fit an int too, not only the four numbers.
        {"2147483647 0 1 1", true, 2147483647, 0, 2147483647, 0, "2147483647 0 1 1"},
        {"-2147483648 -2147483648 2147483647 1", true, -2147483647 - 1, -2147483647 - 1, -2, -2147483647 - 1, "-2147483648 -2147483648 2147483647 1"},
        {"2147483647 0 2147483647 1", false, 0, 0, 0, 0, ""},
        {"0 2147483647 1 2", false, 0, 0, 0, 0, ""},
        {"-2147483648 0 0 1", false, 0, 0, 0, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("'") + row.text + "'");
        Rect rect;
        // A wrong verdict ends the test here, before the corners of an unread rectangle are
        // compared.
        ASSERT_EQ(stdext::fromText(row.text, rect), row.ok);
        if (!row.ok)
            continue;
        EXPECT_EQ(rect.left(), row.left);
        EXPECT_EQ(rect.top(), row.top);
        EXPECT_EQ(rect.right(), row.right);
        EXPECT_EQ(rect.bottom(), row.bottom);
        std::string text;
        EXPECT_TRUE(stdext::toText(rect, text));
        EXPECT_EQ(text, row.written);
    }
}

// A rectangle built from a start and a length past the end of int (a
// script's table) has well-defined corners, and its size reads back as given.
TEST(TextForm, FarRectangleCornersWrapWithoutChangingTheSize)
{
    const int max = 2147483647;
    // The right edge, max + max - 1, wraps to -3. Taking the width wraps back: -3 - max + 1 gives
    // max again.
    const Rect far(max, 0, max, 1);
    EXPECT_EQ(far.left(), max);
    EXPECT_EQ(far.width(), max);
    EXPECT_EQ(far.height(), 1);
    Rect grown(max - 1, -5, 2, 3);
    EXPECT_EQ(grown.right(), max);
    // Four columns from max - 1 would end at max + 2, past int, yet the width must read back as 4.
    grown.setWidth(4);
    EXPECT_EQ(grown.width(), 4);
    EXPECT_EQ(Rect(-2147483647 - 1, 0, 0, 0).width(), 0);
    EXPECT_EQ(Rect(3, 4, 5, 6), Rect(Point(3, 4), Point(7, 9)));
}

TEST(TextForm, WritersUseSingleSpaces)
{
    std::string text;
    stdext::toText(Point(-1, 2), text);
    EXPECT_EQ(text, "-1 2");
    // The same string is reused, so a writer has to replace the old text and not append to it.
    stdext::toText(Size(640, 480), text);
    EXPECT_EQ(text, "640 480");
    stdext::toText(Rect(), text); // the null rectangle
    EXPECT_EQ(text, "0 0 0 0");
}

} // namespace
