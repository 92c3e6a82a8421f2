/*
 * Gives each map test its own small client: a temporary directory as resource root, a Lua state,
 * generated thing types, an empty map and minimap, and a scripted clock. SetUp writes things.dat
 * with put() and loads it; item(), creature() and draw() rely on the types it defines. Queued work
 * runs when a test calls poll() or pollText(), and time is set with at(), so a test decides the
 * order of events itself. SetUp also logs a marker line, from which logged() starts searching the
 * shared log history.
 */
#include "map_test_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/async_textures.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_type_manager.h"
#include "client/world/client.h"
#include "client/world/tile.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/core/worker_pool.h"
#include "framework/lua/lua_interface.h"

using namespace datwriter;

namespace {

// The version must match the 1000 in the file's layout and in setClientVersion(), or the loader
// would read the attribute bytes as other attributes.
uint8_t code(ThingAttr attr) { return codeFor(1000, static_cast<uint8_t>(attr)); }

Record thing(std::vector<Attribute> attributes)
{
    Record record;
    record.attributes = std::move(attributes);
    return record;
}

} // namespace

void MapTest::SetUp()
{
    // mkdtemp() replaces the six X in place, so it needs a writable buffer, which afterwards holds
    // the directory's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-map-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    g_resources.init("map-tests");
    g_resources.addSearchPath(m_root);
    ASSERT_TRUE(g_resources.setWriteDir(m_root));
    g_lua.init();
    // The game and its configuration are globals shared by the whole test program; fresh objects
    // drop what an earlier test set.
    g_game = Game();
    g_gameConfig = GameConfig();
    g_client.registerLuaFunctions();
    g_things.init();
    g_dispatcher.init();
    g_textDispatcher.init();
    at(1000);
    asynctextures::start();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name together tell this test's start from those of the others in the same
    // history.
    m_marker = std::string("test start ") + info->test_suite_name() + "." + info->name();
    g_logger.info(m_marker);

    DatFile file;
    file.signature = 0x57040003;
    file.layout = Layout{1000, true};
    // A record's place gives its id: the first is item 100 (Grass), the fourth 103 (Bush). The
    // order must match the constants in mapthings, so a new type belongs at the end.
    file.categories[0] = {
        thing({withU16(code(ThingAttr::Ground), {100}), withU16(code(ThingAttr::MinimapColor), {12})}),
        thing({withU16(code(ThingAttr::Ground), {150}), withU16(code(ThingAttr::MinimapColor), {13})}),
        thing({flag(code(ThingAttr::OnBottom)), flag(code(ThingAttr::NotWalkable)), flag(code(ThingAttr::BlockProjectile)),
               withU16(code(ThingAttr::MinimapColor), {40})}),
        thing({flag(code(ThingAttr::NotPathable))}),
        thing({flag(code(ThingAttr::NotPathable)), withU16(code(ThingAttr::MinimapColor), {210})}),
        thing({withU16(code(ThingAttr::Ground), {100}), flag(code(ThingAttr::FullGround))}),
        thing({}),
        thing({withU16(code(ThingAttr::Ground), {0})}),
        thing({withU16(code(ThingAttr::Ground), {3000})}),
    };
    Record look;
    look.groups[0].patternX = 4;
    // The single creature record gets id 1, the outfit id that creature() sets.
    file.categories[1] = {look};
    file.categories[2] = {Record{}};
    file.categories[3] = {Record{}};
    // Version and feature are set before loadDat(), which has to read the file in the layout it
    // was written with.
    g_gameConfig.setLastSupportedVersion(1000);
    g_game.setClientVersion(1000);
    g_game.enableFeature(Ksc::GameExtendedSprites);
    put("things.dat", writeDat(file));
    std::string name = "things";
    ASSERT_TRUE(g_things.loadDat(name));

    g_map = Map();
    g_map.init();
    g_minimap.initFloors();
}

void MapTest::TearDown()
{
    asynctextures::stop();
    g_map.clean();
    g_minimap.clean();
    // The rounds run after the map is cleaned but before Lua and the things are terminated, so
    // leftover events still find both.
    for (int i = 0; i < 4; ++i) {
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    g_things.terminate();
    g_lua.terminate();
    g_resources.terminate();
    // With an error code the removal does not throw, so a directory that cannot be deleted fails
    // no test.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

ItemPtr MapTest::item(uint16_t id) { return Item::create(id); }

CreaturePtr MapTest::creature(uint32_t id)
{
    auto c = std::make_shared<Creature>();
    c->setId(id);
    Outfit outfit;
    outfit.setCategory(ThingCategory::Creature);
    outfit.setId(1);
    c->setOutfit(outfit, false);
    return c;
}

// Columns count along x and rows along y: with the origin (5, 5, 7) the third character of the
// second row lands on (7, 6, 7). A character without a case of its own still gets grass.
void MapTest::draw(const std::vector<std::string>& rows, const Position& origin)
{
    using namespace mapthings;
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            if (c == ' ')
                continue;
            const Position p(origin.x + static_cast<int>(x), origin.y + static_cast<int>(y), origin.z);
            const TilePtr& tile = g_map.createTile(p);
            tile->addThing(item(c == '~' ? Mud : Grass));
            switch (c) {
                case '#': tile->addThing(item(Wall)); break;
                case 'p': tile->addThing(item(Bush)); break;
                case 's': tile->addThing(item(Stair)); break;
                case 'c': {
                    // The id comes from the square, 6005 above the base for (5, 6), so creatures
                    // on one floor differ while x stays below 1000. The floor is not part of it.
                    const CreaturePtr walker = creature(0x40000000u + static_cast<uint32_t>(p.y * 1000 + p.x));
                    walker->setPosition(p);
                    tile->addThing(walker);
                    break;
                }
                case 'o': {
                    Position above = p;
                    // coveredUp() moves the position itself to the covering square one floor up;
                    // if it returns false, no roof is placed.
                    if (above.coveredUp())
                        g_map.createTile(above)->addThing(item(Roof));
                    break;
                }
                default: break;
            }
        }
    }
}

void MapTest::pollText() { g_textDispatcher.poll(); }

void MapTest::poll(int times)
{
    for (int i = 0; i < times; ++i)
        g_dispatcher.poll();
}

// The clock counts in microseconds.
void MapTest::at(int64_t millis) { g_clock.set(millis * 1000); }

// tostring() turns nil, booleans and numbers into text, so a nil result comes back as "nil".
std::string MapTest::eval(const std::string& expression)
{
    g_lua.evaluateExpression("tostring(" + expression + ")");
    return g_lua.popString();
}

void MapTest::run(const std::string& code) { g_lua.runBuffer(code, "=test"); }

// Lines before the marker are ignored. Meeting the marker again clears the result, so when a test
// is repeated in one process its latest run alone counts.
bool MapTest::logged(std::string_view text) const
{
    bool started = false;
    bool found = false;
    for (const auto& line : g_logger.history()) {
        if (line.message == m_marker) {
            started = true;
            found = false;
        } else if (started && line.message.find(text) != std::string::npos) {
            found = true;
        }
    }
    return found;
}

// Creates missing parent directories and replaces an existing file; binary mode keeps the bytes
// unchanged on disk.
void MapTest::put(const std::string& name, std::string_view contents) const
{
    const std::filesystem::path file = m_root + "/" + name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// A file that does not exist reads as an empty string, the same as an empty file.
std::string MapTest::read(const std::string& name) const
{
    std::ifstream in(m_root + "/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}
