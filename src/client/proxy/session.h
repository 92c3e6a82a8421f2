#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/steady_timer.hpp>

#include "client/proxy/proxy.h"
#include "client/proxy/proxy_loop.h"
#include "framework/net/net_hooks.h"

// One game connection carried through proxy servers. It numbers the frames
// the connection sends, writes each through every proxy it uses and keeps it
// until a proxy server acknowledges it; the frames coming back, perhaps twice
// or out of order over several proxies, leave it once each and in order.
// Every check it re-chooses its proxies among the ready ones. The
// constructor, start, send and terminate are called on the logic thread;
// everything else runs on the proxy thread, the two callbacks included.
class Session : public std::enable_shared_from_this<Session>
{
public:
    using ReceiveCallback = std::function<void(const PacketBytesPtr& frame)>;
    using DisconnectCallback = std::function<void(const std::error_code& error)>;

    // A frame further than this ahead of the next expected one is dropped,
    // so a peer cannot grow the reorder buffer without bound.
    static constexpr uint32_t ReorderWindow = 4096;
    // A better candidate replaces the worst proxy in use only when it wins by
    // more than this.
    static constexpr uint32_t SwapMargin = 20;

    Session(ProxyLoop& loop, uint16_t port, ReceiveCallback receiveCallback, DisconnectCallback disconnectCallback);
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    uint32_t getId() const { return m_id; }
    uint16_t getPort() const { return m_port; }

    void start(int32_t maxProxies);
    // One complete game frame, size field first.
    void send(const PacketBytesPtr& frame);
    // Ends the session once, from any thread.
    void terminate(const std::error_code& error);
    // One data message a proxy read for this session.
    void onPacket(uint32_t number, uint32_t ack, const PacketBytesPtr& frame);

private:
    using Clock = std::chrono::steady_clock;

    void sendOnLoop(const PacketBytesPtr& frame);
    void check(const std::error_code& error);
    void selectProxies();
    void finish(const std::error_code& error);
    void deliver(const PacketBytesPtr& frame);

    ProxyLoop& m_loop;
    const ProxyTuning::Duration m_checkInterval;
    const ProxyTuning::Duration m_silenceTimeout;
    asio::steady_timer m_checkTimer;
    const uint32_t m_id;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{false};
    ReceiveCallback m_receiveCallback;
    DisconnectCallback m_disconnectCallback;
    std::set<ProxyPtr> m_proxies;
    uint64_t m_maxProxies = 1;
    // Frames that came ahead of their turn, each at its number modulo the
    // window: every number waiting lies within one window past the next
    // expected one, so no two share a slot. Made at the first such frame.
    std::vector<PacketBytesPtr> m_received;
    size_t m_receivedCount = 0;
    // Own data messages not yet acknowledged, by rising packet number.
    std::deque<std::pair<uint32_t, PacketBytesPtr>> m_sent;
    uint32_t m_nextInputNumber = 1;
    uint32_t m_nextOutputNumber = 1;
    // When data that was not a duplicate last came, as seen by a check.
    Clock::time_point m_lastReceive{};
    bool m_receivedSinceCheck = false;
};

using SessionPtr = std::shared_ptr<Session>;
