// The client messages as the server reads them: each sender goes through a
// connected ProtocolGame to the fake game server, and the unframed bodies
// are compared byte for byte.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/game_net_hooks.h"
#include "client/protocol/fake_game_server.h"
#include "client/protocol/lua_event_recorder.h"
#include "client/protocol/protocol_game.h"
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

Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes u32(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)}; }
Bytes str(const std::string& s)
{
    Bytes out = u16(static_cast<uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct Row
{
    std::string name;
    std::vector<int> features;
    std::function<void(ProtocolGame&)> send;
    Bytes expected; // empty: nothing is sent
    uint16_t version = 1098;
    uint16_t protocolVersion = 1098;
    std::string log;  // a log line the row must write
};

class SenderBytesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_recorder = std::make_unique<LuaEventRecorder>();
        g_dispatcher.init();
        installGameNetHooks();
        g_gameConfig.setLastSupportedVersion(1500);
        g_game = Game();
    }
    void TearDown() override
    {
        m_protocol.reset();
        g_dispatcher.shutdown();
        m_recorder.reset();
    }

    // Versions before the connection: they choose its framing.
    void connect(uint16_t version)
    {
        g_game.setClientVersion(version);
        g_game.setProtocolVersion(version);
        m_server = std::make_unique<FakeGameServer>(fake::WireFormat{.version = version, .sequenced = version >= 1200});
        m_protocol = std::make_shared<ProtocolGame>();
        m_protocol->connect("127.0.0.1", m_server->port());
        ASSERT_TRUE(m_server->waitForClient(pollClient));
        ASSERT_TRUE(fake::pollUntil([&] { return m_protocol->isConnected(); }, pollClient, 3s));
    }

    void check(const Row& row)
    {
        SCOPED_TRACE(row.name);
        g_game.setClientVersion(row.version);
        g_game.setProtocolVersion(row.protocolVersion);
        for (int f = 0; f < Ksc::LastGameFeature; ++f)
            g_game.disableFeature(static_cast<Ksc::GameFeature>(f));
        for (const int f : row.features)
            g_game.enableFeature(static_cast<Ksc::GameFeature>(f));
        m_server->clearBodies();
        const size_t mark = g_logger.history().size();

        row.send(*m_protocol);
        m_protocol->sendRequestBless();

        const size_t count = row.expected.empty() ? 1 : 2;
        ASSERT_TRUE(m_server->waitForBodies(count, pollClient)) << m_server->failure();
        const auto bodies = m_server->bodies();
        ASSERT_EQ(bodies.size(), count);
        if (!row.expected.empty())
            EXPECT_EQ(bodies[0], row.expected);
        EXPECT_EQ(bodies.back(), Bytes{Marker});

        const auto lines = logSince(mark);
        if (row.log.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(row.log), std::string::npos) << lines[0];
        }
    }

    std::unique_ptr<LuaEventRecorder> m_recorder;
    std::unique_ptr<FakeGameServer> m_server;
    std::shared_ptr<ProtocolGame> m_protocol;
};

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
    for (const Row& row : rows)
        check(row);

    // Once the server enables them, the ping travels as extended opcode 2.
    m_protocol->enableExtendedOpcodes(true);
    check({"ping as extended opcode", {25}, [](ProtocolGame& p) { p.sendPing(); }, {50, 2, 0, 0}});
    check({"extended opcode", {}, [](ProtocolGame& p) { p.sendExtendedOpcode(7, "ab"); }, cat({{50, 7}, str("ab")})});
}

TEST_F(SenderBytesTest, TalkFightOutfitAndLists)
{
    connect(1098);
    const std::string longest(255, 'a');
    const std::vector<uint16_t> missions = [] {
        std::vector<uint16_t> ids;
        for (uint16_t i = 0; i < 300; ++i)
            ids.push_back(static_cast<uint16_t>(1000 + i));
        return ids;
    }();
    Bytes trackerLog = {208, 255};
    for (int i = 0; i < 255; ++i) {
        const Bytes id = u16(static_cast<uint16_t>(1000 + i));
        trackerLog.insert(trackerLog.end(), id.begin(), id.end());
    }
    const std::vector<uint8_t> manyGroups(300, 9);
    Bytes vipWithGroups = cat({{222}, u32(77), str("pal"), u32(3), {1, 255}});
    vipWithGroups.insert(vipWithGroups.end(), 255, 9);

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
    const Position from(100, 200, 7);
    const Bytes fromBytes = cat({u16(100), u16(200), {7}});
    const Position to(101, 201, 6);
    const Bytes toBytes = cat({u16(101), u16(201), {6}});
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
    connect(1410);
    EXPECT_EQ(m_server->preamble(), "");
    const std::vector<uint16_t> missions = {5, 6};
    check({"tracker quest log at 1410 ends with three bytes", {}, [&](ProtocolGame& p) { p.sendRequestTrackerQuestLog(missions, true, false, 5); },
        cat({{208, 2}, u16(5), u16(6), {1, 0, 5}}), 1410, 1410});
    check({"outfit at 1410 writes the mounted flag", {12}, [](ProtocolGame& p) { p.sendChangeOutfit(outfitOf(300, 400)); },
        cat({{211, 0, 44, 1, 2, 3, 4}, u16(400), {0, 0, 0, 0, 1, 0}}), 1410, 1410});
}

} // namespace
