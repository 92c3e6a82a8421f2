/*
 * Plays a list of steps against a client on a loopback socket. The builder methods append steps,
 * start runs the event loop on a thread, and runStep carries out one step and goes on to the next
 * when it completes, so steps never overlap. A run ends once: in finish after the last step, or in
 * fail at the first error or the time limit. Results and the done state are shared under m_mutex,
 * but the step list has no lock, so the script must be complete before start.
 */
#include "fake_game_server/scripted_server.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

namespace fake {

using asio::ip::tcp;

struct ScriptedServer::Impl
{
    asio::io_context io;
    tcp::acceptor acceptor{ io };
    tcp::socket client{ io };
    asio::steady_timer timer{ io };
    asio::steady_timer limit{ io };
    // Shared by the steps that read; this works because one step runs at a time.
    Bytes buffer;
};

// One entry of the script. The kind decides which of the other fields are used.
struct ScriptedServer::Step
{
    enum Kind { Accept, Send, SendFramed, Expect, ExpectPacket, ExpectClose, Pause, CloseClient, Call };
    explicit Step(Kind k) : kind(k) {}
    Kind kind;
    Bytes bytes;
    size_t count = 0;
    WireFormat format;
    std::chrono::milliseconds delay{ 0 };
    std::function<void()> function;
    // Asked when the step runs, not when the script is built, so the format can depend on what
    // earlier steps brought.
    std::function<WireFormat()> formatOf;
};

ScriptedServer::ScriptedServer(std::chrono::milliseconds limit) : m_impl(std::make_unique<Impl>())
{
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen();
    m_port = m_impl->acceptor.local_endpoint().port();
    // The limit counts from here, not from start(): with 5 seconds and a start one second later,
    // the script has 4 left.
    m_impl->limit.expires_after(limit);
}

ScriptedServer::~ScriptedServer()
{
    // Without a start there is no thread, and the posted stop is simply discarded with the loop.
    asio::post(m_impl->io, [this] { m_impl->io.stop(); });
    if (m_thread.joinable())
        m_thread.join();
}

ScriptedServer& ScriptedServer::accept()
{
    m_steps.push_back(std::make_unique<Step>(Step::Accept));
    return *this;
}

ScriptedServer& ScriptedServer::send(Bytes bytes)
{
    auto step = std::make_unique<Step>(Step::Send);
    step->bytes = std::move(bytes);
    m_steps.push_back(std::move(step));
    return *this;
}

ScriptedServer& ScriptedServer::sendFramed(std::function<WireFormat()> format, Bytes body)
{
    auto step = std::make_unique<Step>(Step::SendFramed);
    step->formatOf = std::move(format);
    step->bytes = std::move(body);
    m_steps.push_back(std::move(step));
    return *this;
}

ScriptedServer& ScriptedServer::expect(size_t bytes)
{
    auto step = std::make_unique<Step>(Step::Expect);
    step->count = bytes;
    m_steps.push_back(std::move(step));
    return *this;
}

ScriptedServer& ScriptedServer::expectPacket(const WireFormat& format)
{
    auto step = std::make_unique<Step>(Step::ExpectPacket);
    step->format = format;
    m_steps.push_back(std::move(step));
    return *this;
}

ScriptedServer& ScriptedServer::expectClose()
{
    m_steps.push_back(std::make_unique<Step>(Step::ExpectClose));
    return *this;
}

ScriptedServer& ScriptedServer::pause(std::chrono::milliseconds delay)
{
    auto step = std::make_unique<Step>(Step::Pause);
    step->delay = delay;
    m_steps.push_back(std::move(step));
    return *this;
}

ScriptedServer& ScriptedServer::closeClient()
{
    m_steps.push_back(std::make_unique<Step>(Step::CloseClient));
    return *this;
}

ScriptedServer& ScriptedServer::call(std::function<void()> function)
{
    auto step = std::make_unique<Step>(Step::Call);
    step->function = std::move(function);
    m_steps.push_back(std::move(step));
    return *this;
}

void ScriptedServer::start()
{
    // When finish() cancels the limit, this handler gets an error and does nothing.
    m_impl->limit.async_wait([this](const std::error_code& error) {
        if (!error)
            fail("time limit reached");
    });
    // Posted before the thread exists, so the first step runs on the loop like the others.
    asio::post(m_impl->io, [this] { runStep(0); });
    m_thread = std::thread([this] { m_impl->io.run(); });
}

// The first outcome wins. Closing the sockets below aborts pending operations, whose handlers may
// call fail again; m_done is already set by then, so they keep the first reason. The reason must
// not be empty, since an empty m_failure means success.
void ScriptedServer::fail(const std::string& why)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_done)
            return;
        m_failure = why;
        m_done = true;
    }
    m_doneCondition.notify_all();
    std::error_code ignored;
    m_impl->client.close(ignored);
    m_impl->acceptor.close(ignored);
    m_impl->timer.cancel();
}

void ScriptedServer::finish()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_done)
            return;
        m_done = true;
    }
    m_doneCondition.notify_all();
    // Otherwise the pending limit would keep the loop's thread running until it expired. The
    // client socket is left open here.
    m_impl->limit.cancel();
}

void ScriptedServer::runStep(size_t index)
{
    {
        // Stops the script if the time limit struck between two steps.
        std::lock_guard lock(m_mutex);
        if (m_done)
            return;
    }
    if (index >= m_steps.size()) {
        finish();
        return;
    }
    Step& step = *m_steps[index];
    auto& impl = *m_impl;
    auto next = [this, index] { runStep(index + 1); };
    const std::string where = "step " + std::to_string(index) + ": ";

    switch (step.kind) {
        case Step::Accept: {
            std::error_code ignored;
            // A new client replaces the last one: the socket has to be closed before it can accept
            // again.
            impl.client.close(ignored);
            impl.acceptor.async_accept(impl.client, [this, next, where](const std::error_code& error) {
                if (error)
                    return fail(where + "accept: " + error.message());
                ++m_accepted;
                next();
            });
            break;
        }
        case Step::SendFramed:
            // An exception leaving a handler would end the loop's thread and with it the program,
            // so it becomes a failed step.
            try {
                step.bytes = framePacket(step.formatOf(), step.bytes);
            } catch (const std::exception& e) {
                return fail(where + "frame: " + e.what());
            }
            // The step now holds the framed bytes and goes on as a plain send. They live in the
            // step, so the buffer stays valid until the write completes.
            step.kind = Step::Send;
            [[fallthrough]];
        case Step::Send:
            asio::async_write(impl.client, asio::buffer(step.bytes), [this, next, where](const std::error_code& error, size_t) {
                if (error)
                    return fail(where + "send: " + error.message());
                next();
            });
            break;
        case Step::Expect:
            impl.buffer.assign(step.count, 0);
            // Needs exactly the asked number of bytes. If the client closes earlier, the step
            // fails and the part that came is not recorded.
            asio::async_read(impl.client, asio::buffer(impl.buffer), [this, next, where](const std::error_code& error, size_t) {
                if (error)
                    return fail(where + "expect: " + error.message());
                {
                    std::lock_guard lock(m_mutex);
                    m_received.insert(m_received.end(), m_impl->buffer.begin(), m_impl->buffer.end());
                }
                next();
            });
            break;
        case Step::ExpectPacket:
            impl.buffer.assign(2, 0);
            asio::async_read(impl.client, asio::buffer(impl.buffer), [this, &step, next, where](const std::error_code& error, size_t) {
                if (error)
                    return fail(where + "packet size: " + error.message());
                // The size field is little-endian: bytes 10 01 give 272. bodyLength turns it into
                // the number of bytes still to read.
                const uint16_t size = static_cast<uint16_t>(m_impl->buffer[0] | (m_impl->buffer[1] << 8));
                // Resizing keeps the two size bytes in front, so unframePacket and packets() get
                // the whole packet.
                m_impl->buffer.resize(2 + bodyLength(step.format, size));
                asio::async_read(m_impl->client, asio::buffer(m_impl->buffer.data() + 2, m_impl->buffer.size() - 2),
                    [this, &step, next, where](const std::error_code& bodyError, size_t) {
                        if (bodyError)
                            return fail(where + "packet body: " + bodyError.message());
                        try {
                            Bytes body = unframePacket(step.format, m_impl->buffer);
                            // Both lists grow under one lock, so the same index in packets() and
                            // bodies() means the same packet. The lock ends with the try block,
                            // before the handler calls fail, which takes the same mutex.
                            std::lock_guard lock(m_mutex);
                            m_packets.push_back(m_impl->buffer);
                            m_bodies.push_back(std::move(body));
                        } catch (const std::exception& e) {
                            return fail(where + "packet: " + e.what());
                        }
                        next();
                    });
            });
            break;
        // Reads until the client ends the connection; an orderly end and a reset both count. Bytes
        // that come before it are kept and do not fail the step.
        case Step::ExpectClose: {
            // The function holds itself only weakly: the pending read keeps it
            // alive, so a read dropped with the event loop frees it.
            auto readMore = std::make_shared<std::function<void()>>();
            *readMore = [this, weak = std::weak_ptr(readMore), next, where] {
                auto self = weak.lock();
                if (!self)
                    return;
                m_impl->buffer.resize(65536);
                m_impl->client.async_read_some(asio::buffer(m_impl->buffer), [this, self, next, where](const std::error_code& error, size_t bytes) {
                    if (error == asio::error::eof || error == asio::error::connection_reset)
                        return next();
                    if (error)
                        return fail(where + "expect close: " + error.message());
                    {
                        std::lock_guard lock(m_mutex);
                        // Only the first part of the buffer was filled by this read.
                        m_received.insert(m_received.end(), m_impl->buffer.begin(), m_impl->buffer.begin() + static_cast<std::ptrdiff_t>(bytes));
                    }
                    (*self)();
                });
            };
            (*readMore)();
            break;
        }
        case Step::Pause:
            impl.timer.expires_after(step.delay);
            // fail() cancels this timer; the error then reported here changes nothing, as the
            // script is already done.
            impl.timer.async_wait([this, next, where](const std::error_code& error) {
                if (error)
                    return fail(where + "pause: " + error.message());
                next();
            });
            break;
        case Step::CloseClient: {
            std::error_code ignored;
            impl.client.shutdown(tcp::socket::shutdown_both, ignored);
            impl.client.close(ignored);
            // Posted rather than called, so that a row of such steps does not nest runStep ever
            // deeper.
            asio::post(impl.io, next);
            break;
        }
        case Step::Call:
            // Runs on the loop's thread without the lock, so the function may read the results.
            // While it blocks, the time limit cannot strike either.
            step.function();
            asio::post(impl.io, next);
            break;
    }
}

// False can mean a failure or just that the script is still running; failed() tells them apart.
bool ScriptedServer::waitDone(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_doneCondition.wait_for(lock, timeout, [this] { return m_done; });
    return m_done && m_failure.empty();
}

bool ScriptedServer::failed() const
{
    std::lock_guard lock(m_mutex);
    return !m_failure.empty();
}

std::string ScriptedServer::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

// The raw bytes of the expect and expectClose steps. What expectPacket reads goes to packets() and
// bodies() instead.
Bytes ScriptedServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<Bytes> ScriptedServer::packets() const
{
    std::lock_guard lock(m_mutex);
    return m_packets;
}

std::vector<Bytes> ScriptedServer::bodies() const
{
    std::lock_guard lock(m_mutex);
    return m_bodies;
}

// Works on the caller's thread and polls before the first check, so even a timeout of 0 gives
// `done` a chance.
bool pollUntil(const std::function<bool()>& done, const std::function<void()>& poll, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // One round per millisecond at most, so the count is bounded too.
    const long long maxRounds = timeout.count() + 1;
    for (long long round = 0; round < maxRounds; ++round) {
        poll();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last poll picks up what arrived during the final sleep or just as the deadline passed.
    poll();
    return done();
}

} // namespace fake
