#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "demo_server/demo_world.h"
#include "demo_server/login_service.h"
#include "fake_game_server/wire_codec.h"

namespace demo {

class RsaKey;

// One client's game connection, on the server's thread: the login message,
// then the game, with the player standing in the shared world.
class GameSession : public std::enable_shared_from_this<GameSession>
{
public:
    using Log = std::function<void(const std::string&)>;

    GameSession(asio::ip::tcp::socket socket, int number, DemoWorld& world, const RsaKey& rsa, const LoginOffer& offer, Log log);
    ~GameSession();

    void start();
    void close();
    bool inGame() const { return m_inGame; }
    // Tells the client what the wanderer did, as far as its view reaches.
    void wandererMoved(const Spot& from);

private:
    struct Credentials;

    void readPacket();
    void closeAfterReadError(const std::error_code& error);
    void onPacket();
    void onLogin(const fake::Bytes& body);
    void enterGame();
    void onMessage(const fake::Bytes& body);
    void walk(uint8_t direction);
    void turn(uint8_t direction);
    void talk(fake::MessageReader& reader);
    void stepAutoWalk();
    void pingLater();
    void refuse(const std::string& text);

    void send(fake::MessageWriter& messages);
    void writeNext();
    void log(const std::string& text) const;

    asio::ip::tcp::socket m_socket;
    // The challenge, then the time the login may take.
    asio::steady_timer m_loginTimer;
    asio::steady_timer m_walkTimer;
    asio::steady_timer m_pingTimer;
    int m_number;
    DemoWorld& m_world;
    const RsaKey& m_rsa;
    const LoginOffer& m_offer;
    Log m_log;

    fake::WireFormat m_format;
    fake::Bytes m_packet;
    std::deque<fake::Bytes> m_outgoing;
    bool m_writing = false;
    bool m_sentFirst = false;
    bool m_closeAfterWrites = false;
    bool m_loginRead = false;
    bool m_inGame = false;
    bool m_closed = false;
    Walker m_player;
    std::deque<uint8_t> m_autoWalk;
    uint32_t m_statements = 0;
};

} // namespace demo
