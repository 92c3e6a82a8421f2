// The client messages as the server reads them: each sender goes through a
// connected ProtocolGame to the fake game server, and the unframed bodies
// are compared byte for byte.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/game_net_hooks.h"
#include "client/protocol/fake_game_server.h"
#include "client/protocol/lua_event_recorder.h"
#include "client/protocol/protocol_game.h"
#include "client/things/appearances.pb.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "client/world/outfit.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/event_dispatcher.h"
#include "framework/lua/lua_interface.h"
#include "log_since.h"

using fake::Bytes;
using namespace std::chrono_literals;

namespace {

// A message that follows every row, so a row that sends nothing shows as
// the marker alone.
constexpr uint8_t Marker = 207;

// Builds a 16-bit field, low byte first: 300 is 0x012C and becomes {44, 1}. Rows that expect a
// lone 44 for 300 show the same value cut down to one byte.
Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
// Builds a 32-bit field, low byte first: 70000 is 0x00011170 and becomes {112, 17, 1, 0}.
Bytes u32(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)}; }
// Builds a string field: a 16-bit length, then the characters with no terminator, so "ab" becomes
// {2, 0, 97, 98} and an empty string is just {0, 0}. The length is cast to 16 bits, so the text
// has to stay under 65536 characters.
Bytes str(const std::string& s)
{
    Bytes out = u16(static_cast<uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}
// Joins message parts in the order given. Single bytes go in braces, and {115} means one byte of
// value 115, so a row can mix loose bytes with the fields built by u16, u32 and str.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Rows leave out the fields they do not need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
struct Row
{
    // Shown in the failure trace, so it has to tell the row apart from the others in its table.
    std::string name;
    // Feature numbers to turn on for this row. check() turns the others off first, so a row
    // depends on no feature that it doesn't list.
    std::vector<int> features;
    // Runs while check() is still on the stack, so it may capture locals of the test by reference.
    std::function<void(ProtocolGame&)> send;
    Bytes expected; // empty: nothing is sent
    // The client version, set apart from the protocol version below. A row that gives one number
    // after its bytes changes the client version alone and leaves the protocol version at 1098,
    // which shows that the client version decides the layout.
    uint16_t version = 1098;
    uint16_t protocolVersion = 1098;
    // Matched as a part of the line, not as the whole of it. Left empty, it means that the row
    // must write no log line at all.
    std::string log;  // a log line the row must write
};

// Fixture for table-driven sender tests. A test calls connect() once and then check() for each
// row, all over the same connection. check() resets versions, features, received bodies and the
// log position; other state, such as extended opcodes on the protocol or options in g_game,
// carries over from row to row, so the order of the calls matters.
class SenderBytesTest : public ::testing::Test
{
protected:
    // The recorder is created first here and released last in TearDown, so it is there for as long
    // as the dispatcher runs and the protocol lives.
    void SetUp() override
    {
        m_recorder = std::make_unique<LuaEventRecorder>();
        g_dispatcher.init();
        installGameNetHooks();
        // Tests that use this fixture directly go up to version 1410, below this limit. The
        // derived fixture raises the limit for its own rows, which reach 1510.
        g_gameConfig.setLastSupportedVersion(1500);
        // The game is a global, so a fresh one is assigned to drop versions, features and options
        // left by the previous test.
        g_game = Game();
    }
    // Undoes SetUp in reverse: the protocol goes first, then the dispatcher, then the recorder.
    // The null check covers a test that stopped before connect() made a protocol.
    void TearDown() override
    {
        // Its pending read holds a connected protocol: it must be closed to
        // be freed.
        if (m_protocol)
            m_protocol->disconnect();
        // Drops the fixture's own reference, after disconnect() has ended the read that holds
        // another one.
        m_protocol.reset();
        g_dispatcher.shutdown();
        m_recorder.reset();
    }

    // Versions before the connection: they choose its framing.
    void connect(uint16_t version)
    {
        g_game.setClientVersion(version);
        g_game.setProtocolVersion(version);
        // Messages are sequenced from version 1200 on, so connect(1098) gives the older framing
        // and connect(1410) the sequenced one. The framing is fixed here for the whole test: rows
        // that set another version later change the message bodies, not the framing the server
        // expects.
        m_server = std::make_unique<FakeGameServer>(fake::WireFormat{.version = version, .sequenced = version >= 1200});
        m_protocol = std::make_shared<ProtocolGame>();
        m_protocol->connect("127.0.0.1", m_server->port());
        // The ASSERT macros return from the function they stand in, which therefore has to return
        // void.
        ASSERT_TRUE(m_server->waitForClient(pollClient));
        // The server seeing a client and the protocol reporting itself connected are two separate
        // events, so both are awaited before anything is sent.
        ASSERT_TRUE(fake::pollUntil([&] { return m_protocol->isConnected(); }, pollClient, 3s));
        // The login message goes out on connect.
        ASSERT_TRUE(m_server->waitForBodies(1, pollClient)) << m_server->failure();
        // The login body is of no interest here; dropping it lets later counts start from zero.
        m_server->clearBodies();
    }

    // Runs one row: sets the game up for it, sends its message and then the marker, and compares
    // what the server received. The marker makes silence testable without waiting for a timeout:
    // once it has arrived, anything the row sent before it has arrived too.
    void check(const Row& row)
    {
        SCOPED_TRACE(row.name);
        g_game.setClientVersion(row.version);
        g_game.setProtocolVersion(row.protocolVersion);
        // Starts from no features, after the versions are set, so that nothing left on by an
        // earlier step or row reaches this one. LastGameFeature is a bound and is itself not
        // touched.
        for (int f = 0; f < Ksc::LastGameFeature; ++f)
            g_game.disableFeature(static_cast<Ksc::GameFeature>(f));
        for (const int f : row.features)
            g_game.enableFeature(static_cast<Ksc::GameFeature>(f));
        m_server->clearBodies();
        // Taken just before the send, so log lines written by the setup or by earlier rows are not
        // counted against this one.
        const size_t mark = logMark();

        row.send(*m_protocol);
        // This sender writes a body of the single byte 207 and serves as the marker. It has to
        // come after the row's own send, because the order of arrival is what the check relies on.
        m_protocol->sendRequestBless();

        // A silent row should leave the marker alone, another row its message and the marker. If a
        // row that should be silent did send something, its message would come first, and either
        // the size or the comparison of the last body would fail.
        const size_t count = row.expected.empty() ? 1 : 2;
        ASSERT_TRUE(m_server->waitForBodies(count, pollClient)) << m_server->failure();
        const auto bodies = m_server->bodies();
        // Has to be an ASSERT, since bodies[0] and bodies.back() below need the bodies to be
        // there.
        ASSERT_EQ(bodies.size(), count);
        if (!row.expected.empty()) {
            // Compares the whole body, so a missing, extra or reordered field fails, not just a
            // wrong value.
            EXPECT_EQ(bodies[0], row.expected);
        }
        EXPECT_EQ(bodies.back(), Bytes{Marker});

        const auto lines = logSince(mark);
        if (row.log.empty()) {
            // The streamed text is evaluated on failure only, so lines.front() is not reached when
            // the list is empty.
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            // Exactly one line is wanted; the ASSERT also keeps lines[0] valid below.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(row.log), std::string::npos) << lines[0];
        }
    }

    std::unique_ptr<LuaEventRecorder> m_recorder;
    // Replaced by connect(). TearDown leaves it alone, so it outlives the protocol's disconnect
    // and goes with the fixture object.
    std::unique_ptr<FakeGameServer> m_server;
    // Shared, because a pending read holds a reference of its own beside this one.
    std::shared_ptr<ProtocolGame> m_protocol;
};

// Builds an outfit whose four colours are 1 to 4, so two swapped colour fields would show. Callers
// pass 300 and 400 for look type and mount: neither fits in a byte, which makes narrow and wide
// fields easy to tell apart.
Outfit outfitOf(uint16_t lookType, uint16_t mount)
{
    Outfit outfit;
    outfit.setId(lookType);
    outfit.setHead(1);
    outfit.setBody(2);
    outfit.setLegs(3);
    outfit.setFeet(4);
    outfit.setAddons(3);
    outfit.setMount(mount);
    return outfit;
}

TEST_F(SenderBytesTest, MovementAndConnectionMessages)
{
    connect(1098);
    // A step or a turn is one opcode with no payload. An auto-walk is opcode 100, a count and one
    // code per direction, and those codes are not the opcodes of the single steps: north, east,
    // south-west gives {100, 3, 3, 1, 6}. Offline training accepts skill 6 and sends nothing for
    // skill 7. The teleport keeps the low 16 bits of x, so 70000 goes out as 4464.
    const std::vector<Row> rows = {
        {"walk north", {}, [](ProtocolGame& p) { p.sendWalkNorth(); }, {101}},
        {"walk east", {}, [](ProtocolGame& p) { p.sendWalkEast(); }, {102}},
        {"walk south", {}, [](ProtocolGame& p) { p.sendWalkSouth(); }, {103}},
        {"walk west", {}, [](ProtocolGame& p) { p.sendWalkWest(); }, {104}},
        {"stop", {}, [](ProtocolGame& p) { p.sendStop(); }, {105}},
        {"walk north-east", {}, [](ProtocolGame& p) { p.sendWalkNorthEast(); }, {106}},
        {"walk south-east", {}, [](ProtocolGame& p) { p.sendWalkSouthEast(); }, {107}},
        {"walk south-west", {}, [](ProtocolGame& p) { p.sendWalkSouthWest(); }, {108}},
        {"walk north-west", {}, [](ProtocolGame& p) { p.sendWalkNorthWest(); }, {109}},
        {"turn north", {}, [](ProtocolGame& p) { p.sendTurnNorth(); }, {111}},
        {"turn east", {}, [](ProtocolGame& p) { p.sendTurnEast(); }, {112}},
        {"turn south", {}, [](ProtocolGame& p) { p.sendTurnSouth(); }, {113}},
        {"turn west", {}, [](ProtocolGame& p) { p.sendTurnWest(); }, {114}},
        {"auto-walk north, east, south-west", {},
            [](ProtocolGame& p) { p.sendAutoWalk({Ksc::North, Ksc::East, Ksc::SouthWest}); }, {100, 3, 3, 1, 6}},
        {"auto-walk every direction and an invalid one", {},
            [](ProtocolGame& p) {
                // An invalid direction is not dropped: it is counted and written as 0, so nine
                // directions give the count 9 and nine codes.
                p.sendAutoWalk({Ksc::North, Ksc::East, Ksc::South, Ksc::West, Ksc::NorthEast, Ksc::SouthEast, Ksc::SouthWest, Ksc::NorthWest,
                    Ksc::InvalidDirection});
            },
            {100, 9, 3, 1, 7, 5, 2, 8, 6, 4, 0}},
        {"enter game", {}, [](ProtocolGame& p) { p.sendEnterGame(); }, {15}},
        {"logout", {}, [](ProtocolGame& p) { p.sendLogout(); }, {20}},
        {"ping", {}, [](ProtocolGame& p) { p.sendPing(); }, {29}},
        {"ping back", {}, [](ProtocolGame& p) { p.sendPingBack(); }, {30}},
        {"ping as extended opcode while disabled", {25}, [](ProtocolGame& p) { p.sendPing(); }, {},
            1098, 1098, "Unable to send extended opcode 2, extended opcodes are not enabled"},
        {"offline training of skill 7", {}, [](ProtocolGame& p) { p.sendStartOfflineTraining(7); }, {}},
        {"offline training of skill 6", {}, [](ProtocolGame& p) { p.sendStartOfflineTraining(6); }, {116, 6}},
        {"gm teleport", {}, [](ProtocolGame& p) { p.sendGmTeleport(Position(70000, 300, 7)); }, cat({{115}, u16(70000 & 0xFFFF), u16(300), {7}})},
    };
    // The rows run before extended opcodes are enabled, which the row that expects the log line
    // for opcode 2 needs.
    for (const Row& row : rows)
        check(row);

    // Once the server enables them, the ping travels as extended opcode 2.
    m_protocol->enableExtendedOpcodes(true);
    // The body is opcode 50, extended opcode 2 and an empty string, whose 16-bit length gives the
    // last two zeros. Feature 25 is what makes the ping take this way instead of opcode 29.
    check({"ping as extended opcode", {25}, [](ProtocolGame& p) { p.sendPing(); }, {50, 2, 0, 0}});
    // Lists no feature and is still sent: the switch lives in the protocol object, and check()
    // resets only what is in g_game.
    check({"extended opcode", {}, [](ProtocolGame& p) { p.sendExtendedOpcode(7, "ab"); }, cat({{50, 7}, str("ab")})});
}

TEST_F(SenderBytesTest, TalkFightOutfitAndLists)
{
    connect(1098);
    // The longest talk that is still sent. One more character makes the sender log an error and
    // send nothing.
    const std::string longest(255, 'a');
    // 300 ids from 1000 to 1299, more than the one-byte count of the message can hold.
    const std::vector<uint16_t> missions = [] {
        std::vector<uint16_t> ids;
        for (uint16_t i = 0; i < 300; ++i)
            ids.push_back(static_cast<uint16_t>(1000 + i));
        return ids;
    }();
    // The expected body is cut at 255 ids, the most one byte can count: opcode, count and ids 1000
    // to 1254, 512 bytes in all. Count and content must agree, or a reader would take the surplus
    // ids for the next field.
    Bytes trackerLog = {208, 255};
    for (int i = 0; i < 255; ++i) {
        const Bytes id = u16(static_cast<uint16_t>(1000 + i));
        trackerLog.insert(trackerLog.end(), id.begin(), id.end());
    }
    const std::vector<uint8_t> manyGroups(300, 9);
    // The last two bytes of the head are the notify flag and the group count. Of the 300 groups
    // given, 255 follow, so the count matches what is written.
    Bytes vipWithGroups = cat({{222}, u32(77), str("pal"), u32(3), {1, 255}});
    vipWithGroups.insert(vipWithGroups.end(), 255, 9);

    // Talk writes only the fields its mode uses: a channel message has the channel id and no
    // receiver, a private one the receiver and no channel id. The code of a mode depends on the
    // version, 5 at 1098 and 6 at 860 for the same private message, and a mode without a code
    // still goes out, as 255. Adding a VIP group leaves out the id, removing one leaves out the
    // name, and actions outside 1 to 3 send nothing.
    const std::vector<Row> rows = {
        {"talk of 255 bytes", {}, [&](ProtocolGame& p) { p.sendTalk(Ksc::MessageSay, 0, "", longest); }, cat({{150, 1}, str(longest)})},
        {"talk of 256 bytes", {}, [&](ProtocolGame& p) { p.sendTalk(Ksc::MessageSay, 0, "", longest + "a"); }, {}, 1098, 1098, "message too large"},
        {"empty talk", {}, [](ProtocolGame& p) { p.sendTalk(Ksc::MessageSay, 0, "", ""); }, {}},
        {"talk in a channel", {}, [](ProtocolGame& p) { p.sendTalk(Ksc::MessageChannel, 9, "bob", "hi"); }, cat({{150, 7}, u16(9), str("hi")})},
        {"talk to a player", {}, [](ProtocolGame& p) { p.sendTalk(Ksc::MessagePrivateTo, 9, "bob", "hi"); }, cat({{150, 5}, str("bob"), str("hi")})},
        {"talk at 860 uses that band's codes", {}, [](ProtocolGame& p) { p.sendTalk(Ksc::MessagePrivateTo, 9, "bob", "hi"); },
            cat({{150, 6}, str("bob"), str("hi")}), 860, 860},
        {"talk in a mode without a code", {}, [](ProtocolGame& p) { p.sendTalk(static_cast<Ksc::MessageMode>(44), 0, "", "hi"); },
            cat({{150, 255}, str("hi")})},
        {"fight modes", {}, [](ProtocolGame& p) { p.sendChangeFightModes(Ksc::FightOffensive, Ksc::ChaseOpponent, true, Ksc::RedFist); },
            {160, 1, 1, 1}},
        {"fight modes with PvP", {50}, [](ProtocolGame& p) { p.sendChangeFightModes(Ksc::FightOffensive, Ksc::ChaseOpponent, true, Ksc::RedFist); },
            {160, 1, 1, 1, 3}},
        {"tournament fight modes", {136, 50},
            [](ProtocolGame& p) { p.sendChangeFightModes(Ksc::FightOffensive, Ksc::ChaseOpponent, false, Ksc::RedFist); }, {160, 1, 0, 3}},
        {"outfit at 1281 with mounts, wide look types and addons", {12, 42, 44}, [](ProtocolGame& p) { p.sendChangeOutfit(outfitOf(300, 400)); },
            cat({{211, 0}, u16(300), {1, 2, 3, 4, 3}, u16(400), {0, 0, 0, 0, 0}}), 1281, 1281},
        {"outfit at 1098 without features", {}, [](ProtocolGame& p) { p.sendChangeOutfit(outfitOf(300, 400)); }, {211, 44, 1, 2, 3, 4}},
        {"tracker quest log of 300 ids", {}, [&](ProtocolGame& p) { p.sendRequestTrackerQuestLog(missions, true, false, 5); }, trackerLog},
        {"VIP edit with groups and none given", {96}, [](ProtocolGame& p) { p.sendEditVip(77, "pal", 3, true); },
            cat({{222}, u32(77), str("pal"), u32(3), {1, 0}})},
        {"VIP edit with 300 groups writes the 255 it counts", {96}, [&](ProtocolGame& p) { p.sendEditVip(77, "pal", 3, true, manyGroups); },
            vipWithGroups},
        {"VIP edit without groups", {}, [&](ProtocolGame& p) { p.sendEditVip(77, "pal", 3, false, manyGroups); },
            cat({{222}, u32(77), str("pal"), u32(3), {0}})},
        {"VIP group add", {}, [](ProtocolGame& p) { p.sendEditVipGroups(Ksc::VIP_GROUP_ADD, 4, "x"); }, cat({{223, 1}, str("x")})},
        {"VIP group edit", {}, [](ProtocolGame& p) { p.sendEditVipGroups(Ksc::VIP_GROUP_EDIT, 4, "x"); }, cat({{223, 2, 4}, str("x")})},
        {"VIP group remove", {}, [](ProtocolGame& p) { p.sendEditVipGroups(Ksc::VIP_GROUP_REMOVE, 4, "x"); }, {223, 3, 4}},
        {"VIP group action 0", {}, [](ProtocolGame& p) { p.sendEditVipGroups(Ksc::VIP_GROUP_NONE, 4, "x"); }, {}},
        {"VIP group action 4", {}, [](ProtocolGame& p) { p.sendEditVipGroups(static_cast<Ksc::GroupsEditInfoType_t>(4), 4, "x"); }, {}},
        {"mount without mounts", {}, [](ProtocolGame& p) { p.sendMountStatus(true); }, {}, 1098, 1098,
            "ProtocolGame::sendMountStatus does not support the current protocol."},
        {"mount", {12}, [](ProtocolGame& p) { p.sendMountStatus(true); }, {212, 1}},
    };
    for (const Row& row : rows)
        check(row);
}

TEST_F(SenderBytesTest, ItemsTradeAndSwitchedFields)
{
    connect(1098);
    // The two positions differ in x, y and z, so a sender that mixed up source and target in any
    // of them would fail.
    const Position from(100, 200, 7);
    // A position is x and y in 16 bits each and z in one byte, five bytes in all.
    const Bytes fromBytes = cat({u16(100), u16(200), {7}});
    const Position to(101, 201, 6);
    const Bytes toBytes = cat({u16(101), u16(201), {6}});
    // Several pairs send the same call with and without a feature, so the bytes differ by that
    // feature alone: an amount of 300 is 44 in one byte and {44, 1} with feature 39 or 104. Other
    // pairs sit on both sides of a version border: the trailing zero of share experience is last
    // sent at 909, and the category byte of a bug report is first sent at 1001. The edit list and
    // item info rows hold wire orders that differ from the argument order.
    const std::vector<Row> rows = {
        {"equip", {}, [](ProtocolGame& p) { p.sendEquipItem(3031, 300); }, cat({{119}, u16(3031), {44}})},
        {"equip with wide counts", {104}, [](ProtocolGame& p) { p.sendEquipItem(3031, 300); }, cat({{119}, u16(3031), u16(300)})},
        {"equip by tier", {}, [](ProtocolGame& p) { p.sendEquipItemWithTier(3031, 2); }, cat({{119}, u16(3031), {2}})},
        {"move", {}, [&](ProtocolGame& p) { p.sendMove(from, 99, 1, to, 5); }, cat({{120}, fromBytes, u16(99), {1}, toBytes, {5}})},
        {"use with", {}, [&](ProtocolGame& p) { p.sendUseItemWith(from, 3031, 1, to, 3032, 2); },
            cat({{131}, fromBytes, u16(3031), {1}, toBytes, u16(3032), {2}})},
        {"use on creature", {}, [&](ProtocolGame& p) { p.sendUseOnCreature(from, 3031, 1, 0x10000001); },
            cat({{132}, fromBytes, u16(3031), {1}, u32(0x10000001)})},
        {"edit list puts the list byte first", {}, [](ProtocolGame& p) { p.sendEditList(0x01020304, 9, "t"); }, cat({{138, 9}, u32(0x01020304), str("t")})},
        {"item info puts the sub type first", {}, [](ProtocolGame& p) { p.sendRequestItemInfo(3031, 4, 1); }, cat({{243, 4}, u16(3031), {1}})},
        {"browse field without the feature", {}, [&](ProtocolGame& p) { p.sendBrowseField(from); }, {}},
        {"browse field", {58}, [&](ProtocolGame& p) { p.sendBrowseField(from); }, cat({{203}, fromBytes})},
        {"seek without pagination", {}, [](ProtocolGame& p) { p.sendSeekInContainer(3, 20); }, {}},
        {"seek", {40}, [](ProtocolGame& p) { p.sendSeekInContainer(3, 20); }, cat({{204, 3}, u16(20)})},
        {"seek with a filter", {40, 113}, [](ProtocolGame& p) { p.sendSeekInContainer(3, 20); }, cat({{204, 3}, u16(20), {0}})},
        {"buy", {}, [](ProtocolGame& p) { p.sendBuyItem(3031, 1, 300, true, false); }, cat({{122}, u16(3031), {1, 44, 1, 0}})},
        {"buy with wide amounts", {39}, [](ProtocolGame& p) { p.sendBuyItem(3031, 1, 300, true, false); }, cat({{122}, u16(3031), {1}, u16(300), {1, 0}})},
        {"attack", {}, [](ProtocolGame& p) { p.sendAttack(5, 9); }, cat({{161}, u32(5)})},
        {"attack with a sequence", {32}, [](ProtocolGame& p) { p.sendFollow(5, 9); }, cat({{162}, u32(5), u32(9)})},
        {"share experience at 909", {}, [](ProtocolGame& p) { p.sendPartyShareExperience(true); }, {168, 1, 0}, 909, 909},
        {"share experience at 910", {}, [](ProtocolGame& p) { p.sendPartyShareExperience(true); }, {168, 1}, 910, 910},
        {"party analyzer reset", {}, [](ProtocolGame& p) { p.sendPartyAnalyzerAction(0); }, {43, 0}},
        {"bug report at protocol 1000", {}, [](ProtocolGame& p) { p.sendReportBug("x"); }, cat({{230}, str("x")}), 1000, 1000},
        {"bug report at protocol 1001", {}, [](ProtocolGame& p) { p.sendReportBug("x"); }, cat({{230, 3}, str("x")}), 1001, 1001},
        {"rule violation", {}, [](ProtocolGame& p) { p.sendReportRuleViolation("t", 1, 2, "c", "s", 7, true); },
            cat({{231}, str("t"), {1, 2}, str("c"), str("s"), u16(7), {1}})},
        {"modal dialog", {}, [](ProtocolGame& p) { p.sendAnswerModalDialog(6, 1, 2); }, cat({{249}, u32(6), {1, 2}})},
    };
    for (const Row& row : rows)
        check(row);
}

TEST_F(SenderBytesTest, SequencedConnectionFromVersion1410)
{
    // Opens a sequenced connection, unlike the 1098 tests, so the rows below also show that bodies
    // come through the newer framing intact.
    connect(1410);
    EXPECT_EQ(m_server->preamble(), "");
    const std::vector<uint16_t> missions = {5, 6};
    // Two ids are counted and written, then the remaining arguments true, false and 5 as {1, 0,
    // 5}. At 1098 the same call ends after the ids.
    check({"tracker quest log at 1410 ends with three bytes", {}, [&](ProtocolGame& p) { p.sendRequestTrackerQuestLog(missions, true, false, 5); },
        cat({{208, 2}, u16(5), u16(6), {1, 0, 5}}), 1410, 1410});
    // Feature 12 adds the mount, 400 in 16 bits. Without the feature for wide look types, 300 is
    // still cut to 44 at this version. The 1 near the end is the mounted flag, which the 1281
    // layout does not have.
    check({"outfit at 1410 writes the mounted flag", {12}, [](ProtocolGame& p) { p.sendChangeOutfit(outfitOf(300, 400)); },
        cat({{211, 0, 44, 1, 2, 3, 4}, u16(400), {0, 0, 0, 0, 1, 0}}), 1410, 1410});
}

// Builds a 64-bit field from two 32-bit ones, low half first: 1000 becomes {232, 3} followed by
// six zeros.
Bytes u64(uint64_t v) { return cat({u32(static_cast<uint32_t>(v)), u32(static_cast<uint32_t>(v >> 32))}); }

// Item 100 has an upgrade classification, item 101 none; 5000 has no type.
class WindowSenderBytesTest : public SenderBytesTest
{
protected:
    void SetUp() override
    {
        // The base has to run first: it sets the version limit to 1500, which would otherwise
        // overwrite the 1600 set next.
        SenderBytesTest::SetUp();
        g_gameConfig.setLastSupportedVersion(1600);
        g_things.init();
        auto& items = g_things.getThingTypes(ThingCategory::Item);
        // An item is looked up by its position in this list, so the gap below 100 has to be filled
        // with plain types before item 100 can exist.
        for (int id = 0; id <= 101; ++id)
            items.push_back(std::make_shared<ThingType>());
        // Item 100 gets its classification through the same protobuf flags that appearance data
        // uses, so the test needs no asset file.
        koravel::protobuf::appearances::AppearanceFlags flags;
        flags.mutable_upgradeclassification()->set_upgrade_classification(1);
        items[100]->unserializeAppearanceFlags(flags);
    }
    void TearDown() override
    {
        // The item types are released before the base shuts the dispatcher down, the reverse of
        // SetUp.
        g_things.terminate();
        SenderBytesTest::TearDown();
    }
};

TEST_F(WindowSenderBytesTest, StoreMarketForgeAndBestiary)
{
    connect(1098);
    // What follows the product type of a store purchase depends on that type: 3 adds a name and a
    // byte, 4 the name alone, 5 the name, the byte and a second text, while 0 and 6 add nothing.
    // From 1251 a market browse starts with the kind of request, and the tier follows only for
    // kind 3 with a classified item, so item 101 gets none; item 0 leaves just the kind. The forge
    // history page keeps its low byte, 513 becoming 1. The bestiary overview sends either the id
    // list or the category name, chosen by its flag.
    const std::vector<Row> rows = {
        {"store without service types", {}, [](ProtocolGame& p) { p.sendOpenStore(2, "cat"); }, {250}},
        {"store with service types", {75}, [](ProtocolGame& p) { p.sendOpenStore(2, "cat"); }, cat({{250, 2}, str("cat")})},
        {"store home", {}, [](ProtocolGame& p) { p.sendRequestStoreHome(); }, {251, 0}},
        {"store premium boost", {}, [](ProtocolGame& p) { p.sendRequestStorePremiumBoost(); }, {251, 1, 1}},
        {"store offers", {}, [](ProtocolGame& p) { p.sendRequestStoreOffers("a", "b", 3, 4); }, cat({{251, 2}, str("a"), str("b"), {3, 4}})},
        {"store useful things", {}, [](ProtocolGame& p) { p.sendRequestUsefulThings(9); }, {251, 3, 9}},
        {"store offer by id", {}, [](ProtocolGame& p) { p.sendRequestStoreOfferById(70000, 1, 2); }, cat({{251, 4}, u32(70000), {1, 2}})},
        {"store search", {}, [](ProtocolGame& p) { p.sendRequestStoreSearch("x", 1, 2); }, cat({{251, 5}, str("x"), {1, 2}})},
        {"buy product type 0", {}, [](ProtocolGame& p) { p.sendBuyStoreOffer(5, 0, "n", 1, "l"); }, cat({{252}, u32(5), {0}})},
        {"buy product type 3", {}, [](ProtocolGame& p) { p.sendBuyStoreOffer(5, 3, "n", 1, "l"); }, cat({{252}, u32(5), {3}, str("n"), {1}})},
        {"buy product type 4", {}, [](ProtocolGame& p) { p.sendBuyStoreOffer(5, 4, "n", 1, "l"); }, cat({{252}, u32(5), {4}, str("n")})},
        {"buy product type 5", {}, [](ProtocolGame& p) { p.sendBuyStoreOffer(5, 5, "n", 1, "l"); }, cat({{252}, u32(5), {5}, str("n"), {1}, str("l")})},
        {"buy product type 6", {}, [](ProtocolGame& p) { p.sendBuyStoreOffer(5, 6, "n", 1, "l"); }, cat({{252}, u32(5), {6}})},
        {"transaction page at 1096", {}, [](ProtocolGame& p) { p.sendRequestTransactionHistory(2, 10); }, cat({{254}, u16(2), u32(10)}), 1096},
        {"transaction page at 1097", {}, [](ProtocolGame& p) { p.sendRequestTransactionHistory(2, 10); }, cat({{254}, u32(2), {10}}), 1097},
        {"open transactions", {}, [](ProtocolGame& p) { p.sendOpenTransactionHistory(10); }, {253, 10}},
        {"transfer coins", {}, [](ProtocolGame& p) { p.sendTransferCoins("bob", 500); }, cat({{239}, str("bob"), u32(500)})},
        {"leave market", {}, [](ProtocolGame& p) { p.sendLeaveMarket(); }, {244}},
        {"browse at 1250", {}, [](ProtocolGame& p) { p.sendBrowseMarket(3, 100, 2); }, cat({{245}, u16(100)}), 1250},
        {"browse a classified item at 1251", {}, [](ProtocolGame& p) { p.sendBrowseMarket(3, 100, 2); }, cat({{245, 3}, u16(100), {2}}), 1251},
        {"browse a plain item at 1251", {}, [](ProtocolGame& p) { p.sendBrowseMarket(3, 101, 2); }, cat({{245, 3}, u16(101)}), 1251},
        {"browse another kind at 1251", {}, [](ProtocolGame& p) { p.sendBrowseMarket(2, 100, 2); }, cat({{245, 2}, u16(100)}), 1251},
        {"browse item 0 at 1251", {}, [](ProtocolGame& p) { p.sendBrowseMarket(3, 0, 2); }, {245, 3}, 1251},
        {"offer of a classified item", {}, [](ProtocolGame& p) { p.sendCreateMarketOffer(1, 100, 2, 5, 1000, 1); },
            cat({{246, 1}, u16(100), {2}, u16(5), u64(1000), {1}})},
        {"offer of an item without a type", {}, [](ProtocolGame& p) { p.sendCreateMarketOffer(1, 5000, 2, 5, 1000, 0); },
            cat({{246, 1}, u16(5000), u16(5), u64(1000), {0}})},
        {"cancel offer", {}, [](ProtocolGame& p) { p.sendCancelMarketOffer(7, 3); }, cat({{247}, u32(7), u16(3)})},
        {"accept offer", {}, [](ProtocolGame& p) { p.sendAcceptMarketOffer(7, 3, 2); }, cat({{248}, u32(7), u16(3), u16(2)})},
        {"forge fusion", {}, [](ProtocolGame& p) { p.sendForgeRequest(Ksc::FORGE_ACTION_FUSION, true, 10, 2, 11, false, true); },
            cat({{191, 0, 1}, u16(10), {2}, u16(11), {0, 1}})},
        {"forge other action", {}, [](ProtocolGame& p) { p.sendForgeRequest(static_cast<Ksc::ForgeAction_t>(2), true, 10, 2, 11, false, true); },
            {191, 2}},
        {"forge history page low byte", {}, [](ProtocolGame& p) { p.sendForgeBrowseHistoryRequest(513); }, {192, 1}},
        {"portable forge", {}, [](ProtocolGame& p) { p.sendOpenPortableForgeRequest(); }, {237}},
        {"bestiary", {}, [](ProtocolGame& p) { p.sendRequestBestiary(); }, {225}},
        {"bestiary search list", {}, [](ProtocolGame& p) { p.sendRequestBestiaryOverview("x", true, {5, 6}); }, cat({{226, 1}, u16(2), u16(5), u16(6)})},
        {"bestiary category", {}, [](ProtocolGame& p) { p.sendRequestBestiaryOverview("Birds", false, {5}); }, cat({{226, 0}, str("Birds")})},
        {"bestiary race", {}, [](ProtocolGame& p) { p.sendRequestBestiarySearch(9); }, cat({{227}, u16(9)})},
        {"charm", {}, [](ProtocolGame& p) { p.sendBuyCharmRune(1, 2, 9); }, cat({{228, 1, 2}, u16(9)})},
        {"tracker", {}, [](ProtocolGame& p) { p.sendStatusTrackerBestiary(9, true); }, cat({{42}, u16(9), {1}})},
        {"bosstiary", {}, [](ProtocolGame& p) { p.sendRequestBosstiaryInfo(); }, {174}},
        {"boss slots", {}, [](ProtocolGame& p) { p.sendRequestBossSlootInfo(); }, {175}},
        {"boss slot action", {}, [](ProtocolGame& p) { p.sendRequestBossSlotAction(1, 9); }, cat({{176, 1}, u32(9)})},
    };
    for (const Row& row : rows)
        check(row);
}

TEST_F(WindowSenderBytesTest, CyclopediaImbuementPreyAndStash)
{
    connect(1098);
    const Position at(100, 200, 7);
    const Bytes atBytes = cat({u16(100), u16(200), {7}});
    // A std::map iterates in key order, which is why rewards given as 5 then 3 are expected on the
    // wire as 3 then 5.
    std::map<uint16_t, uint8_t> manyRewards;
    // Head of the expected body: opcode, first argument and the capped count. Of the 300 entries
    // the 255 with the lowest keys, 0 to 254, are written.
    Bytes cappedRewards = {218, 1, 255};
    for (uint16_t key = 0; key < 300; ++key) {
        manyRewards[key] = 7;
        if (key < 255)
            cappedRewards = cat({cappedRewards, u16(key), {7}});
    }
    // Many of these messages share an opcode and let a second byte choose the fields, so the rows
    // pass the same arguments for different kinds and the unused ones must vanish. Auction 1 keeps
    // the house and the 64-bit bid, auction 2 the house and the 32-bit date, and auction 8
    // nothing. Prey action 2 writes one byte, 263 becoming 7, and action 4 writes 16 bits. Stowing
    // one stack ends with the 32-bit amount, stowing all has no amount.
    const std::vector<Row> rows = {
        {"character info page 0", {}, [](ProtocolGame& p) { p.sendRequestCharacterInfo(9, Ksc::CYCLOPEDIA_CHARACTERINFO_BASEINFORMATION, 5, 1); },
            cat({{229}, u32(9), {0}})},
        {"character info page 3", {}, [](ProtocolGame& p) { p.sendRequestCharacterInfo(9, Ksc::CYCLOPEDIA_CHARACTERINFO_RECENTDEATHS, 5, 1); },
            cat({{229}, u32(9), {3}, u16(5), u16(1)})},
        {"inspect player", {}, [](ProtocolGame& p) { p.sendInspectCharacter(9, 2); }, cat({{206, 2}, u32(9)})},
        {"inspect object on the map", {}, [&](ProtocolGame& p) { p.sendInspectionNormalObject(at); }, cat({{205, 0}, atBytes})},
        {"inspect NPC trade item", {}, [](ProtocolGame& p) { p.sendInspectionObject(Ksc::INSPECT_NPCTRADE, 9, 2); }, cat({{205, 1}, u16(9), {2}})},
        {"inspect kind 2", {}, [](ProtocolGame& p) { p.sendInspectionObject(Ksc::INSPECT_PLAYERTRADE, 9, 2); }, {}},
        {"auction 0", {}, [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t{0}, 1, 2, 9, "t"); }, cat({{173, 0}, str("t")})},
        {"auction 1", {}, [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t{1}, 1, 2, 9, "t"); },
            cat({{173, 1}, u32(1), u64(9)})},
        {"auction 2", {}, [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t{2}, 1, 2, 9, "t"); },
            cat({{173, 2}, u32(1), u32(2)})},
        {"auction 3", {}, [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t{3}, 1, 2, 9, "t"); },
            cat({{173, 3}, u32(1), u32(2), str("t"), u64(9)})},
        {"auction 7", {}, [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t{7}, 1, 2, 9, "t"); }, cat({{173, 7}, u32(1)})},
        {"auction 8", {}, [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(Ksc::CyclopediaHouseAuctionType_t{8}, 1, 2, 9, "t"); }, {173, 8}},
        {"highscore", {}, [](ProtocolGame& p) { p.sendRequestHighscore(1, 2, 3, "w", 4, 5, 6, 7); }, cat({{177, 1, 2}, u32(3), str("w"), {4, 5}, u16(6), {7}})},
        {"clear imbuement", {}, [](ProtocolGame& p) { p.sendClearImbuement(1); }, {214, 1}},
        {"close imbuing", {}, [](ProtocolGame& p) { p.sendCloseImbuingWindow(); }, {215}},
        {"imbuement durations", {}, [](ProtocolGame& p) { p.sendImbuementDurations(true); }, {96, 1}},
        {"prey action 2", {}, [](ProtocolGame& p) { p.sendPreyAction(1, 2, 263); }, {235, 1, 2, 7}},
        {"prey action 4", {}, [](ProtocolGame& p) { p.sendPreyAction(1, 4, 300); }, cat({{235, 1, 4}, u16(300)})},
        {"prey action 0", {}, [](ProtocolGame& p) { p.sendPreyAction(1, 0, 300); }, {235, 1, 0}},
        {"prey request", {}, [](ProtocolGame& p) { p.sendPreyRequest(); }, {237}},
        {"reward wall", {}, [](ProtocolGame& p) { p.sendOpenRewardWall(); }, {216}},
        {"reward history", {}, [](ProtocolGame& p) { p.sendRequestOpenRewardHistory(); }, {217}},
        {"daily reward of nothing", {}, [](ProtocolGame& p) { p.sendRequestGetRewardDaily(1, {}); }, {218, 1, 0}},
        {"daily reward in key order", {}, [](ProtocolGame& p) { p.sendRequestGetRewardDaily(1, {{5, 6}, {3, 4}}); },
            cat({{218, 1, 2}, u16(3), {4}, u16(5), {6}})},
        {"daily reward of 300 entries writes the 255 it counts", {}, [&](ProtocolGame& p) { p.sendRequestGetRewardDaily(1, manyRewards); }, cappedRewards},
        {"stash withdraw", {}, [](ProtocolGame& p) { p.sendStashWithdraw(9, 70000, 2); }, cat({{40, 3}, u16(9), u32(70000), {2}})},
        {"stash stow one", {}, [&](ProtocolGame& p) { p.sendStashStowItem(at, 9, 5, 2, 0); }, cat({{40, 0}, atBytes, u16(9), {2}, u32(5)})},
        {"stash stow all", {}, [&](ProtocolGame& p) { p.sendStashStowItem(at, 9, 5, 2, 1); }, cat({{40, 1}, atBytes, u16(9), {2}})},
    };
    for (const Row& row : rows)
        check(row);
}

TEST_F(WindowSenderBytesTest, ImbuementProtectionEndsAt1510)
{
    connect(1509);
    check({"imbue at 1509", {}, [](ProtocolGame& p) { p.sendApplyImbuement(1, 9, true); }, cat({{213, 1}, u32(9), {1}}), 1509, 1509});
    // The protocol version stays at 1509 here and the protection byte is gone all the same, so the
    // client version alone draws the border.
    check({"imbue at 1510", {}, [](ProtocolGame& p) { p.sendApplyImbuement(1, 9, true); }, cat({{213, 1}, u32(9)}), 1510, 1509});
}

TEST_F(WindowSenderBytesTest, TaskBoardQuickLootProficiencyAndWheel)
{
    connect(1098);
    const Position at(100, 200, 7);
    const Bytes atBytes = cat({u16(100), u16(200), {7}});
    // Two ids, while the first quick loot list row passes 9 as its count: the message must say 2,
    // the size of the list, whatever count is given.
    const std::vector<uint16_t> ids = {7, 8};
    // Narrow task board fields are capped, not cut: 300 becomes 255 for options 5 and 11, where a
    // plain cast would give 44. Options 12 and 16 write 16 bits, and 17 is refused with a log
    // line. The proficiency lists are written as pairs up to the shorter length, so {1, 2, 3} and
    // {4, 5, 6, 7, 8} give the count 3 and 1, 4, 2, 5, 3, 6. The quick loot variant is on the wire
    // from 1332, yet at 1331 it already decides whether the item id follows.
    const std::vector<Row> rows = {
        {"board 0", {}, [](ProtocolGame& p) { p.sendTaskBoardAction(0, 5, 6); }, {95, 0}},
        {"board 5 caps its byte", {}, [](ProtocolGame& p) { p.sendTaskBoardAction(5, 300, 0); }, {95, 5, 255}},
        {"board 11 caps both bytes", {}, [](ProtocolGame& p) { p.sendTaskBoardAction(11, 300, 7); }, {95, 11, 255, 7}},
        {"board 12", {}, [](ProtocolGame& p) { p.sendTaskBoardAction(12, 300, 0); }, cat({{95, 12}, u16(300)})},
        {"board 16", {}, [](ProtocolGame& p) { p.sendTaskBoardAction(16, 1, 2); }, cat({{95, 16}, u16(1), u16(2)})},
        {"board 17", {}, [](ProtocolGame& p) { p.sendTaskBoardAction(17, 1, 2); }, {}, 1098, 1098, "Unknown task board action option 17"},
        {"quick loot variant 2 at 1331", {}, [&](ProtocolGame& p) { p.sendQuickLoot(2, at, 9, 1); }, cat({{143}, atBytes}), 1331},
        {"quick loot variant 0 at 1331", {}, [&](ProtocolGame& p) { p.sendQuickLoot(0, at, 9, 1); }, cat({{143}, atBytes, u16(9), {1}}), 1331},
        {"quick loot variant 2 at 1332", {}, [&](ProtocolGame& p) { p.sendQuickLoot(2, at, 9, 1); }, cat({{143, 2}, atBytes}), 1332},
        {"quick loot container 0", {}, [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(0, 3, at, 9, 1, true); }, cat({{144, 0, 3}, atBytes, u16(9), {1}})},
        {"quick loot container 3", {}, [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(3, 3, at, 9, 1, true); }, {144, 3, 1}},
        {"quick loot container 6", {}, [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(6, 3, at, 9, 1, true); }, {144, 6, 3}},
        {"quick loot container 7", {}, [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(7, 3, at, 9, 1, true); }, {144, 7}},
        {"quick loot list counts its own ids", {}, [&](ProtocolGame& p) { p.sendRequestQuickLootBlackWhiteList(1, 9, ids); },
            cat({{145, 1}, u16(2), u16(7), u16(8)})},
        {"quick loot list counts its own ids, none", {}, [&](ProtocolGame& p) { p.sendRequestQuickLootBlackWhiteList(2, 3, {}); }, cat({{145, 2}, u16(0)})},
        {"proficiency action 0", {}, [](ProtocolGame& p) { p.sendWeaponProficiencyAction(0, 9); }, cat({{179, 0}, u16(9)})},
        {"proficiency action 1", {}, [](ProtocolGame& p) { p.sendWeaponProficiencyAction(1, 9); }, {179, 1}},
        {"proficiency lists of 3 and 5", {}, [](ProtocolGame& p) { p.sendWeaponProficiencyApply(9, {1, 2, 3}, {4, 5, 6, 7, 8}); },
            cat({{179, 3}, u16(9), {3, 1, 4, 2, 5, 3, 6}})},
        {"open wheel", {}, [](ProtocolGame& p) { p.sendOpenWheel(9); }, cat({{97}, u32(9)})},
        {"soulseal 0", {}, [](ProtocolGame& p) { p.sendSoulsealFightAction(0); }, {}},
        {"soulseal", {}, [](ProtocolGame& p) { p.sendSoulsealFightAction(5); }, cat({{186}, u16(5)})},
        {"exiva without permission", {}, [](ProtocolGame& p) { p.sendExivaOptions(true, false, true, false, true, false, {"a"}, {}, {}, {"b", "c"}); }, {}},
        {"aware range without feature 30", {}, [](ProtocolGame& p) { p.sendChangeMapAwareRange(9, 7); }, {}},
        {"aware range", {30}, [](ProtocolGame& p) { p.sendChangeMapAwareRange(9, 7); }, {51, 9, 7}},
    };
    for (const Row& row : rows)
        check(row);

    // This has to come after the loop, whose exiva row expects silence. check() doesn't reset the
    // option; the next test's SetUp does, by replacing the game.
    g_game.setExivaOptions(true);
    // Six flags, then four name lists, each with a 16-bit count of its own. An empty list still
    // writes its count, which keeps the later lists in place.
    check({"exiva options", {}, [](ProtocolGame& p) { p.sendExivaOptions(true, false, true, false, true, false, {"a"}, {}, {}, {"b", "c"}); },
        cat({{202, 1, 0, 1, 0, 1, 0}, u16(1), str("a"), u16(0), u16(0), u16(2), str("b"), str("c")})});

    // 513 is 0x0201, so a one-byte field holds 1 and a 16-bit field {1, 2}. These three rows use
    // it to show which width each gem action has.
    check({"gem action 1 writes the low byte", {}, [](ProtocolGame& p) { p.sendWheelGemAction(1, 513, 3); }, {231, 1, 1}});
    check({"gem action 2 writes 16 bits", {}, [](ProtocolGame& p) { p.sendWheelGemAction(2, 513, 3); }, cat({{231, 2}, u16(513)})});
    // Back to one byte for the first value, with the last argument added behind it; actions 1 and
    // 2 leave that argument out.
    check({"gem action 4 adds the position", {}, [](ProtocolGame& p) { p.sendWheelGemAction(4, 513, 3); }, {231, 4, 1, 3}});
}

} // namespace
