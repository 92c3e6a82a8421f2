#include <algorithm>
#include <GL/glew.h>

#include <fstream>
#include <thread>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/ttf_loader.h"
#include "graphics_test_helpers.h"
#include "png_fixtures.h"

namespace {

constexpr int Cell = 8;

// A 16 x 14 sheet of 8 x 8 cells from byte 32 on; the cell of "A" has ink in
// its columns 0 to 3 only, every other cell is empty.
std::string glyphSheet()
{
    fixtures::StillPng png;
    png.width = 16 * Cell;
    png.height = 14 * Cell;
    png.samples.assign(size_t(png.width) * png.height * 4, 0);
    const int k = 'A' - 32;
    const int x0 = (k % 16) * Cell, y0 = (k / 16) * Cell;
    for (int y = y0; y < y0 + Cell; ++y)
        for (int x = x0; x < x0 + 4; ++x)
            png.samples[(size_t(y) * png.width + x) * 4 + 3] = 255;
    return fixtures::writeStill(png);
}

std::string descriptor(const std::string& name, const std::string& extra = "", const std::string& glyphSize = "8 8")
{
    return "Font\n  name: " + name + "\n  texture: sheet.png\n  glyph-size: " + glyphSize + "\n  height: 8\n" + extra;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const std::string DejaVu = ZARET_BUNDLED_FONT;

class FontManagerGl : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        if (IsSkipped())
            return;
        g_fonts.clearFonts();
        put("fonts/sheet.png", glyphSheet());
    }
    void TearDown() override
    {
        g_fonts.clearFonts();
        GlFilesTest::TearDown();
    }
};

} // namespace

TEST_F(FontManagerGl, DescriptorFontWithAutomaticWidths)
{
    put("fonts/small.ksfont", descriptor("small", "  space-width: 3\n  spacing: 1 2\n  y-offset: 1\n"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/small"));
    const BitmapFontPtr font = g_fonts.getFont("small");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getGlyphsSize()['A'], Size(4, 8)); // ink in columns 0 to 3
    EXPECT_EQ(font->getGlyphsSize()['B'], Size(8, 8)); // an empty cell keeps the cell width
    EXPECT_EQ(font->getGlyphsSize()[' '].width(), 3);
    EXPECT_EQ(font->getGlyphsSize()[10], Size(1, 8));
    EXPECT_EQ(font->getGlyphsAdvance()['A'], 4);
    EXPECT_EQ(font->getGlyphsTextureCoords()['A'], Rect(8, 16, 4, 8));
    EXPECT_EQ(font->getGlyphsAdvance()[31], 0);
    EXPECT_EQ(font->getGlyphSpacing(), Size(1, 2));
    EXPECT_EQ(font->getYOffset(), 1);
    EXPECT_EQ(font->getFirstGlyph(), 32);
    ASSERT_TRUE(font->getTexture());
    EXPECT_NE(font->getTexture()->getId(), 0u); // uploaded at once on the main thread

    put("fonts/fixed.ksfont", descriptor("fixed", "  fixed-glyph-width: 5\n"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/fixed.ksfont"));
    EXPECT_EQ(g_fonts.getFont("fixed")->getGlyphsSize()['A'], Size(5, 8));
}

TEST_F(FontManagerGl, DefaultsAndReplacement)
{
    put("fonts/a.ksfont", descriptor("a", "  widget-default: true\n"));
    put("fonts/b.ksfont", descriptor("b"));
    put("fonts/c.ksfont", descriptor("c", "  default: true\n  widget-default: true\n"));
    put("fonts/a2.ksfont", descriptor("a"));

    // The first font is the default even when it asks to be the widget default.
    ASSERT_TRUE(g_fonts.importFont("/fonts/a"));
    const BitmapFontPtr a = g_fonts.getFont("a");
    EXPECT_EQ(g_fonts.getDefaultFont(), a);
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), nullptr);
    ASSERT_TRUE(g_fonts.importFont("/fonts/b"));
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), g_fonts.getFont("b"));
    // Both flags: only the default font changes.
    ASSERT_TRUE(g_fonts.importFont("/fonts/c"));
    EXPECT_EQ(g_fonts.getDefaultFont(), g_fonts.getFont("c"));
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), g_fonts.getFont("b"));

    // Same name: replaced in the list, the defaults keep their objects.
    put("fonts/d.ksfont", descriptor("d", "  default: true\n"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/d"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/a2"));
    EXPECT_NE(g_fonts.getFont("a"), a);
    EXPECT_EQ(g_fonts.getFonts().size(), 4u);

    EXPECT_EQ(g_fonts.getFont("nothing"), g_fonts.getFont("d"));
    EXPECT_TRUE(logged("Font 'nothing' not found"));
    g_fonts.clearFonts();
    EXPECT_EQ(g_fonts.getFont("nothing"), nullptr);
}

TEST_F(FontManagerGl, BadDescriptorsLoadNothing)
{
    put("fonts/zero.ksfont", descriptor("zero", "", "0 8"));
    put("fonts/wide.ksfont", descriptor("wide", "", "200 8"));
    put("fonts/noheight.ksfont", "Font\n  name: x\n  texture: sheet.png\n  glyph-size: 8 8\n");
    put("fonts/badcast.ksfont", descriptor("bad", "  y-offset: up\n"));
    // Numbers no texture could hold are refused before any work is done for them.
    put("fonts/tall.ksfont", "Font\n  name: tall\n  texture: sheet.png\n  glyph-size: 8 8\n  height: 2000000\n");
    put("fonts/intmax.ksfont", "Font\n  name: intmax\n  texture: sheet.png\n  glyph-size: 8 8\n  height: 2147483647\n");
    put("fonts/deepcell.ksfont", descriptor("deep", "", "8 2000000000"));
    put("fonts/offset.ksfont", descriptor("offset", "  y-offset: 2147483647\n"));
    for (const char* file : {"/fonts/zero", "/fonts/wide", "/fonts/noheight", "/fonts/badcast", "/fonts/missing", "/fonts/tall",
                             "/fonts/intmax", "/fonts/deepcell", "/fonts/offset"}) {
        EXPECT_FALSE(g_fonts.importFont(file)) << file;
        EXPECT_TRUE(logged(std::string("Unable to load font from file '") + file)) << file;
    }
    EXPECT_TRUE(g_fonts.getFonts().empty());
    EXPECT_EQ(g_fonts.getDefaultFont(), nullptr);
    EXPECT_TRUE(logged(fmt::format("Unable to load font from file '/fonts/tall.ksfont': height 2000000 does not fit the maximum texture size {}",
                                   BitmapFont::maxSheetSide())));

    // A texture that does not load still registers a font that draws nothing.
    put("fonts/notex.ksfont", "Font\n  name: notex\n  texture: none.png\n  glyph-size: 8 8\n  height: 8\n");
    EXPECT_TRUE(g_fonts.importFont("/fonts/notex"));
    EXPECT_TRUE(g_fonts.fontExists("notex"));
    EXPECT_EQ(g_fonts.getFont("notex")->getTexture(), nullptr);
}

// The two width keys are bounded like the other numbers: a width is an
// advance, and a negative or enormous one would measure lines backwards or
// past every int.
TEST_F(FontManagerGl, GlyphWidthKeysAreBoundedLikeTheOthers)
{
    const struct { const char* file; const char* key; const char* value; } bad[] = {
        {"spacemax", "space-width", "2147483647"},
        {"spaceneg", "space-width", "-1"},
        {"fixedmax", "fixed-glyph-width", "2147483647"},
        {"fixedneg", "fixed-glyph-width", "-5"},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.file);
        put(std::string("fonts/") + row.file + ".ksfont", descriptor(row.file, std::string("  ") + row.key + ": " + row.value + "\n"));
        EXPECT_FALSE(g_fonts.importFont(std::string("/fonts/") + row.file));
        EXPECT_TRUE(logged(fmt::format("Unable to load font from file '/fonts/{}.ksfont': {} {} is not a width from 0 to the maximum texture size {}",
                                       row.file, row.key, row.value, BitmapFont::maxSheetSide())));
        EXPECT_FALSE(g_fonts.fontExists(row.file));
    }

    // Within the bounds, widths measure as given: four spaces of 3 and two
    // fixed glyphs of 5.
    put("fonts/narrow.ksfont", descriptor("narrow", "  space-width: 3\n  fixed-glyph-width: 5\n"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/narrow"));
    const BitmapFontPtr font = g_fonts.getFont("narrow");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->calculateTextBoxSize("    AB").width(), 4 * 3 + 2 * 5);
    put("fonts/nospace.ksfont", descriptor("nospace", "  space-width: 0\n"));
    EXPECT_TRUE(g_fonts.importFont("/fonts/nospace")) << "a width of 0 is a width";
}

TEST_F(FontManagerGl, TrueTypeNamesMetricsAndStroke)
{
    put("fonts/sans.ttf", fileBytes(DejaVu));
    put("fonts/upper.OTF", fileBytes(DejaVu));
    EXPECT_EQ(g_fonts.loadTTFFont("/fonts/sans.ttf", 12), "sans_12");
    EXPECT_EQ(g_fonts.getDefaultFont(), g_fonts.getFont("sans_12"));
    EXPECT_EQ(g_fonts.loadTTFFont("/fonts/sans.ttf", 12, 1, Color::black), "sans_12_s1_000000ff");
    EXPECT_EQ(TTFLoader::fontName("fonts\\a.b.ttf", 9, 2, Color(255, 128, 0, 16)), "a.b_9_s2_ff800010");

    const BitmapFontPtr plain = g_fonts.getFont("sans_12");
    const BitmapFontPtr stroked = g_fonts.getFont("sans_12_s1_000000ff");
    ASSERT_TRUE(plain && stroked);
    EXPECT_EQ(plain->getGlyphsSize()[' '], Size(0, 0));
    EXPECT_EQ(plain->getGlyphsAdvance()[' '], 4); // DejaVuSans: 651/2048 em at 12 px
    EXPECT_GT(plain->getGlyphsSize()['A'].width(), 0);
    for (int c : {'A', 'g', 'W'})
        EXPECT_EQ(stroked->getGlyphsAdvance()[c], plain->getGlyphsAdvance()[c] + 1) << char(c);
    EXPECT_GE(plain->getGlyphHeight(), 12);
    EXPECT_EQ(plain->getGlyphsSize()[10], Size(1, plain->getGlyphHeight()));
    ASSERT_TRUE(plain->getTexture());
    EXPECT_TRUE(plain->getTexture()->isSmooth());

    // The loader takes an upper-case extension as it is; the manager does not
    // see it as TrueType and looks for a descriptor.
    EXPECT_EQ(g_fonts.loadTTFFont("/fonts/upper.OTF", 10), "upper_10");
    EXPECT_FALSE(g_fonts.importFontWithSize("/fonts/upper.OTF", 11));
    EXPECT_TRUE(logged("Unable to load font from file '/fonts/upper.OTF.ksfont'"));
    // Through the manager's own TrueType test.
    EXPECT_TRUE(g_fonts.importFont("/fonts/sans.ttf"));

    EXPECT_EQ(g_fonts.loadTTFFont("/fonts/none.ttf", 12), "");
    EXPECT_TRUE(logged("TTF font file not found: /fonts/none.ttf"));
    EXPECT_TRUE(logged("Failed to load TTF font: /fonts/none.ttf"));
    put("fonts/junk.ttf", "not a font");
    EXPECT_EQ(g_fonts.loadTTFFont("/fonts/junk.ttf", 12), "");
    EXPECT_TRUE(logged("Failed to load TTF font: /fonts/junk.ttf"));
}

// A TrueType font whose glyph sheet could not be a texture is refused before
// its glyphs are rendered or the sheet is made, and nothing loaded is lost.
TEST_F(FontManagerGl, TrueTypeSheetsBeyondTheMaximumTextureSizeAreRefused)
{
    put("fonts/sans.ttf", fileBytes(DejaVu));
    ASSERT_EQ(g_fonts.loadTTFFont("/fonts/sans.ttf", 12), "sans_12");
    const int maxSize = g_graphics.getMaxTextureSize();
    g_graphics.setMaxTextureSize(256);
    const struct
    {
        int size, stroke;
    } cases[] = {{40, 0}, {600, 0}, {2000000, 0}, {12, 100000}};
    const auto refusals = [&] {
        const auto lines = logLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("does not fit the maximum texture size 256") != std::string::npos;
        });
    };
    for (const auto& c : cases) {
        const auto before = refusals();
        EXPECT_EQ(g_fonts.loadTTFFont("/fonts/sans.ttf", c.size, c.stroke, Color::black), "") << c.size << " " << c.stroke;
        EXPECT_EQ(refusals(), before + 1) << c.size << " " << c.stroke;
    }
    EXPECT_TRUE(logged("Exception loading TTF font /fonts/sans.ttf: its glyph sheet of"));
    EXPECT_EQ(g_fonts.loadTTFFont("/fonts/sans.ttf", 10), "sans_10") << "a sheet that fits still loads";
    g_graphics.setMaxTextureSize(maxSize);
    EXPECT_TRUE(g_fonts.fontExists("sans_12"));
}

// A descriptor imported on the logic thread posts its upload to the main thread.
TEST_F(FontManagerGl, DescriptorImportOffTheMainThreadPostsTheUpload)
{
    put("fonts/late.ksfont", descriptor("late"));
    const uint32_t before = gl::offThreadCalls();
    bool imported = false;
    std::thread([&] { imported = g_fonts.importFont("/fonts/late"); }).join();
    ASSERT_TRUE(imported);
    EXPECT_EQ(gl::offThreadCalls(), before);
    const TexturePtr texture = g_fonts.getFont("late")->getTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(g_fonts.getFont("late")->getGlyphsSize()['A'], Size(4, 8));
    pollMain();
    EXPECT_NE(texture->getId(), 0u);
}
