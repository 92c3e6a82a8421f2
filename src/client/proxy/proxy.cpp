/*
 * Drives one connection as a state machine on the loop's thread: a repeating check takes it from
 * Idle into connect, whose lookup and socket completions lead to Connected, and the first pong
 * makes it Ready. Once connected, two chains run side by side, one alternating header and body
 * reads, the other writing m_sendQueue from the front. Lookup and socket completions carry the
 * attempt number they began under, so late ones drop out. A failure just falls back to Idle, and
 * the next check connects again.
 */
#include "client/proxy/proxy.h"

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "client/proxy/proxy_wire.h"
#include "client/proxy/session.h"

namespace {

uint32_t systemClockLow32()
{
    // The low 32 bits of a nanosecond count wrap about every 4.3 seconds, so the value varies
    // between runs but does not order them.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// Taken once, when the program starts.
const uint32_t g_clientId = systemClockLow32();

constexpr int SocketBufferSize = 65536;

} // namespace

uint32_t Proxy::clientId() { return g_clientId; }

Proxy::Proxy(ProxyLoop& loop, std::string host, uint16_t port, int32_t priority)
    : m_loop(loop), m_tuning(loop.tuning), m_checkTimer(loop.context), m_socket(loop.context), m_host(std::move(host)), m_port(port),
      m_priority(priority)
{}

Proxy::~Proxy()
{
    std::error_code ignored;
    m_socket.close(ignored);
}

void Proxy::start()
{
    // Posting keeps the registry and the state machine on the loop's thread, and the captured
    // reference keeps the proxy alive until then. A terminate that came first wins, and the proxy
    // is not registered.
    asio::post(m_loop.context, [self = shared_from_this()] {
        if (self->m_terminated)
            return;
        self->m_loop.startedProxies.insert(self);
        self->check({});
    });
}

void Proxy::terminate()
{
    // The flag takes effect at once on the caller's thread, before the posted clean-up runs; the
    // exchange lets a repeated call return without posting again.
    if (m_terminated.exchange(true))
        return;
    asio::post(m_loop.context, [self = shared_from_this()] {
        self->m_loop.startedProxies.erase(self);
        self->disconnect();
        // Cancelling completes the pending wait now, which releases its reference to the proxy and
        // lets the loop run out of work without waiting for the interval.
        self->m_checkTimer.cancel();
    });
}

int32_t Proxy::elapsedMillis() const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_timeStamp).count();
    return static_cast<int32_t>(elapsed);
}

// Rearms itself after each pass, whatever the connection did, so a failed attempt is retried
// without code of its own. A cancelled wait arrives as an error and ends the chain.
void Proxy::check(const std::error_code& error)
{
    if (error || m_terminated)
        return;

    const int32_t elapsed = elapsedMillis();
    switch (m_state.load()) {
        case Idle:
            connect();
            break;
        case Connecting:
            if (elapsed > m_tuning.connectTimeout.count())
                disconnect();
            break;
        case Connected:
            // No second ping while the first is unanswered.
            if (m_waitingForPong && elapsed >= m_tuning.connectedPongTimeout.count())
                disconnect();
            break;
        // At most one ping is outstanding: a check sends one if the last was answered, and
        // otherwise measures the wait against the limit.
        case Ready:
            if (!m_waitingForPong)
                ping();
            else if (elapsed >= m_tuning.readyPongTimeout.count())
                disconnect();
            break;
    }

    m_checkTimer.expires_after(m_tuning.proxyCheckInterval);
    m_checkTimer.async_wait([self = shared_from_this()](const std::error_code& waitError) { self->check(waitError); });
}

void Proxy::connect()
{
    // Messages left from the last connection stay queued until here. If they remained, queue would
    // take a write to be in flight and never start one.
    m_sendQueue.clear();
    ++m_connects;
    m_waitingForPong = false;
    m_state = Connecting;
    m_sessions = 0;
    const uint32_t attempt = ++m_attempt;
    // The connect timeout counts from here, the lookup included.
    m_timeStamp = Clock::now();

    // The weak reference lets the proxy go while a slow lookup is still running.
    m_loop.lookup(m_tuning.lookupHost, m_host, [weak = weak_from_this(), attempt](std::vector<std::string> addresses) {
        if (auto self = weak.lock())
            self->onResolve(attempt, addresses);
    });
}

bool Proxy::isStale(uint32_t attempt)
{
    if (m_terminated) {
        std::error_code ignored;
        m_socket.close(ignored);
        return true;
    }
    // If attempt 4 times out, disconnect makes the number 5 and the reconnect 6, so a completion
    // carrying 4 is ignored and leaves the newer socket alone.
    return attempt != m_attempt;
}

void Proxy::onResolve(uint32_t attempt, const std::vector<std::string>& addresses)
{
    if (isStale(attempt))
        return;

    std::error_code error;
    asio::ip::address address;
    if (!addresses.empty())
        address = asio::ip::make_address(addresses.front(), error);
    if (addresses.empty() || error) {
        // Not a name the resolver knows: perhaps a dotted address it did not take.
        address = asio::ip::make_address_v4(m_host, error);
        if (error) {
            // The next check starts a new attempt, with a new lookup.
            m_state = Idle;
            return;
        }
    }
    const asio::ip::tcp::endpoint endpoint(address, m_port);
    {
        // The getter may run on another thread while the string is replaced.
        std::lock_guard lock(m_resolvedMutex);
        m_resolvedAddress = address.to_string();
    }

    std::error_code ignored;
    m_socket.close(ignored);
    m_socket = asio::ip::tcp::socket(m_loop.context);
    m_socket.async_connect(endpoint, [self = shared_from_this(), attempt](const std::error_code& connectError) { self->onConnect(attempt, connectError); });
}

void Proxy::onConnect(uint32_t attempt, const std::error_code& error)
{
    if (isStale(attempt))
        return;
    if (error) {
        m_state = Idle;
        return;
    }
    // Tuning only: the connection works without them.
    std::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    m_socket.set_option(asio::socket_base::send_buffer_size(SocketBufferSize), ignored);
    m_socket.set_option(asio::socket_base::receive_buffer_size(SocketBufferSize), ignored);
    // Must come before ping, because queue drops messages in a lower state.
    m_state = Connected;
    readHeader();
    ping();
}

// One read is in flight at a time, since header and body both land at the start of m_buffer.
void Proxy::readHeader()
{
    asio::async_read(m_socket, asio::buffer(m_buffer.data(), 2),
        [self = shared_from_this(), attempt = m_attempt](const std::error_code& error, size_t bytes) { self->onHeader(attempt, error, bytes); });
}

void Proxy::onHeader(uint32_t attempt, const std::error_code& error, size_t bytes)
{
    if (isStale(attempt))
        return;
    if (error || bytes != 2) {
        disconnect();
        return;
    }
    // A 16-bit length is at most 65535, so the body fits the 65536-byte buffer without an upper
    // check.
    const uint16_t length = ProxyWire::readU16(m_buffer.data());
    ++m_packetsIn;
    m_bytesIn += 2;
    if (length < ProxyWire::MinServerBodySize) {
        disconnect();
        return;
    }
    asio::async_read(m_socket, asio::buffer(m_buffer.data(), length),
        [self = shared_from_this(), attempt](const std::error_code& bodyError, size_t bodyBytes) { self->onBody(attempt, bodyError, bodyBytes); });
}

void Proxy::onBody(uint32_t attempt, const std::error_code& error, size_t bytes)
{
    if (isStale(attempt))
        return;
    if (error) {
        disconnect();
        return;
    }
    if (bytes >= ProxyWire::MinServerBodySize)
        m_bytesIn += static_cast<uint32_t>(bytes);
    const ProxyWire::ServerMessage message = ProxyWire::readServerMessage(m_buffer.data(), bytes);
    if (message.kind == ProxyWire::ServerMessage::Broken) {
        disconnect();
        return;
    }

    switch (message.kind) {
        case ProxyWire::ServerMessage::Pong:
            readHeader();
            onPong();
            break;
        case ProxyWire::ServerMessage::SessionClosed:
            onSessionClosed(message.session);
            readHeader();
            break;
        default:
            // Copies the frame out before readHeader lets the next message overwrite m_buffer.
            onData(message);
            readHeader();
            break;
    }
}

void Proxy::onData(const ProxyWire::ServerMessage& message)
{
    auto it = m_loop.sessionsById.find(message.session);
    if (it == m_loop.sessionsById.end())
        return;
    // The registry does not keep sessions alive, so data for one that has gone is dropped.
    if (auto session = it->second.lock())
        session->onPacket(message.number, message.ack, std::make_shared<std::vector<uint8_t>>(message.frame, message.frame + message.frameSize));
}

void Proxy::onSessionClosed(uint32_t sessionId)
{
    auto it = m_loop.sessionsById.find(sessionId);
    if (it == m_loop.sessionsById.end())
        return;
    // End of file is also the reason the manager gives when it ends a session.
    if (auto session = it->second.lock())
        session->terminate(asio::error::eof);
}

void Proxy::onPong()
{
    if (m_state == Connected)
        m_state = Ready;
    m_waitingForPong = false;
    // A ping sent at 1000 ms and answered at 1045 ms gives 45; with a priority of 10 the score is
    // 55. The next ping reports the 45 to the server.
    m_ping = elapsedMillis();
}

void Proxy::send(const PacketBytesPtr& message) { queue(message); }

bool Proxy::queue(const PacketBytesPtr& message)
{
    // Without a connection the write could only fail, and its failure would
    // end the attempt to connect that may be under way.
    if (m_state < Connected)
        return false;
    // The front message stays queued until onSent pops it, so an empty queue means no write is in
    // flight. Overlapping writes could mix their bytes on the stream.
    const bool idle = m_sendQueue.empty();
    m_sendQueue.push_back(message);
    if (idle)
        writeFront();
    return true;
}

void Proxy::writeFront()
{
    const PacketBytesPtr& message = m_sendQueue.front();
    // The handler holds the message as well, because connect may clear the queue before this write
    // has completed.
    asio::async_write(m_socket, asio::buffer(*message),
        [self = shared_from_this(), attempt = m_attempt, message](const std::error_code& error, size_t bytes) { self->onSent(attempt, error, bytes); });
}

void Proxy::onSent(uint32_t attempt, const std::error_code& error, size_t bytes)
{
    if (isStale(attempt))
        return;
    if (error) {
        disconnect();
        return;
    }
    ++m_packetsOut;
    m_bytesOut += static_cast<uint32_t>(bytes);
    m_sendQueue.pop_front();
    if (!m_sendQueue.empty())
        writeFront();
}

void Proxy::ping()
{
    m_waitingForPong = true;
    // The clock starts when the ping is queued, so time spent behind earlier messages counts in
    // the round trip.
    m_timeStamp = Clock::now();
    send(ProxyWire::ping(g_clientId, m_ping));
}

// The count is of messages that went out on this connection.
void Proxy::openSession(uint32_t sessionId, uint16_t port)
{
    if (queue(ProxyWire::openSession(sessionId, port)))
        ++m_sessions;
}

void Proxy::closeSession(uint32_t sessionId)
{
    // A dropped message leaves the count alone; connect starts it again from zero.
    if (queue(ProxyWire::closeSession(sessionId)))
        --m_sessions;
}

void Proxy::disconnect()
{
    // Whatever is still in flight belongs to the attempt that ends here.
    ++m_attempt;
    if (m_socket.is_open()) {
        std::error_code ignored;
        // Pending reads and writes now complete with errors, which isStale filters out by the
        // raised number, so one failure cannot end the next connection too.
        m_socket.close(ignored);
    }
    m_state = Idle;
    m_ping = DisconnectedPing;
}

std::string Proxy::getResolvedAddress() const
{
    std::lock_guard lock(m_resolvedMutex);
    return m_resolvedAddress;
}

std::string Proxy::getDebugInfo() const
{
    // The figures are read one after another, not as one snapshot. The score prints as signed:
    // ping 5 with priority -10 shows -5, while getScore returns 4294967291.
    return "P: " + std::to_string(static_cast<int32_t>(getScore())) + " RP: " + std::to_string(getPing()) + " In: " + std::to_string(m_packetsIn.load())
        + " (" + std::to_string(m_bytesIn.load()) + ")  Out: " + std::to_string(m_packetsOut.load()) + " (" + std::to_string(m_bytesOut.load())
        + ") Conns: " + std::to_string(m_connects.load()) + " Sess: " + std::to_string(m_sessions.load()) + " R: " + getResolvedAddress();
}
