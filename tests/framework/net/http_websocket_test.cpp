/*
 * Runs g_http's WebSocket client against a local server and checks the rows its Lua callbacks
 * leave behind. A typical test starts the client, opens a connection, waits for the open or error
 * event by operation id, and only then sends or inspects more. Chosen texts such as "close:4000"
 * or "drop" make the server end the connection.
 */
#include "framework/net/http.h"
#include "http_test_helpers.h"
#include "websocket_server_helpers.h"

using namespace std::chrono_literals;

namespace {

using Row = std::vector<std::string>;

} // namespace

TEST_F(HttpServiceTest, WebSocketOpensEchoesAndReportsTheServersClose)
{
    TestWebSocketServer server;
    g_http.init();
    g_http.setUserAgent("zaret-ws");
    g_http.addCustomHeader("X-Test", "yes");

    const int32_t id = g_http.ws(server.url("/chat"), 0);
    EXPECT_EQ(waitFor("onWsOpen", id), (Row{ "onWsOpen", std::to_string(id), "code::websocket_open" }));
    EXPECT_EQ(server.lastUserAgent(), "zaret-ws");
    EXPECT_EQ(server.lastTestHeader(), "yes");

    EXPECT_TRUE(g_http.wsSend(id, "hello"));
    EXPECT_TRUE(g_http.wsSend(id, "again"));
    // waitFor would return at the first message; counting to two waits for both, and the next line
    // then checks their order.
    ASSERT_TRUE(pumpUntil([&] { return eventsOf("onWsMessage", id).size() == 2; }));
    EXPECT_EQ(eventsOf("onWsMessage", id), (std::vector<Row>{ { "onWsMessage", std::to_string(id), "hello" }, { "onWsMessage", std::to_string(id), "again" } }));

    EXPECT_TRUE(g_http.wsSend(id, "close:1000"));
    EXPECT_EQ(waitFor("onWsClose", id), (Row{ "onWsClose", std::to_string(id), "close_code::normal" }));
    EXPECT_FALSE(g_http.wsSend(id, "too late"));
    EXPECT_TRUE(eventsOf("onWsError", id).empty());
}

TEST_F(HttpServiceTest, WebSocketTellsOtherCloseCodesAndDropsApart)
{
    TestWebSocketServer server;
    g_http.init();

    const int32_t going = g_http.ws(server.url(), 0);
    ASSERT_FALSE(waitFor("onWsOpen", going).empty());
    g_http.wsSend(going, "close:4000");
    // Code 1000 is reported as "normal", while 4000 comes through as its number.
    EXPECT_EQ(waitFor("onWsClose", going).at(2), "close_code::4000");

    const int32_t dropped = g_http.ws(server.url(), 0);
    ASSERT_FALSE(waitFor("onWsOpen", dropped).empty());
    g_http.wsSend(dropped, "drop");
    const Row error = waitFor("onWsError", dropped);
    // Stops the test before error[2] could be read from an empty row after a timeout.
    ASSERT_EQ(error.size(), 3u);
    // rfind with position 0 matches only at the start, so this is a prefix test; the next line
    // demands some detail after the prefix.
    EXPECT_EQ(error[2].rfind("close_code::error ", 0), 0u) << error[2];
    EXPECT_GT(error[2].size(), std::string("close_code::error ").size());
    EXPECT_TRUE(eventsOf("onWsClose", dropped).empty());
    EXPECT_FALSE(g_http.wsSend(dropped, "x"));

    const int32_t refused = g_http.ws("ws://127.0.0.1:1/", 0);
    EXPECT_EQ(waitFor("onWsError", refused).at(2).rfind("close_code::error Could not connect to 127.0.0.1:1", 0), 0u);
}

TEST_F(HttpServiceTest, WebSocketClosedByTheScript)
{
    TestWebSocketServer server;
    g_http.init();
    const int32_t id = g_http.ws(server.url(), 0);
    ASSERT_FALSE(waitFor("onWsOpen", id).empty());
    EXPECT_TRUE(g_http.wsClose(id));
    EXPECT_EQ(waitFor("onWsClose", id).at(2), "close_code::normal");
    EXPECT_FALSE(g_http.wsSend(id, "after close"));

    // Cancelled while it still connects: closed all the same, never opened.
    const int32_t early = g_http.ws(server.url(), 0);
    EXPECT_TRUE(g_http.cancel(early));
    EXPECT_EQ(waitFor("onWsClose", early).at(2), "close_code::normal");
    // Gives a late open event 50 ms to arrive before its absence is checked.
    pumpFor(50ms);
    EXPECT_TRUE(eventsOf("onWsOpen", early).empty());
}

TEST_F(HttpServiceTest, SecureWebSocketNeedsATrustedCertificate)
{
    // The new directory is empty, so the first connection runs without a cacert.pem.
    WorkingDirectory directory;
    TestCertificate certificate("IP:127.0.0.1");
    TestWebSocketServer server(&certificate);
    g_http.init();
    const int32_t untrusted = g_http.ws(server.url(), 0);
    const Row error = waitFor("onWsError", untrusted);
    ASSERT_EQ(error.size(), 3u);
    EXPECT_EQ(error[2].rfind("close_code::error TLS handshake failed", 0), 0u) << error[2];
    EXPECT_EQ(server.handshakes(), 0);

    directory.write("cacert.pem", certificate.certificatePem());
    // The client is restarted after the file is written; the second connection, to the same
    // server, then opens.
    g_http.terminate();
    g_http.init();
    const int32_t trusted = g_http.ws(server.url(), 0);
    ASSERT_FALSE(waitFor("onWsOpen", trusted).empty());
    g_http.wsSend(trusted, "over tls");
    EXPECT_EQ(waitFor("onWsMessage", trusted).at(2), "over tls");
}
