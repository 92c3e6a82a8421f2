#include "client/proxy/proxy_manager.h"

ProxyManager g_proxy;

void ProxyManager::terminate()
{
    if (!m_started)
        return;
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
    m_started = false;
}

bool ProxyManager::isActive() { return false; }

uint32_t ProxyManager::addSession(uint16_t port, RecvCallback recvCallback, ErrorCallback errorCallback)
{
    std::lock_guard lock(m_mutex);
    const uint32_t id = m_nextSessionId++;
    m_sessions[id] = Session{ port, std::move(recvCallback), std::move(errorCallback) };
    return id;
}

// Without proxies there is nowhere to carry the packet.
void ProxyManager::send(uint32_t, const PacketBytesPtr&) {}

void ProxyManager::removeSession(uint32_t sessionId)
{
    std::lock_guard lock(m_mutex);
    m_sessions.erase(sessionId);
}
