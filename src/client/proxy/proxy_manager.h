#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "client/proxy/proxy_tuning.h"
#include "framework/net/net_hooks.h"

class Proxy;
class ProxyLoop;
class Session;

// Lets game connections run through proxy servers (g_proxy). It owns the
// proxy thread and its event loop, the configured proxy servers and the
// sessions of game connections. Scripts configure and inspect the proxies;
// game connections open, feed and close sessions. Called on the logic
// thread, init and terminate on the main thread while no logic thread runs;
// the proxy thread never touches the manager's lists except to close a
// session whose game connection it happened to release.
class ProxyManager
{
public:
    using RecvCallback = std::function<void(const PacketBytesPtr&)>;
    using ErrorCallback = std::function<void(const std::error_code&)>;

    explicit ProxyManager(ProxyTuning tuning = {});
    ~ProxyManager();

    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    void init();
    // Ends every session and proxy, lets the loop drain and joins the thread.
    void terminate();

    // Applies to the proxies and sessions made afterwards.
    void setTuning(const ProxyTuning& tuning);

    void addProxy(const std::string& host, uint16_t port, int32_t priority);
    void removeProxy(const std::string& host, uint16_t port);
    void clear();
    void setMaxActiveProxies(int32_t count);
    std::map<std::string, uint32_t> getProxies();
    std::map<std::string, std::string> getProxiesDebugInfo();
    int32_t getPing();

    bool isActive();
    // Both callbacks run on the proxy thread and must hand their work on.
    uint32_t addSession(uint16_t port, RecvCallback recvCallback, ErrorCallback errorCallback);
    void send(uint32_t sessionId, const PacketBytesPtr& packet);
    void removeSession(uint32_t sessionId);

private:
    friend class ProxyTestAccess;

    std::unique_ptr<ProxyLoop> m_loop;
    bool m_started = false;
    std::thread m_thread;
    int32_t m_maxActiveProxies = 2;
    std::list<std::weak_ptr<Proxy>> m_proxies;
    struct SessionEntry
    {
        uint32_t id;
        std::weak_ptr<Session> session;
    };
    // Also reached from the proxy thread, when a game connection released
    // there closes its session. The id is kept beside the pointer so that a
    // walk takes a reference only to the session it is after: letting one go
    // inside the lock could close a game connection, which comes back here.
    std::list<SessionEntry> m_sessions;
    std::mutex m_sessionsMutex;
    // Set at destruction: a game connection released late closes nothing.
    std::atomic<bool> m_closed{false};
};

extern ProxyManager g_proxy;
