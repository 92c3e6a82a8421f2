/*
 * Builds the game that online tests run against and takes it apart afterwards. SetUp replaces the
 * global objects, writes a tiny DAT into a temporary directory and loads it; login then connects
 * the game to a fake server on the local host. A test passes its action to sent, which has the
 * client send a known marker message afterwards and returns what reached the server before it. The
 * clock moves through advance, and queued events run when the dispatcher is polled. TearDown first
 * waits for the worker pool, then drops what SetUp and login made.
 */
#include "online_game_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/game_net_hooks.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "client/things/appearances.pb.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/outfit.h"
#include "client/world/tile.h"
#include "dat_writer/dat_writer.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/resource_manager.h"
#include "framework/core/worker_pool.h"

using namespace datwriter;
using namespace std::chrono_literals;

namespace {

// The message that follows every call, so the end of its messages is known.
const fake::Bytes Marker = {207};

// Looks the code up for version 1000, which has to stay the version of the DAT layout in SetUp.
uint8_t code(ThingAttr attr) { return codeFor(1000, static_cast<uint8_t>(attr)); }

Record thing(std::vector<Attribute> attributes)
{
    Record record;
    record.attributes = std::move(attributes);
    return record;
}

} // namespace

// Low byte first: 0x1234 gives 0x34, 0x12. The wider writers build on this one and so keep the
// same order.
fake::Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
fake::Bytes u32(uint32_t v) { return cat({u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16))}); }
fake::Bytes u64(uint64_t v) { return cat({u32(static_cast<uint32_t>(v)), u32(static_cast<uint32_t>(v >> 32))}); }
fake::Bytes str(const std::string& s)
{
    // The length takes two bytes, so a text must stay below 65536 bytes; "ab" gives 2, 0, 97, 98.
    fake::Bytes out = u16(static_cast<uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}
// Five bytes, the floor in a single one: (100, 100, 7) gives 100, 0, 100, 0, 7.
fake::Bytes pos(const Position& p) { return cat({u16(static_cast<uint16_t>(p.x)), u16(static_cast<uint16_t>(p.y)), {p.z}}); }
fake::Bytes cat(std::initializer_list<fake::Bytes> parts)
{
    fake::Bytes out;
    for (const fake::Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

void OnlineGameTest::SetUp()
{
    // mkdtemp replaces the X characters in place, so the pattern has to be a string that can be
    // written to.
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-online-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    g_resources.init("online-game-tests");
    g_resources.addSearchPath(m_root);
    g_dispatcher.init();
    installGameNetHooks();
    // Globals outlive a test, so config and game start from fresh objects before any version or
    // feature is set.
    g_gameConfig = GameConfig();
    g_gameConfig.setLastSupportedVersion(1600);
    g_game = Game();
    // In microseconds, so each test starts at 10,000 seconds.
    g_clock.set(10'000'000'000);
    m_recorder = std::make_unique<LuaEventRecorder>();
    g_things.init();

    // Version and feature must agree with the Layout{1000, true} below and be set before loadDat
    // reads the file.
    g_game.setClientVersion(1000);
    g_game.enableFeature(Ksc::GameExtendedSprites);
    DatFile file;
    file.signature = 0x57040003;
    file.layout = Layout{1000, true};
    // The place in this list decides the id: the first entry is 100 (Ground), the last 105
    // (Classified). An entry added here also needs ItemTypeCount raised, which counts the unused
    // slots 0 to 99 too.
    file.categories[0] = {
        thing({withU16(code(ThingAttr::Ground), {100})}),
        thing({flag(code(ThingAttr::OnBottom)), flag(code(ThingAttr::NotWalkable))}),
        thing({}),
        thing({flag(code(ThingAttr::Stackable))}),
        thing({flag(code(ThingAttr::FluidContainer))}),
        thing({}),
    };
    file.categories[1] = {Record{}, Record{}};
    file.categories[2] = {Record{}};
    file.categories[3] = {Record{}};
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(m_root + "/things.dat", std::ios::binary) << writeDat(file);
    std::string name = "things";
    ASSERT_TRUE(g_things.loadDat(name));
    ASSERT_EQ(g_things.getThingTypes(ThingCategory::Item).size(), ItemTypeCount);

    // Classifications come with the appearances file only.
    koravel::protobuf::appearances::AppearanceFlags flags;
    flags.mutable_upgradeclassification()->set_upgrade_classification(2);
    // Has to follow loadDat, which fills the list indexed here.
    g_things.getThingTypes(ThingCategory::Item)[Classified]->unserializeAppearanceFlags(flags);

    g_map = Map();
    g_map.init();
}

void OnlineGameTest::TearDown()
{
    // A path search may still be running on a worker; it has to end before the game and the map
    // are replaced.
    g_asyncPool->waitIdle();
    g_game.terminate();
    g_game = Game();
    // Runs events still queued after the game's end while the map, the server and the recorder
    // exist.
    poll(4);
    g_map.clean();
    m_server.reset();
    m_recorder.reset();
    g_things.terminate();
    g_dispatcher.shutdown();
    g_resources.terminate();
    std::error_code ec;
    // With an error code given, a directory that cannot be removed does not throw and does not
    // fail the test.
    std::filesystem::remove_all(m_root, ec);
}

void OnlineGameTest::login(uint16_t version)
{
    g_game.setClientVersion(version);
    g_game.setProtocolVersion(version);
    m_server = std::make_unique<FakeGameServer>(fake::WireFormat{.version = version, .sequenced = version >= 1200});
    g_game.loginWorld("account", "password", "World", "127.0.0.1", m_server->port(), "Knight", "", "", "");
    // Client and server share this thread's time: pollClient is handed in so that the client keeps
    // working during the wait.
    ASSERT_TRUE(m_server->waitForClient(pollClient));
    ASSERT_TRUE(fake::pollUntil([] { return g_game.getProtocolGame() && g_game.getProtocolGame()->isConnected(); }, pollClient, 3s));
    // The game is put online by hand; no login messages from the server are needed for it.
    g_game.setOnline(true);
    g_game.getLocalPlayer()->setHealthPercent(100);
    ASSERT_TRUE(g_game.canAct());
    // Whatever the login sent is not the test's.
    g_game.requestBless();
    // Once the marker is the last body, everything sent before it has arrived too, and all of it
    // can be dropped.
    ASSERT_TRUE(fake::pollUntil([&] { const auto b = m_server->bodies(); return !b.empty() && b.back() == Marker; }, pollClient, 3s));
    m_server->clearBodies();
    m_recorder->clear();
}

void OnlineGameTest::setVersions(uint16_t clientVersion, uint16_t protocolVersion)
{
    g_game.setOnline(false);
    g_game.setDataClientVersion(clientVersion);
    g_game.setProtocolVersion(protocolVersion);
    g_game.setOnline(true);
}

void OnlineGameTest::setFeatures(const std::vector<int>& features)
{
    // Clears every feature first, so exactly the listed ones are on afterwards, and those set by
    // SetUp are lost unless listed.
    for (int f = 0; f < Ksc::LastGameFeature; ++f)
        g_game.disableFeature(static_cast<Ksc::GameFeature>(f));
    for (const int f : features)
        g_game.enableFeature(static_cast<Ksc::GameFeature>(f));
}

std::vector<fake::Bytes> OnlineGameTest::sent(const std::function<void()>& call)
{
    m_server->clearBodies();
    call();
    // Asked after the call, which may itself have ended the ability to act. Without it no marker
    // is requested; 30 ms of silence stand in for it and the result is empty.
    const bool couldAct = g_game.canAct();
    if (!couldAct) {
        EXPECT_TRUE(m_server->staysQuiet(pollClient, 30ms));
        return {};
    }
    g_game.requestBless();
    EXPECT_TRUE(fake::pollUntil([&] { const auto b = m_server->bodies(); return !b.empty() && b.back() == Marker; }, pollClient, 3s))
        << m_server->failure();
    // The marker is cut off the end: bodies {100, 2, 1, 1} and {207} return only the first. The
    // call must therefore not send the marker message itself.
    auto bodies = m_server->bodies();
    if (!bodies.empty())
        bodies.pop_back();
    return bodies;
}

void OnlineGameTest::advance(int milliseconds)
{
    // Widened before multiplying, so long times do not overflow an int. The clock jumps once and
    // is polled once; a test that waits for follow-up events polls again.
    g_clock.set(g_clock.micros() + static_cast<int64_t>(milliseconds) * 1000);
    poll();
}

void OnlineGameTest::poll(int times)
{
    for (int i = 0; i < times; ++i)
        g_dispatcher.poll();
}

ItemPtr OnlineGameTest::item(uint16_t id, const Position& position, int stackPos)
{
    ItemPtr item = Item::create(id);
    if (!position.isUnset())
        item->setPosition(position);
    item->setStackPos(static_cast<int16_t>(stackPos));
    return item;
}

CreaturePtr OnlineGameTest::creature(uint32_t id, const Position& position)
{
    auto c = std::make_shared<Creature>();
    c->setId(id);
    Outfit outfit;
    outfit.setCategory(ThingCategory::Creature);
    // The first creature record of the generated DAT.
    outfit.setId(1);
    c->setOutfit(outfit, false);
    if (!position.isUnset())
        c->setPosition(position);
    c->setStackPos(1);
    return c;
}

void OnlineGameTest::draw(const std::vector<std::string>& rows, const Position& origin)
{
    // Ids restart here on each call, so two drawings with creatures on one map would share ids.
    uint32_t nextId = 0x40000001;
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            if (c == ' ')
                continue;
            // Column and row are added to the origin: the fourth character of the first row, drawn
            // from (98, 100, 7), lands on (101, 100, 7).
            const Position p(origin.x + static_cast<int>(x), origin.y + static_cast<int>(y), origin.z);
            const TilePtr& tile = g_map.createTile(p);
            // Ground goes under everything, so a wall or creature square is also a complete tile.
            tile->addThing(Item::create(Ground));
            if (c == '#')
                tile->addThing(Item::create(Wall));
            if (c == 'c' || c == 'o') {
                const CreaturePtr walker = creature(nextId++, p);
                walker->setPassable(c == 'o');
                tile->addThing(walker);
            }
        }
    }
}
