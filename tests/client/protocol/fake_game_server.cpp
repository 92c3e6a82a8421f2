#include "client/protocol/fake_game_server.h"

#include <atomic>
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

    void acceptNext()
    {
        acceptor.async_accept([this](const std::error_code& error, tcp::socket socket) {
            if (error)
                return;
            if (client.is_open()) {
                std::error_code ignored;
                client.close(ignored);
            }
            client = std::move(socket);
            {
                std::lock_guard lock(mutex);
                ++accepted;
                closed = false;
            }
            if (format.version >= 1200)
                readPreamble();
            else
                readSize();
            acceptNext();
        });
    }

    void readPreamble()
    {
        asio::async_read_until(client, lineBuffer, '\n', [this](const std::error_code& error, size_t bytes) {
            if (error) {
                markClosed();
                return;
            }
            std::string line(bytes - 1, '\0');
            lineBuffer.sgetn(line.data(), static_cast<std::streamsize>(line.size()));
            lineBuffer.consume(1);
            {
                std::lock_guard lock(mutex);
                preamble = line;
            }
            readSize();
        });
    }

    // What read_until took in beyond the line belongs to the first packet.
    size_t takeBuffered(uint8_t* out, size_t wanted)
    {
        const size_t count = std::min(wanted, lineBuffer.size());
        lineBuffer.sgetn(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        return count;
    }

    void readExactly(size_t size, std::function<void()> then)
    {
        packet.resize(packetFill + size);
        const size_t buffered = takeBuffered(packet.data() + packetFill, size);
        packetFill += buffered;
        if (buffered == size) {
            then();
            return;
        }
        asio::async_read(client, asio::buffer(packet.data() + packetFill, size - buffered),
            [this, then = std::move(then), rest = size - buffered](const std::error_code& error, size_t) {
                if (error) {
                    markClosed();
                    return;
                }
                packetFill += rest;
                then();
            });
    }

    void readSize()
    {
        packet.clear();
        packetFill = 0;
        readExactly(2, [this] {
            const uint16_t sizeField = static_cast<uint16_t>(packet[0] | (packet[1] << 8));
            readExactly(fake::bodyLength(format, sizeField), [this] {
                try {
                    fake::Bytes body = fake::unframePacket(format, packet);
                    std::lock_guard lock(mutex);
                    bodies.push_back(std::move(body));
                } catch (const std::exception& e) {
                    std::lock_guard lock(mutex);
                    failure = e.what();
                }
                readSize();
            });
        });
    }

    void markClosed()
    {
        std::lock_guard lock(mutex);
        closed = true;
    }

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
    asio::io_context io;
    tcp::acceptor acceptor{io};
    tcp::socket client{io};
    asio::streambuf lineBuffer;
    fake::Bytes packet;
    size_t packetFill = 0;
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
    m_port = m_impl->acceptor.local_endpoint().port();
    m_impl->acceptNext();
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

FakeGameServer::~FakeGameServer()
{
    asio::post(m_impl->io, [impl = m_impl.get()] {
        std::error_code ignored;
        impl->acceptor.close(ignored);
        impl->client.close(ignored);
        impl->io.stop();
    });
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

bool FakeGameServer::waitForClient(const Poll& poll, Duration timeout)
{
    return m_impl->waitFor([this] { return m_impl->accepted > 0; }, poll, timeout);
}

bool FakeGameServer::waitForBodies(size_t count, const Poll& poll, Duration timeout)
{
    return m_impl->waitFor([this, count] { return m_impl->bodies.size() >= count; }, poll, timeout);
}

bool FakeGameServer::waitForClientClose(const Poll& poll, Duration timeout)
{
    return m_impl->waitFor([this] { return m_impl->closed; }, poll, timeout);
}

bool FakeGameServer::staysQuiet(const Poll& poll, Duration time)
{
    const size_t before = bodies().size();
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
    auto data = std::make_shared<fake::Bytes>(bytes);
    asio::post(m_impl->io, [impl = m_impl.get(), data] {
        asio::async_write(impl->client, asio::buffer(*data), [data](const std::error_code&, size_t) {});
    });
}

void FakeGameServer::closeClient()
{
    asio::post(m_impl->io, [impl = m_impl.get()] {
        std::error_code ignored;
        impl->client.shutdown(tcp::socket::shutdown_both, ignored);
        impl->client.close(ignored);
        std::lock_guard lock(impl->mutex);
        impl->closed = true;
    });
}

void pollClient()
{
    Connection::poll();
    g_dispatcher.poll();
}
