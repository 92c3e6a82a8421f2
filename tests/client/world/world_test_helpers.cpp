/*
 * Builds the world that the client tests run in and takes it down again. SetUp makes a temporary
 * directory, mounts it as a search path and then starts Lua, things, dispatcher and asynchronous
 * textures on a clock set by hand. Tests write files into that directory, load generated thing
 * data through the same path, and move time and events forward with at and poll. Log checks depend
 * on a marker line that SetUp writes last, so messages from setup or earlier tests are not
 * counted.
 */
#include "world_test_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/async_textures.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/things/thing_type_manager.h"
#include "client/world/attached_effect_manager.h"
#include "client/world/paperdoll_manager.h"
#include "client/world/client.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"

using namespace datwriter;

void WorldTest::SetUp()
{
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-world-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    g_resources.init("world-tests");
    g_resources.addSearchPath(m_root);
    g_lua.init();
    g_game = Game();
    g_gameConfig = GameConfig();
    g_client.registerLuaFunctions();
    g_things.init();
    g_dispatcher.init();
    at(1000);
    asynctextures::start();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_marker = std::string("test start ") + info->test_suite_name() + "." + info->name();
    g_logger.info(m_marker);
}

void WorldTest::TearDown()
{
    // Map, effects and paperdolls are emptied and the dispatcher is shut down before things and
    // Lua terminate, so what they hold is let go while both still exist.
    asynctextures::stop();
    g_map.cleanAll();
    g_attachedEffects.clear();
    g_paperdolls.clear();
    g_client.setMapWidget(nullptr);
    for (int i = 0; i < 4; ++i)
        g_dispatcher.poll();
    // Timers still pending (a step's last animation beat) hold their
    // creatures; shutting down releases them.
    g_dispatcher.shutdown();
    g_things.terminate();
    g_gameConfig = GameConfig();
    g_lua.terminate();
    g_resources.terminate();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(m_root, ec);
}

// The name may contain subdirectories, which are created first. Binary mode keeps the bytes as
// given.
void WorldTest::put(const std::string& name, std::string_view contents) const
{
    const std::filesystem::path file = m_root + "/" + name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

bool WorldTest::load(const DatFile& file)
{
    // The version limit is raised first, then version and features are set to match the layout,
    // all before loadDat reads the bytes written from it.
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(file.layout.version);
    if (file.layout.extendedSprites)
        g_game.enableFeature(Ksc::GameExtendedSprites);
    if (file.layout.enhancedAnimations)
        g_game.enableFeature(Ksc::GameEnhancedAnimations);
    if (file.layout.idleAnimations)
        g_game.enableFeature(Ksc::GameIdleAnimations);
    put("things.dat", writeDat(file));
    std::string name = "things";
    return g_things.loadDat(name);
}

namespace {

// The version here must equal the one in the layout of loadStandardThings, or the flags would be
// written with another version's codes.
uint8_t worldCode(ThingAttr attr) { return codeFor(1000, static_cast<uint8_t>(attr)); }

Record worldShaped(std::vector<Attribute> attributes, uint8_t patternX, uint8_t patternY, uint8_t patternZ = 1, uint8_t phases = 1)
{
    Record record;
    record.attributes = std::move(attributes);
    record.groups[0].patternX = patternX;
    record.groups[0].patternY = patternY;
    record.groups[0].patternZ = patternZ;
    record.groups[0].phases = phases;
    return record;
}

} // namespace

bool WorldTest::loadStandardThings()
{
    DatFile file;
    file.signature = 0x57040001;
    file.layout = Layout{1000, true};
    // Item ids start at 100 and follow the order of this list, so the first record is Coins (100)
    // and the sixth is Pool (105). Inserting a record in the middle shifts the ids after it.
    file.categories[0] = {
        worldShaped({flag(worldCode(ThingAttr::Stackable))}, 4, 2),
        worldShaped({flag(worldCode(ThingAttr::FluidContainer))}, 4, 4),
        worldShaped({}, 2, 2, 1),
        worldShaped({flag(worldCode(ThingAttr::Hangable))}, 3, 1),
        worldShaped({}, 1, 1, 1, 4),
        worldShaped({flag(worldCode(ThingAttr::Splash))}, 4, 2),
    };
    file.categories[1] = {Record{}};
    // Effect ids start at 1, so id n sits at index n - 1. The vector has 33 records of 5 phases,
    // which makes the last one LongEffect, and three of the others are then replaced.
    std::vector<Record> effects(things::LongEffect, worldShaped({}, 1, 1, 1, 5));
    effects[things::Spark - 1] = worldShaped({}, 2, 2, 1, 5);
    effects[things::Burst - 1] = worldShaped({}, 1, 1, 1, 6);
    effects[things::Flat - 1] = worldShaped({}, 1, 1, 1, 4);
    file.categories[2] = effects;
    file.categories[3] = {worldShaped({}, 3, 3)};
    return load(file);
}

// The clock counts in microseconds: at(1000) sets it to 1000000.
void WorldTest::at(int64_t millis) { g_clock.set(millis * 1000); }

void WorldTest::poll(int times)
{
    for (int i = 0; i < times; ++i)
        g_dispatcher.poll();
}

std::string WorldTest::eval(const std::string& expression)
{
    g_lua.evaluateExpression("tostring(" + expression + ")");
    return g_lua.popString();
}

void WorldTest::run(const std::string& worldCode) { g_lua.runBuffer(worldCode, "=test"); }

void WorldTest::expose(const std::string& name, const LuaObjectPtr& object)
{
    g_lua.pushObject(object);
    g_lua.setGlobal(name);
}

bool WorldTest::logged(std::string_view text) const { return countLogged(text) > 0; }

// Counts matching lines, not occurrences within a line. Counting restarts at each marker, so when
// a test is repeated in one process only its latest run counts. Without a marker in the history
// the result is 0.
int WorldTest::countLogged(std::string_view text) const
{
    int count = 0;
    bool started = false;
    for (const auto& line : g_logger.history()) {
        if (line.message == m_marker) {
            started = true;
            count = 0;
        } else if (started && line.message.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}
