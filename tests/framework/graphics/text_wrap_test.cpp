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
        // Runs of plain letters that overflow mid-word, after a break
        // opportunity and with none left, and a space that overflows.
        {"ab cdefghij k", 4, {}, "ab \ncdef\nghij\n k"},
        {"abc\ndefg", 3, withHyphens(0), "abc\ndef\ng"},
        // A two-byte letter inside a word, measured as its two bytes.
        {"ab\xC3\xA9" "cd", 3, {}, "ab\n\xC3\xA9" "c\nd"},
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

TEST(TextWrap, GlyphSpacingAndGlyphsWithoutAnAdvance)
{
    const BitmapFontPtr spaced = unitFont(1, 10, Size(1, 0));
    EXPECT_EQ(spaced->wrapText("ab cd", 5), "ab\n c\nd") << "each byte is two wide";

    BitmapFontPtr font = unitFont(1, 10);
    font->glyphsAdvance()['b'] = 0;
    font->glyphsSize()['b'] = Size(3, 10);
    EXPECT_EQ(font->wrapText("abab", 4), "ab\nab") << "b is measured by its size";
}

TEST(TextWrap, ColourSegmentsFollowBreaksInsideLongWords)
{
    const BitmapFontPtr font = unitFont(1, 10);
    // At c, at f and at the space before k.
    TextColorSegments segments{{3, Color::red}, {6, Color::blue}, {11, Color::green}};
    EXPECT_EQ(font->wrapText("ab cdefghij k", 4, {}, &segments), "ab \ncdef\nghij\n k");
    EXPECT_EQ(segments[0].first, 3);
    EXPECT_EQ(segments[1].first, 7);
    EXPECT_EQ(segments[2].first, 13);
}
