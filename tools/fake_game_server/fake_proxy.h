#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_game_server/wire_codec.h"

namespace fake {

// One message a client wrote to a proxy server, decoded.
struct ProxyMessage
{
    enum Kind
    {
        Data,
        Ping,
        OpenSession,
        CloseSession,
    };
    Kind kind = Data;
    // The length field as sent.
    uint16_t length = 0;
    uint32_t session = 0;
    uint32_t number = 0;
    uint32_t ack = 0;
    uint32_t clientId = 0;
    int32_t lastPing = 0;
    uint16_t port = 0;
    Bytes frame;
    // Which accepted connection it came on, from 1.
    int connection = 0;
};

// A proxy server on 127.0.0.1 with a port the system picks, reacting on a
// thread of its own. It decodes and records what clients send, answers pings
// with pongs (at once, later, or only the first few), can echo data back,
// and sends what a test asks for: data with chosen numbers and
// acknowledgements, session-closed messages, malformed messages. Its
// encoding is its own, so tests compare the client against it.
class FakeProxy
{
public:
    FakeProxy();
    ~FakeProxy();

    FakeProxy(const FakeProxy&) = delete;
    FakeProxy& operator=(const FakeProxy&) = delete;

    uint16_t port() const { return m_port; }

    // Settings take effect before these return.
    // Pings are answered after `delay`; once `limit` pings were answered
    // (negative: no limit), later ones are not.
    void answerPings(std::chrono::milliseconds delay = std::chrono::milliseconds(0), int limit = -1);
    // Each data message comes straight back on its connection under its own
    // packet number, acknowledging that number.
    void setEcho(bool echo);

    // To the newest open connection, bytes as they are.
    void send(Bytes bytes);
    void sendData(uint32_t session, uint32_t number, uint32_t ack, const Bytes& frame);
    void sendSessionClosed(uint32_t session);
    // Closes every open connection; new ones are still accepted.
    void dropClients();

    std::vector<ProxyMessage> messages() const;
    int connections() const;
    // Waits, bounded, until `done` holds for the messages so far.
    bool waitFor(const std::function<bool(const std::vector<ProxyMessage>&)>& done,
        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    static Bytes dataMessage(uint32_t session, uint32_t number, uint32_t ack, const Bytes& frame);
    static Bytes pongMessage();
    static Bytes sessionClosedMessage(uint32_t session);

private:
    struct Impl;
    struct Connection;

    // Runs on the peer's thread and waits for it.
    void runOnLoop(const std::function<void()>& step);
    void accept();
    void readHeader(const std::shared_ptr<Connection>& connection);
    void readBody(const std::shared_ptr<Connection>& connection, uint16_t length);
    void onMessage(const std::shared_ptr<Connection>& connection, ProxyMessage message);
    void write(const std::shared_ptr<Connection>& connection, Bytes bytes);
    void writeFront(const std::shared_ptr<Connection>& connection);
    void record(ProxyMessage message);

    std::unique_ptr<Impl> m_impl;
    uint16_t m_port = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<ProxyMessage> m_messages;
    int m_connections = 0;
    std::thread m_thread;
};

} // namespace fake
