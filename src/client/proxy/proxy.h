#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "client/proxy/proxy_loop.h"
#include "client/proxy/proxy_wire.h"
#include "framework/net/net_hooks.h"

// The client's connection to one proxy server. It keeps itself connected
// (lookup, connect, reconnect after failures), measures the round trip with
// pings, carries the messages of every session routed through it and hands
// each data message it reads to its session. Its network work runs on the
// proxy thread; the constructor, start and terminate are called on the logic
// thread, and the figures behind the getters may be read from any thread.
class Proxy : public std::enable_shared_from_this<Proxy>
{
public:
    enum State : int32_t
    {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
        Ready = 3,
    };

    // The ping shown while disconnected.
    static constexpr int32_t DisconnectedPing = 5000;

    Proxy(ProxyLoop& loop, std::string host, uint16_t port, int32_t priority);
    ~Proxy();

    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    void start();
    void terminate();

    // Proxy thread only. A message given while not connected is dropped: the
    // next connection starts with an empty queue anyway.
    void send(const PacketBytesPtr& message);
    void openSession(uint32_t sessionId, uint16_t port);
    void closeSession(uint32_t sessionId);

    // The statistics line of scripts' debug view.
    std::string getDebugInfo() const;

    const std::string& getHost() const { return m_host; }
    uint16_t getPort() const { return m_port; }
    int32_t getState() const { return m_state.load(std::memory_order_relaxed); }
    int32_t getPing() const { return m_ping.load(std::memory_order_relaxed); }
    int32_t getPriority() const { return m_priority; }
    // Lower is better: ping and priority added as unsigned 32-bit numbers.
    uint32_t getScore() const { return static_cast<uint32_t>(getPing()) + static_cast<uint32_t>(m_priority); }
    std::string getResolvedAddress() const;

    // Identifies this client process to every proxy server.
    static uint32_t clientId();

private:
    friend class ProxyTestAccess;
    using Clock = std::chrono::steady_clock;

    void check(const std::error_code& error);
    void connect();
    void onResolve(uint32_t attempt, const std::vector<std::string>& addresses);
    void onConnect(uint32_t attempt, const std::error_code& error);
    void readHeader();
    void onHeader(uint32_t attempt, const std::error_code& error, size_t bytes);
    void onBody(uint32_t attempt, const std::error_code& error, size_t bytes);
    void onData(const ProxyWire::ServerMessage& message);
    void onSessionClosed(uint32_t sessionId);
    // False when the message was dropped for want of a connection.
    bool queue(const PacketBytesPtr& message);
    void writeFront();
    void onSent(uint32_t attempt, const std::error_code& error, size_t bytes);
    void ping();
    void onPong();
    void disconnect();
    // True when a completion belongs to an attempt given up since, or comes
    // after terminate; it then closes the socket of a terminated proxy.
    bool isStale(uint32_t attempt);
    int32_t elapsedMillis() const;

    ProxyLoop& m_loop;
    const ProxyTuning m_tuning;
    asio::steady_timer m_checkTimer;
    asio::ip::tcp::socket m_socket;
    std::atomic<int32_t> m_state{Idle};
    const std::string m_host;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{false};
    // Counts connection attempts and disconnects, so completions of an
    // earlier one can tell they are stale.
    uint32_t m_attempt = 0;
    std::array<uint8_t, 65536> m_buffer{};
    std::deque<PacketBytesPtr> m_sendQueue;
    bool m_waitingForPong = false;
    std::atomic<int32_t> m_ping{0};
    const int32_t m_priority;
    // The start of the connect attempt, or the last ping sent.
    Clock::time_point m_timeStamp{};
    std::atomic<uint32_t> m_packetsIn{0};
    std::atomic<uint32_t> m_packetsOut{0};
    std::atomic<uint32_t> m_bytesIn{0};
    std::atomic<uint32_t> m_bytesOut{0};
    std::atomic<uint32_t> m_connects{0};
    std::atomic<uint32_t> m_sessions{0};
    mutable std::mutex m_resolvedMutex;
    std::string m_resolvedAddress;
};

using ProxyPtr = std::shared_ptr<Proxy>;
