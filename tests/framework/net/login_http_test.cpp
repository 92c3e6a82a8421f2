/*
 * Runs LoginHttp against servers on the loopback address and checks both ends of an exchange: what
 * the server received and which callback the script side recorded. The fixture's login() starts a
 * request, pumps until an event with its request id appears and returns that event as a row of
 * strings. Capture supplies the server handlers, keeps what their requests carried and can hold
 * replies back, so that a test can act while a login is in flight. Handlers run on server threads,
 * so a mutex guards the captured strings, and the counter and the hold flag are atomic.
 */
#include <atomic>
#include <mutex>

#include <httplib.h>
#include <spdlog/spdlog.h>

#include "framework/core/globals.h"
#include "framework/core/worker_pool.h"
#include "framework/net/http_exchange_log.h"
#include "framework/net/login_http.h"
#include "http_test_helpers.h"

using namespace std::chrono_literals;

namespace {

using Row = std::vector<std::string>;

const std::string Email = "player@example.invalid";
// The letter outside ASCII makes the body checks show that the password arrives as the same UTF-8
// bytes, not as an escape sequence.
const std::string Password = "pässword";

// The login service on 127.0.0.1 over TLS, its certificate trusted through
// "./cacert.pem" in a working directory of the test's own.
class LoginHttpTest : public LuaRecorderTest
{
protected:
    void SetUp() override
    {
        LuaRecorderTest::SetUp();
        installRecorder("EnterGame", { "loginSuccess", "loginFailed" });
        // Written anew for each test, since gtest builds a fresh fixture every time; a test that
        // removes the file does not disturb the next one.
        m_directory.write("cacert.pem", m_certificate.certificatePem());
    }

    // Runs one login and waits for its one callback.
    Row login(uint16_t port, bool forceHttp, const std::string& path = "/login", const std::string& token = "")
    {
        // Ids count up within a test, so a late event of an earlier login is not taken for this
        // one. The member keeps the id after the call, and callers put it into the rows they
        // expect.
        const int32_t requestId = ++m_requestId;
        auto object = std::make_shared<LoginHttp>();
        object->httpLogin("127.0.0.1", path, port, Email, Password, requestId, forceHttp, token);
        Row found;
        pumpUntil([&] {
            for (auto& row : events())
                if (row.size() > 1 && row[1] == std::to_string(requestId))
                    found = row;
            return !found.empty();
        });
        // Empty when the wait ran out. Callers that use at() then get std::out_of_range, which
        // gtest reports as a failed test.
        return found;
    }

    WorkingDirectory m_directory;
    TestCertificate m_certificate{ "IP:127.0.0.1" };
    int32_t m_requestId = 0;
};

// A handler that keeps what each request carried.
struct Capture
{
    std::mutex mutex;
    std::vector<std::string> bodies;
    std::string userAgent;
    std::string contentType;
    // Goes up when a request arrives, before the hold, so a waiting test can tell that a request
    // has reached the server and is still unanswered.
    std::atomic<int> count{0};
    // While held, replies wait (5 s at most) until it is let go.
    std::atomic<bool> held{false};

    // The handler keeps a pointer to this object, so a Capture has to outlive its server. The
    // tests declare it first, as locals are destroyed in reverse order. Status and body are copied
    // into the handler.
    httplib::Server::Handler reply(int status, std::string body)
    {
        return [this, status, body](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                bodies.push_back(req.body);
                userAgent = req.get_header_value("User-Agent");
                contentType = req.get_header_value("Content-Type");
            }
            // The lock has ended by now. If it were kept during the wait, a second held request
            // could not store its body or be counted until the first was let go. Counting after
            // storing also means that a request seen in the count already has its body in place.
            ++count;
            // 500 turns of 10 ms make up the limit, which lets the server's threads finish even if
            // a failed assertion leaves the test before it clears the flag.
            for (int i = 0; i < 500 && held.load(); ++i)
                std::this_thread::sleep_for(10ms);
            res.status = status;
            res.set_content(body, "application/json");
        };
    }
    std::string lastBody()
    {
        std::lock_guard lock(mutex);
        return bodies.empty() ? std::string() : bodies.back();
    }
};

// Holds what a success needs: a session and both lists. The surplus "extra" member must make no
// difference to the outcome.
const std::string Accepted = R"({"errorCode":0,"session":"abc","playdata":{"characters":[],"worlds":[]},"extra":1})";

} // namespace

// Over TLS a token is sent twice, as authenticatorToken and as token; over plain HTTP just as
// token. Without a token neither member appears, rather than an empty one. The bodies are compared
// as text, so the alphabetical order of the members counts as well.
TEST_F(LoginHttpTest, PostsTheLoginBodyForEachTransport)
{
    Capture secure;
    LocalHttpServer https(&m_certificate);
    https.server().Post("/login", secure.reply(200, Accepted));
    https.start();
    Capture plain;
    LocalHttpServer http;
    http.server().Post("/login", plain.reply(200, Accepted));
    http.start();

    EXPECT_EQ(login(https.port(), false, "/login", "123456").at(0), "loginSuccess");
    EXPECT_EQ(secure.lastBody(), R"({"authenticatorToken":"123456","email":"player@example.invalid","password":"pässword","stayloggedin":true,"token":"123456","type":"login"})");
    EXPECT_EQ(secure.userAgent, "Mozilla/5.0");
    EXPECT_EQ(secure.contentType, "application/json");

    login(https.port(), false);
    EXPECT_EQ(secure.lastBody(), R"({"email":"player@example.invalid","password":"pässword","stayloggedin":true,"type":"login"})");

    EXPECT_EQ(login(http.port(), true, "/login", "123456").at(0), "loginSuccess");
    EXPECT_EQ(plain.lastBody(), R"({"email":"player@example.invalid","password":"pässword","stayloggedin":true,"token":"123456","type":"login"})");
}

TEST_F(LoginHttpTest, ReportsTheReplyAsSuccessOrFailureText)
{
    struct Case
    {
        const char* path;
        int status;
        std::string body;
        // The second field stays empty in the table and is filled in after the login, when the
        // request id is known.
        Row expected;
    };
    // The last field of a failure is the reply's errorCode if it has a usable one, else the HTTP
    // status: "/denied" gives 9 in spite of status 401, while "/down" gives 503 and "/nolists"
    // 200. With a status other than 200 the text comes from the status, not from errorMessage. An
    // errorCode of the wrong type counts as a reply that is not JSON.
    const Case cases[] = {
        { "/ok", 200, Accepted, { "loginSuccess", "", "\"abc\"", "[]", "[]" } },
        { "/html", 200, "<html>maintenance</html>", { "loginFailed", "", "Invalid response received from server (expected JSON).", "200" } },
        { "/token", 200, R"({"errorCode":3})", { "loginFailed", "", "Authenticator token required.", "3" } },
        { "/refused", 200, R"({"errorCode":7,"errorMessage":"Wrong password."})", { "loginFailed", "", "Wrong password.", "7" } },
        { "/nosession", 200, R"({"errorCode":0,"playdata":{}})", { "loginFailed", "", "Missing session or playdata.", "0" } },
        { "/nolists", 200, R"({"session":"s","playdata":{"worlds":[]}})", { "loginFailed", "", "Missing characters or worlds.", "200" } },
        { "/badtype", 200, R"({"errorCode":"three"})", { "loginFailed", "", "Invalid response received from server (expected JSON).", "200" } },
        { "/down", 503, R"({"errorMessage":"down for maintenance"})", { "loginFailed", "", "HTTP 503 - Service Unavailable", "503" } },
        { "/denied", 401, R"({"errorMessage":"no","errorCode":9})", { "loginFailed", "", "HTTP 401 - Unauthorized", "9" } },
        // Codes beyond 32 bits stay errors, clamped, whether integer or a huge decimal.
        { "/huge", 200, R"({"errorCode":3777777777777777777777777777777777777})", { "loginFailed", "", "Authenticator token required.", "2147483647" } },
        { "/wide", 200, R"({"errorCode":-9000000000})", { "loginFailed", "", "Authenticator token required.", "-2147483648" } },
    };
    Capture capture;
    LocalHttpServer https(&m_certificate);
    for (const auto& c : cases)
        https.server().Post(c.path, capture.reply(c.status, c.body));
    https.start();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Row row = login(https.port(), false, c.path);
        Row expected = c.expected;
        expected[1] = std::to_string(m_requestId);
        EXPECT_EQ(row, expected);
    }
    // Each reply was the outcome: nothing was sent twice.
    EXPECT_EQ(capture.count.load(), static_cast<int>(std::size(cases)));
}

// A failed TLS attempt has to end in loginFailed with code -1 and must not fall back to plain
// HTTP. It is tried on a server without TLS and on one whose certificate is not trusted, and no
// handler may run on either.
TEST_F(LoginHttpTest, NeverSendsCredentialsOverPlainHttpUnlessAsked)
{
    Capture plain;
    LocalHttpServer http;
    http.server().Post("/login", plain.reply(200, Accepted));
    http.start();

    // This is the port of the plain server, which would answer an unencrypted request, so the
    // count of 0 below shows that none was sent.
    const Row overTls = login(http.port(), false);
    EXPECT_EQ(overTls, (Row{ "loginFailed", std::to_string(m_requestId), "Failed to connect to server (HTTPS). Check the address and port.", "-1" }));
    EXPECT_EQ(plain.count.load(), 0);

    // Untrusted: the certificate is no longer in "./cacert.pem".
    m_directory.remove("cacert.pem");
    Capture secure;
    LocalHttpServer https(&m_certificate);
    https.server().Post("/login", secure.reply(200, Accepted));
    https.start();
    // Field 3 is the error code; -1 is reported where no HTTP reply was received.
    EXPECT_EQ(login(https.port(), false).at(3), "-1");
    EXPECT_EQ(secure.count.load(), 0);

    // The handler does nothing, so no reply comes back, and the login reports this as a failed
    // connection.
    RawTcpServer closed([](int) {});
    const uint16_t nobody = static_cast<uint16_t>(closed.port());
    const Row unanswered = login(nobody, true);
    EXPECT_EQ(unanswered, (Row{ "loginFailed", std::to_string(m_requestId), "Failed to connect to server (HTTP). Check the address and port.", "-1" }));
    EXPECT_EQ(login(http.port(), true).at(0), "loginSuccess");
    // The one request is the forced login just made; the TLS attempt on the same port added
    // nothing.
    EXPECT_EQ(plain.count.load(), 1);
}

// Three logins, told apart by their ids: 1 is cancelled before it starts, 2 while the server holds
// its reply, and 3 loses the test's reference in the same state. Just the last one may report.
TEST_F(LoginHttpTest, CancelledObjectsGetNoCallbackDroppedOnesStillReport)
{
    Capture capture;
    capture.held = true;
    LocalHttpServer https(&m_certificate);
    https.server().Post("/slow", capture.reply(200, Accepted));
    https.start();
    const uint16_t port = static_cast<uint16_t>(https.port());

    auto before = std::make_shared<LoginHttp>();
    before->cancel();
    before->httpLogin("127.0.0.1", "/slow", port, Email, Password, 1, false, "");

    auto during = std::make_shared<LoginHttp>();
    during->httpLogin("127.0.0.1", "/slow", port, Email, Password, 2, false, "");
    auto dropped = std::make_shared<LoginHttp>();
    dropped->httpLogin("127.0.0.1", "/slow", port, Email, Password, 3, false, "");
    // Two, not three, because the login cancelled beforehand sends nothing. The wait makes sure
    // that cancel() and reset() below act on requests already in flight.
    ASSERT_TRUE(pumpUntil([&] { return capture.count.load() == 2; }));
    during->cancel();
    dropped.reset();
    capture.held = false;

    // An absent callback cannot be waited for, so the loop runs for a fixed time. Held handlers
    // look at the flag every 10 ms, which leaves both replies ample time to arrive.
    pumpFor(800ms);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].at(0), "loginSuccess");
    EXPECT_EQ(events()[0].at(1), "3");
    EXPECT_EQ(capture.count.load(), 2);
}

// A login may wait on its server for minutes: the shared workers, which
// sound streams and drawing tasks need, are not the ones that wait.
TEST_F(LoginHttpTest, AWaitingLoginLeavesTheSharedWorkersFree)
{
    Capture capture;
    capture.held = true;
    LocalHttpServer https(&m_certificate);
    https.server().Post("/slow", capture.reply(200, Accepted));
    https.start();

    // Replaces the global pool by one with a single thread, so a login that occupied a shared
    // worker would block the task below. The destructor puts the old pool back, also when an
    // assertion leaves the test early.
    struct OneWorker
    {
        std::unique_ptr<WorkerPool> saved = std::exchange(g_asyncPool, std::make_unique<WorkerPool>(1));
        ~OneWorker() { g_asyncPool = std::move(saved); }
    } oneWorker;
    auto object = std::make_shared<LoginHttp>();
    object->httpLogin("127.0.0.1", "/slow", static_cast<uint16_t>(https.port()), Email, Password, 1, false, "");
    ASSERT_TRUE(pumpUntil([&] { return capture.count.load() == 1; }));

    std::atomic<bool> ran{false};
    g_asyncPool->detachTask([&ran] { ran = true; });
    // The 3 s are shorter than the 5 s a reply can be held, so a task that got its turn only after
    // the login had finished would miss this deadline.
    EXPECT_TRUE(pumpUntil([&] { return ran.load(); }, 3s)) << "the worker waits with the login";
    EXPECT_TRUE(events().empty()) << "the login still waits";
    capture.held = false;
    EXPECT_TRUE(pumpUntil([&] { return !events().empty(); }));
    // The local flag is destroyed before the pool is swapped back, so the task that refers to it
    // has to be finished here.
    g_asyncPool->waitIdle();
}

// The same login runs twice: at info level nothing may be written, at debug level the whole
// exchange is, with password, tokens and session masked.
TEST_F(LoginHttpTest, DumpsEachExchangeMaskedOnlyAtTheDebugLevel)
{
    Capture capture;
    LocalHttpServer https(&m_certificate);
    https.server().Post("/login", capture.reply(200, R"({"errorCode":0,"session":"0123456789","playdata":{"characters":[],"worlds":[]}})"));
    https.start();

    std::mutex mutex;
    std::vector<std::string> lines;
    setHttpExchangeLogWriter([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    const auto level = spdlog::default_logger()->level();
    spdlog::default_logger()->set_level(spdlog::level::info);
    ASSERT_EQ(login(https.port(), false, "/login", "654321").at(0), "loginSuccess");
    EXPECT_TRUE(lines.empty());

    spdlog::default_logger()->set_level(spdlog::level::debug);
    ASSERT_EQ(login(https.port(), false, "/login", "654321").at(0), "loginSuccess");
    spdlog::default_logger()->set_level(level);
    setHttpExchangeLogWriter(nullptr);

    std::lock_guard lock(mutex);
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[0], "======= HTTP LOG =======");
    EXPECT_EQ(lines[1], "-- REQUEST --");
    EXPECT_EQ(lines[2], "POST");
    EXPECT_EQ(lines[3], "/login");
    EXPECT_EQ(lines[4], R"({"authenticatorToken":"***","email":"player@example.invalid","password":"***","stayloggedin":true,"token":"***","type":"login"})");
    // Searched for in the whole dump, because the place of a header is not fixed; name and value
    // are separated by a tab.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "User-Agent\tMozilla/5.0"), lines.end());
    const auto response = std::find(lines.begin(), lines.end(), "-- RESPONSE --");
    // If the heading was not found, the distance is 0 and the test stops here, before response[2]
    // is read.
    ASSERT_GE(lines.end() - response, 6);
    EXPECT_EQ(response[2], "200");
    // The ten-character session keeps its first and last four characters, while the request's
    // secrets became "***". The body is written out anew rather than copied: the server sent
    // session before playdata, and here they are sorted.
    EXPECT_EQ(response[4], R"({"errorCode":0,"playdata":{"characters":[],"worlds":[]},"session":"0123...6789"})");
    EXPECT_EQ(lines.back(), "=========");
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("pässword"), std::string::npos);
        EXPECT_EQ(line.find("654321"), std::string::npos);
    }
}

// At such depths, code that used a stack frame for each level could run out of stack, so parsing,
// writing out and masking all have to cope.
TEST_F(LoginHttpTest, DeeplyNestedRepliesReachScriptsAndTheDumpWhole)
{
    // Members nested as deep as a reply's bytes allow: 150,000 arrays under
    // "characters", 100,000 objects under an error's detail with a token at
    // the bottom.
    const auto repeat = [](const std::string& piece, int times) {
        std::string out;
        out.reserve(piece.size() * static_cast<size_t>(times));
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const std::string characters = repeat("[", 150000) + repeat("]", 150000);
    const std::string worlds = repeat("{\"w\":", 2000) + "1" + repeat("}", 2000);
    const std::string accepted = R"({"errorCode":0,"session":"abc","playdata":{"characters":)" + characters + R"(,"worlds":)" + worlds + "}}";
    const std::string detail = repeat("{\"d\":", 100000) + "{\"token\":\"abcdefghijkl\"}" + repeat("}", 100000);
    Capture capture;
    LocalHttpServer https(&m_certificate);
    https.server().Post("/deep", capture.reply(200, accepted));
    https.server().Post("/error", capture.reply(401, R"({"errorMessage":"no","detail":)" + detail + "}"));
    https.start();

    const Row success = login(https.port(), false, "/deep");
    ASSERT_EQ(success.size(), 5u);
    EXPECT_EQ(success[0], "loginSuccess");
    EXPECT_EQ(success[2], "\"abc\"");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, and
    // the other list is 300,000 bytes long. The event passes worlds before characters, the reverse
    // of the body.
    EXPECT_TRUE(success[3] == worlds) << "worlds differ";
    EXPECT_TRUE(success[4] == characters) << "characters differ";

    std::mutex mutex;
    std::vector<std::string> lines;
    setHttpExchangeLogWriter([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    const auto level = spdlog::default_logger()->level();
    spdlog::default_logger()->set_level(spdlog::level::debug);
    const Row failure = login(https.port(), false, "/error");
    // Level and writer are put back before the checks begin, since the writer refers to locals of
    // this test.
    spdlog::default_logger()->set_level(level);
    setHttpExchangeLogWriter(nullptr);
    EXPECT_EQ(failure.at(0), "loginFailed");

    // Sorting moves detail ahead of errorMessage. The twelve-character token at the bottom keeps
    // four characters at each end: "abcd...ijkl".
    const std::string masked = R"({"detail":)" + repeat("{\"d\":", 100000) + "{\"token\":\"abcd...ijkl\"}" + repeat("}", 100000) + R"(,"errorMessage":"no"})";
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(), masked), lines.end()) << "the masked error body is not in the dump";
    for (const auto& line : lines)
        EXPECT_EQ(line.find("abcdefghijkl"), std::string::npos);
}
