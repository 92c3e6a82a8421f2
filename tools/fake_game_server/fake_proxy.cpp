/*
 * Accepts proxy clients on a loopback port, decodes their length-prefixed messages, records them,
 * and answers pings or echoes data as configured. Once the thread runs, the sockets, write queues
 * and settings in Impl belong to its event loop, and calls from other threads reach them by
 * posting. The recorded messages and the connection count are shared through m_mutex instead, with
 * m_changed waking those who wait. On each connection a header read leads to a body read, then to
 * onMessage, then to the next header.
 */
#include "fake_game_server/fake_proxy.h"

#include <deque>
#include <future>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

namespace fake {

using asio::ip::tcp;

namespace {

// The packet number that marks a session as closed, both when reading and when writing.
constexpr uint32_t ClosedNumber = 0xFFFFFFFF;

void put16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

// Starts at the highest byte and shifts down to the lowest, so 78 56 34 12 gives 0x12345678. There
// is no bounds check: the caller must make sure four bytes follow `at`.
uint32_t proxyGet32(const Bytes& in, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | in[at + static_cast<size_t>(i)];
    return value;
}

// The length counts the three words and the rest, but not its own two bytes: a 3-byte frame gives
// 15, written as 0F 00. The rest may hold up to 65523 bytes before the 16-bit field wraps.
Bytes message(uint32_t a, uint32_t b, uint32_t c, const Bytes& rest)
{
    Bytes out;
    put16(out, static_cast<uint16_t>(12 + rest.size()));
    put32(out, a);
    put32(out, b);
    put32(out, c);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

} // namespace

struct FakeProxy::Impl
{
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // In order of acceptance, so the back is the newest connection.
    std::vector<std::shared_ptr<Connection>> open;
    int accepted = 0;
    std::chrono::milliseconds pongDelay{0};
    int pongLimit = -1;
    int pongsAnswered = 0;
    bool echo = false;
};

struct FakeProxy::Connection
{
    explicit Connection(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    uint8_t header[2] = {};
    Bytes body;
    // The front entry is the one being written; those behind it wait for their turn.
    std::deque<std::shared_ptr<Bytes>> queue;
    int id = 0;
};

FakeProxy::FakeProxy() : m_impl(std::make_unique<Impl>())
{
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen();
    m_port = m_impl->acceptor.local_endpoint().port();
    // Queued before the thread starts, so that run() finds work and does not return at once.
    accept();
    m_thread = std::thread([this] { m_impl->io.run(); });
}

FakeProxy::~FakeProxy()
{
    // Stopping and then joining makes sure no handler touches the members while they are
    // destroyed.
    asio::post(m_impl->io, [this] { m_impl->io.stop(); });
    if (m_thread.joinable())
        m_thread.join();
}

void FakeProxy::accept()
{
    auto connection = std::make_shared<Connection>(m_impl->io);
    m_impl->acceptor.async_accept(connection->socket, [this, connection](const std::error_code& error) {
        if (error)
            return;
        std::error_code ignored;
        connection->socket.set_option(tcp::no_delay(true), ignored);
        connection->id = ++m_impl->accepted;
        m_impl->open.push_back(connection);
        {
            std::lock_guard lock(m_mutex);
            // The loop keeps its own count in Impl; this copy is the one other threads read under
            // the lock.
            m_connections = m_impl->accepted;
        }
        m_changed.notify_all();
        readHeader(connection);
        accept();
    });
}

void FakeProxy::readHeader(const std::shared_ptr<Connection>& connection)
{
    // Completes only with both header bytes. The handler holds the connection, so it outlives its
    // removal from the open list while a read is pending.
    asio::async_read(connection->socket, asio::buffer(connection->header), [this, connection](const std::error_code& error, size_t) {
        if (error) {
            std::erase(m_impl->open, connection);
            return;
        }
        readBody(connection, static_cast<uint16_t>(connection->header[0] | (connection->header[1] << 8)));
    });
}

void FakeProxy::readBody(const std::shared_ptr<Connection>& connection, uint16_t length)
{
    connection->body.assign(length, 0);
    asio::async_read(connection->socket, asio::buffer(connection->body), [this, connection, length](const std::error_code& error, size_t) {
        const Bytes& body = connection->body;
        // The three words take 12 bytes. A shorter message ends the connection and is not
        // recorded.
        if (error || body.size() < 12) {
            std::erase(m_impl->open, connection);
            std::error_code ignored;
            connection->socket.close(ignored);
            return;
        }
        ProxyMessage message;
        message.length = length;
        message.connection = connection->id;
        message.session = proxyGet32(body, 0);
        message.number = proxyGet32(body, 4);
        const uint32_t third = proxyGet32(body, 8);
        // The order of the tests matters: session 0 is a ping whatever its number, and only then
        // does the number tell close, open and data apart. The third word changes meaning with the
        // kind: words 7, 0, 7172 open session 7 to port 7172, while 7, 3, 2 are data packet 3
        // acknowledging 2.
        if (message.session == 0) {
            message.kind = ProxyMessage::Ping;
            message.clientId = third;
            // The last ping is optional; without it the field stays 0.
            if (body.size() >= 16)
                message.lastPing = static_cast<int32_t>(proxyGet32(body, 12));
        } else if (message.number == ClosedNumber) {
            message.kind = ProxyMessage::CloseSession;
        } else if (message.number == 0) {
            message.kind = ProxyMessage::OpenSession;
            message.port = static_cast<uint16_t>(third);
        } else {
            message.kind = ProxyMessage::Data;
            message.ack = third;
            message.frame.assign(body.begin() + 12, body.end());
        }
        onMessage(connection, std::move(message));
        readHeader(connection);
    });
}

void FakeProxy::onMessage(const std::shared_ptr<Connection>& connection, ProxyMessage message)
{
    Impl& impl = *m_impl;
    // Recorded before any answer leaves: a test that has the answer finds
    // the message that asked for it.
    record(message);
    if (message.kind == ProxyMessage::Ping && (impl.pongLimit < 0 || impl.pongsAnswered < impl.pongLimit)) {
        // Counted when the pong is scheduled, not when it leaves: with a limit of 2 and a long
        // delay, a third ping gets no answer even if no pong has gone out yet.
        ++impl.pongsAnswered;
        if (impl.pongDelay.count() == 0) {
            write(connection, pongMessage());
        } else {
            // The handler captures its own timer, which keeps it alive until it fires. The
            // connection may have closed by then, which write() checks.
            auto timer = std::make_shared<asio::steady_timer>(impl.io, impl.pongDelay);
            timer->async_wait([this, connection, timer](const std::error_code& error) {
                if (!error)
                    write(connection, pongMessage());
            });
        }
    }
    if (message.kind == ProxyMessage::Data && impl.echo)
        write(connection, dataMessage(message.session, message.number, message.number, message.frame));
}

void FakeProxy::record(ProxyMessage message)
{
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(message));
    }
    m_changed.notify_all();
}

// Runs on the loop. Only one write per connection may be in progress, or the bytes of two messages
// could mix, so a write starts here only when the queue was empty before.
void FakeProxy::write(const std::shared_ptr<Connection>& connection, Bytes bytes)
{
    if (!connection->socket.is_open())
        return;
    connection->queue.push_back(std::make_shared<Bytes>(std::move(bytes)));
    if (connection->queue.size() == 1)
        writeFront(connection);
}

void FakeProxy::writeFront(const std::shared_ptr<Connection>& connection)
{
    auto bytes = connection->queue.front();
    // The handler holds the bytes, so the buffer stays valid whatever happens to the queue.
    asio::async_write(connection->socket, asio::buffer(*bytes), [this, connection, bytes](const std::error_code& error, size_t) {
        if (error) {
            connection->queue.clear();
            return;
        }
        // Popped only once written, so that write() sees a non-empty queue for as long as a write
        // is in progress.
        connection->queue.pop_front();
        if (!connection->queue.empty())
            writeFront(connection);
    });
}

// Waiting here is what lets the step capture the caller's locals by reference. It must not be
// called on the loop's own thread, which would then wait for itself.
void FakeProxy::runOnLoop(const std::function<void()>& step)
{
    std::promise<void> done;
    asio::post(m_impl->io, [&] {
        step();
        done.set_value();
    });
    done.get_future().wait();
}

void FakeProxy::answerPings(std::chrono::milliseconds delay, int limit)
{
    runOnLoop([&] {
        m_impl->pongDelay = delay;
        m_impl->pongLimit = limit;
        // The limit counts from this call, not from the first ping ever answered.
        m_impl->pongsAnswered = 0;
    });
}

void FakeProxy::setEcho(bool echo)
{
    runOnLoop([&] { m_impl->echo = echo; });
}

// Returns before anything is written. With no open connection when the loop gets to it, the bytes
// are dropped.
void FakeProxy::send(Bytes bytes)
{
    asio::post(m_impl->io, [this, bytes = std::move(bytes)]() mutable {
        if (!m_impl->open.empty())
            write(m_impl->open.back(), std::move(bytes));
    });
}

void FakeProxy::sendData(uint32_t session, uint32_t number, uint32_t ack, const Bytes& frame) { send(dataMessage(session, number, ack, frame)); }

void FakeProxy::sendSessionClosed(uint32_t session) { send(sessionClosedMessage(session)); }

void FakeProxy::dropClients()
{
    asio::post(m_impl->io, [this] {
        for (const auto& connection : m_impl->open) {
            std::error_code ignored;
            connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
            connection->socket.close(ignored);
        }
        // The pending reads then fail, and their handlers find nothing left to erase.
        m_impl->open.clear();
    });
}

std::vector<ProxyMessage> FakeProxy::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

int FakeProxy::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool FakeProxy::waitFor(const std::function<bool(const std::vector<ProxyMessage>&)>& done, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate runs with m_mutex held, so it must not call messages() or connections(). On a
    // timeout the result is its last answer.
    return m_changed.wait_for(lock, timeout, [&] { return done(m_messages); });
}

Bytes FakeProxy::dataMessage(uint32_t session, uint32_t number, uint32_t ack, const Bytes& frame) { return message(session, number, ack, frame); }

Bytes FakeProxy::pongMessage() { return message(0, 0, 0, {}); }

Bytes FakeProxy::sessionClosedMessage(uint32_t session) { return message(session, ClosedNumber, 0, {}); }

} // namespace fake
