/*
 * Runs Server over real loopback sockets through a busy port, one accept per request, and a close
 * with an accept still pending. TestServer keeps each accept's connection and error in a list
 * before passing them on to the base handler. The tests start an operation, wait in pumpUntil
 * until that list or a flag shows the result, and only then check it.
 */
#include <gtest/gtest.h>

#include <asio/error.hpp>

#include "net_test_helpers.h"
#include "framework/net/server.h"

using namespace std::chrono_literals;

namespace {

class TestServer : public Server
{
public:
    using Server::Server;
    std::vector<std::pair<ConnectionPtr, std::error_code>> accepts;

protected:
    void onAccept(const ConnectionPtr& connection, const std::error_code& error) override
    {
        // Failed accepts are recorded too, which is how the abort test sees its error.
        accepts.emplace_back(connection, error);
        Server::onAccept(connection, error);
    }
};

} // namespace

TEST(Server, BusyPortGivesNullAndALogLine)
{
    // Port 0 lets the system pick a free port; getLocalPort then gives the real number for the
    // second server to collide with.
    auto first = std::make_shared<TestServer>(0);
    const uint16_t port = first->getLocalPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(Server::create(port), nullptr);
    EXPECT_TRUE(logged("Failed to initialize server: "));
    first->close();
}

TEST(Server, AcceptsOneClientPerAcceptNext)
{
    auto server = std::make_shared<TestServer>(0);
    EXPECT_TRUE(server->isOpen());
    server->acceptNext();

    auto client = std::make_shared<Connection>();
    bool connected = false;
    client->connect("127.0.0.1", server->getLocalPort(), [&] { connected = true; });
    ASSERT_TRUE(pumpUntil([&] { return connected && server->accepts.size() == 1; }));
    // These names refer into accepts, so use them only before another accept can grow the vector.
    const auto& [accepted, error] = server->accepts[0];
    EXPECT_FALSE(error);
    EXPECT_TRUE(accepted->isConnected());
    EXPECT_FALSE(accepted->isConnecting());
    // The four address bytes read low byte first: 127 + 1 * 16777216 = 16777343.
    EXPECT_EQ(accepted->getIp(), 16777343u);

    // A second client waits in the backlog until the next acceptNext.
    auto second = std::make_shared<Connection>();
    bool secondConnected = false;
    second->connect("127.0.0.1", server->getLocalPort(), [&] { secondConnected = true; });
    // The condition never holds, so this pumps for the full 100 ms and gives an unwanted accept
    // time to show up.
    pumpUntil([&] { return false; }, 100ms);
    EXPECT_EQ(server->accepts.size(), 1u);
    server->acceptNext();
    ASSERT_TRUE(pumpUntil([&] { return server->accepts.size() == 2; }));

    // The accepted side talks like any connection.
    std::string got;
    server->accepts[1].first->read(2, [&](uint8_t* data, uint16_t size) { got.assign(reinterpret_cast<char*>(data), size); });
    second->write(reinterpret_cast<const uint8_t*>("hi"), 2);
    ASSERT_TRUE(pumpUntil([&] { return got == "hi"; }));
    server->close();
}

TEST(Server, CloseEndsAPendingAcceptAsAborted)
{
    auto server = std::make_shared<TestServer>(0);
    server->acceptNext();
    server->close();
    EXPECT_FALSE(server->isOpen());
    // The aborted accept is reported through the pump, after close has returned.
    ASSERT_TRUE(pumpUntil([&] { return server->accepts.size() == 1; }));
    EXPECT_EQ(server->accepts[0].second, asio::error::operation_aborted);
    EXPECT_FALSE(server->accepts[0].first->isConnected());
    EXPECT_THROW(server->close(), std::system_error);
}
