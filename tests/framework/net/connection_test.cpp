/*
 * Drives Connection over loopback against a scripted server and checks the bytes, callbacks and
 * counters that result. A server's steps are queued before start(); the test then issues reads,
 * writes or closes and pumps until a condition holds. Callbacks are delivered during that pumping,
 * so code that has to see one, or its absence, must keep pumping. Timeouts and statistics are
 * shared by the whole process, so the tests that touch them set or clear them first.
 */
#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <asio/post.hpp>

#include "net_test_helpers.h"
#include "framework/core/stats.h"
#include "framework/net/io_context.h"

using namespace std::chrono_literals;
using fake::Bytes;

namespace {

struct Client
{
    ConnectionPtr connection = std::make_shared<Connection>();
    std::vector<std::error_code> errors;
    bool connected = false;

    // Waits for either outcome, so a refused connect ends the wait at once instead of using up the
    // whole pump time. Both callbacks capture this, so the Client must stay in place for as long
    // as a handler may run.
    void connect(uint16_t port)
    {
        connection->setErrorCallback([this](const std::error_code& error) { errors.push_back(error); });
        connection->connect("127.0.0.1", port, [this] { connected = true; });
        ASSERT_TRUE(pumpUntil([this] { return connected || !errors.empty(); }));
        ASSERT_TRUE(connected);
    }
};

// The low byte of i * 31 repeats every 256 bytes; i >> 12 adds one more for each 4 KiB block, so
// byte 0 is seed and byte 4096 is seed + 1. A lost or swapped neighbouring block therefore shows
// in a comparison. The whole pattern repeats after 1 MiB.
Bytes pattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 12));
    return bytes;
}

} // namespace

TEST(Connection, WritesBeforeConnectAreLostAndLaterOnesCoalesce)
{
    fake::ScriptedServer server;
    server.accept().expect(6).expectClose();
    server.start();

    Client client;
    // Nothing is connected yet, so these four bytes are dropped rather than kept: the server must
    // end up with exactly "abcdef".
    client.connection->write(reinterpret_cast<const uint8_t*>("lost"), 4);
    client.connect(server.port());
    client.connection->write(reinterpret_cast<const uint8_t*>("abc"), 3);
    client.connection->write(reinterpret_cast<const uint8_t*>("def"), 3);
    // write() gathers bytes and starts nothing itself. No pumping has happened since, so both
    // pieces are still together and leave as one write, which the count of 1 below confirms.
    EXPECT_EQ(client.connection->writesStarted(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return server.received().size() >= 6; }));
    EXPECT_EQ(client.connection->writesStarted(), 1u);
    client.connection->close();
    // A second close must have no effect: no error is reported and the server still sees an
    // ordinary end.
    client.connection->close();
    EXPECT_TRUE(server.waitDone(2s)) << server.failure();
    EXPECT_EQ(server.received(), fake::toBytes("abcdef"));
    EXPECT_TRUE(client.errors.empty());
}

TEST(Connection, OneWriteInFlightKeepsALargeWriteAndTheNextInOrder)
{
    const Bytes large = pattern(4 * 1024 * 1024, 1);
    const Bytes small = pattern(1000, 2);
    fake::ScriptedServer server;
    // While the server pauses it reads nothing, which helps to keep the 4 MiB write in flight when
    // the small one is queued.
    server.accept().pause(100ms).expect(large.size() + small.size()).expectClose();
    server.start();

    Client client;
    client.connect(server.port());
    client.connection->write(large.data(), large.size());
    // Let the large write start before the small one is queued behind it.
    ASSERT_TRUE(pumpUntil([&] { return client.connection->writesStarted() == 1; }));
    client.connection->write(small.data(), small.size());
    ASSERT_TRUE(pumpUntil([&] { return server.received().size() >= large.size() + small.size(); }, 10s));
    // Two writes, not one: the small block waited for its own turn instead of joining data that
    // was already being sent.
    EXPECT_EQ(client.connection->writesStarted(), 2u);
    client.connection->close();
    ASSERT_TRUE(server.waitDone(5s)) << server.failure();
    Bytes expected = large;
    expected.insert(expected.end(), small.begin(), small.end());
    EXPECT_TRUE(server.received() == expected);
    EXPECT_TRUE(client.errors.empty());
}

TEST(Connection, CloseFlushesPendingOutput)
{
    const Bytes large = pattern(1024 * 1024, 3);
    fake::ScriptedServer server;
    server.accept().expectClose();
    server.start();

    Client client;
    client.connect(server.port());
    client.connection->write(large.data(), large.size());
    client.connection->close();
    // The connection counts as closed at once, although the megabyte written just before still has
    // to go out.
    EXPECT_FALSE(client.connection->isConnected());
    // The flush needs pumping to make progress. waitDone(0ms) merely looks, so the loop keeps
    // running between the looks; a long wait here would hold the data back.
    ASSERT_TRUE(pumpUntil([&] { return server.waitDone(0ms); }, 5s)) << server.failure();
    EXPECT_TRUE(server.received() == large);
}

TEST(Connection, PeerCloseIsReportedAsEndOfFile)
{
    fake::ScriptedServer server;
    server.accept().closeClient();
    server.start();

    Client client;
    client.connect(server.port());
    bool received = false;
    // Two bytes are asked for and none come, so the end of the stream goes to the error callback
    // and the read handler is not called.
    client.connection->read(2, [&](uint8_t*, uint16_t) { received = true; });
    ASSERT_TRUE(pumpUntil([&] { return !client.errors.empty(); }));
    EXPECT_EQ(client.errors[0], asio::error::eof);
    EXPECT_EQ(client.errors[0].value(), 2);
    EXPECT_FALSE(received);
    EXPECT_FALSE(client.connection->isConnected());
}

TEST(Connection, ReadDeadlineGivesTimedOut)
{
    // The second value is the read limit in milliseconds. The other two stay long so that they
    // cannot end the wait first.
    Connection::setTimeouts(30000, 200, 30000);
    fake::ScriptedServer server;
    server.accept().expectClose();
    server.start();

    Client client;
    client.connect(server.port());
    client.connection->read(2, [](uint8_t*, uint16_t) {});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return !client.errors.empty(); }));
    // The clock starts after the read was issued, so the measured time may fall a little short of
    // 200 ms; the bound of 150 ms leaves room for that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_EQ(client.errors[0], asio::error::timed_out);
    EXPECT_TRUE(server.waitDone(2s)) << server.failure();
    // The limits are static and would otherwise apply to the connections of later tests too.
    Connection::setTimeouts(30000, 30000, 30000);
}

TEST(Connection, NothingFiresAfterClose)
{
    fake::ScriptedServer server;
    server.accept().pause(100ms).send(fake::toBytes("xy")).expectClose();
    server.start();

    Client client;
    client.connect(server.port());
    bool received = false;
    client.connection->read(2, [&](uint8_t*, uint16_t) { received = true; });
    client.connection->close();
    // The server sends to a client that has already gone, so a failed script is as good an end as
    // a finished one.
    EXPECT_TRUE(pumpUntil([&] { return server.waitDone(0ms) || server.failed(); }, 3s));
    // Extra rounds give a handler that is still queued the chance to run before the checks that
    // none did.
    for (int i = 0; i < 20; ++i)
        Connection::poll();
    EXPECT_FALSE(received);
    EXPECT_TRUE(client.errors.empty());
}

TEST(Connection, ReadsExactlyWhatIsAskedAndReportsThePeer)
{
    fake::ScriptedServer server;
    server.accept().send(fake::toBytes("hello world")).expectClose();
    server.start();

    Client client;
    EXPECT_EQ(client.connection->getIp(), 0u);
    EXPECT_TRUE(logged("Getting remote ip"));
    client.connect(server.port());
    // The address is in network byte order, read as a little-endian number: 127 + 1 * 2^24 =
    // 16777343.
    EXPECT_EQ(client.connection->getIp(), 16777343u);
    std::string got;
    client.connection->read(5, [&](uint8_t* data, uint16_t size) {
        got.assign(reinterpret_cast<char*>(data), size);
        // The next read is issued from inside the handler of the first, so the first must already
        // count as finished by then. Its six bytes may have arrived together with "hello" and
        // still have to be kept for it.
        client.connection->read(6, [&](uint8_t* rest, uint16_t restSize) { got += "|" + std::string(reinterpret_cast<char*>(rest), restSize); });
    });
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 12; }));
    EXPECT_EQ(got, "hello| world");
    client.connection->close();
}

TEST(Connection, RefusedConnectIsReported)
{
    uint16_t port;
    {
        // The server leaves the scope before the connect, which frees its port and leaves nobody
        // listening there.
        fake::ScriptedServer closed;
        port = closed.port();
    }
    auto connection = std::make_shared<Connection>();
    std::vector<std::error_code> errors;
    bool connected = false;
    connection->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    connection->connect("127.0.0.1", port, [&] { connected = true; });
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_FALSE(connected);
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_EQ(errors[0], asio::error::connection_refused);
}

TEST(Connection, IdlePollReturnsAndRecordsItsSample)
{
    // Drops rows recorded by earlier tests, so that the one found below comes from the polls here.
    g_stats.clear(1);
    Connection::poll();
    // Rows of no time at all do not show in the report, and an idle poll can
    // take less than a microsecond: one that ran a handler for a while shows.
    asio::post(g_ioContext, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    Connection::poll();
    EXPECT_NE(g_stats.get(1, 10, false).find("PollConnection"), std::string::npos);
}

TEST(Connection, OneReadAtATime)
{
    fake::ScriptedServer server;
    server.accept().send(fake::toBytes("abcdef")).expectClose();
    server.start();

    Client client;
    client.connect(server.port());
    std::string got;
    int ignoredCalls = 0;
    auto ignored = [&](uint8_t*, uint16_t) { ++ignoredCalls; };
    client.connection->read(2, [&](uint8_t* data, uint16_t size) { got.assign(reinterpret_cast<char*>(data), size); });
    EXPECT_TRUE(client.connection->isReading());
    // Each of these would fill the buffer the first read is filling.
    client.connection->read(50000, ignored);
    client.connection->readSome(ignored);
    client.connection->readUntil("f", ignored);
    EXPECT_TRUE(logged("a read is already in progress on this connection"));

    ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "ab");
    EXPECT_FALSE(client.connection->isReading());
    client.connection->read(4, [&](uint8_t* data, uint16_t size) { got.assign(reinterpret_cast<char*>(data), size); });
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 4; }));
    EXPECT_EQ(got, "cdef") << "the refused requests took nothing from the stream";
    // The three refused requests are not queued for later either: their handler stays uncalled
    // even after the stream has delivered all six bytes.
    EXPECT_EQ(ignoredCalls, 0);
    EXPECT_TRUE(client.errors.empty());
    client.connection->close();
    EXPECT_TRUE(server.waitDone(2s)) << server.failure();
}
