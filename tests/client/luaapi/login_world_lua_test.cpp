// g_game.loginWorld called from a script: its nine arguments reach the
// connection and the login message that the fake game server receives, per
// the login fields the version and features select, and none of the secrets
// reaches a log line.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/logger.h"
#include "game/online_game_helpers.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* Password = "pw-Qe81-secret";
constexpr const char* Token = "tok-Zr40-secret";
constexpr const char* SessionKey = "key-Hd27-secret";

class LoginWorldLuaTest : public OnlineGameTest
{
protected:
    // The first login message the server received.
    fake::Bytes loginMessage()
    {
        const auto found = [this] {
            const auto bodies = m_server->bodies();
            return std::find_if(bodies.begin(), bodies.end(), [](const fake::Bytes& b) { return !b.empty() && b[0] == 10; }) != bodies.end();
        };
        EXPECT_TRUE(fake::pollUntil(found, pollClient, 3s)) << m_server->failure();
        for (const fake::Bytes& body : m_server->bodies())
            if (!body.empty() && body[0] == 10)
                return body;
        return {};
    }
};

bool holds(const fake::Bytes& body, const fake::Bytes& part) { return std::search(body.begin(), body.end(), part.begin(), part.end()) != body.end(); }

TEST_F(LoginWorldLuaTest, TheNineArgumentsReachTheLoginMessage)
{
    struct Row
    {
        const char* name;
        uint16_t version;
        std::vector<int> features;
        const char* account;
        // The credentials as the login block carries them, in order.
        fake::Bytes credentials;
        // The world name line that opens a connection of 1200 and later.
        const char* preamble;
    };
    const std::vector<Row> rows = {
        {"account number and password", 1100, {}, "12345", cat({u32(12345), str("Knight"), str(Password)}), ""},
        {"account name, password and token", 1100, {2, 67}, "ann", cat({str("ann"), str("Knight"), str(Password), str(Token)}), ""},
        {"session key and the world line", 1200, {69, 2, 67}, "ann", cat({str(SessionKey), str("Knight")}), "Zenith"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_game.setClientVersion(row.version);
        g_game.setProtocolVersion(row.version);
        setFeatures(row.features);
        m_server = std::make_unique<FakeGameServer>(fake::WireFormat{.version = row.version, .sequenced = row.version >= 1200});
        const std::string call = "g_game.loginWorld('" + std::string(row.account) + "', '" + Password + "', 'Zenith', '127.0.0.1', " +
                                 std::to_string(m_server->port()) + ", 'Knight', '" + Token + "', '" + SessionKey + "', '')";
        ASSERT_EQ(m_recorder->run(call), "");
        ASSERT_TRUE(m_server->waitForClient(pollClient)) << "host and port";
        const fake::Bytes login = loginMessage();
        EXPECT_TRUE(holds(login, row.credentials)) << "login message of " << login.size() << " bytes";
        EXPECT_EQ(m_server->preamble(), row.preamble);
        EXPECT_EQ(m_recorder->eval("g_game.getWorldName() .. ',' .. g_game.getCharacterName() .. ',' .. g_game.getLocalPlayer():getName()"),
                  "Zenith,Knight,Knight");
        g_game.cancelLogin();
        poll(4);
    }

    // The secrets are this test's own, so the whole history may be searched.
    for (const auto& line : g_logger.history())
        for (const char* secret : {Password, Token, SessionKey})
            EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
}

} // namespace
