/*
 * Runs protocol connections through the global g_proxy to fake proxies on loopback, and checks
 * both what the proxies saw and what the connection got back. Each test sets the tuning, starts
 * g_proxy, adds its proxies and only then connects; g_proxy is shared, so it is terminated before
 * the next test or row uses it. The proxies are watched with waitFor, while whatever reaches the
 * protocol later needs pumpUntil to run the client's side.
 */
#include <gtest/gtest.h>

#include "client/proxy/proxy_manager.h"
#include "fake_game_server/scripted_server.h"
#include "proxy_test_helpers.h"

using fake::ProxyMessage;

namespace {

// Keeps the order of arrival, so comparing the result with a list also checks the order of the
// frames.
std::vector<fake::Bytes> framesFor(const std::vector<ProxyMessage>& messages, uint32_t session)
{
    std::vector<fake::Bytes> frames;
    for (const auto& message : messages)
        if (message.kind == ProxyMessage::Data && message.session == session)
            frames.push_back(message.frame);
    return frames;
}

// Gives a default message when no session has been opened yet, so callers wait for the open first
// or check the session number.
ProxyMessage openMessage(const fake::FakeProxy& fake)
{
    for (const auto& message : fake.messages())
        if (message.kind == ProxyMessage::OpenSession)
            return message;
    return {};
}

uint32_t openedSession(const fake::FakeProxy& fake) { return openMessage(fake).session; }

} // namespace

// Real durations: the proxy is taken in at a session's first checks.
TEST(ProxyProtocol, FramesTravelBothWaysThroughAProxy)
{
    fake::FakeProxy fake;
    fake.setEcho(true);
    g_proxy.setTuning(ProxyTuning());
    g_proxy.init();
    g_proxy.addProxy("127.0.0.1", fake.port(), 0);

    auto protocol = std::make_shared<RecordingProtocol>();
    protocol->connect("proxy", 7172);
    // Checked without pumping: a proxied connection reports itself connected from within
    // connect(), whether or not a proxy is ready by then.
    EXPECT_EQ(protocol->connects, 1);
    EXPECT_TRUE(protocol->isConnected());
    protocol->sendBytes(fake::toBytes("hello"));
    protocol->sendBytes(fake::toBytes("world"));
    ASSERT_TRUE(pumpUntil([&] { return protocol->bodies.size() == 2; }));
    EXPECT_EQ(protocol->bodies, (std::vector<fake::Bytes>{fake::toBytes("hello"), fake::toBytes("world")}));

    const uint32_t session = openedSession(fake);
    EXPECT_NE(session, 0u);
    // The proxy carries whole frames with their size in front, while the bodies compared above
    // have had it removed.
    EXPECT_EQ(framesFor(fake.messages(), session), (std::vector<fake::Bytes>{frameOf("hello"), frameOf("world")}));
    EXPECT_EQ(openMessage(fake).port, 7172);

    protocol->disconnect();
    // A disconnect on this side closes the session at the proxy exactly once and is not reported
    // to the connection as an error.
    EXPECT_TRUE(fake.waitFor([&](const auto& m) { return countOf(m, ProxyMessage::CloseSession, session) == 1; }));
    EXPECT_TRUE(protocol->errors.empty());
    g_proxy.terminate();
}

// Each frame goes out through both proxies and comes back through both; the
// connection sees it once.
TEST(ProxyProtocol, FramesTravelThroughTwoProxiesAndArriveOnce)
{
    fake::FakeProxy first;
    fake::FakeProxy second;
    first.setEcho(true);
    second.setEcho(true);
    g_proxy.setTuning(fastTuning());
    g_proxy.init();
    // Stopped however the test ends, so the next one starts afresh.
    const std::shared_ptr<void> stop(nullptr, [](void*) { g_proxy.terminate(); });
    // Set before connecting, since the limit is applied when a session is opened.
    g_proxy.setMaxActiveProxies(2);
    g_proxy.addProxy("127.0.0.1", first.port(), 0);
    g_proxy.addProxy("127.0.0.1", second.port(), 0);

    auto protocol = std::make_shared<RecordingProtocol>();
    protocol->connect("proxy", 7172);
    // Both opens are awaited before anything is sent, so both proxies carry the session from its
    // first frame.
    ASSERT_TRUE(first.waitFor([](const auto& m) { return countOf(m, ProxyMessage::OpenSession) == 1; }));
    ASSERT_TRUE(second.waitFor([](const auto& m) { return countOf(m, ProxyMessage::OpenSession) == 1; }));
    const uint32_t session = openedSession(first);
    // The two proxies must be given the same session number, as that is what ties their copies of
    // a frame together.
    EXPECT_EQ(openedSession(second), session);

    protocol->sendBytes(fake::toBytes("hello"));
    protocol->sendBytes(fake::toBytes("world"));
    const std::vector<fake::Bytes> sent{frameOf("hello"), frameOf("world")};
    ASSERT_TRUE(first.waitFor([&](const auto& m) { return framesFor(m, session).size() == 2; }));
    ASSERT_TRUE(second.waitFor([&](const auto& m) { return framesFor(m, session).size() == 2; }));
    EXPECT_EQ(framesFor(first.messages(), session), sent);
    EXPECT_EQ(framesFor(second.messages(), session), sent);

    // At least two, not exactly two: if a copy slipped through, the comparison below should show
    // it rather than this wait run out.
    ASSERT_TRUE(pumpUntil([&] { return protocol->bodies.size() >= 2; }));
    // Give the second copies time to arrive and be dropped.
    pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(protocol->bodies, (std::vector<fake::Bytes>{fake::toBytes("hello"), fake::toBytes("world")}));
    protocol->disconnect();
}

TEST(ProxyProtocol, LocalAddressGoesThroughProxiesOnlyWhileSomeAreConfigured)
{
    fake::FakeProxy fake;
    g_proxy.setTuning(fastTuning());
    g_proxy.init();
    g_proxy.addProxy("127.0.0.1", fake.port(), 0);

    auto carried = std::make_shared<RecordingProtocol>();
    // Even a loopback address is carried by the proxy while one is configured. The port travels in
    // the open message, so nothing has to listen on 7173 here.
    carried->connect("127.0.0.1", 7173);
    ASSERT_TRUE(fake.waitFor([](const auto& m) { return countOf(m, ProxyMessage::OpenSession) == 1; }));
    EXPECT_EQ(openMessage(fake).port, 7173);

    // Removing the last proxy also ends the session it carried, which the connection sees as end
    // of file.
    g_proxy.clear();
    EXPECT_FALSE(g_proxy.isActive());
    ASSERT_TRUE(pumpUntil([&] { return !carried->errors.empty(); }));
    EXPECT_EQ(carried->errors, std::vector<std::error_code>{asio::error::eof});
    EXPECT_FALSE(carried->isConnected());

    fake::ScriptedServer server;
    server.accept().expectClose();
    server.start();
    auto direct = std::make_shared<RecordingProtocol>();
    // The same address as before, but with no proxy left it reaches the server directly. Here the
    // connect does need pumping before it is reported.
    direct->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pumpUntil([&] { return direct->connects == 1; }));
    direct->disconnect();
    // A wait of 0ms only asks whether the script is done, so the pump keeps running between the
    // questions.
    EXPECT_TRUE(pumpUntil([&] { return server.waitDone(0ms); })) << server.failure();
    EXPECT_EQ(server.clientsAccepted(), 1);
    g_proxy.terminate();
}

TEST(ProxyProtocol, TheEndOfASessionReachesTheConnectionsErrorHandler)
{
    const struct
    {
        const char* what;
        bool serverCloses;
        std::error_code error;
    } rows[] = {
        {"closed by the proxy server", true, asio::error::eof},
        {"silent", false, asio::error::timed_out},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fake::FakeProxy fake;
        ProxyTuning tuning = fastTuning();
        // Short enough for the silent row to end by itself. The fake proxy sends nothing for the
        // session there, and the session, not the connection to the proxy, is what times out.
        tuning.sessionSilenceTimeout = 300ms;
        g_proxy.setTuning(tuning);
        g_proxy.init();
        g_proxy.addProxy("127.0.0.1", fake.port(), 0);
        auto protocol = std::make_shared<RecordingProtocol>();
        protocol->connect("proxy", 7172);
        ASSERT_TRUE(fake.waitFor([](const auto& m) { return countOf(m, ProxyMessage::OpenSession) == 1; }));
        if (row.serverCloses)
            fake.sendSessionClosed(openedSession(fake));
        ASSERT_TRUE(pumpUntil([&] { return !protocol->errors.empty(); }));
        // Comparing whole lists also proves that the end is reported just once.
        EXPECT_EQ(protocol->errors, std::vector<std::error_code>{row.error});
        // Each row starts g_proxy again with its own fake proxy, so the old one must not stay
        // listed.
        g_proxy.terminate();
    }
}
