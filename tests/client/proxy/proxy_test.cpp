/*
 * Checks the life of a single proxy connection against a fake proxy that counts connections, logs
 * what it receives and answers pings as told. A proxy connects, pings, becomes ready with the
 * first pong, then carries sessions until a bad message, an overdue pong or a lost connection
 * makes it start over. These steps are seen from outside, through the state, the ping and the
 * debug line the manager reports, the messages at the fake proxy and the frames and errors in a
 * SessionSink.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "client/proxy/proxy.h"
#include "client/proxy/proxy_manager.h"
#include "proxy_test_helpers.h"

using fake::ProxyMessage;

namespace {

std::string proxyKeyOf(const fake::FakeProxy& fake) { return "127.0.0.1:" + std::to_string(fake.port()); }

bool isReady(ProxyManager& manager, size_t index = 0)
{
    const auto proxies = ProxyTestAccess::proxies(manager);
    return index < proxies.size() && proxies[index]->getState() == Proxy::Ready;
}

// A manager with one proxy that became ready and one session it carries.
struct OneProxySession
{
    // The session is added right after the proxy, before it can be expected to be ready, so tests
    // wait for opened() before they use it.
    explicit OneProxySession(ProxyTuning tuning = fastTuning()) : manager(std::move(tuning))
    {
        manager.init();
        manager.addProxy("127.0.0.1", fake.port(), 0);
        session = manager.addSession(7172, sink.receiver(), sink.errors());
    }
    // The sink is declared after the manager and so is destroyed first. Terminating here ends the
    // session while the sink can still take its error.
    ~OneProxySession() { manager.terminate(); }

    bool opened() { return fake.waitFor([&](const auto& m) { return countOf(m, ProxyMessage::OpenSession, session) == 1; }); }
    // The proxy reconnects within a check, and its next pong ends the 5000,
    // so a second connection counts too.
    bool disconnected()
    {
        return waitUntil([&] { return manager.getProxies()[proxyKeyOf(fake)] == Proxy::DisconnectedPing || fake.connections() >= 2; });
    }

    fake::FakeProxy fake;
    ProxyManager manager;
    SessionSink sink;
    uint32_t session = 0;
};

} // namespace

TEST(Proxy, PingsBecomesReadyAndReportsItsFigures)
{
    fake::FakeProxy fake;
    ProxyManager manager(fastTuning());
    manager.init();
    manager.addProxy("127.0.0.1", fake.port(), 7);
    // Listed at once, before anything was measured.
    EXPECT_EQ(manager.getProxies(), (std::map<std::string, uint32_t>{{proxyKeyOf(fake), 0}}));

    // The second ping follows the first pong, so by then one full round has been made.
    ASSERT_TRUE(fake.waitFor([](const auto& m) { return countOf(m, ProxyMessage::Ping) >= 2; }));
    const auto first = fake.messages().front();
    EXPECT_EQ(first.kind, ProxyMessage::Ping);
    // The size does not count its own 2 bytes, which is why a ping adds 18 to the figures below.
    EXPECT_EQ(first.length, 16);
    EXPECT_EQ(first.clientId, Proxy::clientId());
    EXPECT_EQ(first.lastPing, 0);
    ASSERT_TRUE(waitUntil([&] { return isReady(manager); }));

    const std::string info = manager.getProxiesDebugInfo()[proxyKeyOf(fake)];
    std::smatch parts;
    // The groups are, in order, P, RP, messages and bytes in, then messages and bytes out.
    ASSERT_TRUE(std::regex_match(info, parts, std::regex(R"(P: (\d+) RP: (\d+) In: (\d+) \((\d+)\)  Out: (\d+) \((\d+)\) Conns: 1 Sess: 0 R: 127\.0\.0\.1)")))
        << info;
    // The priority of 7 is added to the ping: an RP of 3 would give a P of 10.
    EXPECT_EQ(std::stoi(parts[1]), std::stoi(parts[2]) + 7);
    // Pongs of 14 bytes with their header and pings of 18. A pong's header
    // counts it as it arrives and its body follows, so the report may catch
    // the last one with only its 2 header bytes in; a ping counts whole when
    // its write ends.
    const unsigned long pongs = std::stoul(parts[3]), pongBytes = std::stoul(parts[4]);
    ASSERT_GE(pongs, 1u);
    // With three pongs that is 42 bytes, or 30 while the third has only its header in.
    EXPECT_TRUE(pongBytes == 14 * pongs || pongBytes == 14 * (pongs - 1) + 2) << info;
    EXPECT_EQ(std::stoul(parts[6]), 18 * std::stoul(parts[5]));
    manager.terminate();
}

TEST(Proxy, ALostConnectionShowsAsFiveSecondsAndTheNextPingSaysSo)
{
    OneProxySession setup;
    ASSERT_TRUE(setup.opened());
    // Pongs are switched off before the drop. Otherwise the new connection would soon measure a
    // ping and replace the 5000.
    setup.fake.answerPings(0ms, 0);
    setup.fake.dropClients();
    ASSERT_TRUE(setup.fake.waitFor([](const auto& m) {
        for (const auto& message : m)
            if (message.kind == ProxyMessage::Ping && message.connection == 2)
                return true;
        return false;
    }));
    for (const auto& message : setup.fake.messages()) {
        if (message.kind == ProxyMessage::Ping && message.connection == 2) {
            // Each ping tells the proxy the last figure, so the first one after a loss carries
            // 5000 and not the ping measured before.
            EXPECT_EQ(message.lastPing, Proxy::DisconnectedPing);
        }
    }
    EXPECT_EQ(setup.manager.getProxies()[proxyKeyOf(setup.fake)], 5000u);
    const std::string info = setup.manager.getProxiesDebugInfo()[proxyKeyOf(setup.fake)];
    // The priority is 0 here, so P and RP are equal.
    EXPECT_TRUE(info.starts_with("P: 5000 RP: 5000 ")) << info;
    // The session was open on the first connection and no longer counts after the loss.
    EXPECT_NE(info.find(" Conns: 2 Sess: 0 "), std::string::npos) << info;
}

// Each row is sent once the session is open; a row that keeps the connection
// is followed by a probe the session must still receive.
TEST(Proxy, ServerMessagesAreReadByKind)
{
    using Bytes = fake::Bytes;
    // A message whose stated length and real body can be chosen apart. The length goes low byte
    // first, so 11 becomes 0b 00.
    const auto raw = [](uint16_t length, size_t bodyBytes) {
        Bytes bytes{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        bytes.resize(2 + bodyBytes, 0x11);
        return bytes;
    };
    // A message of three 4-byte words and no frame, 12 bytes after the size. The length is
    // overwritten so that a row can state one that does not fit.
    const auto header = [](uint16_t length, uint32_t session, uint32_t number, uint32_t ack) {
        Bytes bytes = fake::FakeProxy::dataMessage(session, number, ack, {});
        bytes[0] = static_cast<uint8_t>(length);
        bytes[1] = static_cast<uint8_t>(length >> 8);
        return bytes;
    };
    enum Outcome
    {
        KeepsReading,
        Disconnects,
        EndsSession,
    };
    struct Row
    {
        const char* what;
        std::function<Bytes(uint32_t session)> bytes;
        Outcome outcome;
        // Frames the row itself brings to the session; the number of the probe depends on it.
        size_t framesBeforeProbe;
    };
    // A length is refused below 12, the three words. Session 0 makes a pong whatever the other
    // words say, and a session number nobody has costs only that message. A frame that does not
    // fit in its body ends the connection, as the last of those rows shows with a frame of 10
    // bytes of which 3 are there.
    const Row rows[] = {
        {"length 0", [&](uint32_t) { return raw(0, 0); }, Disconnects, 0},
        {"length 11", [&](uint32_t) { return raw(11, 11); }, Disconnects, 0},
        {"a pong of 12 bytes with other words set", [&](uint32_t) { return header(12, 0, 9, 9); }, KeepsReading, 0},
        {"data inside its body", [&](uint32_t id) { return fake::FakeProxy::dataMessage(id, 1, 0, frameOf("hello")); }, KeepsReading, 1},
        {"data with bytes after its frame",
            [&](uint32_t id) {
                Bytes bytes = fake::FakeProxy::dataMessage(id, 1, 0, frameOf("hi"));
                bytes.insert(bytes.end(), {0xee, 0xee});
                // The size has to cover the two extra bytes, or they would be read as the start of
                // the next message. Setting the low byte is enough, as the message is far shorter
                // than 256 bytes.
                bytes[0] = static_cast<uint8_t>(bytes.size() - 2);
                return bytes;
            },
            KeepsReading, 1},
        {"data whose frame runs past its body", [&](uint32_t id) { return fake::FakeProxy::dataMessage(id, 1, 0, {0x0a, 0x00, 1, 2, 3}); },
            Disconnects, 0},
        {"data without a frame size",
            [&](uint32_t id) {
                // The length of 13 is honest: 12 for the words and one more byte, half of a
                // frame's 2-byte size.
                Bytes bytes = header(13, id, 1, 0);
                bytes.push_back(0x05);
                return bytes;
            },
            Disconnects, 0},
        {"data for an unknown session", [&](uint32_t id) { return fake::FakeProxy::dataMessage(id + 1, 1, 0, frameOf("lost")); }, KeepsReading, 0},
        {"session closed", [&](uint32_t id) { return header(12, id, 0xFFFFFFFF, 77); }, EndsSession, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        OneProxySession setup;
        ASSERT_TRUE(setup.opened());
        setup.fake.send(row.bytes(setup.session));
        switch (row.outcome) {
            case KeepsReading: {
                // Frames are numbered from 1 within a session. If the row used number 1 the probe
                // must be 2, and if it delivered nothing the probe is 1.
                const uint32_t probe = static_cast<uint32_t>(row.framesBeforeProbe) + 1;
                setup.fake.sendData(setup.session, probe, 0, frameOf("probe"));
                ASSERT_TRUE(setup.sink.waitFrames(row.framesBeforeProbe + 1));
                EXPECT_EQ(setup.sink.frames().back(), frameOf("probe"));
                // Still the first connection, so the probe did not come through after a reconnect.
                EXPECT_EQ(setup.fake.connections(), 1);
                break;
            }
            case Disconnects:
                EXPECT_TRUE(setup.disconnected());
                // Nothing of the broken message may reach the session.
                EXPECT_TRUE(setup.sink.frames().empty());
                break;
            case EndsSession:
                ASSERT_TRUE(setup.sink.waitError());
                EXPECT_EQ(setup.sink.errorCodes().front(), asio::error::eof);
                // The client answers the close with a CloseSession of its own, once.
                EXPECT_TRUE(setup.fake.waitFor([&](const auto& m) { return countOf(m, ProxyMessage::CloseSession, setup.session) == 1; }));
                break;
        }
    }
}

TEST(Proxy, AHostThatDoesNotResolveIsTriedAgainAtEveryCheck)
{
    ProxyTuning tuning = fastTuning();
    tuning.lookupHost = [](const std::string&) { return std::vector<std::string>(); };
    ProxyManager manager(tuning);
    manager.init();
    manager.addProxy("no.such.host", 7000, 0);
    const std::string key = "no.such.host:7000";
    // The count goes up with each attempt, even though none of them got as far as connecting.
    EXPECT_TRUE(waitUntil([&] { return manager.getProxiesDebugInfo()[key].find("Conns: 4 ") != std::string::npos; }))
        << manager.getProxiesDebugInfo()[key];
    // No address was ever found, so the line ends right after the label.
    EXPECT_TRUE(manager.getProxiesDebugInfo()[key].ends_with(" R: "));
    manager.terminate();
}

TEST(Proxy, AResolvedNameIsConnectedOnTheConfiguredPort)
{
    fake::FakeProxy fake;
    ProxyTuning tuning = fastTuning();
    // Two addresses are offered and the first is the one used. Any other host name would find
    // nothing, so the test also shows that the name is passed on unchanged.
    tuning.lookupHost = [](const std::string& host) {
        return host == "proxy.example" ? std::vector<std::string>{"127.0.0.1", "::1"} : std::vector<std::string>();
    };
    ProxyManager manager(tuning);
    manager.init();
    manager.addProxy("proxy.example", fake.port(), 0);
    ASSERT_TRUE(waitUntil([&] { return isReady(manager); }));
    // The proxy is listed under the name it was added with, while R shows the address it resolved
    // to.
    const std::string info = manager.getProxiesDebugInfo()["proxy.example:" + std::to_string(fake.port())];
    EXPECT_TRUE(info.ends_with(" R: 127.0.0.1")) << info;
    manager.terminate();
}

TEST(Proxy, AnOverduePongEndsTheConnectionBeforeAndAfterReady)
{
    // Not ready yet: the first pong never comes.
    {
        fake::FakeProxy fake;
        fake.answerPings(0ms, 0);
        ProxyTuning tuning = fastTuning();
        // One timeout is short and the other far out of reach, so only the one for a connection
        // that is not ready can end it. The second half swaps them.
        tuning.connectedPongTimeout = 300ms;
        tuning.readyPongTimeout = 60s;
        ProxyManager manager(tuning);
        manager.init();
        // Taken before the proxy is added, so the time measured can only be longer than the real
        // wait for the pong.
        const auto added = std::chrono::steady_clock::now();
        manager.addProxy("127.0.0.1", fake.port(), 0);
        EXPECT_TRUE(waitUntil([&] { return manager.getProxies()[proxyKeyOf(fake)] == 5000; }));
        EXPECT_GE(std::chrono::steady_clock::now() - added, 300ms);
        // No second ping while the first is unanswered.
        size_t pings = 0;
        // Only the first connection counts, since the proxy connects and pings again after the
        // timeout.
        for (const auto& message : fake.messages())
            pings += message.kind == ProxyMessage::Ping && message.connection == 1;
        EXPECT_EQ(pings, 1u);
        manager.terminate();
    }
    // Ready, then pongs stop.
    {
        fake::FakeProxy fake;
        // One answer makes the proxy ready; the ping after it is the one that goes overdue.
        fake.answerPings(0ms, 1);
        ProxyTuning tuning = fastTuning();
        tuning.connectedPongTimeout = 60s;
        tuning.readyPongTimeout = 150ms;
        ProxyManager manager(tuning);
        manager.init();
        manager.addProxy("127.0.0.1", fake.port(), 0);
        EXPECT_TRUE(waitUntil([&] { return manager.getProxies()[proxyKeyOf(fake)] == 5000; }));
        // The answered ping and at least one that was not.
        EXPECT_GE(countOf(fake.messages(), ProxyMessage::Ping), 2u);
        manager.terminate();
    }
}

TEST(Proxy, AnsweredPingsKeepTheConnection)
{
    fake::FakeProxy fake;
    ProxyTuning tuning = fastTuning();
    // The pause below lasts more than three times as long, so the connection survives only if each
    // pong starts the wait afresh.
    tuning.readyPongTimeout = 300ms;
    ProxyManager manager(tuning);
    manager.init();
    manager.addProxy("127.0.0.1", fake.port(), 0);
    ASSERT_TRUE(waitUntil([&] { return isReady(manager); }));
    // Many check intervals, and several pong timeouts, later.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(fake.connections(), 1);
    EXPECT_TRUE(isReady(manager));
    // Ten pings in about a second show that they go on at a steady pace once the proxy is ready.
    EXPECT_GE(countOf(fake.messages(), ProxyMessage::Ping), 10u);
    manager.terminate();
}
