#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_game_server/wire_codec.h"

namespace fake {

// A scripted game server on 127.0.0.1 with a port the system picks. Steps
// are listed first, then played in order on the server's own thread once
// start() is called; each step waits for the one before. Everything the
// client sends is recorded. The whole script runs under one time limit, so a
// test can never hang on it.
//
//   ScriptedServer server;
//   server.accept().expect(13).send(framePacket(format, body)).expectClose();
//   server.start();
//   ... connect the client to server.port() and poll it ...
//   EXPECT_TRUE(server.waitDone(2000ms));
class ScriptedServer
{
public:
    explicit ScriptedServer(std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~ScriptedServer();

    uint16_t port() const { return m_port; }

    // Waits for the next client; it replaces the current one.
    ScriptedServer& accept();
    ScriptedServer& send(Bytes bytes);
    // Frames the body when the step runs, in the format `format` gives
    // then: an earlier step may have learnt the session's key (from the
    // client's login block, say) and switched encryption on.
    ScriptedServer& sendFramed(std::function<WireFormat()> format, Bytes body);
    // Reads exactly this many bytes into received().
    ScriptedServer& expect(size_t bytes);
    // Reads one client packet (size field and body) into packets() and its
    // unframed body into bodies().
    ScriptedServer& expectPacket(const WireFormat& format);
    // Reads until the client closes; what arrives on the way is recorded.
    ScriptedServer& expectClose();
    ScriptedServer& pause(std::chrono::milliseconds delay);
    // Shuts the client's socket down and closes it.
    ScriptedServer& closeClient();
    // Runs on the server thread between steps.
    ScriptedServer& call(std::function<void()> step);

    void start();
    // True once every step ran; false on a failed step or when the time is up.
    bool waitDone(std::chrono::milliseconds timeout);
    bool failed() const;
    std::string failure() const;

    Bytes received() const;
    std::vector<Bytes> packets() const;
    std::vector<Bytes> bodies() const;
    int clientsAccepted() const { return m_accepted; }

private:
    struct Impl;
    struct Step;

    void runStep(size_t index);
    void fail(const std::string& why);
    void finish();

    std::unique_ptr<Impl> m_impl;
    std::vector<std::unique_ptr<Step>> m_steps;
    uint16_t m_port = 0;
    std::atomic<int> m_accepted{ 0 };

    mutable std::mutex m_mutex;
    std::condition_variable m_doneCondition;
    bool m_done = false;
    std::string m_failure;
    Bytes m_received;
    std::vector<Bytes> m_packets;
    std::vector<Bytes> m_bodies;
    std::thread m_thread;
};

// Calls `poll` until `done` holds, at most `timeout` long and a bounded
// number of rounds; true when `done` held.
bool pollUntil(const std::function<bool()>& done, const std::function<void()>& poll,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace fake
