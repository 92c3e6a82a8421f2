/*
 * Loads small pages whose block-font glyphs have known widths, then compares the text, wrapping
 * and sizes of the widgets with fixed rows. The fixture brings up the fonts on top of the page
 * host, and the tests go through load, a lookup by element id, the checks and destroy. Several
 * tests change the settled widget and pump before reading it again, so the loading path and the
 * changing path are held to the same results. Style words are also checked directly on the
 * paragraph or box that carries them.
 */
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "framework/graphics/font_manager.h"
#include "framework/graphics/ttf_loader.h"
#include "framework/html/html_manager.h"
#include "html_widget_helpers.h"

namespace {

// Reads in binary so that font data arrives unchanged. A path that cannot be opened gives an empty
// string, not an error.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty text counts as no line, and otherwise the count is one more than the line breaks:
// "aaa\nbbb" gives 2, and so would "a\n".
size_t lineCount(const std::string& text) { return text.empty() ? 0 : 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Texts of pages in the block fonts, read back once the page has settled.
class HtmlPageTextTest : public HtmlHostTest
{
protected:
    void SetUp() override
    {
        // The font manager is started only after the host is up, and the block fonts are imported
        // before a test body can load a page that measures text.
        HtmlHostTest::SetUp();
        g_fonts.init();
        importBlockFonts();
    }
    void TearDown() override
    {
        // The host goes down first, while the fonts are still there, because its widgets may refer
        // to them until then.
        HtmlHostTest::TearDown();
        g_fonts.terminate();
    }
};

TEST_F(HtmlPageTextTest, WhiteSpaceModesShapeTheTextOfTheirElement)
{
    // The paragraph is 40 pixels wide: five glyphs a line.
    const struct
    {
        // The rows give the style, the raw text, the text the widget must keep, its wrap flag and
        // its drawn line count. "aaa bbb" has seven glyphs, so at five a line it breaks into 2
        // lines when wrapping is on and stays on 1 under nowrap. Under pre the first line break is
        // dropped and the second one makes the 2 lines.
        const char* style;
        std::string text;
        std::string kept;
        bool wrap;
        size_t lines;
    } rows[] = {
        {"", "  aaa \t\n bbb  ", "aaa bbb", true, 2},
        {"white-space:normal", "  aaa \t\n bbb  ", "aaa bbb", true, 2},
        {"white-space:nowrap", "\n aaa  bbb ", "aaa bbb", false, 1},
        {"white-space:pre", "\r\n a  b\n c", " a  b\n c", false, 2},
        {"white-space:pre-wrap", "\n\n a", "\n a", true, 2},
        {"white-space:pre-line", "\n  a  \n  b  ", "a \n b", true, 2},
        {"white-space:pre-line", " \t ", "", true, 0},
        {"white-space:sideways", " x ", "x", true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.style) + " '" + row.text + "'");
        // Text of blanks only makes no text node; setText gives it one.
        const bool blank = row.text.find_first_not_of(" \t\r\n") == std::string::npos;
        const uint32_t page =
            load("p{display:block;width:40px;height:auto}", "<p id=\"p\" style=\"" + std::string(row.style) + "\">" + (blank ? "x" : row.text) + "</p>");
        const UIWidgetPtr text = textOf(page, "p");
        ASSERT_TRUE(text);
        // The first round reads what loading made of the text. The second hands the same raw text
        // to setText, which must arrive at the same kept text, wrap flag and line count.
        for (const bool set : {false, true}) {
            SCOPED_TRACE(set ? "set on the settled page" : "loaded");
            if (set) {
                text->setText(row.text);
                pump(12);
            } else if (blank) {
                continue;
            }
            EXPECT_EQ(text->getText(), row.kept);
            EXPECT_EQ(text->isTextWrap(), row.wrap);
            EXPECT_EQ(lineCount(text->getDrawText()), row.lines) << "drawn as '" << text->getDrawText() << "'";
        }
        g_html.destroy(page);
    }
}

TEST_F(HtmlPageTextTest, WrappingWordsThePageSetsAreKept)
{
    const struct
    {
        // A word the page leaves out reads as 0. The rows tie break-word and break-all to 1, and
        // anywhere and keep-all to 2, so a change of these numbers has to be made here too.
        const char* style;
        uint32_t overflowWrap;
        uint32_t wordBreak;
    } rows[] = {
        {"", 0, 0},
        {"overflow-wrap:anywhere", 2, 0},
        {"word-break:keep-all", 0, 2},
        {"overflow-wrap:break-word;word-break:break-all", 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.style);
        const uint32_t page = load("", "<p id=\"p\" style=\"" + std::string(row.style) + "\">some words</p>");
        const UIWidgetPtr p = byId(page, "p");
        ASSERT_TRUE(p);
        // The values are read from the paragraph's own widget, not from the text node below it.
        EXPECT_EQ(p->getTextStyle().overflowWrap, row.overflowWrap);
        EXPECT_EQ(p->getTextStyle().wordBreak, row.wordBreak);
        g_html.destroy(page);
    }
}

// The wrapping words a page gives a paragraph shape its drawn text, when
// loaded and after its text is set again; a word the page leaves out is
// "normal". The paragraph holds five glyphs a line.
TEST_F(HtmlPageTextTest, WrappingWordsOfThePageShapeTheDrawnText)
{
    const struct
    {
        // Twelve glyphs cannot fit in a line of five. Whether a hyphen appears tells the styles
        // that may break inside the word from those that may not.
        const char* style;
        bool hyphenated; // the long word is broken with a hyphen
    } rows[] = {
        {"", false},
        {"overflow-wrap:normal", false},
        {"overflow-wrap:anywhere", true},
        {"overflow-wrap:break-word", true},
        {"word-break:break-all", true},
        {"word-break:keep-all", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.style);
        const uint32_t page = load("p{display:block;width:40px;height:auto;hyphens:auto}", "<p id=\"p\" style=\"" + std::string(row.style) + "\">aaaaaaaaaaaa</p>");
        const UIWidgetPtr text = textOf(page, "p");
        ASSERT_TRUE(text);
        for (const bool set : {false, true}) {
            SCOPED_TRACE(set ? "set on the settled page" : "loaded");
            if (set) {
                // The new word is as long as the loaded one, so the row's expectation holds for
                // both rounds.
                text->setText("bbbbbbbbbbbb");
                pump(12);
            }
            const std::string drawn = text->getDrawText();
            // More than one line is expected even of the rows without a hyphen, so the line count
            // alone does not separate the two outcomes.
            EXPECT_GT(lineCount(drawn), 1u) << drawn;
            EXPECT_EQ(drawn.find('-') != std::string::npos, row.hyphenated) << drawn;
        }
        g_html.destroy(page);
    }
}

// A change on a page that has settled is laid out by the next pass, as the
// same page loaded with the change from the start is.
TEST_F(HtmlPageTextTest, TextAndFontChangesOnASettledPageAreLaidOutAgain)
{
    // The font must be in the module before the setTTFFont row runs, which names it as
    // /modules/testmod/fonts/sans.ttf.
    writeModuleFile("fonts/sans.ttf", fileBytes(ZARET_BUNDLED_FONT));
    const std::string boxCss = "span{display:inline-block;width:auto;height:auto}";
    const struct
    {
        // The block font gives 8 pixels a glyph, so the eleven glyphs of "second text" make 88.
        // The wide font gives 24, so the five of "abcde" make 120.
        const char* name;
        std::function<void(UIWidget&)> change;
        std::string loadedCss; // the page that has the change from the start
        std::string drawn;
        int width; // 0: as the TrueType font measures the text
    } rows[] = {
        {"setText", [](UIWidget& t) { t.setText("second text"); }, "", "second text", 88},
        {"setFont", [](UIWidget& t) { t.setFont("wide"); }, "span{font:wide}", "abcde", 120},
        {"setTTFFont", [](UIWidget& t) { t.setTTFFont("/modules/testmod/fonts/sans.ttf", 30, 0, Color::black); }, "", "abcde", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t page = load(boxCss, "<span id=\"s\">abcde</span>");
        const UIWidgetPtr box = byId(page, "s");
        const UIWidgetPtr text = textOf(page, "s");
        ASSERT_TRUE(box && text);
        // Five glyphs of 8 pixels make 40. With this starting width fixed, a later width of 40
        // would show that the change was not laid out.
        ASSERT_EQ(text->getWidth(), 40);
        ASSERT_EQ(box->getWidth(), 40);

        row.change(*text);
        pump(12);
        EXPECT_EQ(text->getDrawText(), row.drawn);
        EXPECT_EQ(text->getWidth(), text->getNaturalTextSize().width());
        if (row.width != 0)
            EXPECT_EQ(text->getWidth(), row.width);
        else
            EXPECT_GT(text->getWidth(), 40);
        EXPECT_EQ(box->getWidth(), text->getWidth()) << "the box around the text follows it";
        // The width is copied before the page is destroyed, since the comparison below loads a
        // second page.
        const int changedWidth = text->getWidth();
        g_html.destroy(page);

        // Only the setFont row has a style that expresses its change from the start; the other two
        // end here.
        if (!row.loadedCss.empty()) {
            const uint32_t loaded = load(boxCss + row.loadedCss, "<span id=\"s\">abcde</span>");
            ASSERT_TRUE(textOf(loaded, "s"));
            EXPECT_EQ(textOf(loaded, "s")->getWidth(), changedWidth);
            EXPECT_EQ(byId(loaded, "s")->getWidth(), changedWidth);
            g_html.destroy(loaded);
        }
    }
}

// A TrueType font and its stroke set by a page's style reach the element,
// whatever notation the stroke's colour is written in.
TEST_F(HtmlPageTextTest, TrueTypeStrokesOfAPageStyleReachTheElement)
{
    writeModuleFile("fonts/sans.ttf", fileBytes(ZARET_BUNDLED_FONT));
    const struct
    {
        // Four notations of the same red must give one colour, and a stroke with a width alone
        // falls back to black.
        const char* stroke;
        Color color;
    } rows[] = {
        {"2 red", Color::red},
        {"2 #ff0000", Color::red},
        {"2 #f00", Color::red},
        {"2 rgb(255, 0, 0)", Color::red},
        {"2", Color::black},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stroke);
        const uint32_t page = load("span{display:inline-block;width:auto;height:auto}",
                                   std::string("<span id=\"s\" style=\"ttf-font:/modules/testmod/fonts/sans.ttf;ttf-font-size:20;ttf-stroke:") + row.stroke +
                                       "\">abcde</span>");
        const UIWidgetPtr box = byId(page, "s");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->getStrokeWidth(), 2);
        EXPECT_EQ(box->getStrokeColor(), row.color);
        // The font's name is built from path, size, stroke width and colour, so a mistake in one
        // of them would select another font even if the stroke getters were right.
        EXPECT_EQ(box->getFont(), TTFLoader::fontName("/modules/testmod/fonts/sans.ttf", 20, 2, row.color));
        g_html.destroy(page);
    }
}

} // namespace
