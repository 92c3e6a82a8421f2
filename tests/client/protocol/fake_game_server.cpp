/*
 * Runs an asio acceptor on its own thread and turns the current client's byte stream into unframed
 * packet bodies. An accepted socket passes through an optional text line, then a loop that reads a
 * two-byte size and the rest of the packet, each step starting the next one. Sends and closes are
 * posted to that thread, so the sockets are used there alone, while the results a test reads are
 * shared under one mutex.
 */
#include "client/protocol/fake_game_server.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include "fake_game_server/scripted_server.h"
#include "framework/core/event_dispatcher.h"
#include "framework/net/connection.h"

using asio::ip::tcp;

struct FakeGameServer::Impl
{
    explicit Impl(const fake::WireFormat& f) : format(f) {}

    // One accepted connection's read state. Each connection has its own, so
    // a read of a client already replaced that completes late cannot write
    // into the next client's packet.
    struct Link
    {
        explicit Link(tcp::socket s) : socket(std::move(s)) {}
        tcp::socket socket;
        asio::streambuf lineBuffer;
        fake::Bytes packet;
        size_t packetFill = 0;
    };
    using LinkPtr = std::shared_ptr<Link>;

    void acceptNext()
    {
        acceptor.async_accept([this](const std::error_code& error, tcp::socket socket) {
            // An error ends the chain of accepts, which is how closing the acceptor in the
            // destructor stops it.
            if (error)
                return;
            // Closing the old socket makes its pending read complete with an error. That handler
            // still holds its own Link and runs after client has been replaced, so markClosed
            // ignores it.
            if (client) {
                std::error_code ignored;
                client->socket.close(ignored);
            }
            client = std::make_shared<Link>(std::move(socket));
            {
                std::lock_guard lock(mutex);
                ++accepted;
                closed = false;
            }
            if (format.version >= 1200)
                readPreamble(client);
            else
                readSize(client);
            acceptNext();
        });
    }

    void readPreamble(const LinkPtr& link)
    {
        asio::async_read_until(link->socket, link->lineBuffer, '\n', [this, link](const std::error_code& error, size_t bytes) {
            if (error) {
                markClosed(link);
                return;
            }
            // The byte count includes the line end: "World" and its newline give 6, so 5
            // characters are copied and the newline is dropped separately.
            std::string line(bytes - 1, '\0');
            link->lineBuffer.sgetn(line.data(), static_cast<std::streamsize>(line.size()));
            link->lineBuffer.consume(1);
            if (link == client) {
                std::lock_guard lock(mutex);
                preamble = line;
            }
            readSize(link);
        });
    }

    // What read_until took in beyond the line belongs to the first packet.
    static size_t takeBuffered(Link& link, uint8_t* out, size_t wanted)
    {
        const size_t count = std::min(wanted, link.lineBuffer.size());
        link.lineBuffer.sgetn(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        return count;
    }

    // Appends size bytes to the packet and then calls the continuation. After the 2 size bytes, a
    // body of 10 grows the packet to 12 and is written from offset 2. Resizing may move the
    // storage, so one link must not have two reads under way.
    void readExactly(const LinkPtr& link, size_t size, std::function<void()> then)
    {
        link->packet.resize(link->packetFill + size);
        const size_t buffered = takeBuffered(*link, link->packet.data() + link->packetFill, size);
        link->packetFill += buffered;
        // With enough bytes buffered the continuation runs directly, without a socket read; a size
        // of 0 also ends here.
        if (buffered == size) {
            then();
            return;
        }
        asio::async_read(link->socket, asio::buffer(link->packet.data() + link->packetFill, size - buffered),
            [this, link, then = std::move(then), rest = size - buffered](const std::error_code& error, size_t) {
                if (error) {
                    markClosed(link);
                    return;
                }
                // async_read reports success only once the whole buffer is filled, so the full
                // remainder can be added.
                link->packetFill += rest;
                then();
            });
    }

    void readSize(const LinkPtr& link)
    {
        link->packet.clear();
        link->packetFill = 0;
        readExactly(link, 2, [this, link] {
            // Low byte first: 0x34 0x12 gives 0x1234. The two bytes stay at the front of the
            // packet, which is unframed as a whole.
            const uint16_t sizeField = static_cast<uint16_t>(link->packet[0] | (link->packet[1] << 8));
            readExactly(link, fake::bodyLength(format, sizeField), [this, link] {
                std::string problem;
                fake::Bytes body;
                // An exception leaving this handler would pass through io.run() and end the
                // process, so it is kept as text for the test. Reading goes on with the next
                // packet.
                try {
                    body = fake::unframePacket(format, link->packet);
                } catch (const std::exception& e) {
                    problem = e.what();
                }
                if (link == client) {
                    std::lock_guard lock(mutex);
                    if (problem.empty())
                        bodies.push_back(std::move(body));
                    else
                        failure = problem;
                }
                readSize(link);
            });
        });
    }

    // Only the current client's end counts: the close of one it replaced
    // says nothing about the new one.
    void markClosed(const LinkPtr& link)
    {
        if (link != client)
            return;
        std::lock_guard lock(mutex);
        closed = true;
    }

    // The condition runs with the mutex held, so it must read the fields directly; calling a
    // locking getter such as bodies() from it would deadlock. The lock is released again when each
    // check returns.
    template<typename F>
    bool waitFor(F condition, const Poll& poll, Duration timeout)
    {
        return fake::pollUntil(
            [&] {
                std::lock_guard lock(mutex);
                return condition();
            },
            poll, timeout);
    }

    fake::WireFormat format;
    // Declared before the acceptor and the client, whose sockets refer to it, so it is destroyed
    // after them.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // Touched only on the server's thread.
    LinkPtr client;
    std::thread thread;

    mutable std::mutex mutex;
    std::vector<fake::Bytes> bodies;
    std::string preamble;
    std::string failure;
    int accepted = 0;
    bool closed = false;
};

FakeGameServer::FakeGameServer(const fake::WireFormat& format) : m_impl(std::make_unique<Impl>(format))
{
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen();
    // The system has picked the port only once bind has succeeded.
    m_port = m_impl->acceptor.local_endpoint().port();
    // Queued before the thread starts, because io.run() returns at once when there is no work.
    m_impl->acceptNext();
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

FakeGameServer::~FakeGameServer()
{
    // The sockets are closed on the server's thread, and stop() makes run() return even with
    // handlers left. The join must finish before m_impl is freed, since the handlers hold raw
    // pointers to it.
    asio::post(m_impl->io, [impl = m_impl.get()] {
        std::error_code ignored;
        impl->acceptor.close(ignored);
        if (impl->client)
            impl->client->socket.close(ignored);
        impl->io.stop();
    });
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

bool FakeGameServer::waitForClient(const Poll& poll, Duration timeout)
{
    // The count never goes down, so once a first client was accepted this succeeds at once and
    // does not wait for another.
    return m_impl->waitFor([this] { return m_impl->accepted > 0; }, poll, timeout);
}

bool FakeGameServer::waitForBodies(size_t count, const Poll& poll, Duration timeout)
{
    return m_impl->waitFor([this, count] { return m_impl->bodies.size() >= count; }, poll, timeout);
}

bool FakeGameServer::waitForClientClose(const Poll& poll, Duration timeout)
{
    // The flag is cleared when the next client is accepted, so an earlier close no longer counts
    // then.
    return m_impl->waitFor([this] { return m_impl->closed; }, poll, timeout);
}

bool FakeGameServer::staysQuiet(const Poll& poll, Duration time)
{
    const size_t before = bodies().size();
    // A condition that is never true makes the wait use up its whole time, polling as it goes.
    m_impl->waitFor([] { return false; }, poll, time);
    return bodies().size() == before;
}

std::vector<fake::Bytes> FakeGameServer::bodies() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->bodies;
}

void FakeGameServer::clearBodies()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->bodies.clear();
}

std::string FakeGameServer::preamble() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->preamble;
}

int FakeGameServer::clientsAccepted() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->accepted;
}

std::string FakeGameServer::failure() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->failure;
}

void FakeGameServer::send(const fake::Bytes& body) { sendRaw(fake::framePacket(m_impl->format, body)); }

void FakeGameServer::sendRaw(const fake::Bytes& bytes)
{
    // The write finishes after this call has returned, so its handler keeps the bytes and the link
    // alive until then. Without a client the bytes are dropped.
    auto data = std::make_shared<fake::Bytes>(bytes);
    asio::post(m_impl->io, [impl = m_impl.get(), data] {
        if (const Impl::LinkPtr link = impl->client)
            asio::async_write(link->socket, asio::buffer(*data), [data, link](const std::error_code&, size_t) {});
    });
}

void FakeGameServer::closeClient()
{
    asio::post(m_impl->io, [impl = m_impl.get()] {
        std::error_code ignored;
        if (impl->client) {
            impl->client->socket.shutdown(tcp::socket::shutdown_both, ignored);
            impl->client->socket.close(ignored);
        }
        // Set even when there is no client, so a wait for the close ends in that case too.
        std::lock_guard lock(impl->mutex);
        impl->closed = true;
    });
}

void pollClient()
{
    Connection::poll();
    g_dispatcher.poll();
}
