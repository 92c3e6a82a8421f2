#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_game_server/wire_codec.h"

// A game server for tests on 127.0.0.1 with a port the system picks. It runs
// on a thread of its own: it accepts one client at a time, reads every
// packet the client sends (the world-name line first, for a format of
// version 1200 and later), unframes it and keeps the body, and sends framed
// bodies the test hands it. Every wait is bounded in time and rounds and
// polls the client between its checks, so the client's side runs on the
// test's thread as it does on the logic thread.
//
//   FakeGameServer server({.version = 1098});
//   protocol->connect("127.0.0.1", server.port());
//   ASSERT_TRUE(server.waitForClient(poll));
//   protocol->sendStop();
//   ASSERT_TRUE(server.waitForBodies(1, poll));
//   EXPECT_EQ(server.bodies()[0], fake::Bytes{105});
class FakeGameServer
{
public:
    using Poll = std::function<void()>;
    using Duration = std::chrono::milliseconds;
    static constexpr Duration DefaultWait{3000};

    explicit FakeGameServer(const fake::WireFormat& format = {});
    ~FakeGameServer();

    FakeGameServer(const FakeGameServer&) = delete;
    FakeGameServer& operator=(const FakeGameServer&) = delete;

    uint16_t port() const { return m_port; }

    bool waitForClient(const Poll& poll, Duration timeout = DefaultWait);
    // Until at least this many bodies arrived since the last clear.
    bool waitForBodies(size_t count, const Poll& poll, Duration timeout = DefaultWait);
    // Until the client closed its side (or the server closed it).
    bool waitForClientClose(const Poll& poll, Duration timeout = DefaultWait);
    // Polls for the whole time and reports whether nothing arrived.
    bool staysQuiet(const Poll& poll, Duration time);

    // The bodies received, in order, and the world-name line without its
    // line end.
    std::vector<fake::Bytes> bodies() const;
    void clearBodies();
    std::string preamble() const;
    int clientsAccepted() const;
    // A packet that did not unframe, described; empty while all did.
    std::string failure() const;

    // Frames the body and writes it to the current client.
    void send(const fake::Bytes& body);
    // Writes the bytes as they are.
    void sendRaw(const fake::Bytes& bytes);
    // Shuts the current client's socket down and closes it.
    void closeClient();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    uint16_t m_port = 0;
};

// Runs the engine's logic-thread polls a client needs: connections and the
// dispatcher.
void pollClient();
