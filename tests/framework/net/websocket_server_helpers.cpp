/*
 * Runs a blocking websocket server on loopback: one thread accepts, and each connection gets its
 * own thread that does the handshakes and then echoes. The descriptors of live connections sit in
 * a list under a mutex, so the destructor can shut them down and wake threads blocked in a read.
 * The same mutex guards the header values saved from the latest request. Teardown depends on its
 * order: connections, listener, accept thread, late connections, then session threads.
 */
#include "websocket_server_helpers.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "http_test_helpers.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// The io_context is never run, since each call here is synchronous. It is declared before the
// acceptor, which is built on it and must be destroyed first. The sessions vector needs no lock:
// the accept thread alone fills it, and the destructor reads it only after joining that thread.
struct TestWebSocketServer::Impl
{
    net::io_context io;
    tcp::acceptor acceptor{ io };
    std::unique_ptr<net::ssl::context> tls;
    std::thread thread;
    std::vector<std::thread> sessions;
    mutable std::mutex mutex;
    std::vector<int> sockets;
    std::string userAgent;
    std::string testHeader;

    // Forgets a connection's socket before the connection closes it, so a
    // reused descriptor number is never shut down.
    struct Forget
    {
        Impl& impl;
        int socket;
        ~Forget()
        {
            std::lock_guard lock(impl.mutex);
            std::erase(impl.sockets, socket);
        }
    };

    // One connection, served synchronously on its own thread.
    template<class Stream, class Lowest>
    void serve(Stream& ws, Lowest& lowest, std::atomic<int>& handshakes)
    {
        beast::error_code ec;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        // The upgrade request is read by hand from the layer under the websocket, the TLS stream
        // or the bare socket, so its headers can be saved before accept answers it.
        http::read(lowest, buffer, request, ec);
        if (ec)
            return;
        {
            std::lock_guard lock(mutex);
            userAgent = std::string(request[http::field::user_agent]);
            // A missing header gives an empty string.
            testHeader = std::string(request["X-Test"]);
        }
        ws.accept(request, ec);
        if (ec)
            return;
        // Counted only once the upgrade has succeeded.
        ++handshakes;
        for (;;) {
            beast::flat_buffer message;
            ws.read(message, ec);
            if (ec)
                return;
            const std::string text = beast::buffers_to_string(message.data());
            if (text.rfind("close:", 0) == 0) {
                // The code starts after the six characters of "close:", so "close:4001" closes
                // with 4001. A number must follow the colon, as stoi throws otherwise.
                ws.close(websocket::close_reason(static_cast<uint16_t>(std::stoi(text.substr(6)))), ec);
                // Drain until the client's answer to the close arrives.
                while (!ec)
                    ws.read(message, ec);
                return;
            }
            // Returning without a close frame lets the stream's destructor end the TCP connection.
            if (text == "drop")
                return;
            ws.text(true);
            ws.write(net::buffer(text), ec);
            if (ec)
                return;
        }
    }
};

TestWebSocketServer::TestWebSocketServer(const TestCertificate* certificate) : m_impl(std::make_unique<Impl>()), m_tls(certificate != nullptr)
{
    if (certificate) {
        m_impl->tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        const std::string certificatePem = certificate->certificatePem();
        const std::string keyPem = certificate->keyPem();
        m_impl->tls->use_certificate(net::buffer(certificatePem), net::ssl::context::pem);
        m_impl->tls->use_private_key(net::buffer(keyPem), net::ssl::context::pem);
    }
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.bind(endpoint);
    // Listening starts before the constructor returns, so a client can connect at once, even if
    // the accept thread has not run yet.
    m_impl->acceptor.listen();
    // Port 0 was bound, so the real port is known only from the bound acceptor.
    m_port = m_impl->acceptor.local_endpoint().port();
    m_impl->thread = std::thread([this] {
        for (;;) {
            beast::error_code ec;
            tcp::socket socket(m_impl->io);
            m_impl->acceptor.accept(socket, ec);
            // The destructor ends this loop by shutting down the listener, which makes accept
            // fail.
            if (ec)
                return;
            {
                std::lock_guard lock(m_impl->mutex);
                // Registered here and not in the session thread, so once the accept thread is
                // joined no live connection can be missing from the list.
                m_impl->sockets.push_back(socket.native_handle());
            }
            m_impl->sessions.emplace_back([this, socket = std::move(socket)]() mutable {
                // Saved now because moving the socket into the stream leaves this object without a
                // descriptor.
                const int descriptor = socket.native_handle();
                if (m_impl->tls) {
                    websocket::stream<net::ssl::stream<tcp::socket>> ws(std::move(socket), *m_impl->tls);
                    // Declared after ws and so destroyed before it: the descriptor leaves the list
                    // while it is still open. The reverse order would let the destructor shut down
                    // a number already reused.
                    Impl::Forget forget{ *m_impl, descriptor };
                    beast::error_code ec;
                    // TLS must be up before the HTTP request can be read; if it fails, the
                    // connection just ends.
                    ws.next_layer().handshake(net::ssl::stream_base::server, ec);
                    if (!ec)
                        m_impl->serve(ws, ws.next_layer(), m_handshakes);
                } else {
                    websocket::stream<tcp::socket> ws(std::move(socket));
                    Impl::Forget forget{ *m_impl, descriptor };
                    m_impl->serve(ws, ws.next_layer(), m_handshakes);
                }
            });
        }
    });
}

TestWebSocketServer::~TestWebSocketServer()
{
    {
        // Shutdown wakes a blocked read but leaves the descriptor open, so the stream that owns it
        // still does the closing.
        std::lock_guard lock(m_impl->mutex);
        for (const int socket : m_impl->sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    ::shutdown(m_impl->acceptor.native_handle(), SHUT_RDWR);
    // After this join nothing more is added to sockets or sessions.
    m_impl->thread.join();
    {
        // Connections accepted meanwhile end too.
        std::lock_guard lock(m_impl->mutex);
        for (const int socket : m_impl->sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    // The mutex must be free here, because each session takes it in Forget on its way out; joining
    // under the lock would deadlock.
    for (auto& session : m_impl->sessions)
        session.join();
}

// The path is appended as it is, so it must bring its own leading slash.
std::string TestWebSocketServer::url(const std::string& path) const
{
    return (m_tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(m_port) + path;
}

std::string TestWebSocketServer::lastUserAgent() const
{
    // Session threads write this string, so the copy is made under the lock.
    std::lock_guard lock(m_impl->mutex);
    return m_impl->userAgent;
}

std::string TestWebSocketServer::lastTestHeader() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->testHeader;
}
