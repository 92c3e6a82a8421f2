#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "framework/net/net_hooks.h"

// Carries game connections through proxies on its own thread. This is the
// least form the protocol needs: it keeps sessions but holds no proxies, so
// nothing travels; the proxy work completes it in place.
class ProxyManager
{
public:
    using RecvCallback = std::function<void(const PacketBytesPtr&)>;
    using ErrorCallback = std::function<void(const std::error_code&)>;

    // Once per process; without proxies there is no thread to start yet.
    void init() { m_started = true; }
    void terminate();

    bool isActive();
    // Both callbacks run on the proxy thread.
    uint32_t addSession(uint16_t port, RecvCallback recvCallback, ErrorCallback errorCallback);
    void send(uint32_t sessionId, const PacketBytesPtr& packet);
    void removeSession(uint32_t sessionId);

private:
    struct Session
    {
        uint16_t port = 0;
        RecvCallback recvCallback;
        ErrorCallback errorCallback;
    };

    std::mutex m_mutex;
    std::map<uint32_t, Session> m_sessions;
    uint32_t m_nextSessionId = 1;
    bool m_started = false;
};

extern ProxyManager g_proxy;
