/*
 * Gives each test its own temporary directory and freshly started global managers, and takes both
 * down afterwards. A test describes its data as records, sets the game's version and features with
 * useLayout, and then calls load, which writes the file into the directory and has g_things read
 * it back. The layout has to be set before the load, since the game state tells how the file is to
 * be read. Log checks look only at what came after the marker written at the end of SetUp.
 */
#include "things_test_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/async_textures.h"
#include "client/game/game.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"

void ThingsTest::SetUp()
{
    // mkdtemp replaces the six X in place, so the pattern must be a writable string; afterwards it
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-things-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    g_resources.init("things-tests");
    g_resources.addSearchPath(m_root);
    g_lua.init();
    g_game = Game();
    g_things.init();
    asynctextures::start();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_marker = std::string("test start ") + info->test_suite_name() + "." + info->name();
    g_logger.info(m_marker);
}

void ThingsTest::TearDown()
{
    asynctextures::stop();
    g_things.terminate();
    g_lua.terminate();
    g_resources.terminate();
    // With an error code, remove_all reports a failed deletion there instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void ThingsTest::put(const std::string& name, std::string_view contents) const
{
    const std::filesystem::path file = path(name);
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before a load can open it.
    std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

void ThingsTest::useLayout(const datwriter::Layout& layout, bool signedDisplacement)
{
    // Features are only ever switched on below, so a new Game is what drops those of an earlier
    // layout.
    g_game = Game();
    g_game.setDataClientVersion(layout.version);
    if (layout.extendedSprites)
        g_game.enableFeature(Ksc::GameExtendedSprites);
    if (layout.enhancedAnimations)
        g_game.enableFeature(Ksc::GameEnhancedAnimations);
    if (layout.idleAnimations)
        g_game.enableFeature(Ksc::GameIdleAnimations);
    if (signedDisplacement)
        g_game.enableFeature(Ksc::GameSignedDisplacement);
}

bool ThingsTest::load(const datwriter::DatFile& file, std::string name)
{
    put(name + ".dat", datwriter::writeDat(file));
    return g_things.loadDat(name);
}

std::vector<std::string> ThingsTest::logLines() const
{
    // The history keeps only the latest lines: the test's own start is
    // found by its marker line.
    std::vector<std::string> lines;
    for (const auto& line : g_logger.history()) {
        // Clearing at each marker leaves the lines after the last one. If the marker has already
        // dropped out of the history, all the lines still kept are returned.
        if (line.message == m_marker)
            lines.clear();
        else
            lines.push_back(line.message);
    }
    return lines;
}

bool ThingsTest::logged(std::string_view text) const
{
    for (const std::string& line : logLines()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

datwriter::DatFile oneItem(const datwriter::Layout& layout, datwriter::Record record)
{
    datwriter::DatFile file;
    file.signature = 0x12345678;
    file.layout = layout;
    file.categories[0].push_back(std::move(record));
    return file;
}
