/*
 * Checks how a widget turns text and markup into what it shows: colour runs, cut and wrapped
 * lines, sizes, fonts and strokes, and clickable stretches of text. Sizes can be worked out by
 * hand because the fixture installs a default font of 10 x 20 glyphs before a widget is made.
 * Setting a text gives the stored text, its colour segments and its events; drawing then gives the
 * coordinate buffers and the event areas, so a test has to draw before it reads those. Handlers in
 * Lua record text and font changes in global lists, which the tests read back.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/resource_manager.h"
#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/ttf_loader.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ui/ui_widget.h"
#include "ui_test_helpers.h"

namespace {

// Every byte is a 10 x 20 glyph with no spacing.
BitmapFontPtr fixedWidthFont(const std::string& name)
{
    // With this font n characters on one line are 10 * n wide, and each line is 20 high, which is
    // where the sizes expected below come from.
    auto font = std::make_shared<BitmapFont>(name);
    font->setGlyphHeight(20);
    font->setGlyphSpacing(Size(0, 0));
    // The tests read coordinates and sizes and not pixels, so a texture object without an image is
    // enough.
    font->setTexture(std::make_shared<Texture>());
    // Starts at the blank; the codes below it, the line break among them, keep the font's
    // defaults.
    for (int c = 32; c < 256; ++c) {
        font->glyphsAdvance()[c] = 10;
        font->glyphsSize()[c] = Size(10, 20);
        // Glyphs lie in rows of 16. 'A' is 65, so column 1 and row 4, which gives Rect(10, 80, 10,
        // 20).
        font->glyphsTextureCoords()[c] = Rect((c % 16) * 10, (c / 16) * 20, 10, 20);
    }
    return font;
}

// Installs the fixed font for each test and gives the helpers that make a label, collect its
// events and print its segments. The default font is global, so it has to be taken out again
// afterwards.
class TextTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_fonts.setDefaultWidgetFont(fixedWidthFont("fixed"));
    }
    void TearDown() override
    {
        // The base fixture is torn down first, and only then is the default font withdrawn.
        UITest::TearDown();
        g_fonts.setDefaultWidgetFont(nullptr);
    }
    // Each call points the Lua global w at the new widget and empties both lists, so a test that
    // makes several labels starts every one with clean records.
    UIWidgetPtr label(const Rect& rect = Rect(0, 0, 400, 60))
    {
        const UIWidgetPtr w = make("label");
        w->setRect(rect);
        setGlobal("w", w);
        run("changes = {} function w:onTextChange(new, old) changes[#changes + 1] = old .. '>' .. new end "
            "fonts = {} function w:onFontChange(name) fonts[#fonts + 1] = name end");
        return w;
    }
    // Reading empties the list, so each call returns only the events since the call before.
    static std::string changes()
    {
        const std::string text = eval("table.concat(changes, ' ')");
        run("changes = {}");
        return text;
    }
    // Wraps the keys in a small style document and applies its one rule. The keys have to come
    // indented by two blanks, or they would not belong to the rule.
    static void applyStyle(const UIWidgetPtr& w, const std::string& keys)
    {
        std::istringstream in("Label < UIWidget\n" + keys);
        w->applyStyle(KSMLDocument::parse(in, "/style.ksui")->at("Label < UIWidget"));
    }
    // Writes each segment as the position where its colour begins and the colour, such as
    // "0:#ff0000ff 5:#ffffffff".
    static std::string segments(const TextColorSegments& list)
    {
        std::string out;
        for (const auto& [position, color] : list)
            out += (out.empty() ? "" : " ") + std::to_string(position) + ":" + stdext::colorToText(color);
        return out;
    }
};

TEST_F(TextTest, SettingTextFiresOnlyOnAChangeAndDropsColours)
{
    const UIWidgetPtr w = label();
    w->setText("north");
    w->setText("north");
    EXPECT_EQ(changes(), ">north");
    // The characters stay the same, yet the event fires because the colours are new. The same
    // holds below, where the plain "north" drops them again.
    w->setColoredText("{north, red}");
    EXPECT_EQ(changes(), "north>north");
    EXPECT_EQ(segments(w->getColorSegments()), "0:#ff0000ff");
    w->setText("north");
    EXPECT_EQ(changes(), "north>north");
    EXPECT_TRUE(w->getColorSegments().empty());
    // The true keeps the event back, while the text itself is stored.
    w->setText("quiet", true);
    EXPECT_EQ(changes(), "");
    // The switch works on the text already stored, not only on later ones.
    w->setTextOnlyUpperCase(true);
    EXPECT_EQ(w->getText(), "QUIET");
}

TEST_F(TextTest, ColouredRuns)
{
    const UIWidgetPtr w = label();
    w->setColor(Color::white);
    // A run is its content, a comma and a colour, and the last comma decides: "{a, b, #00ff00}"
    // shows "a, b". A colour that cannot be read removes the braces all the same but leaves the
    // widget's colour. Positions count in the shown text, so " world" after "Hello" begins at 5.
    const struct
    {
        const char* markup;
        const char* text;
        const char* segments;
    } rows[] = {
        {"{Hello, red} world", "Hello world", "0:#ff0000ff 5:#ffffffff"},
        {"{a, b, #00ff00}", "a, b", "0:#00ff00ff"},
        {"x {a,  blue}", "x a", "0:#ffffffff 2:#0000ffff"},
        // Unbalanced or incomplete runs stay plain text.
        {"{open, red", "{open, red", "0:#ffffffff"},
        {"{nocomma} {,red} {a,}", "{nocomma} {,red} {a,}", "0:#ffffffff"},
        {"{{a, red}", "{a", "0:#ff0000ff"},
        {"{a, #zz}", "a", "0:#ffffffff"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.markup);
        w->setColoredText(row.markup);
        EXPECT_EQ(w->getText(), row.text);
        EXPECT_EQ(segments(w->getColorSegments()), row.segments);
    }

    // Runs in the widget colour follow a new widget colour; the red one stays.
    w->setColoredText("{Hello, red} world");
    w->setColor(Color::green);
    EXPECT_EQ(segments(w->getColorSegments()), "0:#ff0000ff 5:#00ff00ff");
    EXPECT_EQ(segments(w->getWrappedColorSegments()), "0:#ff0000ff 5:#00ff00ff");

    // Drawn as one coordinate buffer per colour.
    w->drawText(w->getRect());
    // A glyph is two triangles, so six vertices. "Hello" gives 30 in red, and " world" gives 36 in
    // green because the blank counts as a glyph too.
    ASSERT_EQ(w->getColorCoords().size(), 2u);
    for (const auto& [color, coords] : w->getColorCoords())
        EXPECT_EQ(coords->getVertexCount(), 6 * (color == Color::red ? 5 : 6)) << stdext::colorToText(color);
}

TEST_F(TextTest, OverflowCutKeepsWholeCharacters)
{
    const UIWidgetPtr w = label();
    // The limit counts bytes and includes the overflow mark: 8 leaves 5 bytes and "...". A text of
    // exactly the limit is not cut, 0 means no limit, and a limit shorter than the mark leaves the
    // mark alone. In "abcdéxyz" the cut at 5 would fall between the two bytes of "é", so it moves
    // back to 4.
    const struct
    {
        std::string text;
        uint16_t limit;
        std::string overflow;
        std::string shown;
    } rows[] = {
        {"0123456789", 8, "...", "01234..."},
        {"0123456789", 10, "...", "0123456789"},
        {"0123456789", 0, "...", "0123456789"},
        {"0123456789", 2, "...", "..."},
        // "é" is two bytes: a cut inside it backs off before it.
        {"abcd\xC3\xA9xyz", 8, "...", "abcd..."},
        {"abcde\xC3\xA9yz", 8, "...", "abcde..."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        w->setTextOverflowCharacter(row.overflow);
        w->setTextOverflowLength(row.limit);
        w->setText(row.text);
        EXPECT_EQ(w->getDrawText(), row.shown);
        // Only the drawn text is shortened; the stored one stays whole.
        EXPECT_EQ(w->getText(), row.text);
    }
}

TEST_F(TextTest, WrappingMeasuringAndAutoResize)
{
    // 60 pixels hold six glyphs and "aaa bbb" has seven, so it breaks after the blank. The longer
    // line, "aaa " with its blank, is 40 wide, and two lines are 40 high.
    UIWidgetPtr w = label(Rect(0, 0, 60, 40));
    w->setTextWrap(true);
    w->setText("aaa bbb");
    EXPECT_EQ(w->getDrawText(), "aaa \nbbb");
    EXPECT_EQ(w->getTextSize(), Size(40, 40));

    // An invalid rectangle takes the text's size without any auto-resize bit.
    w = label(Rect(5, 5, -1, -1));
    w->setPadding(2);
    w->setText("abc");
    // Three glyphs are 30 x 20, and a padding of 2 on each side makes it 34 x 24.
    EXPECT_EQ(w->getRect(), Rect(5, 5, 34, 24));

    // Horizontal auto-resize is ignored while wrapping; vertical follows.
    w = label(Rect(0, 0, 60, 10));
    w->setTextWrap(true);
    w->setTextHorizontalAutoResize(true);
    w->setTextVerticalAutoResize(true);
    w->setText("aaa bbb ccc");
    // Two words with their blank need 70 pixels, so each word gets a line of its own: the width
    // stays 60 and the height grows to 3 * 20.
    EXPECT_EQ(w->getWidth(), 60);
    EXPECT_EQ(w->getHeight(), 60);

    w = label(Rect(0, 0, 10, 10));
    // The scale applies to the measured text: "ab" is 20 x 20 and becomes 40 x 40.
    w->setFontScale(2.0f);
    w->setTextAutoResize(true);
    w->setText("ab");
    EXPECT_EQ(w->getSize(), Size(40, 40));
    w->setTextAutoResize(false);
    w->setText("abcd");
    // With auto-resize off the size is taken over by this explicit call: "abcd" is 40 x 20,
    // doubled to 80 x 40.
    w->resizeToText();
    EXPECT_EQ(w->getSize(), Size(80, 40));
}

TEST_F(TextTest, FontScaleMustBeAFiniteNumberAboveZero)
{
    const UIWidgetPtr w = label();
    w->setFontScale(1.5f);
    // Infinity would pass a plain "above zero" test, and a comparison with NaN is false whichever
    // way it is written, so both are tried here. Each bad value must leave the 1.5 in place.
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        w->setFontScale(bad);
        EXPECT_EQ(w->getFontScale(), 1.5f);
    }
    // Counts the lines already logged, since the refused calls above may have added some. The
    // style must add exactly one.
    const size_t before = logged("font-scale");
    applyStyle(w, "  font-scale: 0\n");
    EXPECT_EQ(w->getFontScale(), 1.5f);
    EXPECT_EQ(logged("font-scale"), before + 1);
    applyStyle(w, "  font-size: 0\n");
    applyStyle(w, "  font-size: none\n");
    EXPECT_EQ(w->getFontScale(), 1.5f);
    // A font-size is turned into a scale with 10 pixels as 1, so 12px gives 1.2. The sizes before
    // it, 0 and none, leave the scale alone.
    applyStyle(w, "  font-size: 12px\n");
    EXPECT_FLOAT_EQ(w->getFontScale(), 1.2f);

    // The drawing divides the rectangle by the scale.
    w->setText("ab");
    w->setTextAlign(Fw::AlignTopLeft);
    w->setFontScale(2.0f);
    w->drawText(Rect(100, 40, 200, 40));
    const auto& vertices = w->getTextCoords()->getVertexArray();
    // Makes sure there is a vertex before the array is read directly.
    ASSERT_GE(vertices.vertexCount(), 1);
    // The array holds x and y in turn. The rectangle begins at 100, 40, and divided by the scale
    // of 2 the first corner is 50, 20.
    EXPECT_EQ(vertices.vertices()[0], 50.0f);
    EXPECT_EQ(vertices.vertices()[1], 20.0f);
}

TEST_F(TextTest, StyleKeys)
{
    const UIWidgetPtr w = label();
    applyStyle(w, "  text: hello\n  text-align: topleft\n  text-offset: 3 4\n  text-wrap: true\n  word-break: break-all\n"
                  "  overflow-wrap: anywhere\n  hyphens: none\n  text-lang: pt\n  text-overflow-length: 4\n  text-overflow-character: +\n");
    EXPECT_EQ(w->getText(), "hello");
    EXPECT_EQ(w->getTextAlign(), Fw::AlignTopLeft);
    EXPECT_EQ(w->getTextOffset(), Point(3, 4));
    EXPECT_TRUE(w->isTextWrap());
    EXPECT_EQ(w->getTextStyle().wordBreak, 1);
    EXPECT_EQ(w->getTextStyle().overflowWrap, 2);
    EXPECT_EQ(w->getTextStyle().hyphens, 0);
    EXPECT_EQ(w->getTextLang(), "pt");
    // The limit of 4 includes the one-byte mark, so three letters of "hello" are left before the
    // "+".
    EXPECT_EQ(w->getDrawText(), "hel+");

    // An unknown word does not fail the style. Each key goes to a fixed value instead, replacing
    // what the style before had set; for hyphens that is 1 and not 0.
    applyStyle(w, "  word-break: other\n  overflow-wrap: other\n  hyphens: other\n  text-align: nowhere\n");
    EXPECT_EQ(w->getTextStyle().wordBreak, 0);
    EXPECT_EQ(w->getTextStyle().overflowWrap, 0);
    EXPECT_EQ(w->getTextStyle().hyphens, 1);
    EXPECT_EQ(w->getTextAlign(), Fw::AlignNone);

    // A bad value ends the style there; what came before stays.
    applyStyle(w, "  text: kept\n  text-wrap: perhaps\n  text-align: left\n");
    EXPECT_EQ(w->getText(), "kept");
    EXPECT_EQ(w->getTextAlign(), Fw::AlignNone);
    // Exactly one such line in the whole test, so the unknown words further up did not count as a
    // failed style.
    EXPECT_EQ(logged("failed to apply style to widget 'label'"), 1u);
}

TEST_F(TextTest, TrueTypeKeysAndStrokes)
{
    // The directory goes before the extension, so a dot in it is no extension.
    const struct
    {
        const char* file;
        int size;
        int stroke;
        const char* key;
    } keys[] = {
        {"verdana.ttf", 14, 0, "verdana_14"},
        {"fonts/verdana.ttf", 14, 2, "verdana_14_s2_000000ff"},
        {"my.fonts/verdana", 12, 0, "verdana_12"},
        {"C:\\fonts\\Sans.OTF", 9, 1, "Sans_9_s1_000000ff"},
    };
    // The key is the file name without directory and extension, then the size, and the stroke only
    // if there is one. Were the extension cut off before the directory, "my.fonts/verdana" would
    // shrink to "my".
    for (const auto& k : keys)
        EXPECT_EQ(TTFLoader::fontName(k.file, k.size, k.stroke, Color::black), k.key) << k.file;

    // A font that cannot be loaded changes nothing.
    const UIWidgetPtr w = label();
    w->setTTFFont("/nowhere/sans.ttf", 12, 0, Color::black);
    EXPECT_EQ(w->getFont(), "fixed");
    EXPECT_EQ(w->getTTFFontSize(), 0);
    EXPECT_GE(logged("Failed to load TTF font: /nowhere/sans.ttf"), 1u);
    // The failed load left the font, its size and the Lua side untouched: no onFontChange was
    // fired.
    EXPECT_EQ(eval("#fonts"), "0");

    // "ttf-font" wins over "font".
    applyStyle(w, "  font: other\n  ttf-font: /nowhere/mono.ttf\n  ttf-font-size: 14\n  ttf-stroke: 2 red\n");
    EXPECT_GE(logged("Failed to load TTF font: /nowhere/mono.ttf"), 1u);
    // No complaint about "other" means that the "font" key was not even looked up once "ttf-font"
    // was there.
    EXPECT_EQ(logged("Font 'other' not found"), 0u);
    EXPECT_EQ(w->getFont(), "fixed");

    // A stroke on a font chosen by name reads the key from its end: the
    // base name may hold "_s" itself.
    const struct
    {
        const char* fontName;
        const char* tried; // the TrueType name setStroke asks for, or "" when it only stores
    } strokes[] = {
        {"noto_sans_14_s2_000000ff", "Failed to load TTF font: noto_sans"},
        {"verdana_11", "Failed to load TTF font: verdana"},
        {"plain", ""},
        {"trailing_", ""},
    };
    // Read from the end, "noto_sans_14_s2_000000ff" gives up its colour, its stroke and its size,
    // and "noto_sans" remains. Searching for the first "_s" would stop after "noto". "plain" and
    // "trailing_" hold no size, so there is no TrueType font to ask for.
    for (const auto& s : strokes) {
        SCOPED_TRACE(s.fontName);
        // Has to be the default before the label is made, so that the widget starts out with this
        // font name.
        g_fonts.setDefaultWidgetFont(fixedWidthFont(s.fontName));
        const UIWidgetPtr stroked = label();
        // The log may hold lines from earlier rows, so only those after this point are searched.
        const size_t before = logLines().size();
        stroked->setStroke(3, Color::red);
        const auto lines = logLines();
        const bool tried = std::any_of(lines.begin() + static_cast<long>(before), lines.end(), [&](const std::string& line) { return *s.tried && line == s.tried; });
        EXPECT_EQ(tried, *s.tried != 0);
        // A failed load leaves the stroke at 0, whereas a name without a TrueType key simply
        // stores the width of 3.
        EXPECT_EQ(stroked->getStrokeWidth(), *s.tried ? 0 : 3);
    }
}

// "ttf-stroke" is a width and then the colour word after the blanks, in any
// notation: a '#' form builds the same stroke as the colour's name. A word
// that is no colour keeps opaque black, and the style goes on.
TEST_F(TextTest, StrokeColoursOfEveryNotationReachTheTrueTypeFont)
{
    // The font the work directory ships: there on every machine, so the
    // test runs everywhere rather than skipping where no system font is.
    const std::string dejaVu = ZARET_BUNDLED_FONT;
    // The process id keeps test runs at the same time from sharing, or deleting, each other's
    // directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zaret-stroke-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "fonts");
    std::filesystem::copy_file(dejaVu, dir / "fonts" / "sans.ttf", std::filesystem::copy_options::overwrite_existing);
    g_resources.init("zaret-test");
    // The style names the font by the path "/fonts/sans.ttf", which is looked up below the search
    // paths, so the temporary directory has to be one of them.
    ASSERT_TRUE(g_resources.addSearchPath(dir.string(), false));
    // Remembered so that the end of the test shuts the loader down only if the test started it.
    const bool ttfWasUp = TTFLoader::isInited();
    TTFLoader::init();

    // The colour is all that follows the blanks and not just the next word, since "rgb(255, 0, 0)"
    // has blanks of its own. The 80 at the end of "#ff000080" is an alpha of 128. A missing colour
    // gives the same black as an unreadable one.
    const struct
    {
        const char* value;
        Color color;
    } rows[] = {
        {"2 red", Color::red},
        {"2 #ff0000", Color::red},
        {"2 \t #f00", Color::red},
        {"2 #ff000080", Color(255, 0, 0, 128)},
        {"2 rgb(255, 0, 0)", Color::red},
        {"2", Color::black},
        {"2 nonsense", Color::black},
        {"2 #ggg", Color::black},
        {"2 rgb(x, 0, 0)", Color::black},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        const UIWidgetPtr w = label();
        // The text comes after the stroke on purpose: it is applied only if an odd colour did not
        // end the style.
        applyStyle(w, std::string("  ttf-font: /fonts/sans.ttf\n  ttf-font-size: 14\n  ttf-stroke: ") + row.value + "\n  text: after\n");
        EXPECT_EQ(w->getStrokeWidth(), 2);
        EXPECT_EQ(w->getStrokeColor(), row.color) << stdext::colorToText(w->getStrokeColor());
        // The colour is part of the font's name, so this shows that the font itself was built with
        // it and that the widget did not merely store it.
        EXPECT_EQ(w->getFont(), TTFLoader::fontName("/fonts/sans.ttf", 14, 2, row.color));
        EXPECT_EQ(w->getText(), "after") << "the rest of the style is applied";
    }
    EXPECT_EQ(logged("failed to apply style"), 0u);

    // The fonts are dropped while the loader is still up, and the directory goes last, when
    // nothing looks into it any more.
    g_fonts.clearFonts();
    if (!ttfWasUp)
        TTFLoader::terminate();
    g_resources.terminate();
    std::filesystem::remove_all(dir);
}

TEST_F(TextTest, DrawingRebuildsOnlyForANewRectangleOrText)
{
    const UIWidgetPtr w = label();
    w->drawText(w->getRect());
    // There is no text yet, so drawing builds nothing.
    EXPECT_EQ(w->getTextCoordsBuilds(), 0u);
    w->setText("abc");
    w->drawText(w->getRect());
    w->drawText(w->getRect());
    // The second draw has the same rectangle and text and reuses the first buffer. Three glyphs of
    // six vertices make the 18.
    EXPECT_EQ(w->getTextCoordsBuilds(), 1u);
    EXPECT_EQ(w->getTextCoords()->getVertexCount(), 18);
    // One pixel to the right is already another rectangle, and the buffer is built again.
    w->drawText(Rect(1, 0, 400, 60));
    EXPECT_EQ(w->getTextCoordsBuilds(), 2u);
    w->setText("abcd");
    w->drawText(Rect(1, 0, 400, 60));
    EXPECT_EQ(w->getTextCoordsBuilds(), 3u);
    // A transparent colour draws nothing.
    w->setColor(Color(1.0f, 1.0f, 1.0f, 0.0f));
    w->setText("other");
    w->drawText(Rect(1, 0, 400, 60));
    // The text is new, which would normally mean a build; with an alpha of 0 the count stays at 3.
    EXPECT_EQ(w->getTextCoordsBuilds(), 3u);
}

// Adds labels that listen for clicks, and printers for events and their areas.
class TextEventTest : public TextTest
{
protected:
    // The listener comes before the text, because a plain text keeps its tags if the widget does
    // not listen when it is set. The drawing at the end is needed for the areas and the underline.
    UIWidgetPtr listening(const std::string& text, const Rect& rect = Rect(0, 0, 400, 60))
    {
        const UIWidgetPtr w = label(rect);
        w->setTextAlign(Fw::AlignTopLeft);
        w->setEventListener(EVENT_TEXT_CLICK);
        w->setText(text);
        w->drawText(w->getRect());
        return w;
    }
    // Writes each event as its text, its start and the position after its end, with a "!" if it
    // has no underline, such as "quiet:0-5!".
    static std::string events(const UIWidget& w)
    {
        std::string out;
        for (const UIWidget::TextEvent& e : w.getTextEvents())
            out += (out.empty() ? "" : " ") + e.text + ":" + std::to_string(e.start) + "-" + std::to_string(e.end) + (e.noUnderline ? "!" : "");
        return out;
    }
    // Writes each area as its text, its left and top corner and its width, such as
    // "north@30,0+50".
    static std::string areas(const UIWidget& w)
    {
        std::string out;
        for (const UIWidget::TextEventArea& a : w.getTextEventAreas())
            out += (out.empty() ? "" : " ") + a.text + "@" + std::to_string(a.rect.left()) + "," + std::to_string(a.rect.top()) + "+" + std::to_string(a.rect.width());
        return out;
    }
};

TEST_F(TextEventTest, MarkupBecomesEventsAreasAndUnderlines)
{
    const UIWidgetPtr w = listening("Go [text-event]north[/text-event] or [text-event]south[/text-event]");
    EXPECT_EQ(w->getText(), "Go north or south");
    EXPECT_EQ(events(*w), "north:3-8 south:12-17");
    // "Go " is three glyphs, so "north" begins at 30 and is 50 wide; "Go north or " is twelve, so
    // "south" begins at 120.
    EXPECT_EQ(areas(*w), "north@30,0+50 south@120,0+50");
    EXPECT_EQ(w->getTextByPos(Point(35, 5)), "north");
    // 79 is the last column of "north", which covers 30 to 79, and 80 is already outside.
    EXPECT_EQ(w->getTextByPos(Point(79, 19)), "north");
    EXPECT_EQ(w->getTextByPos(Point(80, 5)), "");
    EXPECT_EQ(w->getTextByPos(Point(125, 5)), "south");
    // Dots every 4 pixels over 50 pixels, two triangles each, for both.
    EXPECT_EQ(w->getTextEventUnderline()->getVertexCount(), 2 * 13 * 6);

    // A leading \x01 is removed and switches the underline off. Empty content still makes an
    // event, but a tag without its partner or with a line break inside stays as text. Its
    // characters then count: 12 for the opening tag, 7 for the content, 13 for the closing tag and
    // a blank put "x" at 33.
    const struct
    {
        const char* markup;
        const char* text;
        const char* events;
    } rows[] = {
        {"[text-event]\x01quiet[/text-event]", "quiet", "quiet:0-5!"},
        {"a[text-event][/text-event]b", "ab", ":1-1"},
        {"[text-event]open only", "[text-event]open only", ""},
        {"[text-event]one\ntwo[/text-event] [text-event]x[/text-event]", "[text-event]one\ntwo[/text-event] x", "x:33-34"},
        {"[text-event]a[text-event]b[/text-event]", "a[text-event]b", "a[text-event]b:0-14"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.markup);
        w->setText(row.markup);
        w->drawText(Rect(0, 0, 401, 60));
        EXPECT_EQ(w->getText(), row.text);
        EXPECT_EQ(events(*w), row.events);
    }
    w->setText("[text-event]\x01quiet[/text-event]");
    w->drawText(w->getRect());
    EXPECT_EQ(areas(*w), "quiet@0,0+50");
    // The event can still be hit through its area, although nothing is drawn below it.
    EXPECT_EQ(w->getTextEventUnderline()->getVertexCount(), 0);
}

TEST_F(TextEventTest, EventsInsideColouredRunsKeepTheirPositions)
{
    const UIWidgetPtr w = label();
    // This label has no listener, and the tags become events all the same: coloured text reads
    // them in any case, unlike setText().
    w->setColoredText("{Go [text-event]north[/text-event] or [text-event]south[/text-event], red}");
    EXPECT_EQ(w->getText(), "Go north or south");
    EXPECT_EQ(events(*w), "north:3-8 south:12-17");

    // The literal is split because 'b' is a hexadecimal digit and would otherwise be read as part
    // of the \x01 before it.
    w->setColoredText("x{[text-event]a[/text-event], red}y[text-event]\x01" "b[/text-event]");
    EXPECT_EQ(w->getText(), "xayb");
    EXPECT_EQ(events(*w), "a:1-2 b:3-4!");
    // A content with a line break loses its tags but is no event.
    w->setColoredText("[text-event]a\nb[/text-event]");
    EXPECT_EQ(w->getText(), "a\nb");
    EXPECT_EQ(events(*w), "");
    // Its tags take no place before a later event either.
    w->setColoredText("{[text-event]x\ny[/text-event] [text-event]z[/text-event], red}");
    EXPECT_EQ(w->getText(), "x\ny z");
    // In "x\ny z" the line break counts as one position, so "z" stands at 4.
    EXPECT_EQ(events(*w), "z:4-5");
    // Each opening tag takes the first closing tag left after it, nested
    // ones too, whether or not the content between them is an event.
    const struct
    {
        const char* markup;
        const char* text;
        const char* events;
    } pairings[] = {
        {"{[text-event]see\n[text-event]a[/text-event][/text-event] [text-event]z[/text-event], red}", "see\na z", "a:4-5 z:6-7"},
        {"{[text-event]\n\n[text-event][/text-event][/text-event][text-event]b[/text-event], red}", "\n\nb", ":2-2 b:2-3"},
        {"{[text-event]a[text-event]b[/text-event]c[/text-event] [text-event]z[/text-event], red}", "abc z", "a[text-event]b:0-14 z:4-5"},
        {"{[text-event]\x01x\ny[/text-event][text-event]\x01z[/text-event], red}", "x\nyz", "z:3-4!"},
    };
    // In the first row the outer tag takes the first closing tag, and its content has a line
    // break, so only the inner "a" at 4 and the later "z" at 6 are events. In the third the
    // content is "a[text-event]b", and the end counts that inner tag too: 1 + 12 + 1 = 14, beyond
    // the five characters shown.
    for (const auto& row : pairings) {
        SCOPED_TRACE(row.markup);
        w->setColoredText(row.markup);
        EXPECT_EQ(w->getText(), row.text);
        EXPECT_EQ(events(*w), row.events);
    }

    // A widget that does not listen keeps the markup of a plain text.
    w->setText("[text-event]a[/text-event]");
    EXPECT_EQ(w->getText(), "[text-event]a[/text-event]");
}

// A markup inside a coloured run gives the text and the events the same
// markup gives as a plain text, nested and unmatched tags included.
TEST_F(TextEventTest, ColouredRunsGiveTheEventsOfThePlainText)
{
    // One expected text and one list of events serve both ways of setting the markup, so the two
    // cannot drift apart unnoticed. The last column is the same list moved by the two bytes of
    // "ab": "one:0-3" becomes "one:2-5".
    const struct
    {
        const char* markup;
        const char* text;
        const char* events;
        const char* eventsAfterTwoBytes;
    } rows[] = {
        {"[text-event]a[text-event]b[/text-event]", "a[text-event]b", "a[text-event]b:0-14", "a[text-event]b:2-16"},
        {"[text-event]a[/text-event][/text-event]", "a[/text-event]", "a:0-1", "a:2-3"},
        {"x[text-event]a[text-event]b[/text-event]y", "xa[text-event]by", "a[text-event]b:1-15", "a[text-event]b:3-17"},
        {"[text-event]\x01quiet[/text-event]", "quiet", "quiet:0-5!", "quiet:2-7!"},
        {"a[text-event][/text-event]b", "ab", ":1-1", ":3-3"},
        {"[text-event]open only", "[text-event]open only", "", ""},
        {"[text-event]one[/text-event] [text-event]two[/text-event]", "one two", "one:0-3 two:4-7", "one:2-5 two:6-9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.markup);
        const UIWidgetPtr plain = listening(row.markup);
        EXPECT_EQ(plain->getText(), row.text);
        EXPECT_EQ(events(*plain), row.events);

        // Starts with an empty text, so all events found below come from the coloured markup.
        const UIWidgetPtr coloured = listening("");
        coloured->setColoredText(std::string("{") + row.markup + ", red}");
        EXPECT_EQ(coloured->getText(), row.text);
        EXPECT_EQ(events(*coloured), row.events);
        // After plain text before it, every position moves by its length.
        coloured->setColoredText(std::string("ab{") + row.markup + ", red}");
        EXPECT_EQ(coloured->getText(), std::string("ab") + row.text);
        EXPECT_EQ(events(*coloured), row.eventsAfterTwoBytes);
    }
}

TEST_F(TextEventTest, AWrappedEventGivesOneAreaPerLine)
{
    // 70 pixels hold seven glyphs, which is just "go far " with its blank, and "north" goes to the
    // second line.
    UIWidgetPtr w = label(Rect(0, 0, 70, 60));
    w->getTextStyle().overflowWrap = 0;
    w->setTextAlign(Fw::AlignTopLeft);
    w->setTextWrap(true);
    w->setEventListener(EVENT_TEXT_HOVER);
    w->setText("go [text-event]far north[/text-event]");
    w->drawText(w->getRect());
    EXPECT_EQ(w->getDrawText(), "go far \nnorth");
    // The one event gives two areas: "far " with its blank is 40 wide from 30 on, and "north" is
    // 50 wide on the line at 20. Both carry the whole event text, so a point on either line
    // returns "far north".
    EXPECT_EQ(areas(*w), "far north@30,0+40 far north@0,20+50");
    EXPECT_EQ(w->getTextByPos(Point(45, 25)), "far north");
}

TEST_F(TextEventTest, HostileTextsStayLinearAndSafe)
{
    const UIWidgetPtr w = label();
    w->setEventListener(EVENT_TEXT_CLICK);
    // Each text is about a megabyte and aims at another way to make parsing slow. No time is
    // measured: a search that starts over at every tag would show as a test that hardly ends.
    const std::vector<std::string> texts = {
        std::string(1 << 20, 'x'),
        [] {
            // Some 80,000 opening tags share a single closing tag at the very end, so looking
            // ahead from each of them would cross the rest of the text every time.
            std::string s;
            while (s.size() < (1u << 20))
                s += "[text-event]\n";
            return s + "[/text-event]";
        }(),
        [] {
            // Many short runs, each with its own event, load the lists of segments and events and
            // not the search for a partner.
            std::string s;
            while (s.size() < (1u << 20))
                s += "{[text-event]a[/text-event], red} ";
            return s;
        }(),
        [] {
            // 40,000 tags nested in one coloured run; pairing them by recursion or by repeated
            // scans would suffer from the depth.
            std::string s;
            for (int i = 0; i < 40000; ++i)
                s += "[text-event]";
            s += "x";
            for (int i = 0; i < 40000; ++i)
                s += "[/text-event]";
            return "{" + s + ", red}";
        }(),
        std::string(1 << 20, '{'),
    };
    for (const std::string& text : texts) {
        w->setText(text);
        w->setColoredText(text);
        // The height varies with the length of the text, between 60 and 66.
        w->drawText(Rect(0, 0, 400, 60 + static_cast<int>(text.size() % 7)));
        // Reading markup may only take bytes away, so the stored text is never longer than the one
        // given.
        EXPECT_LE(w->getText().size(), text.size());
    }
    // The last text is nothing but opening braces. None of them is closed, so they stay as plain
    // text.
    EXPECT_EQ(w->getText().substr(0, 3), "{{{");
}

} // namespace
