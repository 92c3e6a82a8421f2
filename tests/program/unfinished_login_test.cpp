// The shipped modules against game servers that end a world login before
// the game starts: by failing, or with their own answer (an error, the
// waiting list, an update notice). The client logs in by itself
// (--autologin) through a login service of the test's own; the scripted game
// server ends the first world login; the character list shows why within a
// second; Enter logs in again, into the game this time. The game server's bytes are written out
// below field by field, with the size word in front of the first message
// as a server of client version 1098 sends it; the framing (checksum, XTEA)
// is the peer-side codec's.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "demo_server/rsa_key.h"
#include "demo_session.h"
#include "fake_game_server/scripted_server.h"
#include "program_helpers.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using namespace std::chrono_literals;
using fake::Bytes;
using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

const std::chrono::milliseconds LoginStep = std::chrono::seconds(30) * slowFactor();

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The server's first message, the challenge.
const Bytes Challenge = {
    0x06, 0x00,             // size of the message: 6 bytes
    0x1F,                   // opcode 31: challenge
    0x78, 0x56, 0x34, 0x12, // timestamp
    0x5A,                   // random number
};

// The challenge of a server that puts no size in front of it.
const Bytes ChallengeWithoutSize = {
    0x1F,                   // opcode 31: challenge
    0x78, 0x56, 0x34, 0x12, // timestamp
    0x5A,                   // random number
};

// The challenge with a size of 7 in front of its 6 bytes.
const Bytes ChallengeWithAWrongSize = {
    0x07, 0x00,             // size of the message: 7 bytes, one more than follow
    0x1F,                   // opcode 31: challenge
    0x78, 0x56, 0x34, 0x12, // timestamp
    0x5A,                   // random number
};

// The rest of a login, in one message after the client's login message.
const Bytes LoginAnswer = {
    0x17,                         // opcode 23: login success
    0x01, 0x00, 0x00, 0x10,       // player id
    0x32, 0x00,                   // server beat: 50 ms
    0x00, 0xFF, 0xFF, 0xFF, 0x7F, // speed law A: precision 0, value 0 + 2^31 - 1
    0x00, 0xFF, 0xFF, 0xFF, 0x7F, // speed law B
    0x00, 0xFF, 0xFF, 0xFF, 0x7F, // speed law C
    0x00,                         // may report bugs: no
    0x00,                         // (after version 1053)
    0x00,                         // (after version 1057)
    0x00, 0x00,                   // store address: empty
    0x19, 0x00,                   // coin package size: 25
    0x0A,                         // opcode 10: pending game
    0x0F,                         // opcode 15: enter game
};

// An item the client has no type for, ahead of the login success.
const Bytes UnknownItem = {
    0x78,       // opcode 120: inventory item
    0x03,       // slot: back
    0x0F, 0x27, // item id 9999
    0xFF,       // mark: none
};

// The server's answer to the login message: the waiting list.
const Bytes LoginWait = Bytes{
    0x16,       // opcode 22: login wait
    0x18, 0x00, // message: 24 bytes
} + fake::toBytes("Too many players online.") + Bytes{
    0x05, // time: 5
};

// The server's answer to the login message: this client is too old.
const Bytes UpdateNeeded = Bytes{
    0x11,       // opcode 17: update needed
    0x08, 0x00, // signature: 8 bytes
} + fake::toBytes("5C1E0A42");

// A server that refuses the login before its challenge.
const Bytes LoginErrorFirst = Bytes{
    0x12, 0x00, // size of the message: 18 bytes
    0x14,       // opcode 20: login error
    0x0F, 0x00, // message: 15 bytes
} + fake::toBytes("Server is full.");

// A server that puts the client on its waiting list before its challenge.
const Bytes LoginWaitFirst = Bytes{
    0x13, 0x00, // size of the message: 19 bytes
    0x16,       // opcode 22: login wait
    0x0F, 0x00, // message: 15 bytes
} + fake::toBytes("Wait your turn.") + Bytes{
    0x01, // time: 1
};

// A first message whose size word is right but whose opcode is not the
// challenge.
const Bytes PingInPlaceOfTheChallenge = {
    0x01, 0x00, // size of the message: 1 byte
    0x1E,       // opcode 30: a ping, not the challenge
};

// The login success alone: the pending and enter-game steps of the login
// answer are still to come.
const Bytes LoginSuccessAlone(LoginAnswer.begin(), LoginAnswer.end() - 2);

// The world light, cut short.
const Bytes CutWorldLight = {
    0x82, // opcode 130: world light
    0x40, // intensity; the colour byte is missing
};

// An opcode no server sends, in front of the login answer.
const Bytes UnknownOpcode = {
    0x05, // opcode 5
    0x01,
};

// The server's answer to the login message: a refusal.
const Bytes LoginErrorBanned = Bytes{
    0x14,       // opcode 20: login error
    0x19, 0x00, // message: 25 bytes
} + fake::toBytes("Your character is banned.");

// The server asks the client for a ping answer.
const Bytes ServerPing = {
    0x1D, // opcode 29: ping
};

// The HTTP login on 127.0.0.1: the one character stands in the scripted
// game server's world; the news request, like every request the service
// does not know, gets status 200 and an error object.
class LoginService
{
public:
    LoginService(uint16_t gamePort, const std::string& rsaModulus)
    {
        m_server.Post("/login", [gamePort, rsaModulus](const httplib::Request&, httplib::Response& response) {
            const Json world{{"id", 0}, {"name", "Test World"}, {"externaladdress", "127.0.0.1"}, {"externalport", gamePort},
                {"externaladdressprotected", "127.0.0.1"}, {"externalportprotected", gamePort}, {"previewstate", 0}};
            const Json character{{"worldid", 0}, {"name", "Aster"}, {"level", 8}, {"vocation", "None"}};
            const Json session{{"sessionkey", "test-session"}, {"status", "active"}, {"rsa", rsaModulus}};
            const Json reply{{"session", session}, {"playdata", {{"worlds", Json::array({world})}, {"characters", Json::array({character})}}}};
            response.set_content(reply.dump(), "application/json");
        });
        m_server.Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"errorCode":2,"errorMessage":"Unknown request"})", "application/json");
        });
        m_port = static_cast<uint16_t>(m_server.bind_to_any_port("127.0.0.1"));
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LoginService()
    {
        m_server.stop();
        m_thread.join();
    }
    uint16_t port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    uint16_t m_port = 0;
};

// What the script's steps share: the session key learnt from the client's
// login block, and when the server did what ends the first login.
struct Session
{
    explicit Session(const demo::RsaKey& key) : rsa(key) {}

    const demo::RsaKey& rsa;
    std::mutex mutex;
    fake::WireFormat encrypted;
    std::atomic<int64_t> failedAt{0};

    void markFailure() { failedAt = SteadyClock::now().time_since_epoch().count(); }
    // The XTEA key in the last login message's RSA block.
    void learnKey(const fake::ScriptedServer& server)
    {
        Bytes block = server.bodies().back();
        block.erase(block.begin(), block.end() - static_cast<std::ptrdiff_t>(rsa.size()));
        ASSERT_TRUE(rsa.decrypt(block.data(), block.size()));
        std::lock_guard lock(mutex);
        encrypted = fake::WireFormat{.version = 1098, .checksum = true, .xtea = true};
        for (int i = 0; i < 4; ++i)
            encrypted.key[i] = block[1 + 4 * i] | (block[2 + 4 * i] << 8) | (block[3 + 4 * i] << 16) | (static_cast<uint32_t>(block[4 + 4 * i]) << 24);
    }
    fake::WireFormat keyed()
    {
        std::lock_guard lock(mutex);
        return encrypted;
    }
};

const fake::WireFormat Plain{.version = 1098, .checksum = true};

struct UnfinishedLogin
{
    const char* name;
    // The first world login's steps after the client connected; each marks
    // the moment it ends the login.
    std::function<void(fake::ScriptedServer&, Session&)> script;
    const char* shown;
};

// The challenge, the client's login packet, then the answer the login
// cannot finish with.
fake::ScriptedServer& answerTheLogin(fake::ScriptedServer& game, Session& shared, const Bytes& answer)
{
    game.send(fake::framePacket(Plain, Challenge)).expectPacket(Plain);
    // Run later by the server: they hold the objects, not this call's names.
    fake::ScriptedServer* const server = &game;
    Session* const session = &shared;
    game.call([server, session] {
        session->learnKey(*server);
        session->markFailure();
    });
    return game.sendFramed([session] { return session->keyed(); }, answer);
}

// Failures name the case, not its bytes.
void PrintTo(const UnfinishedLogin& c, std::ostream* os) { *os << c.name; }

class UnfinishedLogins : public ::testing::TestWithParam<UnfinishedLogin>
{};

TEST_P(UnfinishedLogins, ShowTheReasonAtOnceAndLetThePlayerLogInAgain)
{
    const UnfinishedLogin& c = GetParam();
    const demo::RsaKey rsa;
    Session shared{rsa};
    fake::ScriptedServer game(LoginStep * 4);
    game.accept();
    c.script(game, shared);
    // The second world login goes the whole way into the game.
    game.accept().send(fake::framePacket(Plain, Challenge)).expectPacket(Plain);
    game.call([&] { shared.learnKey(game); }).sendFramed([&] { return shared.keyed(); }, LoginAnswer).expectClose();
    game.start();
    LoginService login(game.port(), rsa.modulusDecimal());

    e2e::DemoSession session({ZARET_BINARY, "", ZARET_DEMO_DATA, ZARET_WORK_DIR});
    // A copy of the work directory: the parse failure is appended to its
    // "packet.log".
    const std::filesystem::path workDir = session.dir() / "work";
    std::filesystem::copy(ZARET_WORK_DIR, workDir, std::filesystem::copy_options::recursive);
    session.setWorkDir(workDir);
    session.setLoginPort(login.port());
    ASSERT_TRUE(session.startDisplay()) << session.error();
    ASSERT_TRUE(session.startClient({"--autologin", "--account=demo"}, {{"ZARET_PASSWORD", "demo"}})) << session.error();
    ASSERT_TRUE(session.window().findWindow(session.client().pid(), LoginStep)) << session.clientLog();

    const std::string shown = std::string("Entering the game failed: ") + c.shown;
    ASSERT_TRUE(session.waitForClientLog(shown, 1, LoginStep)) << session.clientLog() << game.failure();
    const auto seenAt = SteadyClock::now().time_since_epoch().count();
    ASSERT_NE(shared.failedAt.load(), 0);
    // Not at the server's login time-out, half a minute later.
    EXPECT_LT(std::chrono::nanoseconds(seenAt - shared.failedAt.load()), std::chrono::seconds(1) * slowFactor()) << session.clientLog();

    // The text is drawn inside the character window (320 x 280, centred),
    // wrapped where it is long, not past the window's right edge.
    const std::array<int, 3> statusColour{0xFF, 0x80, 0x60};
    // The login may be over before the first frame is drawn, and the
    // window's first frames may still be laid out for another size: the
    // frame that counts is the one the player is left with.
    size_t inside = 0;
    size_t outside = 0;
    const bool shownInside = e2e::waitUntil(
        [&] {
            const e2e::Frame frame = session.window().captureSettled(0.0005, LoginStep);
            if (frame.empty())
                return false;
            inside = e2e::pixelsNear(frame, frame.width / 2 - 160, frame.height / 2, frame.width / 2 + 159, frame.height / 2 + 139,
                statusColour, 40);
            outside = e2e::pixelsNear(frame, frame.width / 2 + 160, 0, frame.width - 1, frame.height - 1, statusColour, 40);
            return inside > 20 && outside == 0;
        },
        LoginStep);
    EXPECT_TRUE(shownInside) << "status pixels inside the window: " << inside << ", right of it: " << outside;

    // An error object for news is no news.
    ASSERT_TRUE(session.waitForClientLog("No news from the login service: Unknown request (error 2)", 1, LoginStep)) << session.clientLog();
    EXPECT_THAT(session.clientLog(), Not(HasSubstr("News downloaded")));

    // Enter on the character list: the same character, and this time the game.
    session.window().focus();
    session.window().tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Game screen shown for Aster", 1, LoginStep)) << session.clientLog() << game.failure();
    EXPECT_EQ(e2e::countOf(session.clientLog(), "Entering the world as Aster"), 2u) << session.clientLog();
    EXPECT_EQ(e2e::countOf(session.clientLog(), "Entering the game failed"), 1u) << session.clientLog();

    EXPECT_EQ(session.client().stop(SIGTERM, LoginStep), 0) << session.clientLog();
    EXPECT_TRUE(game.waitDone(LoginStep)) << game.failure();
    EXPECT_EQ(game.clientsAccepted(), 2);
    // A parse failure is written to packet.log; the other ends are not.
    const std::string why(c.shown);
    const bool parseFailure = why.find("getItem") != std::string::npos || why.find("eof reached") != std::string::npos;
    EXPECT_EQ(std::filesystem::exists(workDir / "packet.log"), parseFailure);
    EXPECT_THAT(session.clientLog(), Not(HasSubstr("Sanitizer")));
}

INSTANTIATE_TEST_SUITE_P(Servers, UnfinishedLogins,
    ::testing::Values(
        UnfinishedLogin{"ClosesAfterTheLoginMessage",
            [](fake::ScriptedServer& game, Session& shared) {
                game.send(fake::framePacket(Plain, Challenge)).expectPacket(Plain);
                game.call([&] { shared.markFailure(); }).closeClient();
            },
            "The game server closed the connection before the login finished."},
        // The client waits for the challenge and gets the end of the stream.
        UnfinishedLogin{"ClosesBeforeSendingAnything",
            [](fake::ScriptedServer& game, Session& shared) { game.call([&] { shared.markFailure(); }).closeClient(); },
            "The game server closed the connection before the login finished."},
        UnfinishedLogin{"SendsAChallengeWithAWrongSize",
            [](fake::ScriptedServer& game, Session& shared) {
                game.call([&] { shared.markFailure(); }).send(fake::framePacket(Plain, ChallengeWithAWrongSize)).expectClose();
            },
            "The game server's first message could not be read: its size field does not match its length"},
        UnfinishedLogin{"SendsAnUnreadableFirstMessage",
            [](fake::ScriptedServer& game, Session& shared) {
                game.call([&] { shared.markFailure(); }).send(fake::framePacket(Plain, ChallengeWithoutSize)).expectClose();
            },
            "The game server's first message could not be read: its size field does not match its length"},
        UnfinishedLogin{"SendsAMessageThatFailsBeforeTheGameStarts",
            [](fake::ScriptedServer& game, Session& shared) {
                answerTheLogin(game, shared, UnknownItem + LoginAnswer).expectClose();
            },
            "The game server's first message could not be read: ProtocolGame::getItem: unable to create item with invalid id 9999"},
        // The server's own answers: its words, and Enter tries again.
        UnfinishedLogin{"AnswersWithALoginWaitAndCloses",
            [](fake::ScriptedServer& game, Session& shared) {
                answerTheLogin(game, shared, LoginWait).closeClient();
            },
            "Too many players online. Try again in 5 seconds."},
        // Enter drops the connection that the server kept open.
        UnfinishedLogin{"AnswersWithALoginWaitAndKeepsTheConnection",
            [](fake::ScriptedServer& game, Session& shared) {
                // Held open until the client drops it.
                answerTheLogin(game, shared, LoginWait).expectClose();
            },
            "Too many players online. Try again in 5 seconds."},
        UnfinishedLogin{"AnswersThatAnUpdateIsNeededAndCloses",
            [](fake::ScriptedServer& game, Session& shared) {
                answerTheLogin(game, shared, UpdateNeeded).closeClient();
            },
            "This client needs an update to enter this game server."},
        UnfinishedLogin{"RefusesTheLoginBeforeTheChallenge",
            [](fake::ScriptedServer& game, Session& shared) {
                game.call([&] { shared.markFailure(); }).send(fake::framePacket(Plain, LoginErrorFirst)).closeClient();
            },
            "Server is full."},
        UnfinishedLogin{"PutsTheLoginOnTheWaitingListBeforeTheChallenge",
            [](fake::ScriptedServer& game, Session& shared) {
                game.call([&] { shared.markFailure(); }).send(fake::framePacket(Plain, LoginWaitFirst)).closeClient();
            },
            "Wait your turn. Try again in 1 second."},
        UnfinishedLogin{"SendsAnotherOpcodeInPlaceOfTheChallenge",
            [](fake::ScriptedServer& game, Session& shared) {
                game.call([&] { shared.markFailure(); }).send(fake::framePacket(Plain, PingInPlaceOfTheChallenge)).expectClose();
            },
            "The game server's first message could not be read: it holds opcode 0x1E, not the login challenge"},
        // The login success was read; a later message before the game start fails.
        UnfinishedLogin{"FailsInALaterMessageBeforeTheGameStarts",
            [](fake::ScriptedServer& game, Session& shared) {
                game.send(fake::framePacket(Plain, Challenge)).expectPacket(Plain);
                game.call([&] { shared.learnKey(game); }).sendFramed([&] { return shared.keyed(); }, LoginSuccessAlone);
                game.call([&] { shared.markFailure(); }).sendFramed([&] { return shared.keyed(); }, CutWorldLight).expectClose();
            },
            "The game server's first message could not be read: InputMessage eof reached"},
        // What follows an unknown opcode is dropped, the login answer with it.
        UnfinishedLogin{"SendsAnUnknownOpcodeBeforeTheGameStarts",
            [](fake::ScriptedServer& game, Session& shared) {
                answerTheLogin(game, shared, UnknownOpcode + LoginAnswer).expectClose();
            },
            "The game server's first message could not be read: unhandled opcode 0x05"},
        // Enter drops the connection that the server kept open after its refusal.
        UnfinishedLogin{"RefusesTheLoginAndKeepsTheConnection",
            [](fake::ScriptedServer& game, Session& shared) {
                answerTheLogin(game, shared, LoginErrorBanned).expectClose();
            },
            "Your character is banned."},
        UnfinishedLogin{"RefusesTheLoginBeforeTheChallengeAndKeepsTheConnection",
            [](fake::ScriptedServer& game, Session& shared) {
                game.call([&] { shared.markFailure(); }).send(fake::framePacket(Plain, LoginErrorFirst)).expectClose();
            },
            "Server is full."}),
    [](const auto& info) { return std::string(info.param.name); });

// The client's packets among the bytes it sent, unframed.
std::vector<Bytes> clientBodies(const Bytes& sent, const fake::WireFormat& format)
{
    std::vector<Bytes> bodies;
    size_t at = 0;
    while (at + 2 <= sent.size()) {
        const size_t length = fake::bodyLength(format, static_cast<uint16_t>(sent[at] | (sent[at + 1] << 8)));
        if (at + 2 + length > sent.size())
            break;
        bodies.push_back(fake::unframePacket(format, Bytes(sent.begin() + static_cast<std::ptrdiff_t>(at),
                                                         sent.begin() + static_cast<std::ptrdiff_t>(at + 2 + length))));
        at += 2 + length;
    }
    return bodies;
}

// Once the game has started, a message that fails to parse costs that
// message only: the game goes on and the next message is read (the client
// answers the server's ping that follows).
TEST(GameUnderWay, ReadsOnPastAMessageThatFails)
{
    const demo::RsaKey rsa;
    Session shared{rsa};
    fake::ScriptedServer game(LoginStep * 4);
    game.accept().send(fake::framePacket(Plain, Challenge)).expectPacket(Plain);
    game.call([&] { shared.learnKey(game); }).sendFramed([&] { return shared.keyed(); }, LoginAnswer);
    game.sendFramed([&] { return shared.keyed(); }, CutWorldLight).sendFramed([&] { return shared.keyed(); }, ServerPing).expectClose();
    game.start();
    LoginService login(game.port(), rsa.modulusDecimal());

    e2e::DemoSession session({ZARET_BINARY, "", ZARET_DEMO_DATA, ZARET_WORK_DIR});
    const std::filesystem::path workDir = session.dir() / "work";
    std::filesystem::copy(ZARET_WORK_DIR, workDir, std::filesystem::copy_options::recursive);
    session.setWorkDir(workDir);
    session.setLoginPort(login.port());
    ASSERT_TRUE(session.startDisplay()) << session.error();
    ASSERT_TRUE(session.startClient({"--autologin", "--account=demo"}, {{"ZARET_PASSWORD", "demo"}})) << session.error();
    ASSERT_TRUE(session.waitForClientLog("Game screen shown for Aster", 1, LoginStep)) << session.clientLog() << game.failure();
    ASSERT_TRUE(session.waitForClientLog("InputMessage eof reached", 1, LoginStep)) << session.clientLog() << game.failure();

    const Bytes pingAnswer = {0x1E}; // opcode 30: the answer to the server's ping
    const bool answered = e2e::waitUntil(
        [&] {
            const std::vector<Bytes> bodies = clientBodies(game.received(), shared.keyed());
            return std::find(bodies.begin(), bodies.end(), pingAnswer) != bodies.end();
        },
        LoginStep);
    EXPECT_TRUE(answered) << session.clientLog() << game.failure();
    EXPECT_THAT(session.clientLog(), Not(HasSubstr("Entering the game failed")));
    EXPECT_THAT(session.clientLog(), Not(HasSubstr("closed the connection")));
    EXPECT_TRUE(std::filesystem::exists(workDir / "packet.log"));

    EXPECT_EQ(session.client().stop(SIGTERM, LoginStep), 0) << session.clientLog();
    EXPECT_TRUE(game.waitDone(LoginStep)) << game.failure();
    EXPECT_THAT(session.clientLog(), Not(HasSubstr("Sanitizer")));
}

} // namespace
