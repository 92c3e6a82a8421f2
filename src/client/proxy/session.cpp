#include "client/proxy/session.h"

#include <algorithm>
#include <utility>

#include <asio/error.hpp>
#include <asio/post.hpp>

#include "client/proxy/proxy_wire.h"
#include "framework/net/io_context.h"

namespace {

uint32_t newSessionId()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto id = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    // 0 names no session on the wire.
    return id == 0 ? 1 : id;
}

constexpr uint32_t RingMask = Session::ReorderWindow - 1;
static_assert((Session::ReorderWindow & RingMask) == 0, "the window indexes a ring by mask");

} // namespace

Session::Session(ProxyLoop& loop, uint16_t port, ReceiveCallback receiveCallback, DisconnectCallback disconnectCallback)
    : m_loop(loop), m_checkInterval(loop.tuning.sessionCheckInterval), m_silenceTimeout(loop.tuning.sessionSilenceTimeout), m_checkTimer(loop.context),
      m_id(newSessionId()), m_port(port), m_receiveCallback(std::move(receiveCallback)), m_disconnectCallback(std::move(disconnectCallback))
{}

Session::~Session() = default;

void Session::start(int32_t maxProxies)
{
    m_maxProxies = static_cast<uint64_t>(std::max(maxProxies, 1));
    asio::post(m_loop.context, [self = shared_from_this()] {
        if (self->m_terminated)
            return;
        self->m_loop.sessionsById[self->m_id] = self;
        self->m_lastReceive = Clock::now();
        self->check({});
    });
}

void Session::send(const PacketBytesPtr& frame)
{
    if (!frame || frame->empty() || frame->size() > ProxyWire::MaxFrameSize) {
        terminate(asio::error::eof);
        return;
    }
    // Handlers run in posting order, so numbers follow the order of sends.
    asio::post(m_loop.context, [self = shared_from_this(), frame] { self->sendOnLoop(frame); });
}

void Session::sendOnLoop(const PacketBytesPtr& frame)
{
    if (m_terminated)
        return;
    const uint32_t number = m_nextOutputNumber++;
    auto message = ProxyWire::data(m_id, number, m_nextInputNumber - 1, frame->data(), frame->size());
    m_sent.emplace_back(number, message);
    for (const auto& proxy : m_proxies)
        proxy->send(message);
}

void Session::onPacket(uint32_t number, uint32_t ack, const PacketBytesPtr& frame)
{
    // Below the next expected number: delivered already.
    if (number < m_nextInputNumber)
        return;
    if (number - m_nextInputNumber > ReorderWindow)
        return;

    while (!m_sent.empty() && m_sent.front().first <= ack)
        m_sent.pop_front();
    // The next check takes the time: a clock read per frame would cost more
    // than the rest of this path, and the silence limit is far coarser.
    m_receivedSinceCheck = true;

    if (number == m_nextInputNumber) {
        // Its slot is empty: it would have gone out when its turn came.
        deliver(frame);
        while (m_receivedCount > 0) {
            PacketBytesPtr& slot = m_received[m_nextInputNumber & RingMask];
            if (!slot)
                break;
            const PacketBytesPtr next = std::exchange(slot, nullptr);
            --m_receivedCount;
            deliver(next);
        }
        return;
    }

    if (m_received.empty())
        m_received.resize(ReorderWindow);
    PacketBytesPtr& slot = m_received[number & RingMask];
    if (slot)
        return;
    slot = frame;
    ++m_receivedCount;
}

void Session::deliver(const PacketBytesPtr& frame)
{
    ++m_nextInputNumber;
    if (m_receiveCallback)
        m_receiveCallback(frame);
}

void Session::check(const std::error_code& error)
{
    if (error || m_terminated)
        return;
    if (m_receivedSinceCheck) {
        m_receivedSinceCheck = false;
        m_lastReceive = Clock::now();
    }
    const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastReceive).count();
    if (silence > m_silenceTimeout.count()) {
        terminate(asio::error::timed_out);
        return;
    }
    selectProxies();
    m_checkTimer.expires_after(m_checkInterval);
    m_checkTimer.async_wait([self = shared_from_this()](const std::error_code& waitError) { self->check(waitError); });
}

void Session::selectProxies()
{
    // A proxy that was removed or lost its connection is of no more use; no
    // close message goes to it.
    for (auto it = m_proxies.begin(); it != m_proxies.end();) {
        if ((*it)->getState() != Proxy::Ready || !m_loop.startedProxies.contains(*it))
            it = m_proxies.erase(it);
        else
            ++it;
    }

    ProxyPtr best;
    ProxyPtr worst;
    ProxyPtr candidate;
    for (const auto& proxy : m_loop.startedProxies) {
        if (proxy->getState() != Proxy::Ready)
            continue;
        const uint32_t score = proxy->getScore();
        if (m_proxies.contains(proxy)) {
            if (!best || score < best->getScore())
                best = proxy;
            if (!worst || score > worst->getScore())
                worst = proxy;
        } else if (!candidate || score < candidate->getScore()) {
            candidate = proxy;
        }
    }
    if (!candidate)
        return;

    const bool better = worst && worst != best && candidate->getScore() + SwapMargin < worst->getScore();
    if (!better && m_proxies.size() == m_maxProxies)
        return;

    candidate->openSession(m_id, m_port);
    m_proxies.insert(candidate);
    for (const auto& [number, message] : m_sent)
        candidate->send(message);
    if (m_proxies.size() > m_maxProxies && worst) {
        worst->closeSession(m_id);
        m_proxies.erase(worst);
    }
}

void Session::terminate(const std::error_code& error)
{
    if (m_terminated.exchange(true))
        return;
    asio::post(m_loop.context, [self = shared_from_this(), error] { self->finish(error); });
}

void Session::finish(const std::error_code& error)
{
    auto entry = m_loop.sessionsById.find(m_id);
    if (entry != m_loop.sessionsById.end() && entry->second.lock().get() == this)
        m_loop.sessionsById.erase(entry);

    // The callbacks hold the game connection, a script object whose last
    // release must not happen here: they are let go of on the game
    // connections' loop.
    auto callbacks = std::make_shared<std::pair<ReceiveCallback, DisconnectCallback>>(std::move(m_receiveCallback), std::move(m_disconnectCallback));
    m_receiveCallback = nullptr;
    m_disconnectCallback = nullptr;
    if (callbacks->second)
        callbacks->second(error);
    asio::post(g_ioContext, [callbacks = std::move(callbacks)] {});

    for (const auto& proxy : m_proxies)
        proxy->closeSession(m_id);
    m_proxies.clear();
    m_sent.clear();
    m_received.clear();
    m_receivedCount = 0;
    // Its next run would only see the flag; ending it now lets the loop drain.
    m_checkTimer.cancel();
}
