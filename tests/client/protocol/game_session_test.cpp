// A whole session against the scripted server on 127.0.0.1: challenge, the
// login message (opened with the test's key, each field checked), XTEA
// with the client's key from then on, login success, a map with a
// creature, a move, texts and effects, and a malformed message that leaves
// one packet.log record while the session goes on.
#include <fstream>
#include <mutex>
#include <sstream>

#include "client/game/game.h"
#include "client/game/game_net_hooks.h"
#include "client/map/map.h"
#include "client/protocol/fake_game_server.h"
#include "client/world/tile.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/crypt.h"
#include "server_message_helpers.h"

using namespace std::chrono_literals;

namespace {

using namespace fixture;

constexpr uint32_t RatId = 0x4000'0001;

class GameSessionTest : public ServerMessageTest
{
protected:
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        installGameNetHooks();
        useTestRsaKey();
        m_recorder->watchGame({"onGameStart"});
        useVersion(1100, {1, 3, 63});
    }
    void TearDown() override
    {
        g_game.terminate();
        ServerMessageTest::TearDown();
    }

    // The session's framing as the server knows it; the login block
    // switches XTEA on with the client's key.
    fake::WireFormat format() const
    {
        std::lock_guard lock(m_mutex);
        return m_format;
    }
    void learnKey(const fake::Bytes& login)
    {
        // 10, OS, protocol version, then the encrypted block.
        std::string block(login.begin() + 5, login.end());
        m_blockOpened = block.size() == 128 && g_crypt.rsaDecrypt(reinterpret_cast<uint8_t*>(block.data()), 128);
        m_block = block;
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < 4; ++i) {
            uint32_t word = 0;
            for (int b = 3; b >= 0; --b)
                word = (word << 8) | static_cast<uint8_t>(block[1 + i * 4 + b]);
            m_format.key[i] = word;
        }
        m_format.xtea = true;
    }

    static fake::Bytes bytes(const Wire& wire) { return fake::Bytes(wire.data().begin(), wire.data().end()); }

    mutable std::mutex m_mutex;
    fake::WireFormat m_format{.version = 1100, .checksum = true};
    std::string m_block;
    bool m_blockOpened = false;
};

TEST_F(GameSessionTest, LoginMapCreaturesTextsAndARecoveredError)
{
    // Nine tiles on each of the eight floors: ground and a rat on the first.
    Wire map = Wire(100).pos(100, 100, 7).u16(Plain).u16(97).u32(0).u32(RatId).u8(1).str("rat");
    map.u8(100).u8(2).u8(1).repeat(0, 4).u8(0).u8(0).u16(200).u8(0).u8(0).u8(1);
    map.u16(0xFF00 | 70).u16(0xFF00);
    const Wire moveAndShow = Wire(109).u16(0xFFFF).u32(RatId).pos(100, 100, 7).u8(180).u8(24).pos(100, 100, 7).u32(7).u8(180).u32(0).u8(0).str(
        "hit")
                                 .u8(131)
                                 .pos(100, 100, 7)
                                 .u8(12);

    fake::ScriptedServer server(20s);
    const auto current = [this] { return format(); };
    server.accept()
        .sendFramed(current, bytes(Wire(31).u32(1000).u8(7)))
        .expectPacket(fake::WireFormat{.version = 1100, .checksum = true})
        .call([&] { learnKey(server.bodies().at(0)); })
        .sendFramed(current, bytes(Wire(23).u32(0x1000'0001).u16(50).u8(1).u8(0).u8(0)))
        .sendFramed(current, bytes(map))
        .sendFramed(current, bytes(moveAndShow))
        .sendFramed(current, bytes(Wire(130).u8(1)))
        .sendFramed(current, bytes(Wire(180).u8(1).str("after")));
    server.start();

    g_game.loginWorld("12345", "pw", "World", "127.0.0.1", server.port(), "Knight", "", "", "");
    // The login starts from a clean map; the view is set before anything
    // arrives.
    g_map.setAwareRange({1, 1, 1, 1});
    const auto lastEvent = [this] {
        const auto recorded = events();
        return std::find(recorded.begin(), recorded.end(), "onTextMessage(1,after)") != recorded.end();
    };
    ASSERT_TRUE(fake::pollUntil(lastEvent, pollClient, 10s)) << server.failure() << " / " << lastProblem();
    ASSERT_TRUE(server.waitDone(5s)) << server.failure();

    // The block: 0, the key, 0, account number, name, password, challenge.
    ASSERT_TRUE(m_blockOpened);
    Wire expected = Wire().u8(0);
    for (const uint32_t word : g_game.getProtocolGame()->getXteaKey())
        expected.u32(word);
    expected.u8(0).u32(12345).str("Knight").str("pw").u32(1000).u8(7);
    EXPECT_EQ(m_block, expected.data() + std::string(128 - expected.size(), '\0'));
    EXPECT_EQ(server.bodies().at(0).size(), 5u + 128u);
    EXPECT_EQ(server.bodies().at(0)[0], 10);

    const CreaturePtr rat = g_map.getCreatureById(RatId);
    ASSERT_TRUE(rat);
    EXPECT_EQ(rat->getName(), "rat");
    EXPECT_EQ(rat->getPosition(), Position(100, 100, 7));
    const TilePtr& ground = g_map.getTile(Position(99, 99, 7));
    ASSERT_TRUE(ground);
    EXPECT_EQ(ground->getThings().size(), 1u) << "the rat moved off";
    ASSERT_TRUE(g_map.getTile(Position(100, 100, 7)));
    EXPECT_TRUE(g_map.getTile(Position(100, 100, 7))->getEffect(12));
    EXPECT_EQ(g_game.getLocalPlayer()->getId(), 0x1000'0001u);

    // The map's two posted events run whenever the dispatcher is polled;
    // everything else fires while its message is parsed, in order.
    drainEvents();
    std::vector<std::string> trace;
    int posted = 0;
    for (const std::string& event : events()) {
        if (event == "onMapKnown()" || event == "onMapDescription()")
            ++posted;
        else
            trace.push_back(event.rfind("onTeleport", 0) == 0 ? "onTeleport" : event);
    }
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(trace,
        (std::vector<std::string>{"onLogin()", "onGameStart()", "onTeleport", "onTextMessage(22,hit)", "onTextMessage(1,after)"}));

    std::ifstream log("packet.log");
    std::stringstream text;
    text << log.rdbuf();
    const std::string records = text.str();
    EXPECT_EQ(records.rfind("[EXCEPTION]", 0), 0u) << records;
    EXPECT_EQ(records.find("[EXCEPTION]", 1), std::string::npos) << "one record";
}

} // namespace
