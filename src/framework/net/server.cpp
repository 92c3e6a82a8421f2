/*
 * Opens a listening TCP socket on the shared event loop and hands each client to onAccept as a
 * Connection. Every acceptNext call starts one accept, so a script has to call it again for each
 * further client. Pending accepts keep the server alive, and closing it ends them with an error
 * that also goes to onAccept.
 */
#include "framework/net/server.h"

#include <asio/ip/tcp.hpp>

#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"
#include "framework/net/connection_impl.h"
#include "framework/net/io_context.h"

struct Server::Impl
{
    Impl() : acceptor(g_ioContext) {}
    asio::ip::tcp::acceptor acceptor;
};

Server::Server(int port) : m_impl(std::make_unique<Impl>())
{
    auto& acceptor = m_impl->acceptor;
    const asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v4(), static_cast<uint16_t>(port));
    acceptor.open(endpoint.protocol());
    // Must be set between open and bind, since the option only affects a bind that comes after it.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
}

Server::~Server()
{
    // The error-code overload does not throw, which a destructor needs, and an acceptor already
    // closed is no problem.
    std::error_code ignored;
    m_impl->acceptor.close(ignored);
}

ServerPtr Server::create(int port)
{
    try {
        return std::make_shared<Server>(port);
    } catch (const std::exception& e) {
        g_logger.error("Failed to initialize server: {}", e.what());
        return nullptr;
    }
}

void Server::acceptNext()
{
    auto connection = std::make_shared<Connection>();
    connection->m_connecting = true;
    auto self = std::static_pointer_cast<Server>(shared_from_this());
    // The operation copies itself into its handler, so the server and the connection live until
    // the accept completes, and an aborted attempt can restart with the same connection.
    struct Accept
    {
        std::shared_ptr<Server> server;
        ConnectionPtr connection;
        void start()
        {
            server->m_impl->acceptor.async_accept(connection->impl().socket, [op = *this](const std::error_code& error) mutable {
                // A client that gave up before the accept is not reported.
                if (error == asio::error::connection_aborted) {
                    op.start();
                    return;
                }
                if (!error) {
                    op.connection->m_connected = true;
                    op.connection->m_connecting = false;
                }
                // Also reached on failure, for instance when close cancels the accept; the error
                // tells the two cases apart.
                op.server->onAccept(op.connection, error);
            });
        }
    };
    Accept{ self, connection }.start();
}

void Server::close()
{
    // Cleared first, so the server counts as closed even when cancel throws.
    m_isOpen = false;
    auto& acceptor = m_impl->acceptor;
    // Throws on a server already closed, as scripts expect.
    acceptor.cancel();
    acceptor.close();
}

uint16_t Server::getLocalPort() const
{
    std::error_code error;
    const auto endpoint = m_impl->acceptor.local_endpoint(error);
    // A closed acceptor has no endpoint, which yields 0.
    return error ? 0 : endpoint.port();
}

void Server::onAccept(const ConnectionPtr& connection, const std::error_code& error) { callLuaOnAccept(connection, error); }

void Server::callLuaOnAccept(const ConnectionPtr& connection, const std::error_code& error)
{
    callLuaField("onAccept", connection, error.message(), static_cast<int32_t>(error.value()));
}
