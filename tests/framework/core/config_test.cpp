/*
 * Checks both kinds of configuration the manager handles: the public ini file, read into typed
 * getters with defaults and limits, and KSML files, which are loaded, edited and saved as Config
 * objects. Each test works in its own temporary directory, set as the resource write directory, so
 * a path such as "/keys.ksml" can be compared with the real file through dir. Log checks take a
 * mark first and then read only the lines added after it.
 */
#include <gtest/gtest.h>

#include "framework/core/config_manager.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "temp_dir_helpers.h"
#include "log_since.h"

namespace {

// A work directory that is also the write directory, as on a first run.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("zaret");
        ASSERT_TRUE(g_resources.setWriteDir(dir.path()));
    }
    void TearDown() override
    {
        // The manager goes first because its terminate may still write the settings file, which
        // needs the resources. Some tests have already terminated it, so a second call must do no
        // harm.
        manager.terminate();
        g_resources.terminate();
    }
    TempDir dir;
    ConfigManager manager;
};

} // namespace

TEST_F(ConfigTest, PublicConfigRows)
{
    struct Row
    {
        std::string ini;
        uint16_t max, map, foreground;
    };
    // The defaults are 8192, 0 and 2048. Numbers out of range are clamped: a max of 1024 rises to
    // 2048, 70000 and 65536 stop at 65535, and -5 becomes 0. Text such as "abc" gives the default
    // instead. Section and key names match in any case, a colon works like an equals sign, and a
    // broken line does not hide the keys after it.
    const Row rows[] = {
        {"[graphics]\nmaxAtlasSize=1024\n", 2048, 0, 2048},
        {"[graphics]\nmaxAtlasSize=4096\nmapAtlasSize=1024\nforegroundAtlasSize=0\n", 4096, 1024, 0},
        {"[graphics]\nmaxAtlasSize=abc\n", 8192, 0, 2048},
        {"[Graphics]\nMAXATLASSIZE : 16384\n; comment\n# comment\n", 16384, 0, 2048},
        {"[graphics]\nmaxAtlasSize=70000\nmapAtlasSize=65536\nforegroundAtlasSize=-5\n", 65535, 65535, 0},
        {"[graphics]\nmapAtlasSize=512\nbroken line\nforegroundAtlasSize=1024\n", 8192, 512, 1024},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ini);
        dir.write("config.ini", row.ini);
        // A new manager for each row, so that a value left from the row before cannot pass for a
        // default.
        ConfigManager fresh;
        fresh.loadPublicConfig("config.ini");
        EXPECT_EQ(fresh.getMaxAtlasSize(), row.max);
        EXPECT_EQ(fresh.getMapAtlasSize(), row.map);
        EXPECT_EQ(fresh.getForegroundAtlasSize(), row.foreground);
    }
}

TEST_F(ConfigTest, PublicConfigHttpLimits)
{
    const struct
    {
        const char* ini;
        // 64 bits wide because 2147483648 is one more than a signed 32-bit integer holds. Negative
        // and non-numeric values read as 0, the same as a missing key.
        uint64_t body, download;
    } rows[] = {
        {"[graphics]\nmaxAtlasSize=4096\n", 0, 0},
        {"[http]\nmaxBodySize = 1048576\nmaxDownloadSize=2147483648\n", 1048576, 2147483648ull},
        {"[http]\nmaxBodySize = -5\nmaxDownloadSize=lots\n", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ini);
        dir.write("config.ini", row.ini);
        ConfigManager fresh;
        fresh.loadPublicConfig("config.ini");
        EXPECT_EQ(fresh.getHttpMaxBodySize(), row.body);
        EXPECT_EQ(fresh.getHttpMaxDownloadSize(), row.download);
    }
}

TEST_F(ConfigTest, PublicConfigFontsAndMissingFile)
{
    // An empty value (static-text) and a key that is left out (creature text) must both read as an
    // empty string.
    dir.write("config.ini", "[font]\nwidget = verdana-11px\nstatic-text =\nitem-count=small\n");
    ConfigManager fonts;
    fonts.loadPublicConfig("config.ini");
    EXPECT_EQ(fonts.getWidgetFont(), "verdana-11px");
    EXPECT_EQ(fonts.getStaticTextFont(), "");
    EXPECT_EQ(fonts.getItemCountFont(), "small");
    EXPECT_EQ(fonts.getCreatureTextFont(), "");

    const size_t mark = logMark();
    ConfigManager missing;
    missing.loadPublicConfig("absent.ini");
    EXPECT_EQ(missing.getMaxAtlasSize(), 8192);
    EXPECT_EQ(missing.getMapAtlasSize(), 0);
    EXPECT_EQ(missing.getForegroundAtlasSize(), 2048);
    const auto lines = logSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    // Only the start is compared, since the rest of the line is the reason for the failure.
    EXPECT_EQ(lines[0].rfind("Failed to parse public config 'absent.ini': ", 0), 0u) << lines[0];
}

TEST_F(ConfigTest, FirstRunWritesTheSettingsFileAtShutdown)
{
    manager.init();
    // Null here means that nothing was read; getSettings still returns an empty config, which
    // terminate writes out.
    EXPECT_EQ(manager.loadSettings("/settings.ksml"), nullptr);
    ASSERT_TRUE(manager.getSettings());
    manager.getSettings()->setValue("volume", "80");
    manager.getSettings()->setList("recent", {"a", "b"});
    manager.terminate();
    EXPECT_EQ(dir.read("settings.ksml"), "volume: 80\nrecent:\n  - a\n  - b\n");
    // No .saving file may be left beside the finished one.
    EXPECT_FALSE(dir.exists("settings.ksml.saving"));

    // A second manager has nothing in memory, so the values below must come from the disk.
    ConfigManager again;
    again.init();
    const ConfigPtr settings = again.loadSettings("/settings.ksml");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->getValue("volume"), "80");
    EXPECT_EQ(settings->getList("recent"), (std::vector<std::string>{"a", "b"}));
    again.terminate();
}

TEST_F(ConfigTest, UnreadableSettingsFileIsNeverOverwritten)
{
    // The second line is indented by three spaces, not a multiple of two, so parsing stops there,
    // before it reaches the binary bytes.
    const std::string broken = "ok: 1\n   bad indentation\n\xff\xfe binary\n";
    dir.write("settings.ksml", broken);
    dir.write("other.ksml", broken);
    manager.init();

    const size_t mark = logMark();
    EXPECT_EQ(manager.loadSettings("/settings.ksml"), nullptr);
    const auto lines = logSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Unable to parse configuration file '/settings.ksml': KSML error in '/settings.ksml' at line 2: must indent every 2 spaces");

    manager.getSettings()->setValue("volume", "10");
    // The settings object still takes values in memory, but save refuses, so the user's damaged
    // file stays as it was. saveSettings, create and terminate are the other ways to the disk
    // tried below.
    EXPECT_FALSE(manager.getSettings()->save());
    manager.saveSettings();
    EXPECT_EQ(manager.load("/other.ksml"), nullptr);
    EXPECT_EQ(manager.create("/other.ksml"), nullptr);
    manager.terminate();

    EXPECT_EQ(dir.read("settings.ksml"), broken);
    EXPECT_EQ(dir.read("other.ksml"), broken);
}

TEST_F(ConfigTest, KeyOperations)
{
    const ConfigPtr config = manager.create("/keys.ksml");
    ASSERT_TRUE(config);
    EXPECT_TRUE(dir.exists("keys.ksml"));
    // Creating a path that is already open returns the same object, not a new empty config.
    EXPECT_EQ(manager.create("/keys.ksml"), config);

    config->setValue("a", "1");
    config->setValue("b", "2");
    config->setValue("a", "3");
    EXPECT_EQ(config->getValue("a"), "3");
    // Setting an empty value removes the key, and an empty list does the same below.
    config->setValue("b", "");
    EXPECT_FALSE(config->exists("b"));
    EXPECT_EQ(config->getValue("missing"), "");

    config->setList("list", {"x", "y"});
    EXPECT_EQ(config->getNodeSize("list"), 2);
    config->setList("list", {});
    EXPECT_FALSE(config->exists("list"));
    EXPECT_TRUE(config->getList("list").empty());

    auto tree = KSMLNode::create("whatever");
    tree->writeAt("w", "100");
    tree->writeAt("h", "50");
    config->setNode("window", tree);
    auto more = KSMLNode::create("x");
    more->writeAt("h", "60");
    more->writeAt("maximized", true);
    // Merging works key by key: h changes from 50 to 60, maximized is added, and w keeps its 100.
    config->mergeNode("window", more);
    const KSMLNodePtr window = config->getNode("window");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->tag(), "window");
    EXPECT_EQ(window->valueAt<std::string>("w", ""), "100");
    EXPECT_EQ(window->valueAt<std::string>("h", ""), "60");
    EXPECT_TRUE(window->valueAt<bool>("maximized", false));
    // The config stored a copy under its own key, so the caller's node keeps its tag.
    EXPECT_EQ(tree->tag(), "whatever");
    config->setNode("window", more);
    // setNode replaces where mergeNode combines: w is gone, which leaves h and maximized.
    EXPECT_EQ(config->getNodeSize("window"), 2);

    auto def = KSMLNode::create("d");
    def->writeAt("size", "3");
    EXPECT_EQ(config->getOrCreateNode("panel", nullptr), nullptr);
    // The call that creates the node returns the very default passed in; later calls return the
    // stored copy, hence the different pointer below.
    EXPECT_EQ(config->getOrCreateNode("panel", def), def);
    const KSMLNodePtr stored = config->getOrCreateNode("panel", def);
    EXPECT_NE(stored, def);
    EXPECT_EQ(stored->valueAt<std::string>("size", ""), "3");
    // The new node is in the file before any explicit save, so creating it also writes the config.
    EXPECT_NE(dir.read("keys.ksml").find("panel:\n  size: 3"), std::string::npos);

    // The file order is the order the keys were first set in.
    EXPECT_TRUE(config->save());
    // b and list were removed above, so neither appears; a keeps its first place although it was
    // set again later.
    EXPECT_EQ(dir.read("keys.ksml"), "a: 3\nwindow:\n  h: 60\n  maximized: true\npanel:\n  size: 3\n");
}

TEST_F(ConfigTest, ManagerListAndUnload)
{
    dir.write("one.ksml", "k: v\n");
    const ConfigPtr one = manager.load("/one.ksml");
    ASSERT_TRUE(one);
    EXPECT_EQ(manager.load("/one.ksml"), one);
    // Open configs are found by the exact path text, so leaving out the slash does not return the
    // object held as "/one.ksml".
    EXPECT_NE(manager.load("one.ksml"), one);
    EXPECT_EQ(manager.get("/one.ksml"), one);
    EXPECT_EQ(manager.load("/none.ksml"), nullptr);

    const size_t mark = logMark();
    EXPECT_EQ(manager.load(""), nullptr);
    EXPECT_EQ(manager.loadSettings(""), nullptr);
    EXPECT_EQ(logSince(mark), (std::vector<std::string>{"Must provide a configuration file to load.", "Must provide a configuration file to load."}));

    one->setValue("k", "changed");
    // Unloading drops the changed value without saving it, and a second unload finds nothing to
    // remove.
    EXPECT_TRUE(manager.unload("/one.ksml"));
    EXPECT_EQ(manager.get("/one.ksml"), nullptr);
    EXPECT_FALSE(manager.unload("/one.ksml"));
    EXPECT_FALSE(one->isLoaded());
    // An unloaded Config that a script still holds answers without failing.
    EXPECT_EQ(one->getValue("k"), "");
    one->setValue("k", "x");
    EXPECT_FALSE(one->save());

    const ConfigPtr kept = manager.load("/one.ksml");
    kept->setValue("k", "never saved");
    // Unlike the settings, a config opened with load is not written at the manager's end, so the
    // file still holds its first content.
    manager.terminate();
    EXPECT_EQ(dir.read("one.ksml"), "k: v\n");
}
