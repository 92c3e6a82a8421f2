/*
 * Connects the logic thread's proxies and sessions to the loop, which init runs on a thread of its
 * own. Both lists hold weak references; started proxies are owned by the loop's registry. Sessions
 * are looked up by id under m_sessionsMutex, while the proxy list has no lock and must stay on one
 * thread. Work posted before init waits until the loop runs, and after a terminate init can start
 * it again.
 */
#include "client/proxy/proxy_manager.h"

#include <vector>

#include <asio/error.hpp>

#include "client/proxy/proxy.h"
#include "client/proxy/proxy_loop.h"
#include "client/proxy/session.h"

ProxyManager g_proxy;

namespace {

std::string proxyKey(const Proxy& proxy) { return proxy.getHost() + ":" + std::to_string(proxy.getPort()); }

} // namespace

ProxyManager::ProxyManager(ProxyTuning tuning) : m_loop(std::make_unique<ProxyLoop>(std::move(tuning))) {}

ProxyManager::~ProxyManager()
{
    // Ending the process with the thread still running would abort it.
    terminate();
    // Releasing what is left may call back into the manager; from here addSession, send and
    // removeSession return at once instead of using the loop.
    m_closed = true;
    {
        std::lock_guard lock(m_sessionsMutex);
        m_sessions.clear();
    }
    m_proxies.clear();
    // Handlers still queued go with the loop, while the lists are still here
    // for whatever their release calls.
    m_loop.reset();
}

void ProxyManager::init()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_loop->workGuard) {
        // Started again after a terminate: the loop ran out of work then.
        m_loop->context.restart();
        m_loop->workGuard.emplace(asio::make_work_guard(m_loop->context));
    }
    // The raw pointer stays valid because terminate joins the thread before the loop is destroyed.
    m_thread = std::thread([loop = m_loop.get()] { loop->context.run(); });
}

void ProxyManager::terminate()
{
    if (!m_started)
        return;
    m_started = false;
    // The order matters: clear posts the endings, dropping the guard lets run return once they are
    // done, and the join waits for that. It must not be called on the proxy thread, which cannot
    // join itself.
    clear();
    m_loop->workGuard.reset();
    if (m_thread.joinable())
        m_thread.join();
}

// A proxy copies the tuning when it is made, so a change reaches those added later.
void ProxyManager::setTuning(const ProxyTuning& tuning) { m_loop->tuning = tuning; }

void ProxyManager::addProxy(const std::string& host, uint16_t port, int32_t priority)
{
    // A second proxy with the same host and port is ignored, even if its priority differs.
    for (const auto& entry : m_proxies) {
        const auto proxy = entry.lock();
        if (proxy && proxy->getHost() == host && proxy->getPort() == port)
            return;
    }
    auto proxy = std::make_shared<Proxy>(*m_loop, host, port, priority);
    // The posted handler keeps the proxy alive after this method returns, since the list entry
    // does not.
    proxy->start();
    m_proxies.push_back(proxy);
}

void ProxyManager::removeProxy(const std::string& host, uint16_t port)
{
    for (auto it = m_proxies.begin(); it != m_proxies.end();) {
        const auto proxy = it->lock();
        if (!proxy) {
            it = m_proxies.erase(it);
        } else if (proxy->getHost() == host && proxy->getPort() == port) {
            proxy->terminate();
            it = m_proxies.erase(it);
        } else {
            ++it;
        }
    }
}

void ProxyManager::clear()
{
    {
        // Declared before the lock, so it is destroyed after the unlock: if these are the last
        // references, the sessions are freed without the mutex held.
        std::vector<std::shared_ptr<Session>> ended;
        std::lock_guard lock(m_sessionsMutex);
        for (const auto& entry : m_sessions)
            if (auto session = entry.session.lock())
                ended.push_back(std::move(session));
        m_sessions.clear();
        for (const auto& session : ended)
            session->terminate(asio::error::eof);
    }
    for (const auto& entry : m_proxies)
        if (const auto proxy = entry.lock())
            proxy->terminate();
    m_proxies.clear();
}

// Counts of 0 and -3 both become 1. Sessions take the value when they start, so running ones keep
// theirs.
void ProxyManager::setMaxActiveProxies(int32_t count) { m_maxActiveProxies = count <= 0 ? 1 : count; }

std::map<std::string, uint32_t> ProxyManager::getProxies()
{
    std::map<std::string, uint32_t> proxies;
    for (const auto& entry : m_proxies)
        if (const auto proxy = entry.lock())
            proxies[proxyKey(*proxy)] = static_cast<uint32_t>(proxy->getPing());
    return proxies;
}

std::map<std::string, std::string> ProxyManager::getProxiesDebugInfo()
{
    std::map<std::string, std::string> info;
    for (const auto& entry : m_proxies)
        if (const auto proxy = entry.lock())
            info[proxyKey(*proxy)] = proxy->getDebugInfo();
    return info;
}

int32_t ProxyManager::getPing()
{
    uint32_t best = 0;
    for (const auto& entry : m_proxies) {
        const auto proxy = entry.lock();
        if (!proxy)
            continue;
        const auto ping = static_cast<uint32_t>(proxy->getPing());
        // Zero counts as not measured: pings of 0, 80 and 45 give 45, and 0 comes back if there is
        // nothing else. A disconnected proxy takes part with its 5000.
        if (ping != 0 && (best == 0 || ping < best))
            best = ping;
    }
    return static_cast<int32_t>(best);
}

// Tells whether proxies are listed, not whether one is connected.
bool ProxyManager::isActive() { return !m_proxies.empty(); }

uint32_t ProxyManager::addSession(uint16_t port, RecvCallback recvCallback, ErrorCallback errorCallback)
{
    // An id of 0 tells the caller that no session was made.
    if (m_closed)
        return 0;
    auto session = std::make_shared<Session>(*m_loop, port, std::move(recvCallback), std::move(errorCallback));
    session->start(m_maxActiveProxies);
    std::lock_guard lock(m_sessionsMutex);
    m_sessions.push_back({session->getId(), session});
    return session->getId();
}

void ProxyManager::send(uint32_t sessionId, const PacketBytesPtr& packet)
{
    if (m_closed)
        return;
    std::shared_ptr<Session> target;
    {
        std::lock_guard lock(m_sessionsMutex);
        for (const auto& entry : m_sessions) {
            if (entry.id != sessionId)
                continue;
            target = entry.session.lock();
            if (target)
                break;
        }
    }
    // Sent after the unlock, so the mutex is not held during the session's work. A packet for an
    // unknown or ended session is dropped.
    if (target)
        target->send(packet);
}

void ProxyManager::removeSession(uint32_t sessionId)
{
    if (m_closed)
        return;
    std::vector<std::shared_ptr<Session>> ended;
    std::lock_guard lock(m_sessionsMutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // Entries of sessions that have gone are swept out in passing, whatever their id, so the
        // list does not fill up with them.
        if (it->session.expired()) {
            it = m_sessions.erase(it);
        } else if (it->id == sessionId) {
            if (auto session = it->session.lock())
                ended.push_back(std::move(session));
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& session : ended)
        session->terminate(asio::error::eof);
}
