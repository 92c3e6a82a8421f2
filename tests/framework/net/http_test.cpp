/*
 * Exercises the global g_http client against real loopback servers: an httplib server for proper
 * HTTP and raw sockets for peers that break the protocol or fall silent. A call returns a positive
 * number at once, or -1 when it is refused, and its outcome arrives later as an event that is
 * looked up by event name and that number. Final events hold name, number, url, error text and
 * body; downloads hold path and checksum in place of the body. The client has to be started with
 * init() before it accepts requests, and terminate() ends those still running.
 */
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <httplib.h>

#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/net/http.h"
#include "http_test_helpers.h"

using namespace std::chrono_literals;

namespace {

using Row = std::vector<std::string>;

// A port nothing listens on: a listener is opened and closed again.
int closedPort()
{
    RawTcpServer server([](int) {});
    return server.port();
}

// A single write whose result is dropped. The ! is needed because GCC still warns about an ignored
// result when there is only a cast to void.
void sendAll(int socket, const std::string& bytes) { (void)!::write(socket, bytes.data(), bytes.size()); }

// Reads up to the end of the request head, or until the peer stops.
void readRequestHead(int socket)
{
    std::string head;
    char byte = 0;
    // Reads byte by byte so that nothing behind the blank line is taken from the socket; a later
    // read then sees just what follows the head.
    while (head.find("\r\n\r\n") == std::string::npos && ::read(socket, &byte, 1) == 1)
        head += byte;
}

} // namespace

TEST_F(HttpServiceTest, RefusesRequestsWhileStoppedAndEmptyPosts)
{
    // Before init() each kind of request is refused with -1 and a line in the log, and no event is
    // needed to learn of it.
    EXPECT_EQ(g_http.get("http://127.0.0.1:1/a", 0), -1);
    EXPECT_EQ(g_http.post("http://127.0.0.1:1/b", "x=1", 0, false), -1);
    EXPECT_EQ(g_http.download("http://127.0.0.1:1/c", "c.bin", 0), -1);
    EXPECT_EQ(g_http.ws("ws://127.0.0.1:1/d", 0), -1);
    EXPECT_TRUE(loggedText("Http::get called while the client is not running (http://127.0.0.1:1/a)"));
    EXPECT_TRUE(loggedText("Http::post called while the client is not running (http://127.0.0.1:1/b)"));
    EXPECT_TRUE(loggedText("Http::download called while the client is not running (http://127.0.0.1:1/c)"));
    EXPECT_TRUE(loggedText("Http::ws called while the client is not running (ws://127.0.0.1:1/d)"));

    g_http.init();
    const int32_t first = g_http.get("http://127.0.0.1:1/f", 0);
    EXPECT_GT(first, 0);
    // An empty post is refused even while the client runs. The next request below gets first + 1,
    // which shows that this one used up no number.
    EXPECT_EQ(g_http.post("http://127.0.0.1:1/e", "", 0, true), -1);
    EXPECT_TRUE(loggedText("Invalid post request for http://127.0.0.1:1/e, empty data, use get instead"));

    // Refusals take no number; the numbers run on whatever the kinds. The
    // count lives as long as the process, so earlier tests moved it on.
    EXPECT_EQ(g_http.ws("ws://127.0.0.1:1/g", 0), first + 1);
    EXPECT_EQ(g_http.download("http://127.0.0.1:1/h", "h.bin", 0), first + 2);
    EXPECT_FALSE(g_http.wsSend(99, "nobody"));
}

TEST_F(HttpServiceTest, GetsAndPostsWithTheirHeadersAndStatusTexts)
{
    LocalHttpServer server;
    server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("nothing here", "text/plain");
    });
    server.server().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Content-Type") + "|" + req.get_header_value("User-Agent") + "|" + req.get_header_value("X-Test") + "|" +
                            req.body,
                        "text/plain");
    });
    server.start();

    g_http.init();
    g_http.setUserAgent("zaret-test");
    g_http.addCustomHeader("X-Test", "one");
    // The same name again replaces the value instead of adding a second header, so the echo shows
    // "two".
    g_http.addCustomHeader("X-Test", "two");

    const int32_t ok = g_http.get(server.url("/ok"), 0);
    const int32_t missing = g_http.get(server.url("/missing"), 0);
    const int32_t moved = g_http.get(server.url("/old"), 0);
    const int32_t json = g_http.post(server.url("/echo"), "{\"a\":1}", 0, true);
    const int32_t form = g_http.post(server.url("/echo"), "a=1", 0, false);

    EXPECT_EQ(waitFor("onGet", ok), (Row{ "onGet", std::to_string(ok), server.url("/ok"), "", "hello" }));
    // An error status gives an error text, but the body the server sent along is still delivered.
    EXPECT_EQ(waitFor("onGet", missing), (Row{ "onGet", std::to_string(missing), server.url("/missing"), "http_status::404", "nothing here" }));
    // The redirect is followed, yet the event names the url that was asked for, not the one that
    // finally answered.
    EXPECT_EQ(waitFor("onGet", moved), (Row{ "onGet", std::to_string(moved), server.url("/old"), "", "hello" }));
    // The last argument of post chooses the content type: true for JSON, false for a form.
    EXPECT_EQ(waitFor("onPost", json).at(4), "application/json|zaret-test|two|{\"a\":1}");
    EXPECT_EQ(waitFor("onPost", form).at(4), "application/x-www-form-urlencoded|zaret-test|two|a=1");
    // A body read in one go reports 100 % once.
    EXPECT_EQ(eventsOf("onGetProgress", ok), (std::vector<Row>{ { "onGetProgress", std::to_string(ok), server.url("/ok"), "100" } }));
    EXPECT_FALSE(eventsOf("onPostProgress", json).empty());
}

TEST_F(HttpServiceTest, DownloadsAreKeptByPathWithTheirChecksum)
{
    LocalHttpServer server;
    server.server().Get("/a.bin", [](const httplib::Request&, httplib::Response& res) { res.set_content("map bytes", "application/octet-stream"); });
    server.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/octet-stream"); });
    server.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.start();
    g_http.init();

    const int32_t map = g_http.download(server.url("/a.bin"), "/maps/a.bin", 0);
    const int32_t empty = g_http.download(server.url("/empty"), "empty.bin", 0);
    const int32_t gone = g_http.download(server.url("/gone"), "gone.bin", 0);

    // The event repeats the path as it was given, with its leading slash, although the file can be
    // found without it.
    EXPECT_EQ(waitFor("onDownload", map), (Row{ "onDownload", std::to_string(map), server.url("/a.bin"), "", "/maps/a.bin", g_crypt.crc32("map bytes", false) }));
    ASSERT_NE(g_http.getFile("maps/a.bin"), nullptr);
    // Both spellings must lead to the same stored object, not to two copies.
    EXPECT_EQ(g_http.getFile("/maps/a.bin"), g_http.getFile("maps/a.bin"));
    EXPECT_EQ(g_http.getFile("maps/a.bin")->body(), "map bytes");

    // An empty download is a success and is stored; the CRC-32 of no bytes is 0.
    EXPECT_EQ(waitFor("onDownload", empty).at(5), "0");
    EXPECT_NE(g_http.getFile("empty.bin"), nullptr);
    EXPECT_EQ(waitFor("onDownload", gone).at(3), "http_status::404");
    EXPECT_EQ(g_http.getFile("gone.bin"), nullptr);
}

// Bodies past their limit are refused, by the announced length or as they
// grow, with a line naming the url; a download goes to a file as it arrives
// and is read back from there.
TEST_F(HttpServiceTest, BodiesPastTheirLimitAreRefusedAndDownloadsGoToAFile)
{
    // g_http outlives the test, so its limits have to be put back however the test ends, also when
    // an ASSERT returns early. The old values are read when the guard is built, before the first
    // change.
    struct LimitsGuard
    {
        uint64_t body = g_http.getMaxBodySize(), download = g_http.getMaxDownloadSize();
        ~LimitsGuard()
        {
            g_http.setMaxBodySize(body);
            g_http.setMaxDownloadSize(download);
        }
    } guard;
    const std::string big(300 * 1024, 'b');
    LocalHttpServer server;
    server.server().Get("/sized", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "application/octet-stream"); });
    // A chunked reply announces no total length, so the limit can only take effect by counting the
    // bytes as they arrive.
    server.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            // The provider is called again with a growing offset until it reports done: 300 KiB go
            // out in pieces of 4096 bytes.
            if (offset >= big.size())
                sink.done();
            else
                sink.write(big.data() + offset, std::min<size_t>(4096, big.size() - offset));
            return true;
        });
    });
    server.start();
    g_http.init();

    // The two limits differ so that the number in the error text shows which of them was applied:
    // 1000 for a get, 2000 for a download.
    g_http.setMaxBodySize(1000);
    g_http.setMaxDownloadSize(2000);
    const struct
    {
        const char* path;
        bool download;
        uint64_t limit;
    } refused[] = {{"/sized", false, 1000}, {"/chunked", false, 1000}, {"/sized", true, 2000}, {"/chunked", true, 2000}};
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.path) + (c.download ? " download" : " get"));
        const std::string url = server.url(c.path);
        const int32_t id = c.download ? g_http.download(url, "refused.bin", 0) : g_http.get(url, 0);
        const Row row = waitFor(c.download ? "onDownload" : "onGet", id);
        // A download event has one field more than a get event, since path and checksum stand
        // where the body would be.
        ASSERT_EQ(row.size(), c.download ? 6u : 5u);
        EXPECT_NE(row[3].find("is larger than the limit of " + std::to_string(c.limit) + " bytes"), std::string::npos) << row[3];
        // What had arrived before the refusal is thrown away, unlike the body of a reply that
        // breaks off.
        if (!c.download)
            EXPECT_EQ(row[4], "");
        EXPECT_TRUE(loggedText("Http: refused the response of " + url + ": Response body of"));
    }
    // None of the refused downloads may leave a file behind under its name.
    EXPECT_EQ(g_http.getFile("refused.bin"), nullptr);

    // With the default limits the same two replies pass, which shows that their size alone was the
    // reason for the refusals.
    g_http.setMaxBodySize(Http::DefaultMaxBodySize);
    g_http.setMaxDownloadSize(Http::DefaultMaxDownloadSize);
    for (const char* path : {"/sized", "/chunked"}) {
        SCOPED_TRACE(path);
        const int32_t id = g_http.download(server.url(path), "big.bin", 0);
        EXPECT_EQ(waitFor("onDownload", id).at(5), g_crypt.crc32(big, false));
        const HttpResult_ptr file = g_http.getFile("big.bin");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->response.empty()) << "not held in memory";
        EXPECT_NE(file->bodyFile, nullptr);
        EXPECT_EQ(file->size, big.size());
        // body() reads the content back from the file, as response stays empty for a download.
        EXPECT_EQ(file->body(), big);
    }
}

TEST_F(HttpServiceTest, CancelledDownloadEndsCanceledAndStoresNothing)
{
    LocalHttpServer server;
    // 4 MiB in pieces of at most 4 KiB with 10 ms before each take over ten seconds, so the
    // download is still running when it is cancelled.
    constexpr size_t Size = 4 << 20;
    server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(Size, "application/octet-stream", [](size_t offset, size_t length, httplib::DataSink& sink) {
            static const std::string chunk(4096, 'z');
            std::this_thread::sleep_for(10ms);
            return sink.write(chunk.data(), std::min(length, chunk.size())) && offset < Size;
        });
    });
    server.start();
    g_http.init();

    const int32_t id = g_http.download(server.url("/slow"), "slow.bin", 0);
    // The first progress event proves that the transfer has begun; cancelling before that would
    // test another case.
    ASSERT_FALSE(waitFor("onDownloadProgress", id).empty());
    EXPECT_TRUE(g_http.cancel(id));
    // A cancelled request still gets its final event, so whoever waits for the number is told.
    EXPECT_EQ(waitFor("onDownload", id).at(3), "canceled");
    EXPECT_EQ(g_http.getFile("slow.bin"), nullptr);
}

TEST_F(HttpServiceTest, ProgressComesAtMostEveryHundredMillisecondsAndAlwaysAtTheEnd)
{
    LocalHttpServer server;
    // 40 pieces with a pause of 15 ms before each take at least 600 ms. A report for every piece
    // would give about 40 events, whereas the bound below allows 8 for that time.
    constexpr size_t Chunk = 1000;
    constexpr size_t Chunks = 40;
    server.server().Get("/paced", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(Chunk * Chunks, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
            static const std::string chunk(Chunk, 'p');
            std::this_thread::sleep_for(15ms);
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.start();
    g_http.init();

    // Started before the request, so the measured time covers the whole transfer and the bound is
    // not too tight.
    const auto start = std::chrono::steady_clock::now();
    const int32_t id = g_http.download(server.url("/paced"), "paced.bin", 0);
    ASSERT_FALSE(waitFor("onDownload", id).empty());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

    const auto progress = eventsOf("onDownloadProgress", id);
    ASSERT_FALSE(progress.empty());
    // The first report, one per 100 ms at most, and the final 100 %.
    EXPECT_LE(static_cast<int64_t>(progress.size()), 2 + elapsed / 100);
    EXPECT_EQ(progress.back().at(3), "100");
    // Starts below zero so that a first report of 0 % passes. Equal values in a row are allowed,
    // falling ones are not.
    int previous = -1;
    for (const auto& row : progress) {
        ASSERT_EQ(row.size(), 5u);
        EXPECT_GE(std::stoi(row[3]), previous);
        previous = std::stoi(row[3]);
    }
}

TEST_F(HttpServiceTest, BrokenPeersGiveErrorTexts)
{
    // Each peer gets the accepted socket and answers in its own broken way; the connection ends
    // when the function returns.
    struct Case
    {
        const char* what;
        RawTcpServer::Session peer;
        std::string expectedPrefix;
        // The body the event carries: what arrived before the peer gave up.
        std::string expectedBody;
    };
    const Case cases[] = {
        { "hangs up without a reply", [](int socket) { readRequestHead(socket); }, "http_error::no_response", "" },
        { "cuts the body short",
          [](int socket) {
              readRequestHead(socket);
              // Announces 100 bytes and sends 5. The error is reported, and the 5 bytes that came
              // are still in the event.
              sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
          },
          "Cannot read the body", "short" },
        // A declared length past the limit is refused before any of it is read.
        { "declares an enormous body",
          [](int socket) {
              readRequestHead(socket);
              // The announced length is far above the limit of 64 MiB (64 * 1024 * 1024 =
              // 67108864), so the body field stays empty although "short" was sent.
              sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\nshort");
          },
          "Response body of 999999999999 bytes or more is larger than the limit of 67108864 bytes", "" },
        { "answers no HTTP",
          [](int socket) {
              readRequestHead(socket);
              sendAll(socket, "SOMETHING ELSE\r\n\r\n");
          },
          "Cannot read the response", "" },
    };
    g_http.init();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawTcpServer peer(c.peer);
        const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/x";
        const int32_t id = g_http.get(url, 0);
        const Row row = waitFor("onGet", id);
        ASSERT_EQ(row.size(), 5u);
        // rfind with position 0 tests for a prefix; what follows it in the error text is left
        // open.
        EXPECT_EQ(row[3].rfind(c.expectedPrefix, 0), 0u) << row[3];
        EXPECT_EQ(row[4], c.expectedBody);
    }

    const int port = closedPort();
    const int32_t refused = g_http.get("http://127.0.0.1:" + std::to_string(port) + "/", 0);
    EXPECT_EQ(waitFor("onGet", refused).at(3), "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    // A url that cannot be parsed is accepted and given a number; the error comes as an event, not
    // as -1.
    const int32_t malformed = g_http.get("no url at all", 0);
    EXPECT_EQ(waitFor("onGet", malformed).at(3), "Cannot parse url: no url at all");
}

TEST_F(HttpServiceTest, SilentPeerTimesOutOnlyWithReadWriteTimeouts)
{
    // Takes the request and then waits in read without answering. That read returns once the
    // client closes the connection, which lets the session end.
    RawTcpServer silent([](int socket) {
        readRequestHead(socket);
        char byte = 0;
        (void)!::read(socket, &byte, 1);
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
    g_http.init();
    // With this switch the limit given to get(), here one second, also applies while waiting for
    // data on an open connection.
    g_http.setEnableTimeOutOnReadWrite(true);
    const auto start = std::chrono::steady_clock::now();
    const int32_t id = g_http.get(url, 1);
    EXPECT_EQ(waitFor("onGet", id).at(3), "Request timed out");
    // The one-second limit, far from the minute a transfer may otherwise idle.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

// The read/write limit is for a pause, not for the whole body: a body whose
// pieces come closer together than the limit completes, however long it
// takes in all, in the declared-length and the chunked reads alike.
TEST_F(HttpServiceTest, BodyTricklingInWithinTheLimitCompletes)
{
    // Each case is one reply head and the pieces of its body, sent with pauses between them.
    struct Case
    {
        const char* what;
        const char* head;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        { "declared length", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n", { "ab", "cd", "ef", "gh" } },
        // Chunk sizes in hex, each chunk and the last, empty one ended by CRLF.
        { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", { "2\r\nab\r\n", "2\r\ncd\r\n", "2\r\nef\r\n", "2\r\ngh\r\n0\r\n\r\n" } },
    };
    g_http.init();
    g_http.setEnableTimeOutOnReadWrite(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawTcpServer peer([&c](int socket) {
            readRequestHead(socket);
            sendAll(socket, c.head);
            for (const std::string& piece : c.pieces) {
                // Four pauses of 400 ms: each is well under the limit of one second, but together
                // they take 1.6 seconds. A limit on the whole body would stop the request before
                // its last piece.
                std::this_thread::sleep_for(400ms);
                sendAll(socket, piece);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const int32_t id = g_http.get("http://127.0.0.1:" + std::to_string(peer.port()) + "/", 1);
        const Row row = waitFor("onGet", id);
        ASSERT_EQ(row.size(), 5u);
        EXPECT_EQ(row[3], "");
        EXPECT_EQ(row[4], "abcdefgh");
        // Longer in all than the one-second limit.
        EXPECT_GT(std::chrono::steady_clock::now() - start, 1500ms);
    }
}

TEST_F(HttpServiceTest, HttpsVerifiesTheCertificateAndTheHostName)
{
    WorkingDirectory directory;
    TestCertificate certificate("IP:127.0.0.1");
    TestCertificate otherName("DNS:elsewhere.invalid");
    LocalHttpServer server(&certificate);
    server.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("sealed", "text/plain"); });
    server.start();
    LocalHttpServer misnamed(&otherName);
    misnamed.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("sealed", "text/plain"); });
    misnamed.start();

    g_http.init();
    // No cacert.pem has been written yet, so the server's certificate is unknown and the handshake
    // must fail before any request is sent.
    const int32_t untrusted = g_http.get(server.url("/secure"), 0);
    EXPECT_EQ(waitFor("onGet", untrusted).at(3).rfind("TLS handshake failed", 0), 0u);

    directory.write("cacert.pem", certificate.certificatePem() + otherName.certificatePem());
    // The running client does not pick up the new file; the certificates are loaded by init(), so
    // it has to be stopped and started again.
    g_http.terminate();
    g_http.init();
    const int32_t trusted = g_http.get(server.url("/secure"), 0);
    EXPECT_EQ(waitFor("onGet", trusted), (Row{ "onGet", std::to_string(trusted), server.url("/secure"), "", "sealed" }));
    // Trusted, but made out to another name.
    const int32_t wrongName = g_http.get(misnamed.url("/secure"), 0);
    EXPECT_EQ(waitFor("onGet", wrongName).at(3).rfind("TLS handshake failed", 0), 0u);
}

// The caller's headers are meant for the origin it named: a redirect to
// another scheme, host or port carries none of them, an https request never
// goes on over plain http, and a POST turned into a GET leaves its body
// headers behind with its body.
TEST_F(HttpServiceTest, RedirectsKeepSecretsWithTheirOrigin)
{
    // Replies with the method and five headers joined by "|". A header that did not arrive leaves
    // its place empty, so the fields keep their positions.
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + "|" + req.get_header_value("Authorization") + "|" + req.get_header_value("Cookie") + "|" +
                            req.get_header_value("X-Test") + "|" + req.get_header_value("Content-Type") + "|" + req.get_header_value("User-Agent"),
                        "text/plain");
    };
    // Atomic because the server's thread counts while the test's thread reads.
    std::atomic<int> otherHits{0};
    LocalHttpServer other;
    other.server().Get("/seen", [&](const httplib::Request& req, httplib::Response& res) {
        ++otherHits;
        echo(req, res);
    });
    other.start();
    LocalHttpServer home;
    home.server().Get("/seen", echo);
    home.server().Get("/same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/seen"); });
    // The same host but another port, which is enough to make it another origin.
    home.server().Get("/away", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.url("/seen")); });
    // Status 303 asks for the target to be fetched with GET, so the body of the post is dropped on
    // the way.
    home.server().Post("/submit", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/seen", 303); });
    home.start();
    WorkingDirectory directory;
    TestCertificate certificate("IP:127.0.0.1");
    directory.write("cacert.pem", certificate.certificatePem());
    LocalHttpServer secure(&certificate);
    // Leads from https to plain http and has to be stopped before the second connection is made.
    secure.server().Get("/down", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.url("/seen")); });
    secure.start();

    g_http.init();
    g_http.setUserAgent("zaret-test");
    g_http.addCustomHeader("Authorization", "Bearer secret");
    g_http.addCustomHeader("Cookie", "session=1");
    g_http.addCustomHeader("X-Test", "custom");

    // What the last hop saw: method, Authorization, Cookie, X-Test, Content-Type, User-Agent.
    const struct
    {
        // All three requests start while this table is being filled and may run side by side;
        // their numbers tell the events apart afterwards.
        const char* event;
        int32_t id;
        const char* seen;
    } cases[] = {
        {"onGet", g_http.get(home.url("/same"), 0), "GET|Bearer secret|session=1|custom||zaret-test"},
        {"onGet", g_http.get(home.url("/away"), 0), "GET|||||zaret-test"},
        {"onPost", g_http.post(home.url("/submit"), "{\"a\":1}", 0, true), "GET|Bearer secret|session=1|custom||zaret-test"},
    };
    // For "/away" the four places between method and User-Agent are empty: Authorization, Cookie,
    // X-Test and Content-Type. The User-Agent is sent on because it is set apart from the custom
    // headers.
    for (const auto& c : cases)
        EXPECT_EQ(waitFor(c.event, c.id).at(4), c.seen);

    const int32_t down = g_http.get(secure.url("/down"), 0);
    EXPECT_EQ(waitFor("onGet", down).at(3), "redirect from https to http refused");
    // The single hit belongs to "/away". A second one would mean that the refused redirect had
    // reached the plain server after all.
    EXPECT_EQ(otherHits.load(), 1) << "only the plain request of the same scheme got there";
}

TEST_F(HttpServiceTest, TerminateCancelsRunningRequestsAndForgetsDownloads)
{
    LocalHttpServer server;
    server.server().Get("/file", [](const httplib::Request&, httplib::Response& res) { res.set_content("kept", "text/plain"); });
    server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        // A stream without an end: it sends one byte every 20 ms until the client has gone, so it
        // cannot finish before terminate().
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(20ms);
            return sink.write("x", 1);
        });
    });
    server.start();
    g_http.init();
    const int32_t file = g_http.download(server.url("/file"), "file.txt", 0);
    ASSERT_FALSE(waitFor("onDownload", file).empty());
    ASSERT_NE(g_http.getFile("file.txt"), nullptr);
    const int32_t slow = g_http.get(server.url("/slow"), 0);
    // Makes sure that the request is really under way when the client is stopped.
    ASSERT_FALSE(waitFor("onGetProgress", slow).empty());

    g_http.terminate();
    // terminate() also drops the stored downloads, so a file that was there a moment ago is gone.
    EXPECT_EQ(g_http.getFile("file.txt"), nullptr);
    EXPECT_EQ(g_http.get(server.url("/file"), 0), -1);
    // What the stopped client still reported says the request was cancelled.
    pumpFor(50ms);
    // Passes with no event at all too; what counts is that any event that does come says
    // "canceled".
    for (const auto& row : eventsOf("onGet", slow))
        EXPECT_EQ(row.at(3), "canceled");
}

// Issue 82 row 6: what a script makes every request carry or keep is bounded,
// and each refusal is one short error line.
TEST_F(HttpServiceTest, HeadersAndUrlsAreBoundedAndEachRefusalIsOneShortLine)
{
    // Remembers the place in the log, so that both helpers below look at lines written from here
    // on.
    const uint64_t mark = g_logger.historyMark();
    const auto lineCount = [mark](const std::string& text) {
        size_t count = 0;
        // Adds 1 for each line that contains the text, however often it occurs in that line.
        for (const auto& line : g_logger.historySince(mark))
            count += line.message.find(text) != std::string::npos;
        return count;
    };
    const auto longestLine = [mark] {
        size_t longest = 0;
        for (const auto& line : g_logger.historySince(mark))
            longest = std::max(longest, line.message.size());
        return longest;
    };
    // 64 << 20 is 67108864 bytes, which explains the sizes in the expected lines below.
    const std::string huge(64 << 20, 'v');

    // One byte past the bound of 8192, the smallest text that must be refused.
    g_http.setUserAgent(std::string(Http::MaxHeaderBytes + 1, 'a'));
    EXPECT_EQ(lineCount("Http::setUserAgent: refused a text of 8193 bytes (at most 8192)"), 1u);
    g_http.setUserAgent(huge);
    g_http.addCustomHeader("X-Huge", huge);
    g_http.addCustomHeader(huge, "v");
    // Name and value count together: 6 bytes of "X-Huge" and 67108864 of value make 67108870.
    EXPECT_EQ(lineCount("Http::addCustomHeader: refused 'X-Huge' of 67108870 bytes (a header holds at most 8192)"), 1u);
    // Covers the oversized header name as well: a refusal may quote a short name but not one of
    // that length.
    EXPECT_LT(longestLine(), 1024u) << "no line quotes the 64 MB text";

    // Sixteen headers of 4 KiB fill the 64 KiB of all custom headers (a
    // header line of 8 KiB would pass the bound but not the test server).
    for (int i = 10; i <= 25; ++i)
        g_http.addCustomHeader("X-Fill-" + std::to_string(i), std::string(4096 - 9, 'f'));
    // Each of the sixteen holds a name of 9 bytes and a value of 4087, together 4096, which fills
    // the 65536 exactly. "X-Ninth" and its value need 8 more, hence 65544.
    g_http.addCustomHeader("X-Ninth", "x");
    EXPECT_EQ(lineCount("Http::addCustomHeader: refused 'X-Ninth': the custom headers would hold 65544 bytes (at most 65536)"), 1u);
    // ...a replaced value no longer counts.
    g_http.addCustomHeader("X-Fill-10", "small");
    g_http.addCustomHeader("X-Ninth", "x");
    // Still the one line from the first attempt, so the second was accepted: the short value of
    // "X-Fill-10" had freed 4082 bytes.
    EXPECT_EQ(lineCount("X-Ninth"), 1u);

    LocalHttpServer server;
    server.server().Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("X-Fill-10") + "|" + std::to_string(req.get_header_value("X-Fill-25").size()) + "|" +
                            req.get_header_value("X-Ninth"),
                        "text/plain");
    });
    server.start();
    g_http.init();
    const int32_t headers = g_http.get(server.url("/headers"), 0);
    // The headers were set before init() and are still sent. 4087 is the value size of a filler,
    // 4096 less the 9 bytes of its name.
    EXPECT_EQ(waitFor("onGet", headers).at(4), "small|4087|x");

    // MaxUrlBytes bounds the whole url, so adding that many characters behind the server's address
    // goes past it.
    EXPECT_EQ(g_http.get(server.url("/") + std::string(Http::MaxUrlBytes, 'u'), 0), -1);
    EXPECT_EQ(g_http.ws("ws://127.0.0.1:1/" + huge, 0), -1);
    EXPECT_EQ(lineCount("Http::get refused a url of " + std::to_string(server.url("/").size() + Http::MaxUrlBytes) + " bytes (at most 65536)"), 1u);
    EXPECT_EQ(lineCount("Http::ws refused a url of 67108881 bytes (at most 65536)"), 1u);
    EXPECT_LT(longestLine(), 1024u);
}

TEST_F(HttpServiceTest, RequestsInProgressAreBounded)
{
    // Every peer holds its request until the client goes away.
    RawTcpServer server([](int socket) {
        readRequestHead(socket);
        char byte = 0;
        // Stays in read until the connection is closed from the other side, so the request remains
        // open and keeps its place.
        while (::read(socket, &byte, 1) == 1) {
        }
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/held";
    g_http.init();
    std::vector<int32_t> ids;
    // One place is left for the websocket below. Requests and sessions share one count, and only
    // together do they fill it.
    for (size_t i = 0; i < Http::MaxOperations - 1; ++i)
        ids.push_back(g_http.get(url, 30));
    ids.push_back(g_http.ws("ws://127.0.0.1:" + std::to_string(server.port()) + "/held", 30));
    // None of them may have been refused, or the bound would not be reached when the next checks
    // begin.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), -1), 0);

    const uint64_t mark = g_logger.historyMark();
    // One attempt of each kind while all places are taken; each has to return -1 and write one
    // line, which gives the four counted below.
    EXPECT_EQ(g_http.get(url, 30), -1);
    EXPECT_EQ(g_http.post(url, "a=1", 30, false), -1);
    EXPECT_EQ(g_http.download(url, "held.bin", 30), -1);
    EXPECT_EQ(g_http.ws("ws://127.0.0.1:1/held", 30), -1);
    size_t refusals = 0;
    for (const auto& line : g_logger.historySince(mark))
        refusals += line.message.find("requests and websocket sessions are already in progress") != std::string::npos;
    EXPECT_EQ(refusals, 4u);

    // A request that ends makes room for one more.
    ASSERT_TRUE(g_http.cancel(ids.front()));
    // The wait matters: the place is expected to be free once the final event of the cancelled
    // request has arrived.
    EXPECT_EQ(waitFor("onGet", ids.front()).at(3), "canceled");
    EXPECT_GT(g_http.get(url, 30), 0);
    // Exactly one place was freed and the request above has taken it, so the bound holds again.
    EXPECT_EQ(g_http.get(url, 30), -1);

    // Before the peers are joined.
    g_http.terminate();
}
