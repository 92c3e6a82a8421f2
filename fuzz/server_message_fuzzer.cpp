// The game server's messages through the client's parse loop, every opcode
// at each protocol-version band. The first byte picks the client and
// protocol version (fuzz::ServerMessageVersions), the next bytes are the
// game features on; the rest is a run of message bodies, each a 16-bit
// little-endian length and its bytes (a length past the end takes what is
// left). Each input plays a fresh game: tiny thing types, an empty map
// around (100, 100, 7), a local player, and scripts that take every g_game
// event, so the values handed to them are built too. Scheduled work runs
// between messages with the clock moved on.
#include <filesystem>
#include <fstream>
#include <memory>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_type_manager.h"
#include "client/world/client.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/input_message.h"
#include "fuzz_support.h"

#include <sanitizer/lsan_interface.h>

static_assert(fuzz::ServerMessageFeatureBytes * 8 >= Ksc::LastGameFeature);

namespace {

// Every g_game event a script could take is taken and dropped.
constexpr const char* EventSink = R"lua(
local sink = function() end
local meta = getmetatable(g_game) or {}
local index = meta.__index
meta.__index = function(holder, key)
  local value
  if type(index) == 'function' then value = index(holder, key) elseif type(index) == 'table' then value = index[key] end
  if value == nil and type(key) == 'string' and key:sub(1, 2) == 'on' then return sink end
  return value
end
setmetatable(g_game, meta)
)lua";

// The item types the seeds name: 100 plain, 101 stackable, 102 container,
// 103 fluid container, 104 to 108 plain, 109 animated, 110 splash, 111 ground.
void loadThings(const std::string& dir)
{
    using namespace datwriter;
    const auto code = [](ThingAttr attr) { return codeFor(1000, static_cast<uint8_t>(attr)); };
    const auto with = [](std::vector<Attribute> attributes) {
        Record record;
        record.attributes = std::move(attributes);
        return record;
    };
    DatFile file;
    file.signature = 0x57040003;
    file.layout = Layout{1000, true};
    Record torch;
    torch.groups[0].phases = 2;
    file.categories[0] = {with({}), with({flag(code(ThingAttr::Stackable))}), with({flag(code(ThingAttr::Container))}),
        with({flag(code(ThingAttr::FluidContainer))}), with({}), with({}), with({}), with({}), with({}), torch,
        with({flag(code(ThingAttr::Splash))}), with({withU16(code(ThingAttr::Ground), {150})})};
    file.categories[1] = std::vector<Record>(10);
    file.categories[2] = std::vector<Record>(260);
    file.categories[3] = std::vector<Record>(10);
    std::ofstream(std::filesystem::path(dir) / "things.dat", std::ios::binary) << writeDat(file);
    g_game.setClientVersion(1000);
    g_game.enableFeature(Ksc::GameExtendedSprites);
    g_things.init();
    std::string name = "/things";
    if (!g_things.loadDat(name))
        __builtin_trap();
}

void runScheduled()
{
    for (int turn = 0; turn < 2; ++turn) {
        g_clock.set(g_clock.micros() + 1'000'000);
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzz::quietLogger();
        const std::string& dir = fuzz::startFileSystem();
        // Parse failures are appended to "packet.log" in the working directory.
        std::filesystem::current_path(dir);
        g_dispatcher.init();
        g_textDispatcher.init();
        g_clock.set(10'000'000);
        g_gameConfig.setLastSupportedVersion(fuzz::ServerMessageVersions.back());
        fuzz::startLua();
        {
            __lsan::ScopedDisabler unseen;
            g_client.registerLuaFunctions();
            g_lua.runBuffer(EventSink, "=sink");
        }
        loadThings(dir);
        return true;
    }();
    (void)ready;
    constexpr size_t Header = 1 + fuzz::ServerMessageFeatureBytes;
    if (size < Header)
        return 0;

    const uint16_t version = fuzz::ServerMessageVersions[data[0] % fuzz::ServerMessageVersions.size()];
    g_game.setOnline(false);
    g_game.setClientVersion(version);
    g_game.setProtocolVersion(version);
    for (int feature = 0; feature < Ksc::LastGameFeature; ++feature) {
        const auto which = static_cast<Ksc::GameFeature>(feature);
        if (data[1 + feature / 8] & (1 << (feature % 8)))
            g_game.enableFeature(which);
        else
            g_game.disableFeature(which);
    }
    g_map.init();
    g_map.setCentralPosition(Position(100, 100, 7));
    auto player = std::make_shared<LocalPlayer>();
    g_game.setLocalPlayer(player);
    auto protocol = std::make_shared<ProtocolGame>();

    // One message buffer for the whole input, as a connection has: a fresh
    // 64 KB buffer for each of thousands of tiny messages cost more than
    // parsing them.
    const auto message = std::make_shared<InputMessage>();
    size_t at = Header;
    while (at < size) {
        size_t length = size - at;
        if (length >= 2) {
            length = std::min<size_t>(data[at] | data[at + 1] << 8, length - 2);
            at += 2;
        }
        message->reset();
        message->setHeaderSize(0);
        message->fillBuffer(data + at, std::min<size_t>(length, Net::BufferMaxSize - message->getReadPos()));
        at += length;
        protocol->parseMessage(message);
        runScheduled();
    }

    // The connection ends as a lost one does: the game's timers stop with it.
    if (g_game.isOnline())
        g_game.processGameEnd();
    protocol.reset();
    runScheduled();
    g_game.setLocalPlayer(nullptr);
    player.reset();
    g_map.clean();
    runScheduled();
    // What the game kept of this input (containers, channels, trades, the
    // world state) goes with it; the thing types stay.
    g_game = Game();
    // Objects handed to the scripts are freed with the userdata that hold them.
    g_lua.collectGarbage();
    return 0;
}
