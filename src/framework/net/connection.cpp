/*
 * Runs a TCP stream as a chain of asynchronous steps on one shared event loop, which moves forward
 * when poll is called. connect resolves, then opens the socket; after that, writes collect in a
 * buffer that internalWrite hands over whole, and reads fill inputStream until onRecv passes the
 * bytes to the stored callback. Handlers hold a shared pointer to their connection, so it lives
 * until they have run. Timers guard the steps, and generation counters tell a current deadline
 * from a stale one. Failures meet in handleError, which reports and then closes, while a clean
 * close may linger until its output is written.
 */
#include "framework/net/connection.h"

#include <chrono>
#include <cstring>
#include <deque>

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/net/connection_impl.h"
#include "framework/stdext/time.h"

asio::io_context g_ioContext;

namespace {

// Emptied buffers shared by every connection, oldest first. Lua thread only.
std::deque<std::shared_ptr<std::vector<uint8_t>>> g_outputStreamPool;

// These are read when a timer is armed, so a new value counts from the next arming and leaves
// deadlines already running as they are.
int64_t g_connectTimeoutMs = 30000;
int64_t g_readTimeoutMs = 30000;
int64_t g_writeTimeoutMs = 30000;

// The echo of a cancel or close: never reported.
bool isAborted(const std::error_code& error) { return error == asio::error::operation_aborted; }

} // namespace

Connection::Connection() : m_impl(std::make_unique<Impl>()), m_activityStamp(stdext::micros()) {}

Connection::~Connection()
{
    // The resolver, timer and socket calls in close can throw, and an exception leaving a
    // destructor would end the program. No shared owner exists by now, so internalWrite returns
    // early and queued output is dropped.
    try {
        close();
    } catch (const std::exception& e) {
        g_logger.error("Failed to close connection: {}", e.what());
    }
    m_impl.reset();
}

void Connection::poll()
{
    StatsScope scope(1, "PollConnection");
    // A poll that runs out of work leaves the context stopped, and a stopped context runs no
    // handlers. Without the restart, later polls would do nothing.
    g_ioContext.restart();
    g_ioContext.poll();
}

void Connection::terminate()
{
    g_ioContext.stop();
    g_outputStreamPool.clear();
}

void Connection::setTimeouts(int64_t connectMs, int64_t readMs, int64_t writeMs)
{
    g_connectTimeoutMs = connectMs;
    g_readTimeoutMs = readMs;
    g_writeTimeoutMs = writeMs;
}

void Connection::armReadTimer(int64_t ms)
{
    auto& timer = m_impl->readTimer;
    timer.cancel();
    timer.expires_after(std::chrono::milliseconds(ms));
    // Cancelling cannot recall a wait that has already expired and is queued. If that wait carries
    // 4 and the counter has moved to 5, onReadTimeout sees the mismatch and returns.
    const uint64_t generation = ++m_readGeneration;
    timer.async_wait([self = self(), generation](const std::error_code& error) { self->onReadTimeout(error, generation); });
}

void Connection::connect(std::string_view host, uint16_t port, ConnectCallback connectCallback)
{
    m_connected = false;
    m_connecting = true;
    m_error.clear();
    m_connectCallback = std::move(connectCallback);

    m_impl->resolver.async_resolve(std::string(host), std::to_string(port), asio::ip::tcp::resolver::address_configured,
        [self = self()](const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
            self->m_impl->readTimer.cancel();
            ++self->m_readGeneration;
            if (isAborted(error))
                return;
            // Closed while the resolution was already on its way back.
            if (!self->m_connecting)
                return;
            if (error || results.empty()) {
                self->handleError(error ? error : std::error_code(asio::error::host_not_found));
                return;
            }
            // The first address only, as the game servers expect.
            self->m_impl->socket.async_connect(results.begin()->endpoint(),
                [self](const std::error_code& connectError) { self->onConnect(connectError); });
            // Connecting gets a fresh deadline of its own: with the defaults, 30 s to resolve and
            // then another 30 s to connect.
            self->armReadTimer(g_connectTimeoutMs);
        });
    armReadTimer(g_connectTimeoutMs);
}

void Connection::onConnect(const std::error_code& error)
{
    m_impl->readTimer.cancel();
    ++m_readGeneration;
    m_activityStamp = stdext::micros();
    if (isAborted(error) || !m_connecting)
        return;
    if (error) {
        handleError(error);
    } else {
        m_connected = true;
        std::error_code ignored;
        m_impl->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        // The callback is copied because it may call close, which clears the member while the
        // function is still running. m_connected is already set, so it can read and write at once.
        if (auto callback = m_connectCallback)
            callback();
    }
    m_connecting = false;
}

void Connection::write(const uint8_t* bytes, size_t size)
{
    if (!m_connected)
        return;

    auto& output = m_impl->outputStream;
    if (!output) {
        if (g_outputStreamPool.empty()) {
            output = std::make_shared<OutputBuffer>();
        } else {
            output = std::move(g_outputStreamPool.front());
            g_outputStreamPool.pop_front();
        }
        // While a write is in flight its completion flushes this buffer.
        if (!m_writing) {
            // The zero delay defers the flush to the event loop. Writes of 2 and 10 bytes made
            // before the next poll leave as a single write of 12.
            auto& timer = m_impl->delayedWriteTimer;
            timer.cancel();
            timer.expires_after(std::chrono::milliseconds(0));
            timer.async_wait([self = self()](const std::error_code& error) { self->onCanWrite(error); });
        }
    }
    output->insert(output->end(), bytes, bytes + size);
}

void Connection::onCanWrite(const std::error_code& error)
{
    if (isAborted(error))
        return;
    if (m_connected)
        internalWrite();
}

void Connection::internalWrite()
{
    // No owner left (the event loop is being torn down): nothing can go out.
    if ((!m_connected && !m_lingering) || m_writing || weak_from_this().expired())
        return;

    // Moving the buffer out makes the next write start another one. Appending to the buffer in
    // flight could reallocate the memory the socket is reading from.
    std::shared_ptr<OutputBuffer> buffer = std::move(m_impl->outputStream);
    m_impl->outputStream = nullptr;
    if (!buffer)
        return;
    if (buffer->empty()) {
        g_outputStreamPool.push_back(std::move(buffer));
        return;
    }

    m_writing = true;
    // The running count doubles as the write's identity, so a late timeout of write 7 cannot fail
    // write 8.
    const uint64_t generation = ++m_writesStarted;
    asio::async_write(m_impl->socket, asio::buffer(*buffer),
        [self = self(), buffer](const std::error_code& error, size_t) { self->onWrite(error, buffer); });

    auto& timer = m_impl->writeTimer;
    timer.cancel();
    timer.expires_after(std::chrono::milliseconds(g_writeTimeoutMs));
    timer.async_wait([self = self(), generation](const std::error_code& error) { self->onWriteTimeout(error, generation); });
}

void Connection::onWrite(const std::error_code& error, const std::shared_ptr<OutputBuffer>& buffer)
{
    m_writing = false;
    m_impl->writeTimer.cancel();
    if (isAborted(error)) {
        if (m_lingering)
            finishLingering();
        return;
    }

    // Clearing keeps the vector's capacity, so a pooled buffer can be refilled without allocating
    // again.
    buffer->clear();
    g_outputStreamPool.push_back(buffer);

    if (m_lingering) {
        const auto& output = m_impl->outputStream;
        if (error || !output || output->empty())
            finishLingering();
        else
            internalWrite();
        return;
    }

    if (!m_connected)
        return;
    if (error) {
        handleError(error);
        return;
    }
    // Output that came in while this write was going out.
    const auto& output = m_impl->outputStream;
    if (output && !output->empty())
        internalWrite();
}

void Connection::onWriteTimeout(const std::error_code& error, uint64_t generation)
{
    if (isAborted(error) || !m_writing || generation != m_writesStarted)
        return;
    if (m_lingering) {
        finishLingering();
        return;
    }
    handleError(asio::error::timed_out);
}

// Shared by the three read requests: stores the callback and marks the read
// as outstanding, or refuses a second one.
bool Connection::beginRead(RecvCallback& callback)
{
    if (!m_connected)
        return false;
    if (m_reading) {
        g_logger.traceError("a read is already in progress on this connection; the new request is ignored");
        return false;
    }
    m_reading = true;
    m_recvCallback = std::move(callback);
    return true;
}

void Connection::read(uint16_t bytes, RecvCallback callback)
{
    if (!beginRead(callback))
        return;

    auto& input = m_impl->inputStream;
    m_impl->readSoFar = std::min<size_t>(input.size(), bytes);
    if (input.size() >= bytes) {
        // Posted, not called directly, so the callback never runs inside read itself. With 10
        // bytes buffered, read(4) delivers 4 and leaves 6.
        asio::post(g_ioContext, [self = self(), bytes] { self->onRecv({}, bytes); });
    } else {
        // Exactly the missing bytes, counting them as they come in.
        const size_t before = input.size();
        const size_t missing = bytes - before;
        // Returns how many bytes to ask for next, with 0 ending the read. With 3 buffered and 10
        // wanted, missing is 7; after 5 arrive, readSoFar is 8 and 2 more are requested. The raw
        // impl pointer stays valid because the handler holds the connection.
        auto progress = [impl = m_impl.get(), before, missing](const std::error_code& error, size_t transferred) -> size_t {
            impl->readSoFar = before + transferred;
            return error || transferred >= missing ? 0 : std::min<size_t>(missing - transferred, 65536);
        };
        asio::async_read(m_impl->socket, asio::dynamic_buffer(input), progress,
            [self = self(), bytes](const std::error_code& error, size_t) { self->onRecv(error, bytes); });
    }
    armReadTimer(g_readTimeoutMs);
}

void Connection::readUntil(std::string_view delimiter, RecvCallback callback)
{
    // The delivered bytes end with the delimiter. Whatever arrived beyond it stays in inputStream
    // for the next request.
    if (!beginRead(callback))
        return;
    // Bounded: a peer that never sends the delimiter fails the read.
    asio::async_read_until(m_impl->socket, asio::dynamic_buffer(m_impl->inputStream, MaxReadSize), std::string(delimiter),
        [self = self()](const std::error_code& error, size_t bytes) { self->onRecv(error, bytes); });
    armReadTimer(g_readTimeoutMs);
}

void Connection::readSome(RecvCallback callback)
{
    if (!beginRead(callback))
        return;

    auto& input = m_impl->inputStream;
    if (!input.empty()) {
        const size_t bytes = std::min(input.size(), MaxReadSize);
        asio::post(g_ioContext, [self = self(), bytes] { self->onRecv({}, bytes); });
    } else {
        // The socket needs real room to write into, so the buffer grows to full size first and is
        // trimmed to the received count on completion.
        input.resize(MaxReadSize);
        m_impl->socket.async_read_some(asio::buffer(input.data(), MaxReadSize), [self = self()](const std::error_code& error, size_t bytes) {
            self->m_impl->inputStream.resize(error ? 0 : bytes);
            self->onRecv(error, bytes);
        });
    }
    armReadTimer(g_readTimeoutMs);
}

void Connection::onRecv(const std::error_code& error, size_t bytes)
{
    // Cleared first: the callback may ask for the next read.
    m_reading = false;
    m_impl->readTimer.cancel();
    ++m_readGeneration;
    m_activityStamp = stdext::micros();
    if (isAborted(error))
        return;

    auto& input = m_impl->inputStream;
    auto& delivered = m_impl->delivered;
    if (!error) {
        bytes = std::min(bytes, input.size());
        if (bytes == input.size()) {
            // When everything is handed out, swapping avoids a copy, and the old delivered storage
            // becomes the next input buffer.
            std::swap(input, delivered);
            input.clear();
        } else {
            delivered.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(bytes));
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(bytes));
        }
    }

    if (!m_connected)
        return;
    if (error) {
        handleError(error);
        return;
    }
    if (auto callback = m_recvCallback)
        callback(delivered.data(), static_cast<uint16_t>(bytes));
}

void Connection::onReadTimeout(const std::error_code& error, uint64_t generation)
{
    if (isAborted(error) || generation != m_readGeneration)
        return;
    handleError(asio::error::timed_out);
}

void Connection::handleError(const std::error_code& error)
{
    if (isAborted(error))
        return;
    // Set before close, which then skips flushing. The callback also runs before close, because
    // close clears it.
    m_error = error;
    if (auto callback = m_errorCallback)
        callback(error);
    if (m_connected || m_connecting)
        close();
}

void Connection::close()
{
    if (!m_connected && !m_connecting)
        return;

    // Decided while m_connected is still true, which internalWrite needs too. If a write is
    // already in flight, the queued output stays put and onWrite sends it while lingering.
    const bool flush = m_connected && !m_error;
    auto& output = m_impl->outputStream;
    if (flush && output && !output->empty())
        internalWrite();

    m_connected = false;
    m_connecting = false;
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_recvCallback = nullptr;

    m_impl->resolver.cancel();
    m_impl->readTimer.cancel();
    m_impl->delayedWriteTimer.cancel();
    ++m_readGeneration;

    auto& socket = m_impl->socket;
    if (flush && m_writing) {
        // Let the output go out first; the pending read ends at once.
        m_lingering = true;
        std::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_receive, ignored);
        return;
    }

    m_impl->writeTimer.cancel();
    output = nullptr;
    if (socket.is_open()) {
        std::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close();
    }
}

// Ends a lingering close once the output is drained, a write fails or the deadline passes. An
// aborted completion that arrives afterwards finds m_lingering false and does nothing more.
void Connection::finishLingering()
{
    m_lingering = false;
    m_impl->writeTimer.cancel();
    m_impl->outputStream = nullptr;
    auto& socket = m_impl->socket;
    if (socket.is_open()) {
        std::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
}

uint32_t Connection::getIp()
{
    std::error_code error;
    const auto endpoint = m_impl->socket.remote_endpoint(error);
    if (error) {
        g_logger.error("Getting remote ip");
        return 0;
    }
    const auto bytes = endpoint.address().to_v4().to_bytes();
    uint32_t ip;
    std::memcpy(&ip, bytes.data(), 4);
    return ip;
}

// Milliseconds since construction or the last connect or receive completion; writes do not move
// the stamp.
int64_t Connection::getElapsedTicks() const { return (stdext::micros() - m_activityStamp) / 1000; }

size_t Connection::pendingOutput() const
{
    // The buffer being written is not counted, since internalWrite has already moved it out.
    return m_impl->outputStream ? m_impl->outputStream->size() : 0;
}

size_t Connection::bytesReadSoFar() const { return m_impl->readSoFar; }
