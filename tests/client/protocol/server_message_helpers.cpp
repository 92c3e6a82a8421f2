/*
 * Turns bytes written by a test into messages for the protocol's parse loop and judges the outcome
 * by recorded Lua events and log lines. SetUp writes a small item data file into a temporary
 * directory, loads it, then puts the map, local player and protocol object on top of global
 * singletons, so TearDown has to unwind that process-wide state in order. Wire assembles a body,
 * messageOf wraps it as an input message, and parse hands it to the protocol. parsesExactly
 * appends a known closing message to find out where reading stopped.
 */
#include "server_message_helpers.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "client/game/game.h"
#include "framework/core/crypt.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/things/appearances.pb.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/net/input_message.h"

using namespace datwriter;
namespace pb = koravel::protobuf::appearances;

namespace {

// onChangeWorldTime must stay in this list, because parsesExactly recognises its sentinel by that
// recorded event.
const std::vector<std::string> WatchedEvents = {"onTalk", "onChannelList", "onOpenChannel", "onOpenOwnPrivateChannel", "onOpenPrivateChannel",
    "onCloseChannel", "onEditList", "onRuleViolationChannel", "onRuleViolationRemove", "onRuleViolationCancel", "onRuleViolationLock",
    "onVipGroupChange", "onAddVip", "onVipStateChange", "onStoreInit", "onLogin", "onWorldLightChange", "onChangeWorldTime",
    "onMapChangeAwareRange", "onServerError", "onChannelEvent", "onNpcChatWindow", "onNpcChatWindowClose", "onEditText", "onInspectionState",
    "onCloseNpcTrade", "onCloseTrade", "onTutorialHint", "onOwnTrade", "onCounterTrade", "onParseItemDetail", "onParseCharacterInspection",
    "onMarketReadOffer", "onDeath", "onFightModeChange", "onChaseModeChange", "onSafeFightChange", "onPVPModeChange", "onUpdateNeeded",
    "onLoginError", "onLoginAdvice", "onLoginWait", "onSessionEnd", "onPing", "onPingBack", "onPlayerHelpersUpdate",
    "onResourcesBalanceChange", "onOpenOutfitWindow", "onCloseForgeCloseWindows", "onCloseImbuementWindow", "onPendingGame", "onEnterGame", "onTeleport", "onMapKnown",
    "onMapDescription", "onTextMessage", "onOpenNpcTrade", "onItemInfo", "updateInventoryItems", "onSupplyStashEnter", "onLootStats",
    "onRewardHistory", "onClientEvent"};

// Must match the bytes parsesExactly appends: opcode 239 with 23 and 59.
const std::string SentinelEvent = "onChangeWorldTime(23,59)";

uint8_t code(ThingAttr attr) { return codeFor(1000, static_cast<uint8_t>(attr)); }

Record withFlags(std::vector<Attribute> attributes)
{
    Record record;
    record.attributes = std::move(attributes);
    return record;
}

// Changes a type that is already loaded, so it has to run after loadDat.
void addFlags(uint16_t id, const pb::AppearanceFlags& flags) { g_things.getThingType(id, ThingCategory::Item)->unserializeAppearanceFlags(flags); }

std::string keyDecimal(EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    // With a null bn OpenSSL allocates the number itself, so it has to be freed here, as does the
    // text from BN_bn2dec once it has been copied.
    EVP_PKEY_get_bn_param(key, name, &bn);
    char* text = BN_bn2dec(bn);
    std::string out = text;
    OPENSSL_free(text);
    BN_free(bn);
    return out;
}

} // namespace

const TestRsaKey& testRsaKey()
{
    // A function-local static is initialised once, on the first call, so the public and private
    // halves set by useTestRsaKey come from the same key.
    static const TestRsaKey key = [] {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(1024), EVP_PKEY_free);
        return TestRsaKey{keyDecimal(pkey.get(), OSSL_PKEY_PARAM_RSA_N), keyDecimal(pkey.get(), OSSL_PKEY_PARAM_RSA_E),
            keyDecimal(pkey.get(), OSSL_PKEY_PARAM_RSA_D), keyDecimal(pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR1),
            keyDecimal(pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR2)};
    }();
    return key;
}

void useTestRsaKey()
{
    g_crypt.rsaSetPublicKey(testRsaKey().n, testRsaKey().e);
    g_crypt.rsaSetPrivateKey(testRsaKey().p, testRsaKey().q, testRsaKey().d);
}

Wire& Wire::u8(uint8_t v)
{
    m_bytes.push_back(static_cast<char>(v));
    return *this;
}

// The wider writers put the low half first and end in u8: u16(0x1234) appends 34 12, and
// u32(0x01020304) appends 04 03 02 01.
Wire& Wire::u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
Wire& Wire::u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
Wire& Wire::u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }

// Writes a 16-bit length and then the bytes without a terminator. Text must stay within 65535
// bytes, or the length would no longer match what follows it.
Wire& Wire::str(std::string_view s)
{
    u16(static_cast<uint16_t>(s.size()));
    m_bytes.append(s);
    return *this;
}

Wire& Wire::pos(uint16_t x, uint16_t y, uint8_t z) { return u16(x).u16(y).u8(z); }

Wire& Wire::dbl(double value, uint8_t precision)
{
    // Rounding matters because 0.29 * 100 is slightly below 29 in binary and a plain cast would
    // give 28. With precision 2, 1.5 becomes 150 and is sent as 2147483797; -1.5 is sent as
    // 2147483497.
    const auto scaled = static_cast<int64_t>(std::llround(value * std::pow(10.0, precision)));
    return u8(precision).u32(static_cast<uint32_t>(scaled + 2147483647));
}

// Unlike str, adds no length, so a test can place hand-made encodings in a body.
Wire& Wire::bytes(std::string_view raw)
{
    m_bytes.append(raw);
    return *this;
}

Wire& Wire::repeat(uint8_t value, size_t count)
{
    m_bytes.append(count, static_cast<char>(value));
    return *this;
}

void ServerMessageTest::SetUp()
{
    // mkdtemp overwrites the X characters in place with the name it created, so the pattern has to
    // be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-parse-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    // "packet.log" goes to the working directory.
    m_previousDirectory = std::filesystem::current_path().string();
    std::filesystem::current_path(m_root);
    g_resources.init("parse-tests");
    g_resources.addSearchPath(m_root);
    ASSERT_TRUE(g_resources.setWriteDir(m_root));
    g_dispatcher.init();
    g_textDispatcher.init();
    // Time starts at a fixed ten seconds, in microseconds, and moves when a test or drainEvents
    // sets it.
    g_clock.set(10'000'000);
    // Fresh objects replace the globals so that nothing from an earlier test carries over.
    g_game = Game();
    g_gameConfig = GameConfig();
    g_gameConfig.setLastSupportedVersion(1600);
    m_recorder = std::make_unique<LuaEventRecorder>();
    g_things.init();

    DatFile file;
    file.signature = 0x57040003;
    // The layout version, the codes from code() and the client version set before loadDat are all
    // 1000 and have to change together.
    file.layout = Layout{1000, true};
    Record torch;
    torch.groups[0].phases = 2;
    // Position decides the id: the first record is item 100, so the torch at index 9 is 109 and
    // the splash at index 10 is 110. The blank records at 104 to 108 get their flags after
    // loading. Inserting a record shifts all later ids away from the fixture constants.
    file.categories[0] = {
        withFlags({}),                                  // Plain
        withFlags({flag(code(ThingAttr::Stackable))}),  // Stack
        withFlags({flag(code(ThingAttr::Container))}),  // Bag
        withFlags({flag(code(ThingAttr::FluidContainer))}),
        withFlags({}), withFlags({}), withFlags({}), withFlags({}), withFlags({}),
        torch,
        withFlags({flag(code(ThingAttr::Splash))}),
    };
    file.categories[1] = std::vector<Record>(fixture::LastLookType);
    file.categories[2] = std::vector<Record>(260);
    file.categories[3] = std::vector<Record>(10);
    g_game.setClientVersion(1000);
    g_game.enableFeature(Ksc::GameExtendedSprites);
    {
        // The inner scope closes the stream, which flushes the file before loadDat reads it.
        std::ofstream out(m_root + "/things.dat", std::ios::binary);
        out << writeDat(file);
    }
    std::string name = "things";
    ASSERT_TRUE(g_things.loadDat(name));

    pb::AppearanceFlags podium;
    podium.set_show_off_socket(true);
    addFlags(fixture::Podium, podium);
    pb::AppearanceFlags sword;
    sword.mutable_upgradeclassification()->set_upgrade_classification(2);
    addFlags(fixture::Sword, sword);
    pb::AppearanceFlags clock;
    clock.set_clockexpire(true);
    addFlags(fixture::Clock, clock);
    pb::AppearanceFlags ring;
    ring.set_wearout(true);
    addFlags(fixture::Ring, ring);
    pb::AppearanceFlags kit;
    kit.set_deco_kit(true);
    addFlags(fixture::Kit, kit);

    g_map = Map();
    g_map.init();
    g_map.setCentralPosition(Position(100, 100, 7));
    m_player = std::make_shared<LocalPlayer>();
    g_game.setLocalPlayer(m_player);
    m_protocol = std::make_shared<ProtocolGame>();
    // Watching starts, and the log mark is taken, after the setup, so its events and log lines do
    // not reach the test's checks.
    m_recorder->watchGame(WatchedEvents);
    m_logMark = g_logger.historyMark();
}

// The protocol goes first, and pending events are drained while the player and map still exist.
// Cleaning the map may leave more work queued, so both dispatchers are polled again before they
// are shut down.
void ServerMessageTest::TearDown()
{
    m_protocol.reset();
    drainEvents();
    g_game.setLocalPlayer(nullptr);
    m_player.reset();
    g_map.clean();
    for (int i = 0; i < 3; ++i) {
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    g_game = Game();
    g_things.terminate();
    m_recorder.reset();
    g_dispatcher.shutdown();
    g_textDispatcher.shutdown();
    g_resources.terminate();
    // Leaves the temporary directory before deleting it. The error code overload keeps a failed
    // removal from throwing.
    std::filesystem::current_path(m_previousDirectory);
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void ServerMessageTest::drainEvents()
{
    // Ten rounds of one second each, so an event that schedules another one still gets its turn,
    // as long as the chain falls due within those rounds.
    for (int i = 0; i < 10; ++i) {
        g_clock.set(g_clock.micros() + 1'000'000);
        g_dispatcher.poll();
    }
}

void ServerMessageTest::useVersion(uint16_t version, const std::vector<int>& features)
{
    g_game.setOnline(false);
    g_game.setClientVersion(version);
    g_game.setProtocolVersion(version);
    // Runs after the versions are set, so a feature switched on by then is off again unless the
    // caller lists it.
    for (int feature = 0; feature < Ksc::LastGameFeature; ++feature)
        g_game.disableFeature(static_cast<Ksc::GameFeature>(feature));
    for (const int feature : features)
        g_game.enableFeature(static_cast<Ksc::GameFeature>(feature));
    // Drops events recorded so far, including those from before the switch; logged lines stay.
    clearEvents();
}

void ServerMessageTest::parse(const Wire& body) { parse(body.data()); }

void ServerMessageTest::parse(const std::string& body)
{
    m_protocol->parseMessage(messageOf(Wire().bytes(body)));
}

bool ServerMessageTest::parsesExactly(const Wire& message)
{
    // Works on a copy, so the caller's message is unchanged. If the parser reads too little, a
    // leftover byte is taken as the next opcode; if it reads too much, it swallows the 239. Either
    // way the sentinel event is normally not the last one recorded, and the result is false.
    Wire body = message;
    body.u8(239).u8(23).u8(59);
    parse(body);
    const std::vector<std::string> recorded = m_recorder->events();
    if (recorded.empty() || recorded.back() != SentinelEvent)
        return false;
    // Without an index, table.remove takes the last entry, which was just found to be the
    // sentinel. After a failure the recorded list is left as it is.
    m_recorder->run("table.remove(recordedEvents)");
    return true;
}

InputMessagePtr ServerMessageTest::messageOf(const Wire& wire)
{
    auto message = std::make_shared<InputMessage>();
    message->setHeaderSize(0);
    message->fillBuffer(reinterpret_cast<const uint8_t*>(wire.data().data()), wire.size());
    return message;
}

std::string ServerMessageTest::lastProblem() const
{
    const auto history = g_logger.historySince(m_logMark);
    // Searches from the newest line back. Counting from size down to 1 and using i - 1 keeps the
    // unsigned index from wrapping, also for an empty history.
    for (size_t i = history.size(); i > 0; --i) {
        const LogMessage& line = history[i - 1];
        if (line.level == Fw::LogError || line.level == Fw::LogWarning)
            return line.message;
    }
    return {};
}

// Matches part of a line at whatever log level, unlike lastProblem, which looks at errors and
// warnings.
bool ServerMessageTest::logged(std::string_view text) const
{
    for (const LogMessage& line : g_logger.historySince(m_logMark)) {
        if (line.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

CreaturePtr ServerMessageTest::addCreature(uint32_t id, const Position& position)
{
    auto creature = std::make_shared<Creature>();
    creature->setId(id);
    Outfit outfit;
    outfit.setCategory(ThingCategory::Creature);
    // Look type 1 is among those written to the data file in SetUp.
    outfit.setId(1);
    creature->setOutfit(outfit, false);
    g_map.addCreature(creature);
    g_map.addThing(creature, position, -1);
    return creature;
}
