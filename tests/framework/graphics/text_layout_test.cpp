#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/cached_text.h"
#include "framework/graphics/coords_buffer.h"
#include "text_fixtures.h"

namespace {

Size boxOf(const BitmapFont& font, std::string_view text)
{
    std::vector<Point> positions;
    Size box(-7, -7);
    font.calculateGlyphsPositions(text, TextAlign::TopLeft, positions, &box);
    return box;
}

} // namespace

TEST(TextLayout, BoxSizes)
{
    // Height 10, spacing (2, 3), y offset 1.
    const BitmapFontPtr font = unitFont(4, 10, Size(2, 3), 1);
    const struct
    {
        std::string text;
        Size box;
    } cases[] = {
        {"", Size(0, 11)},
        {"\n", Size(0, 2 * 10 + 3 + 1)},
        {"a", Size(4, 11)},
        {"ab", Size(4 + 2 + 4, 11)},     // no spacing after the last glyph
        {"a\rb", Size(4 + 2 + 4, 11)}, // CR: no glyph, but the spacing before it counts
        {"ab\nabc", Size(4 + 2 + 4 + 2 + 4, 10 + 3 + 10 + 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boxOf(*font, c.text), c.box) << "'" << c.text << "'";
}

TEST(TextLayout, PenPositionsByAlignment)
{
    const BitmapFontPtr font = unitFont(1, 10, Size(0, 2));
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("abcd\nab", TextAlign::Right, positions, &box);
    EXPECT_EQ(box, Size(4, 22));
    EXPECT_EQ(positions[0], Point(0, 0));
    EXPECT_EQ(positions[5], Point(2, 12));
    font->calculateGlyphsPositions("abcd\nab", TextAlign::HorizontalCenter, positions, &box);
    EXPECT_EQ(positions[5], Point(1, 12));
    EXPECT_EQ(positions[6], Point(2, 12));
    // The list only grows: a shorter text leaves the old tail.
    font->calculateGlyphsPositions("z", TextAlign::TopLeft, positions, nullptr);
    EXPECT_EQ(positions.size(), 7u);
    EXPECT_EQ(positions[0], Point(0, 0));
}

TEST(TextLayout, RightAlignedOverflowIsCutAtTheLeftEdge)
{
    const BitmapFontPtr font = unitFont(4, 10);
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("abcd", TextAlign::Right, positions, &box);
    // 16 units of text in a 10-wide rectangle: a is wholly left of it, b is cut by 2.
    const auto coords = font->getDrawTextCoords("abcd", box, TextAlign::Right, Rect(100, 50, 10, 10), positions);
    ASSERT_EQ(coords.size(), 3u);
    EXPECT_EQ(coords[0].first, Rect(100, 50, 2, 10));
    EXPECT_EQ(coords[0].second, Rect('b' * 4 + 2, 0, 2, 10));
    EXPECT_EQ(coords[1].first, Rect(102, 50, 4, 10));
    EXPECT_EQ(coords[2].first, Rect(106, 50, 4, 10));
    // A bottom cut and vertical centring.
    const auto centred = font->getDrawTextCoords("a", Size(4, 10), TextAlign::VerticalCenter, Rect(0, 0, 10, 6), positions);
    ASSERT_EQ(centred.size(), 1u);
    EXPECT_EQ(centred[0].first, Rect(0, 0, 4, 6));
    EXPECT_EQ(centred[0].second, Rect('a' * 4, 2, 4, 6));
}

TEST(TextLayout, NothingWithoutTextureRectangleOrSize)
{
    BitmapFontPtr font = unitFont(1, 10);
    font->glyphsSize()['x'] = Size(-1, -1); // an invalid size gives an empty destination
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("axb", TextAlign::TopLeft, positions, &box);
    CoordsBuffer coords;
    font->fillTextCoords(coords, "axb", box, TextAlign::TopLeft, Rect(0, 0, 50, 50), positions);
    EXPECT_EQ(coords.getVertexCount(), 12);
    font->fillTextCoords(coords, "axb", box, TextAlign::TopLeft, Rect(), positions);
    EXPECT_EQ(coords.getVertexCount(), 0);
    font->setTexture(nullptr);
    EXPECT_TRUE(font->getDrawTextCoords("axb", box, TextAlign::TopLeft, Rect(0, 0, 50, 50), positions).empty());
}

TEST(TextLayout, OneBufferPerColour)
{
    const BitmapFontPtr font = unitFont(1, 10);
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("abcdef", TextAlign::TopLeft, positions, &box);
    TextColorCoords result;
    const Color red(255, 0, 0), blue(0, 0, 255);
    font->fillTextColorCoords(result, "abcdef", {{3, red}, {2, red}, {4, red}}, box, TextAlign::TopLeft,
                              Rect(0, 0, 50, 50), positions);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].first, red);
    EXPECT_EQ(result[0].second->getVertexCount(), 36);

    // The first segment colours from index 0 whatever its start.
    font->fillTextColorCoords(result, "abcdef", {{2, red}, {4, blue}}, box, TextAlign::TopLeft, Rect(0, 0, 50, 50),
                              positions);
    ASSERT_EQ(result.size(), 2u);
    for (const auto& [color, buffer] : result)
        EXPECT_EQ(buffer->getVertexCount(), color == red ? 24 : 12);

    font->fillTextColorCoords(result, "ab", {}, box, TextAlign::TopLeft, Rect(0, 0, 50, 50), positions);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].first.rgba(), 0u);
}

TEST(CachedText, RebuildsOnlyOnChange)
{
    CachedText text;
    text.setText("abc");
    EXPECT_EQ(text.getTextSize(), Size(-1, -1)); // no font yet
    text.draw(Rect(0, 0, 50, 50), Color::white);
    EXPECT_EQ(text.rebuildCount(), 0u);

    text.setFont(unitFont(1, 10));
    EXPECT_EQ(text.getTextSize(), Size(3, 10));
    const Rect r(0, 0, 50, 50);
    text.draw(r, Color::white);
    text.draw(r, Color::white);
    EXPECT_EQ(text.rebuildCount(), 1u);
    text.setText("abc");
    text.setAlign(TextAlign::Center);
    text.draw(r, Color::white);
    EXPECT_EQ(text.rebuildCount(), 1u);

    const Rect moved(1, 0, 50, 50);
    const struct
    {
        const char* what;
        std::function<void()> change;
        Rect rect;
    } changes[] = {
        {"text", [&] { text.setText("abcd"); }, r},
        {"align", [&] { text.setAlign(TextAlign::TopLeft); }, r},
        {"font", [&] { text.setFont(unitFont(2, 10)); }, r},
        {"rectangle", [] {}, moved},
        // The empty rectangle is one a text can be drawn at like any other.
        {"rectangle to the empty one", [] {}, Rect()},
        {"text at the empty rectangle", [&] { text.setText("abcde"); }, Rect()},
        {"align at the empty rectangle", [&] { text.setAlign(TextAlign::Center); }, Rect()},
    };
    size_t expected = 1;
    for (const auto& c : changes) {
        c.change();
        text.draw(c.rect, Color::white);
        text.draw(c.rect, Color::white);
        EXPECT_EQ(text.rebuildCount(), ++expected) << c.what;
    }

    text.setFont(unitFont(1, 10));
    text.setText("aaa bbb");
    text.wrapText(5);
    EXPECT_EQ(text.getText(), "aaa \nbbb");
    EXPECT_EQ(text.getTextSize(), Size(4, 20));
}

// Issue 82 rows 4 and 7: measuring makes no positions, a long text's list is
// given back, coordinates never overflow, and only what can show is built.
TEST(TextLayout, MeasuringMatchesTheLayoutWithoutPositions)
{
    const BitmapFontPtr fonts[] = {unitFont(4, 10, Size(2, 3), 1), unitFont(3, 8, Size(-5, -12)), unitFont(1, 10)};
    const char* texts[] = {"", "\n", "a", "ab\nabc", "a\rb", "\n\nxyz\n", "abc\n\n", "a b\tc\nd"};
    for (const BitmapFontPtr& font : fonts)
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            EXPECT_EQ(font->calculateTextBoxSize(text), boxOf(*font, text));
        }
}

TEST(TextLayout, ALongTextsPositionsAreGivenBack)
{
    const BitmapFontPtr font = unitFont(1, 10);
    std::vector<Point> positions;
    font->calculateGlyphsPositions(std::string(1 << 20, 'a'), TextAlign::TopLeft, positions);
    EXPECT_GE(positions.capacity(), size_t(1) << 20);
    font->calculateGlyphsPositions("abc", TextAlign::TopLeft, positions);
    EXPECT_LE(positions.capacity(), BitmapFont::KeptPositions);
    EXPECT_EQ(positions[2], Point(2, 0));
    font->calculateGlyphsPositions(std::string(1 << 20, 'a'), TextAlign::TopLeft, positions);
    font->calculateGlyphsPositions("", TextAlign::TopLeft, positions);
    EXPECT_LE(positions.capacity(), BitmapFont::KeptPositions);

    // Measuring a huge word (as wrapping does) keeps nothing either: the
    // next layout on this thread finds no grown list to give back.
    EXPECT_EQ(font->calculateTextBoxSize(std::string(1 << 20, 'a')), Size(1 << 20, 10));
}

TEST(TextLayout, CoordinatesAreHeldWithinTheLimit)
{
    // 2^28 per glyph: 16 glyphs would be 2^32 wide, 16 lines of 2^28 as tall.
    BitmapFont font("huge");
    font.setGlyphHeight(1 << 28);
    font.setGlyphSpacing(Size(0, 0));
    font.glyphsAdvance()['a'] = 1 << 28;
    font.glyphsSize()['a'] = Size(1, 1);
    const int limit = static_cast<int>(BitmapFont::CoordinateLimit);
    std::vector<Point> positions;
    Size box;
    font.calculateGlyphsPositions(std::string(16, 'a') + std::string(16, '\n'), TextAlign::Right, positions, &box);
    EXPECT_EQ(box, Size(limit, limit));
    EXPECT_EQ(positions[3], Point(3 << 28, 0));
    EXPECT_EQ(positions[15], Point(limit, 0));
    EXPECT_EQ(font.calculateTextBoxSize(std::string(16, 'a')).width(), limit);
}

TEST(TextLayout, OnlyGlyphsMeetingTheVisibleAreaMakeGeometry)
{
    // Two lines of 100,000 glyphs of 10 x 10 in a box as wide as they are.
    const BitmapFontPtr font = unitFont(10, 10);
    const std::string text = std::string(100000, 'a') + "\n" + std::string(100000, 'b');
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions(text, TextAlign::TopLeft, positions, &box);
    const Rect screen(-35, 0, box.width(), box.height());

    CoordsBuffer all, visible;
    font->fillTextCoords(all, text, box, TextAlign::TopLeft, screen, positions);
    EXPECT_EQ(all.getVertexCount(), 6 * 200000);
    font->fillTextCoords(visible, text, box, TextAlign::TopLeft, screen, positions, Rect(0, 0, 100, 100));
    // Glyphs 3 to 13 of each line meet x 0 to 99, the one across the left edge whole.
    ASSERT_EQ(visible.getVertexCount(), 6 * 2 * 11);
    // The same geometry as those glyphs have when everything is built.
    const auto& a = all.getVertexArray();
    const auto& v = visible.getVertexArray();
    for (size_t glyph = 0; glyph < 22; ++glyph) {
        const size_t from = (glyph < 11 ? 3 + glyph : 100001 + 3 + (glyph - 11) - 1) * 12;
        for (size_t f = 0; f < 12; ++f)
            ASSERT_EQ(v[glyph * 12 + f], a[from + f]) << "glyph " << glyph << " float " << f;
    }
    // Outside the text: nothing.
    font->fillTextCoords(visible, text, box, TextAlign::TopLeft, screen, positions, Rect(0, 500, 100, 100));
    EXPECT_EQ(visible.getVertexCount(), 0);
}
