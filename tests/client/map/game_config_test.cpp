/*
 * Runs init() on a fresh GameConfig against setup texts that are absent, good, partly bad or
 * overridden by config.ini, then compares the getters. A failed read still leaves a usable object,
 * so the tests look for the failure in the log as well as in the values. The ini and Lua tests
 * also go through the globals g_configs and g_gameConfig.
 */
#include <gtest/gtest.h>

#include "client/game/game_config.h"
#include "framework/core/config_manager.h"
#include "map_test_helpers.h"

namespace {

class GameConfigTest : public MapTest
{
protected:
    GameConfig read(const std::string& setup)
    {
        put("data/setup.ksml", setup);
        GameConfig config;
        config.init();
        return config;
    }
};

TEST_F(GameConfigTest, MissingFileKeepsTheDefaults)
{
    GameConfig config;
    config.init();
    EXPECT_TRUE(logged("Failed to read config ksml '/data/setup'"));
    EXPECT_EQ(config.getSpriteSize(), 32);
    EXPECT_EQ(config.getMapMaxZ(), 15);
    EXPECT_EQ(config.getMapViewport().width, 8);
    EXPECT_EQ(config.getStaticDurationPerCharacter(), 60);
    EXPECT_EQ(config.getWidgetTextFontName(), "verdana-11px-antialised");
}

TEST_F(GameConfigTest, ValuesAreReadAndTruncated)
{
    const GameConfig config = read("game\n"
                                   "  sprite-size: 300\n"
                                   "  map\n"
                                   "    max-z: 13\n"
                                   "    viewport: 10 7\n"
                                   "  player\n"
                                   "    diagonal-walk-speed: 2.5\n"
                                   "  render\n"
                                   "    animated-text-duration: 800\n"
                                   "  other: 5\n"
                                   "font\n"
                                   "  widget: sans-14px\n");
    // The text also holds "other: 5", which no check here reads; it must neither end the reading
    // nor log a failure.
    EXPECT_FALSE(logged("Failed to read config ksml"));
    EXPECT_EQ(config.getSpriteSize(), 44) << "300 truncated to 8 bits";
    EXPECT_EQ(config.getMapMaxZ(), 13);
    // The map block gives no sea floor, so 7 is the default, left standing beside the values that
    // were read.
    EXPECT_EQ(config.getMapSeaFloor(), 7);
    EXPECT_EQ(config.getMapViewport().width, 10);
    EXPECT_EQ(config.getMapViewport().height, 7);
    EXPECT_DOUBLE_EQ(config.getPlayerDiagonalWalkSpeed(), 2.5);
    EXPECT_EQ(config.getAnimatedTextDuration(), 800);
    EXPECT_EQ(config.getWidgetTextFontName(), "sans-14px") << "named before the fonts load";
}

TEST_F(GameConfigTest, FirstBadValueEndsTheReading)
{
    // The order of the keys matters: max-z stands before the refused "yes", typing-icon after it.
    const GameConfig config = read("game\n"
                                   "  map\n"
                                   "    max-z: 12\n"
                                   "  draw-typing: yes\n"
                                   "  typing-icon: /x\n");
    EXPECT_TRUE(logged("Failed to read config ksml '/data/setup'"));
    EXPECT_EQ(config.getMapMaxZ(), 12) << "read before the failure";
    EXPECT_EQ(config.getTypingIcon(), "/images/game/console/typing") << "after it, the default";
}

TEST_F(GameConfigTest, SpriteSizeZeroIsRefused)
{
    // 256 cut to 8 bits is 0, so it has to be refused like a written 0 and leave 32 in place.
    for (const char* size : {"0", "256"}) {
        const GameConfig config = read(std::string("game\n  sprite-size: ") + size + "\n  draw-typing: true\n");
        EXPECT_EQ(config.getSpriteSize(), 32) << size;
        EXPECT_TRUE(logged("Failed to read config ksml '/data/setup'")) << size;
        EXPECT_FALSE(config.isDrawTyping()) << "a bad value ends the reading";
    }
}

TEST_F(GameConfigTest, ConfigIniFontsWin)
{
    put("config.ini", "[font]\nwidget = ini-font\n");
    // Loaded before read() calls init(). The ini names only the widget font, so static-text still
    // comes from the setup file.
    g_configs.loadPublicConfig("config.ini");
    const GameConfig config = read("font\n  widget: setup-font\n  static-text: setup-static\n");
    EXPECT_EQ(config.getWidgetTextFontName(), "ini-font");
    EXPECT_EQ(config.getStaticTextFontName(), "setup-static");
    // g_configs outlives the test; a fresh manager keeps ini-font out of the tests that follow.
    g_configs = ConfigManager();
}

TEST_F(GameConfigTest, LuaGetters)
{
    EXPECT_EQ(eval("g_gameConfig.getSpriteSize()"), "32");
    EXPECT_EQ(eval("g_gameConfig.getCreatureNameFontName()"), "verdana-11px-rounded");
    // Set through Lua and read back in C++, so both sides must reach the same object.
    run("g_gameConfig.setLastSupportedVersion(1098)");
    EXPECT_EQ(g_gameConfig.getLastSupportedVersion(), 1098);
}

} // namespace
