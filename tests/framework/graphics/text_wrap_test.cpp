#include <gtest/gtest.h>

#include "framework/graphics/bitmap_font.h"
#include "text_fixtures.h"

namespace {

TextWrapOptions withHyphens(int hyphens, int overflowWrap = 1)
{
    TextWrapOptions o;
    o.hyphens = hyphens;
    o.overflowWrap = overflowWrap;
    return o;
}

} // namespace

TEST(TextWrap, Table)
{
    const BitmapFontPtr font = unitFont(1, 10);
    const std::string shy = "\xC2\xAD";
    const struct
    {
        std::string text;
        int maxWidth;
        TextWrapOptions options;
        std::string wrapped;
    } cases[] = {
        {"aaa bbb", 5, {}, "aaa \nbbb"},
        {"aaa bbb", 0, {}, "aaa bbb"},
        {"aaa bbb", -3, {}, "aaa bbb"},
        {"", 5, {}, ""},
        {"ab" + shy + "cd", 3, withHyphens(1), "ab-\ncd"},
        {"ab" + shy + "cd", 3, withHyphens(0), "ab\ncd"},
        {"abcdefg", 3, withHyphens(2, 1), "abc-\ndef-\ng"},
        {"abcdefg", 3, withHyphens(2, 0), "abc\ndef\ng"},
        {"a\tb", 5, {}, "a b"},
        {"ab\ncd", 3, {}, "ab\ncd"},
        {"ab-cd", 4, {}, "ab-\ncd"},
        // A 3-byte lead in the last two bytes is one byte of its own.
        {"ab\xE2\x80", 5, {}, "ab\xE2\x80"},
        {"abcd\xE2\x80", 3, withHyphens(0), "abc\nd\xE2\x80"},
        // A zero-width space is a break opportunity with no hyphen.
        {"ab\xE2\x80\x8B" "cd", 3, {}, "ab\ncd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font->wrapText(c.text, c.maxWidth, c.options), c.wrapped) << "'" << c.text << "' at " << c.maxWidth;
}

TEST(TextWrap, FirstGlyphWiderThanTheLineStartsWithABreak)
{
    BitmapFontPtr font = unitFont(1, 10);
    font->glyphsAdvance()['W'] = 9;
    EXPECT_EQ(font->wrapText("W", 5), "\nW");
}

TEST(TextWrap, ColourSegmentsFollowInsertedBreaks)
{
    const BitmapFontPtr font = unitFont(1, 10);
    TextColorSegments segments{{0, Color::white}, {4, Color::red}, {5, Color::blue}};
    EXPECT_EQ(font->wrapText("aaa bbb", 5, {}, &segments), "aaa \nbbb");
    EXPECT_EQ(segments[0].first, 0);
    EXPECT_EQ(segments[1].first, 4); // now begins with the inserted break
    EXPECT_EQ(segments[2].first, 6);
}
