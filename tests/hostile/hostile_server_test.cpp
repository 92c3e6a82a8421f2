// The client logged into a server that then turns hostile: for every mode it
// logs a clear line, drops what it cannot read or ends the game, never
// crashes or hangs, leaves its settings, log and recording intact, and logs
// in again afterwards.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/game/game.h"
#include "client/game/game_net_hooks.h"
#include "client/map/map.h"
#include "client/protocol/fake_game_server.h"
#include "client/protocol/server_message_helpers.h"
#include "client/proxy/proxy_net_hooks.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/config_manager.h"
#include "framework/core/logger.h"
#include "framework/core/globals.h"
#include "framework/core/worker_pool.h"
#include "framework/net/connection.h"
#include "framework/net/login_http.h"
#include "hostile_server/hostile_server.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* Settings = "volume: 80\nrecent:\n  - Aster\n  - Brin\n";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What surviving a mode means besides the checks every mode gets.
enum class Outcome
{
    // The game goes on: the sentinel arrives.
    GoesOn,
    // The client ends the game.
    Ends,
};

struct Case
{
    const char* name;
    hostile::Options options;
    Outcome outcome;
    // A line logged while the mode ran; empty: any error or warning;
    // null: no error or warning at all.
    const char* line;
    int64_t readTimeoutMs = 2000;
    // How many of the torn message's texts arrive whole, when known.
    int torn = -1;
};

void PrintTo(const Case& mode, std::ostream* out) { *out << mode.name; }

// Texts counted in Lua, as a script would see them; a flood would make a
// list of events too long to read on every poll.
constexpr const char* TextCounter = R"lua(
textCounts = {}
lastText = ''
g_game.onTextMessage = function(mode, text) textCounts[text] = (textCounts[text] or 0) + 1; lastText = text end
g_game.onTalk = function() end
)lua";

class HostileServerTest : public ServerMessageTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        installGameNetHooks();
        // The recorder's hooks: sessions are recorded.
        installProxyNetHooks();
        useTestRsaKey();
        useVersion(1100, {});
        m_recorder->watchGame({"onGameStart", "onGameEnd"});
        m_recorder->run(TextCounter);
        g_logger.setLogFile((std::filesystem::path(root()) / "client.log").string());
        g_configs.loadSettings("/settings.ksml");
        ASSERT_TRUE(g_configs.getSettings());
        g_configs.getSettings()->setValue("volume", "80");
        g_configs.getSettings()->setList("recent", {"Aster", "Brin"});
        ASSERT_TRUE(g_configs.getSettings()->save());
        ASSERT_EQ(readFile(std::filesystem::path(root()) / "settings.ksml"), Settings);
    }

    void TearDown() override
    {
        g_game.terminate();
        for (int i = 0; i < 4; ++i)
            pollClient();
        Connection::setTimeouts(30000, 30000, 30000);
        g_configs.terminate();
        ServerMessageTest::TearDown();
    }

    // Starts the server's script and logs in, recording to "hostile.rec";
    // true once the game started.
    bool logIn(fake::ScriptedServer& server)
    {
        server.start();
        g_game.loginWorld("12345", "pw", "World", "127.0.0.1", server.port(), "Knight", "", "", "hostile.rec");
        // The login starts from a clean map; the view is set before anything
        // arrives.
        g_map.setAwareRange({1, 1, 1, 1});
        // Everything after the login reply may arrive in the same poll and
        // end the game at once: the start event is what counts.
        return fake::pollUntil([this] { return gameStarted(); }, pollClient, 5s);
    }

    int textsOf(const std::string& text) const { return std::stoi(m_recorder->eval("textCounts['" + text + "'] or 0")); }
    // Forgets the events and texts of earlier sessions.
    void startOver()
    {
        clearEvents();
        m_recorder->run("textCounts = {}; lastText = ''");
    }
    bool gameStarted() const
    {
        const auto recorded = events();
        return std::find(recorded.begin(), recorded.end(), "onGameStart()") != recorded.end();
    }
    bool sawSentinel() const { return textsOf("sentinel") > 0; }
    static bool gameEnded() { return !g_game.isOnline() && !g_game.getProtocolGame(); }

    // Settings, log and recording as a crash or a stray byte would spoil
    // them, and a second login to a well-behaved server.
    void expectIntactAndLogInAgain()
    {
        const std::filesystem::path dir = root();
        EXPECT_EQ(readFile(dir / "settings.ksml"), Settings);
        ConfigManager again;
        const ConfigPtr settings = again.loadSettings("/settings.ksml");
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->getList("recent"), (std::vector<std::string>{"Aster", "Brin"}));

        const std::string log = readFile(dir / "client.log");
        EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t'; }))
            << "server bytes reached the log file";

        // One line a message: direction, milliseconds, lower-case hex. The
        // recording is complete once the protocol lets go of it; the login
        // reply at least is in it.
        const std::filesystem::path recorded = dir / "records" / "hostile.rec";
        std::error_code ignored;
        EXPECT_TRUE(fake::pollUntil([&] { return std::filesystem::file_size(recorded, ignored) > 0 && !ignored; }, pollClient, 2s));
        std::ifstream recording(recorded);
        std::string line;
        while (std::getline(recording, line)) {
            ASSERT_GE(line.size(), 4u) << line;
            EXPECT_TRUE(line[0] == '<' || line[0] == '>') << line;
            const size_t hex = line.find(' ', 2);
            ASSERT_NE(hex, std::string::npos) << line;
            EXPECT_TRUE(std::all_of(line.begin() + static_cast<std::ptrdiff_t>(hex) + 1, line.end(),
                [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
                << line;
        }

        startOver();
        fake::ScriptedServer server(10s);
        hostile::script(server, hostile::plainSession(), {.mode = hostile::Mode::WellBehaved});
        ASSERT_TRUE(logIn(server)) << server.failure() << " / " << lastProblem();
        ASSERT_TRUE(fake::pollUntil([this] { return sawSentinel(); }, pollClient, 5s)) << lastProblem();
        g_game.forceLogout();
        // The logout goes out before the close, on the client's polls.
        EXPECT_TRUE(fake::pollUntil([&] { return server.waitDone(0ms); }, pollClient, 5s)) << server.failure();
        EXPECT_TRUE(gameEnded());
    }

    // Every error or warning logged from history position mark on.
    static std::vector<std::string> problemsSince(size_t mark)
    {
        std::vector<std::string> lines;
        const auto history = g_logger.history();
        for (size_t i = mark; i < history.size(); ++i)
            if (history[i].level == Fw::LogError || history[i].level == Fw::LogWarning)
                lines.push_back(history[i].message);
        return lines;
    }
    static bool anyContains(const std::vector<std::string>& lines, std::string_view text)
    {
        return std::any_of(lines.begin(), lines.end(), [text](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

TEST_P(HostileServerTest, ClientSurvivesAndLogsInAgain)
{
    const Case& mode = GetParam();
    Connection::setTimeouts(2000, mode.readTimeoutMs, 2000);
    const size_t mark = g_logger.history().size();

    fake::ScriptedServer server(20s);
    hostile::script(server, hostile::plainSession(), mode.options);
    ASSERT_TRUE(logIn(server)) << server.failure() << " / " << lastProblem();

    if (mode.outcome == Outcome::GoesOn) {
        ASSERT_TRUE(fake::pollUntil([this] { return sawSentinel(); }, pollClient, 10s)) << lastProblem();
        EXPECT_TRUE(g_game.isOnline());
        g_game.forceLogout();
    } else {
        ASSERT_TRUE(fake::pollUntil(gameEnded, pollClient, 10s)) << lastProblem();
        EXPECT_FALSE(sawSentinel());
    }
    EXPECT_TRUE(fake::pollUntil(gameEnded, pollClient, 5s));
    const auto problems = problemsSince(mark);
    if (!mode.line) {
        EXPECT_EQ(problems, std::vector<std::string>{});
    } else if (*mode.line) {
        EXPECT_TRUE(anyContains(problems, mode.line)) << "no line with '" << mode.line << "'; last: " << lastProblem();
        // Warnings reach the file at once.
        EXPECT_NE(readFile(std::filesystem::path(root()) / "client.log").find(mode.line), std::string::npos);
    } else {
        EXPECT_FALSE(problems.empty());
    }
    if (mode.torn >= 0) {
        EXPECT_EQ(textsOf("torn"), mode.torn);
    }
    if (mode.outcome == Outcome::GoesOn) {
        EXPECT_EQ(m_recorder->eval("lastText"), "sentinel") << "the sentinel came last";
    }

    expectIntactAndLogInAgain();
}

hostile::Options with(hostile::Mode mode, std::function<void(hostile::Options&)> change = {})
{
    hostile::Options options{.mode = mode};
    if (change)
        change(options);
    return options;
}

fake::Bytes framed(const fake::Bytes& body) { return fake::framePacket(hostile::plainSession().format, body); }

fake::Bytes concat(std::initializer_list<fake::Bytes> parts)
{
    fake::Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

using hostile::Mode;

INSTANTIATE_TEST_SUITE_P(Modes, HostileServerTest,
    ::testing::Values(
        Case{"RandomBytesSeed1", with(Mode::RandomBytes, [](auto& o) { o.seed = 1; }), Outcome::Ends, ""},
        Case{"RandomBytesSeed2", with(Mode::RandomBytes, [](auto& o) { o.seed = 2; }), Outcome::Ends, ""},
        Case{"RandomBytesSeed3", with(Mode::RandomBytes, [](auto& o) { o.seed = 3; o.count = 65536; }), Outcome::Ends, ""},
        Case{"EveryTruncation", with(Mode::TruncatedBodies), Outcome::GoesOn, "parse message exception", 2000, 0},
        Case{"SizeZero", with(Mode::AnnouncedSize, [](auto& o) { o.raw = hostile::announcedSize(0, 0); }), Outcome::Ends,
            "invalid packet size = 0"},
        Case{"SizeFieldAllOnesThenSilence", with(Mode::AnnouncedSize, [](auto& o) { o.raw = hostile::announcedSize(0xFFFF, 16); }),
            Outcome::Ends, "timed out", 300},
        Case{"StringAnnouncingAllOnes",
            with(Mode::AnnouncedSize,
                [](auto& o) {
                    o.raw = concat({framed(fake::MessageWriter().u8(180).u8(1).u16(0xFFFF).str("short").take()), framed(hostile::plainSession().sentinel)});
                }),
            Outcome::GoesOn, "parse message exception"},
        Case{"OneByteEvery20ms", with(Mode::OneByteAtATime), Outcome::GoesOn, nullptr, 5000, 1},
        Case{"OneByteEvery20msPastTheReadDeadline", with(Mode::OneByteAtATime), Outcome::Ends, "timed out", 300},
        Case{"OpcodeFlood", with(Mode::OpcodeFlood, [](auto& o) { o.count = 20000; }), Outcome::GoesOn, nullptr, 2000, 20000},
        Case{"CloseInTheSizeField", with(Mode::CloseMidMessage, [](auto& o) { o.cut = 1; }), Outcome::Ends, "middle of a message"},
        Case{"CloseInTheBody", with(Mode::CloseMidMessage, [](auto& o) { o.cut = 9; }), Outcome::Ends, "middle of a message"},
        Case{"RefuseToClose", with(Mode::RefuseToClose), Outcome::Ends, "timed out", 300}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

using HostileServerOnce = HostileServerTest;

// The connection cut after every byte of a framed message: size field,
// then each body byte.
TEST_F(HostileServerOnce, CloseAfterEveryByteOfAMessage)
{
    const size_t length = framed(hostile::plainSession().message).size();
    for (size_t cut = 1; cut < length; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        const size_t mark = g_logger.history().size();
        startOver();
        fake::ScriptedServer server(10s);
        hostile::script(server, hostile::plainSession(), with(Mode::CloseMidMessage, [cut](auto& o) { o.cut = cut; }));
        ASSERT_TRUE(logIn(server)) << server.failure();
        ASSERT_TRUE(fake::pollUntil(gameEnded, pollClient, 5s)) << lastProblem();
        EXPECT_EQ(textsOf("torn"), 0);
        EXPECT_TRUE(anyContains(problemsSince(mark), "middle of a message")) << lastProblem();
    }
    expectIntactAndLogInAgain();
}

// A server that never answers and never closes cannot hold the client:
// its own logout ends the connection at once.
TEST_F(HostileServerOnce, LogoutFromASilentServerEndsAtOnce)
{
    fake::ScriptedServer server(20s);
    hostile::script(server, hostile::plainSession(), with(Mode::RefuseToClose));
    ASSERT_TRUE(logIn(server)) << server.failure();
    const std::weak_ptr<Connection> connection = g_game.getProtocolGame()->getConnection();
    ASSERT_FALSE(connection.expired());
    g_game.forceLogout();
    EXPECT_TRUE(fake::pollUntil([&] { return connection.expired() || !connection.lock()->isConnected(); }, pollClient, 1s));
    EXPECT_TRUE(gameEnded());
    expectIntactAndLogInAgain();
}

} // namespace

namespace {

// A login service that announces a reply of gigabytes and sends a byte of
// it, or sends more than 16 MiB in chunks or unannounced, then holds the
// connection: the login fails at once with a clear text.
TEST_F(HostileServerOnce, LoginReplyAnnouncingGigabytesIsRefused)
{
    m_recorder->run("loginResults = {}\n"
                    "EnterGame = { loginSuccess = function() loginResults[#loginResults + 1] = 'success' end,\n"
                    "              loginFailed = function(id, text) loginResults[#loginResults + 1] = text end }");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const std::string mebibyte(1024 * 1024, ' ');
    std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n1\r\n{\r\n";
    std::string unannounced = head + "Connection: close\r\n\r\n{";
    for (int i = 0; i < 17; ++i) {
        chunked += "100000\r\n" + mebibyte + "\r\n";
        unannounced += mebibyte;
    }
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"announces 4 GiB", head + "Content-Length: 4294967296\r\n\r\n{"},
        {"announces 2^64", head + "Content-Length: 18446744073709551616\r\n\r\n{"},
        {"17 MiB in chunks", chunked},
        {"17 MiB unannounced", unannounced},
    };
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        m_recorder->run("loginResults = {}");
        const size_t mark = g_logger.history().size();
        // The server holds the connection well past the wait below, so a
        // login that ends within it was refused, not let go; an instrumented
        // build on a busy machine takes seconds over 17 MiB.
        fake::ScriptedServer server(90s);
        server.accept().send(fake::Bytes(reply.begin(), reply.end())).pause(90s);
        server.start();
        auto login = std::make_shared<LoginHttp>();
        login->httpLogin("127.0.0.1", "/login", server.port(), "player@example.invalid", "secret", 1, true, "");
        ASSERT_TRUE(fake::pollUntil([this] { return m_recorder->eval("#loginResults") == "1"; }, pollClient, 45s));
        EXPECT_EQ(m_recorder->eval("loginResults[1]"), "The login server's reply is too large.");
        EXPECT_TRUE(anyContains(problemsSince(mark), "login reply refused: it is larger than"));
        g_asyncPool->waitIdle();
    }
}

} // namespace
