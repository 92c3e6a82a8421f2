#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace demo {

// What the login hands the client: the account it checks, the world and
// its characters, and the session fields (the RSA modulus among them).
struct LoginOffer
{
    std::string account;
    std::string password;
    std::string worldName;
    std::string gameHost;
    uint16_t gamePort = 0;
    std::vector<std::string> characters;
    std::string sessionKey;
    std::string rsaModulus;
    uint16_t clientVersion = 0;
    // Served as "/news.txt" (text/plain) to anyone who asks.
    std::string news;
};

// The reply body for a login request body (JSON): the session and play data
// when the account and password match, an "errorCode" reply otherwise.
std::string loginReply(const LoginOffer& offer, const std::string& requestBody, bool* accepted);

// Plain HTTP/1.1 on 127.0.0.1, one request per connection: POST "/login"
// gets loginReply, GET "/news.txt" the news, anything else an error status. A TLS handshake is closed
// at once, so a client that tries HTTPS first falls back without waiting.
// Runs on the io_context's thread.
class LoginService
{
public:
    using Log = std::function<void(const std::string&)>;

    LoginService(asio::io_context& io, uint16_t port, Log log);
    ~LoginService();

    uint16_t port() const;
    // Known once the game port is bound.
    void setOffer(LoginOffer offer) { m_offer = std::move(offer); }
    void start();
    void stop();

private:
    class Exchange;
    void acceptNext();

    asio::ip::tcp::acceptor m_acceptor;
    Log m_log;
    LoginOffer m_offer;
};

} // namespace demo
