#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/game/game_config.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/ttf_loader.h"
#include "framework/core/temp_dir_helpers.h"

namespace {

// The font the work directory ships: there on every machine, so these tests
// run everywhere rather than skipping where no system font is.
const std::string DejaVu = ZARET_BUNDLED_FONT;

// A work directory whose "/data/setup" names the widget font by a TrueType
// descriptor, and the font file it names.
class GameConfigFonts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.file("fonts"));
        std::filesystem::copy_file(DejaVu, dir.file("fonts/sans.ttf"));
        g_resources.init("zaret-test");
        ASSERT_TRUE(g_resources.addSearchPath(dir.path(), false));
        m_ttfWasUp = TTFLoader::isInited();
        TTFLoader::init();
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        g_gameConfig = m_saved;
        g_fonts.clearFonts();
        if (!m_ttfWasUp)
            TTFLoader::terminate();
        g_resources.terminate();
    }

    TempDir dir;
    const GameConfig m_saved = g_gameConfig;
    bool m_ttfWasUp = false;
};

} // namespace

// The fourth field of a descriptor is the stroke colour in any notation; one
// that does not read keeps the opaque black stroke, never white.
TEST_F(GameConfigFonts, AStrokeColourThatDoesNotReadKeepsOpaqueBlack)
{
    const struct
    {
        const char* descriptor;
        const char* loaded;
    } rows[] = {
        {"/fonts/sans.ttf|12|1|notacolour", "sans_12_s1_000000ff"},
        {"/fonts/sans.ttf|12|1|rgb(x,0,0)", "sans_12_s1_000000ff"},
        {"/fonts/sans.ttf|12|1|#ggg", "sans_12_s1_000000ff"},
        {"/fonts/sans.ttf|12|1|", "sans_12_s1_000000ff"},
        {"/fonts/sans.ttf|12|1", "sans_12_s1_000000ff"},
        {"/fonts/sans.ttf|12|1|red", "sans_12_s1_ff0000ff"},
        {"/fonts/sans.ttf|12|2|#00ff0080", "sans_12_s2_00ff0080"},
        {"/fonts/sans.ttf|12|1|rgb(0, 0, 255)", "sans_12_s1_0000ffff"},
        {"/fonts/sans.ttf|12|x|red", "sans_12"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.descriptor);
        dir.write("data/setup.ksml", std::string("font\n  widget: \"") + row.descriptor + "\"\n");
        g_gameConfig = GameConfig();
        g_gameConfig.init();
        EXPECT_EQ(g_gameConfig.getConfiguredWidgetTextFont(), row.descriptor);
        g_gameConfig.loadFonts();
        EXPECT_EQ(g_gameConfig.getWidgetTextFontName(), row.loaded);
        EXPECT_TRUE(g_fonts.fontExists(row.loaded));
        g_gameConfig.terminate();
        g_fonts.clearFonts();
    }
}
