// One game's life against the fake game server: login, the server's login
// steps, the game start with its ping cycle and connection watch, and the
// ways a game ends. The clock is scripted; the dispatcher and the
// connections are polled by hand; events are recorded in Lua.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/game_net_hooks.h"
#include "client/game/local_player.h"
#include "client/protocol/fake_game_server.h"
#include "client/protocol/lua_event_recorder.h"
#include "client/protocol/protocol_game.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/stdext/exception.h"
#include "log_since.h"
#include "clock_guard.h"

using fake::Bytes;
using namespace std::chrono_literals;

namespace {

const std::vector<std::string> GameEvents = {"onLogin", "onPendingGame", "onEnterGame", "onGameStart", "onGameEnd", "onPing", "onPingBack",
    "onConnectionError", "onConnectionFailing", "onClientVersionChange", "onProtocolVersionChange", "onLoginError", "onLoginWait",
    "onUpdateNeeded"};

class LoginFlowTest : public ::testing::Test
{
protected:
    // The tests script the clock; it reads the real time after each one.
    const ClockGuard m_clockGuard;
    void SetUp() override
    {
        g_dispatcher.init();
        installGameNetHooks();
        g_gameConfig.setLastSupportedVersion(1500);
        g_game = Game();
        g_clock.set(10'000'000);
        m_recorder = std::make_unique<LuaEventRecorder>();
        m_recorder->watchGame(GameEvents);
    }
    void TearDown() override
    {
        g_game.terminate();
        m_recorder.reset();
        g_dispatcher.shutdown();
    }

    void setVersions(uint16_t version = 1098)
    {
        g_game.setClientVersion(version);
        g_game.setProtocolVersion(version);
        m_recorder->clear();
    }

    void login(const std::string& recordTo = "")
    {
        g_game.loginWorld("account", "secret-password", "Zenith", "127.0.0.1", m_server.port(), "Knight", "token", "session-key", recordTo);
        ASSERT_TRUE(m_server.waitForClient(pollClient));
        ASSERT_TRUE(fake::pollUntil([] { return g_game.getProtocolGame() && g_game.getProtocolGame()->isConnected(); }, pollClient, 3s));
        // Without the challenge the login message goes out on connect; what
        // an earlier login left behind is dropped with it.
        const auto loginSent = [this] {
            for (const Bytes& body : m_server.bodies()) {
                if (!body.empty() && body[0] == 10)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(fake::pollUntil(loginSent, pollClient, 3s)) << m_server.failure();
        m_server.clearBodies();
    }

    // Moves the scripted clock on and lets the dispatcher run what is due.
    void advance(int milliseconds)
    {
        g_clock.set(g_clock.micros() + static_cast<int64_t>(milliseconds) * 1000);
        pollClient();
    }

    std::vector<Bytes> expectBodies(size_t count)
    {
        EXPECT_TRUE(m_server.waitForBodies(count, pollClient)) << m_server.failure();
        return m_server.bodies();
    }

    FakeGameServer m_server{fake::WireFormat{.version = 1098}};
    std::unique_ptr<LuaEventRecorder> m_recorder;
};

TEST_F(LoginFlowTest, RefusesWithoutAProtocolVersionOrWhileBusy)
{
    try {
        g_game.loginWorld("a", "p", "w", "127.0.0.1", m_server.port(), "c", "", "", "");
        FAIL() << "a login without a protocol version";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "Must set a valid game protocol version before logging.");
    }
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_FALSE(g_game.getLocalPlayer());

    setVersions();
    login();
    const auto first = g_game.getProtocolGame();
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Knight");
    EXPECT_EQ(g_game.getCharacterName(), "Knight");
    EXPECT_EQ(g_game.getWorldName(), "Zenith");
    EXPECT_EQ(g_game.getPing(), -1);

    // Through Lua the refusal is a script error; the first login goes on.
    const std::string error = m_recorder->run("g_game.loginWorld('a', 'p', 'w', '127.0.0.1', 1, 'c', '', '', '')");
    EXPECT_NE(error.find("Unable to login into a world while already online or logging."), std::string::npos) << error;
    EXPECT_EQ(g_game.getProtocolGame(), first);
    EXPECT_EQ(g_game.getCharacterName(), "Knight");
    EXPECT_TRUE(g_game.getProtocolGame()->isConnected());

    // A second login while online is refused the same way.
    g_game.processGameStart();
    EXPECT_THROW(g_game.loginWorld("a", "p", "w", "127.0.0.1", 1, "c", "", "", ""), stdext::exception);
}

TEST_F(LoginFlowTest, GameStartSendsModesAndRunsThePingCycle)
{
    setVersions();
    g_game.enableFeature(Ksc::GameClientPing);
    login();
    const size_t mark = logMark();

    g_game.processLogin();
    g_game.processPendingGame();
    EXPECT_TRUE(g_game.getLocalPlayer()->isPending());
    g_game.processEnterGame();
    EXPECT_TRUE(g_game.getLocalPlayer()->isPending()) << "cleared by the dispatcher, after the handler";
    pollClient();
    EXPECT_FALSE(g_game.getLocalPlayer()->isPending());

    g_game.processGameStart();
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_FALSE(g_game.isLogging());
    EXPECT_TRUE(g_game.canAct());
    auto bodies = expectBodies(2);
    EXPECT_EQ(bodies[0], (Bytes{15}));
    EXPECT_EQ(bodies[1], (Bytes{160, 2, 0, 1})) << "fight 2, chase 0, safe fight on; no PvP mode without its feature";
    EXPECT_EQ(m_recorder->events(), (std::vector<std::string>{"onLogin()", "onPendingGame()", "onEnterGame()", "onGameStart()"}));

    // The first ping goes out one ping delay after the start, and no sooner.
    m_server.clearBodies();
    advance(999);
    EXPECT_TRUE(m_server.staysQuiet(pollClient, 50ms));
    advance(1);
    EXPECT_EQ(expectBodies(1)[0], Bytes{29});

    // At most one ping is outstanding.
    g_game.ping();
    advance(2000);
    EXPECT_TRUE(m_server.staysQuiet(pollClient, 50ms));
    EXPECT_EQ(m_server.bodies().size(), 1u);

    m_recorder->clear();
    advance(37);
    g_game.processPingBack();
    EXPECT_EQ(g_game.getPing(), 2037);
    advance(1000);
    EXPECT_EQ(expectBodies(2)[1], Bytes{29}) << "the answer schedules the next ping";
    advance(2037);
    g_game.processPingBack();
    EXPECT_EQ(m_recorder->events(), (std::vector<std::string>{"onPingBack(2037)"})) << "an unchanged ping fires nothing";

    // A second answer to the same ping: logged, the ping kept, and no ping
    // goes out again while the counts disagree.
    g_game.processPingBack();
    EXPECT_EQ(g_game.getPing(), 2037);
    const auto lines = logSince(mark);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Got an invalid ping from server");
    m_server.clearBodies();
    advance(1000);
    advance(1000);
    EXPECT_TRUE(m_server.staysQuiet(pollClient, 50ms));

    // The server's ping is answered.
    m_recorder->clear();
    g_game.processPing();
    EXPECT_EQ(expectBodies(1)[0], Bytes{30});
    EXPECT_EQ(m_recorder->events(), (std::vector<std::string>{"onPing()"}));
}

TEST_F(LoginFlowTest, WithoutPingFeaturesOnlyTheScriptPings)
{
    setVersions();
    login();
    g_game.processGameStart();
    expectBodies(1);
    m_server.clearBodies();
    advance(1000);
    advance(1000);
    EXPECT_TRUE(m_server.staysQuiet(pollClient, 50ms));

    EXPECT_EQ(m_recorder->run("g_game.ping()"), "");
    EXPECT_EQ(expectBodies(1)[0], Bytes{29});
    g_game.processPingBack();
    advance(1000);
    EXPECT_EQ(expectBodies(2)[1], Bytes{29}) << "its answer schedules the next";
}

// Real time: the connection's activity stamp is the socket layer's own.
TEST_F(LoginFlowTest, ConnectionWatchReportsAStallAndTheServerClosingEndsTheGame)
{
    setVersions();
    login();
    g_game.processGameStart();
    m_recorder->clear();

    ASSERT_TRUE(fake::pollUntil([&] { return !m_recorder->events().empty(); }, [&] { advance(1000); }, 7s));
    EXPECT_EQ(m_recorder->events(), (std::vector<std::string>{"onConnectionFailing(true)"}));
    advance(1000);
    EXPECT_EQ(m_recorder->events().size(), 1u) << "reported once";

    // The server closes: no connection error, the game ends and the
    // reported failure is closed before the state is cleared.
    m_recorder->clear();
    m_server.closeClient();
    ASSERT_TRUE(fake::pollUntil([] { return !g_game.getProtocolGame(); }, pollClient, 3s));
    EXPECT_EQ(m_recorder->events(), (std::vector<std::string>{"onGameEnd()", "onConnectionFailing(false)"}));
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.getLocalPlayer());
    EXPECT_EQ(g_game.getWorldName(), "");
    EXPECT_EQ(g_game.getCharacterName(), "");

    // The watch is gone with the game.
    m_recorder->clear();
    advance(1000);
    advance(1000);
    EXPECT_TRUE(m_recorder->events().empty());
}

TEST_F(LoginFlowTest, AConnectionErrorIsReportedAndDropsTheProtocol)
{
    setVersions();
    // A port nothing listens on any more.
    uint16_t closedPort = 0;
    {
        FakeGameServer gone;
        closedPort = gone.port();
    }
    g_game.loginWorld("a", "p", "w", "127.0.0.1", closedPort, "c", "", "", "");
    ASSERT_TRUE(fake::pollUntil([] { return !g_game.getProtocolGame(); }, pollClient, 3s));
    const auto events = m_recorder->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("onConnectionError(", 0), 0u) << events[0];
    EXPECT_NE(events[0].find(",111)"), std::string::npos) << "the error's own value: " << events[0];
    EXPECT_FALSE(g_game.isLogging());
}

// Issue 82 row 11: a script that disconnects the game's protocol ends the
// session at once, as a lost connection does; once let go, a protocol's
// disconnect no longer reaches the game.
TEST_F(LoginFlowTest, DisconnectingTheGameProtocolEndsTheGameAtOnce)
{
    setVersions();
    login();
    g_game.processGameStart();
    ASSERT_TRUE(g_game.isOnline());
    m_recorder->clear();

    // Through Protocol, as the Lua entry Protocol.disconnect (bound on &Protocol::disconnect) calls it.
    const ProtocolGamePtr protocol = g_game.getProtocolGame();
    static_cast<Protocol&>(*protocol).disconnect();
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.getProtocolGame());
    const auto events = m_recorder->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("onConnectionError(", 0), 0u) << events[0];
    EXPECT_EQ(events[1], "onGameEnd()");
    EXPECT_TRUE(m_server.waitForClientClose(pollClient));

    m_recorder->clear();
    protocol->disconnect();
    EXPECT_TRUE(m_recorder->events().empty());
}

// A login that cannot finish ends at once with a login error that names what
// happened; the protocol is let go, so a second login goes ahead at once.
TEST_F(LoginFlowTest, APendingLoginThatCannotFinishEndsWithALoginError)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
        std::function<void(FakeGameServer&)> server;
        const char* error;
        // A line the log must hold, or empty.
        const char* logged;
    };
    const Case cases[] = {
        {"the server closes", {}, [](FakeGameServer& server) { server.closeClient(); },
            "The game server closed the connection before the login finished.", ""},
        // Opcode 23, login success: a player id and nothing after it.
        {"a message cut short", {}, [](FakeGameServer& server) { server.send({23, 1, 0, 0, 0}); },
            "The game server's first message could not be read: InputMessage eof reached", "InputMessage eof reached"},
        // Opcode 6 and two bytes.
        {"an unhandled opcode", {}, [](FakeGameServer& server) { server.send({6, 0, 31}); },
            "The game server's first message could not be read: unhandled opcode 0x06", "Unhandled opcode 0x06"},
        // The challenge (31, timestamp, random) without the size word in front.
        {"no size word", {61}, [](FakeGameServer& server) { server.send({31, 0x78, 0x56, 0x34, 0x12, 0x5A}); },
            "The game server's first message could not be read: its size field does not match its length", "invalid message size"},
        // A size word (20) read as opcode 20, login error, whose text length
        // (00 1F) runs past the end: still a login error, not a hang.
        {"a size word that reads as a login error", {3},
            [](FakeGameServer& server) { server.send({20, 0, 31, 0x78, 0x56, 0x34, 0x12, 0x5A}); },
            "The game server's first message could not be read: InputMessage eof reached", "InputMessage eof reached"},
        // A size word (6) and a challenge, read without the size feature.
        {"an unexpected size word", {3}, [](FakeGameServer& server) { server.send({6, 0, 31, 0x78, 0x56, 0x34, 0x12, 0x5A}); },
            "The game server's first message could not be read: it holds opcode 0x06, not the login challenge",
            "needs the message size feature (game feature 61)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setVersions();
        for (const int feature : c.features)
            g_game.enableFeature(static_cast<Ksc::GameFeature>(feature));
        FakeGameServer server{fake::WireFormat{.version = 1098}};
        const uint64_t mark = logMark();
        g_game.loginWorld("account", "secret", "Zenith", "127.0.0.1", server.port(), "Knight", "", "key", "");
        ASSERT_TRUE(server.waitForClient(pollClient));
        ASSERT_TRUE(fake::pollUntil([] { return g_game.getProtocolGame()->isConnected(); }, pollClient, 3s));
        // Without the challenge the login message goes out on connect.
        if (!g_game.getFeature(Ksc::GameChallengeOnLogin)) {
            ASSERT_TRUE(server.waitForBodies(1, pollClient));
        }
        c.server(server);
        ASSERT_TRUE(fake::pollUntil([] { return !g_game.getProtocolGame(); }, pollClient, 3s));
        EXPECT_EQ(m_recorder->events(), std::vector<std::string>{std::string("onLoginError(") + c.error + ")"});
        EXPECT_FALSE(g_game.isLogging());
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_TRUE(server.waitForClientClose(pollClient));
        if (*c.logged) {
            const auto lines = logSince(mark);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(c.logged) != std::string::npos; }))
                << c.logged;
        }

        // The character can try again at once.
        FakeGameServer again{fake::WireFormat{.version = 1098}};
        g_game.loginWorld("account", "secret", "Zenith", "127.0.0.1", again.port(), "Knight", "", "key", "");
        EXPECT_TRUE(again.waitForClient(pollClient));
        g_game.cancelLogin();
        g_game.setClientVersion(0);
    }
}

// With the challenge on, a server may answer the connection with its own
// refusal instead: the scripts get the server's words, and its close after
// them is no further news.
TEST_F(LoginFlowTest, TheServersAnswerInPlaceOfTheChallengeReachesTheScripts)
{
    struct Case
    {
        const char* name;
        Bytes message;
        const char* event;
    };
    const Case cases[] = {
        {"login error",
            {
                0x07, 0x00,                   // size of the message: 7 bytes
                0x14,                         // opcode 20: login error
                0x04, 0x00, 'F', 'u', 'l', 'l' // message
            },
            "onLoginError(Full)"},
        {"login wait",
            {
                0x07, 0x00,                    // size of the message: 7 bytes
                0x16,                          // opcode 22: login wait
                0x03, 0x00, 'W', 'a', 'i',     // message
                0x0A,                          // time: 10
            },
            "onLoginWait(Wai,10)"},
        {"update needed",
            {
                0x06, 0x00,               // size of the message: 6 bytes
                0x11,                     // opcode 17: update needed
                0x03, 0x00, 'a', 'b', 'c' // signature
            },
            "onUpdateNeeded(abc)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setVersions();
        g_game.enableFeature(Ksc::GameChallengeOnLogin);
        g_game.enableFeature(Ksc::GameMessageSizeCheck);
        FakeGameServer server{fake::WireFormat{.version = 1098}};
        g_game.loginWorld("account", "secret", "Zenith", "127.0.0.1", server.port(), "Knight", "", "key", "");
        ASSERT_TRUE(server.waitForClient(pollClient));
        ASSERT_TRUE(fake::pollUntil([] { return g_game.getProtocolGame()->isConnected(); }, pollClient, 3s));
        server.send(c.message);
        ASSERT_TRUE(fake::pollUntil([&] { return !m_recorder->events().empty(); }, pollClient, 3s));
        EXPECT_EQ(m_recorder->events(), std::vector<std::string>{c.event});
        EXPECT_TRUE(g_game.isLogging()) << "the connection is the server's to close";
        server.closeClient();
        ASSERT_TRUE(fake::pollUntil([] { return !g_game.getProtocolGame(); }, pollClient, 3s));
        EXPECT_EQ(m_recorder->events(), std::vector<std::string>{c.event});
        EXPECT_TRUE(server.bodies().empty()) << "no login message without the challenge";
        g_game.setClientVersion(0);
    }
}

// The server's own refusal before closing, a failure after the game start
// and a replayed session keep their usual course.
TEST_F(LoginFlowTest, ALoginTheServerEndsOrAGameUnderWayKeepsItsCourse)
{
    setVersions();
    login();
    // Opcode 20, login error: the text "Wrong password".
    m_server.send({20, 14, 0, 'W', 'r', 'o', 'n', 'g', ' ', 'p', 'a', 's', 's', 'w', 'o', 'r', 'd'});
    ASSERT_TRUE(fake::pollUntil([&] { return !m_recorder->events().empty(); }, pollClient, 3s));
    m_server.closeClient();
    ASSERT_TRUE(fake::pollUntil([] { return !g_game.getProtocolGame(); }, pollClient, 3s));
    EXPECT_EQ(m_recorder->events(), std::vector<std::string>{"onLoginError(Wrong password)"}) << "the server's words alone";

    // With the pending step the game starts at opcode 15; a message cut
    // short after it loses that message only.
    m_recorder->clear();
    g_game.enableFeature(Ksc::GameLoginPending);
    login();
    m_server.send({15});
    m_server.send({23, 1, 0, 0, 0});
    // Opcode 30 without feature 24: the server's ping.
    m_server.send({30});
    ASSERT_TRUE(fake::pollUntil([&] { return m_recorder->events().size() >= 3; }, pollClient, 3s));
    EXPECT_EQ(m_recorder->events(), (std::vector<std::string>{"onEnterGame()", "onGameStart()", "onPing()"}));
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_TRUE(g_game.getProtocolGame()->isConnected());
}

TEST_F(LoginFlowTest, LogoutRequests)
{
    setVersions();
    g_game.cancelLogin();
    EXPECT_TRUE(m_recorder->events().empty()) << "nothing to cancel";

    login();
    g_game.safeLogout();
    g_game.forceLogout();
    EXPECT_TRUE(m_server.staysQuiet(pollClient, 50ms)) << "both wait for a game";
    g_game.cancelLogin();
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_EQ(expectBodies(1)[0], Bytes{20});
    EXPECT_TRUE(m_recorder->events().empty());

    FakeGameServer second{fake::WireFormat{.version = 1098}};
    g_game.loginWorld("a", "p", "w", "127.0.0.1", second.port(), "c", "", "", "");
    ASSERT_TRUE(second.waitForClient(pollClient));
    ASSERT_TRUE(fake::pollUntil([] { return g_game.getProtocolGame()->isConnected(); }, pollClient, 3s));
    g_game.processGameStart();
    g_game.safeLogout();
    ASSERT_TRUE(second.waitForBodies(3, pollClient));
    EXPECT_EQ(second.bodies()[0].at(0), 10) << "the login message";
    EXPECT_EQ(second.bodies()[2], Bytes{20});
    EXPECT_TRUE(g_game.isOnline()) << "the server ends the game";

    m_recorder->clear();
    g_game.forceLogout();
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_EQ(m_recorder->events(), (std::vector<std::string>{"onGameEnd()"}));
    ASSERT_TRUE(second.waitForBodies(4, pollClient));
    EXPECT_EQ(second.bodies()[3], Bytes{20});
    EXPECT_TRUE(second.waitForClientClose(pollClient));
}

TEST_F(LoginFlowTest, RecordingAndReplay)
{
    setVersions();
    std::filesystem::remove("records/login-flow.rec");
    login("login-flow.rec");
    EXPECT_TRUE(std::filesystem::exists("records/login-flow.rec"));
    g_game.cancelLogin();

    std::filesystem::remove("records/none.rec");
    login("");
    EXPECT_FALSE(std::filesystem::exists("records/none.rec"));
    g_game.cancelLogin();

    std::filesystem::create_directories("records");
    std::ofstream("records/replay.rec") << "< 10 1e\n";
    g_game.playRecord("replay.rec");
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Player");
    EXPECT_EQ(g_game.getCharacterName(), "Player");
    EXPECT_EQ(g_game.getWorldName(), "Record");
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_THROW(g_game.playRecord("replay.rec"), stdext::exception);
}

} // namespace
