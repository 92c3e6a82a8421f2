#pragma once

// Private to the HTTP client's two .cpp files: it pulls in the socket
// library. One stream type for plain and TLS connections, so the protocol
// templates on top of it are compiled once instead of once per transport.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>

// A TCP connection, with TLS on top when it was made with a context.
// Socket thread only.
class HttpByteStream
{
public:
    using executor_type = boost::asio::any_io_executor;

    // The move-only completion of one operation, whatever its handler type.
    class Completion
    {
    public:
        template<class Handler>
        Completion(Handler&& handler) : m_holder(std::make_unique<Holder<std::decay_t<Handler>>>(std::forward<Handler>(handler)))
        {}
        void operator()(const boost::beast::error_code& ec, std::size_t bytes)
        {
            auto holder = std::move(m_holder);
            holder->invoke(ec, bytes);
        }

    private:
        struct Base
        {
            virtual ~Base() = default;
            virtual void invoke(const boost::beast::error_code& ec, std::size_t bytes) = 0;
        };
        template<class Handler>
        struct Holder final : Base
        {
            explicit Holder(Handler&& h) : handler(std::move(h)) {}
            explicit Holder(const Handler& h) : handler(h) {}
            void invoke(const boost::beast::error_code& ec, std::size_t bytes) override { std::move(handler)(ec, bytes); }
            Handler handler;
        };
        std::unique_ptr<Base> m_holder;
    };

    // Without a TLS context the stream is plain TCP.
    HttpByteStream(boost::asio::io_context& io, boost::asio::ssl::context* tls);
    ~HttpByteStream();

    HttpByteStream(const HttpByteStream&) = delete;
    HttpByteStream& operator=(const HttpByteStream&) = delete;

    executor_type get_executor() noexcept { return m_executor; }

    // Resolves and connects; the error text of a failure names the step.
    void asyncConnect(const std::string& host, const std::string& port, Completion done);
    // Connects to the first of the endpoints that takes the connection; a
    // failure reports the last endpoint's error.
    void asyncConnect(const boost::asio::ip::tcp::resolver::results_type& endpoints, Completion done);
    // TLS only (else it completes at once): verifies the peer's chain and
    // that its certificate names host.
    void asyncHandshake(const std::string& host, Completion done);
    // Closes the socket; operations in flight complete with an error.
    void close();

    template<class MutableBufferSequence, class ReadHandler>
    auto async_read_some(const MutableBufferSequence& buffers, ReadHandler&& handler)
    {
        return boost::asio::async_initiate<ReadHandler, void(boost::beast::error_code, std::size_t)>(
            [this](auto&& h, const MutableBufferSequence& b) { readSome(firstBuffer(b), Completion(std::forward<decltype(h)>(h))); }, handler, buffers);
    }

    template<class ConstBufferSequence, class WriteHandler>
    auto async_write_some(const ConstBufferSequence& buffers, WriteHandler&& handler)
    {
        return boost::asio::async_initiate<WriteHandler, void(boost::beast::error_code, std::size_t)>(
            [this](auto&& h, const ConstBufferSequence& b) { writeSome(gather(b), Completion(std::forward<decltype(h)>(h))); }, handler, buffers);
    }

private:
    static constexpr size_t MaxGather = 16;
    using Gathered = std::array<boost::asio::const_buffer, MaxGather>;

    // A read may fill less than it is given, so the first buffer is enough.
    template<class Buffers>
    static boost::asio::mutable_buffer firstBuffer(const Buffers& buffers)
    {
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
            boost::asio::mutable_buffer buffer(*it);
            if (buffer.size() > 0)
                return buffer;
        }
        return {};
    }
    // A write may take less than it is given, so the first few buffers are enough.
    template<class Buffers>
    static Gathered gather(const Buffers& buffers)
    {
        Gathered out{};
        size_t count = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers) && count < MaxGather; ++it) {
            boost::asio::const_buffer buffer(*it);
            if (buffer.size() > 0)
                out[count++] = buffer;
        }
        return out;
    }

    void connectNext(const boost::asio::ip::tcp::resolver::results_type& endpoints, boost::asio::ip::tcp::resolver::results_type::const_iterator next,
                     boost::beast::error_code lastError, Completion done);
    void readSome(boost::asio::mutable_buffer buffer, Completion done);
    void writeSome(const Gathered& buffers, Completion done);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    executor_type m_executor;
};

// Found by the protocol templates through argument-dependent lookup.
void beast_close_socket(HttpByteStream& stream);

// The websocket closing handshake is over by the time this runs: closing the
// connection is all that is left.
inline void teardown(boost::beast::role_type, HttpByteStream& stream, boost::beast::error_code& ec)
{
    stream.close();
    ec = {};
}

template<class TeardownHandler>
void async_teardown(boost::beast::role_type, HttpByteStream& stream, TeardownHandler&& handler)
{
    stream.close();
    boost::asio::post(stream.get_executor(), [h = std::forward<TeardownHandler>(handler)]() mutable { std::move(h)(boost::beast::error_code{}); });
}
