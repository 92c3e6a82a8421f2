/*
 * Runs the demo's login service and game port on one io_context and one thread. The Impl
 * constructor loads the map, opens the game port and fills the offer that both the login service
 * and the game sessions receive. run() then starts the login service, the accept loop that makes a
 * GameSession per client, and the timer that moves the wanderer and tells the live sessions. The
 * handlers share the world and the session list without locks, so whatever touches them must run
 * on that thread.
 */
#include "demo_server/demo_server.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/format.h>

#include "demo_server/demo_world.h"
#include "demo_server/game_session.h"
#include "demo_server/login_service.h"
#include "demo_server/rsa_key.h"

namespace demo {

using asio::ip::tcp;

namespace {

// The wanderer keeps near its start, on squares seen from the player's
// start, so a player who has just come in sees it.
constexpr int WanderReach = 4;

sampleworld::World loadMap(const std::string& dataDir)
{
    if (dataDir.empty())
        return sampleworld::makeWorld();
    const std::string path = dataDir + "/map/world.txt";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the map " + path);
    try {
        return sampleworld::readMap(std::string(std::istreambuf_iterator<char>(in), {}));
    } catch (const std::runtime_error& e) {
        // Rethrown with the path in front, since the parser is given only the text and cannot name
        // the file.
        throw std::runtime_error(path + ": " + e.what());
    }
}

// Takes the low byte of each draw and writes it as two digits, so 16 bytes give 32 characters.
std::string randomHex(std::mt19937_64& random, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text += fmt::format("{:02x}", static_cast<unsigned>(random() & 0xFF));
    return text;
}

} // namespace

struct DemoServer::Impl
{
    explicit Impl(DemoOptions o)
        : options(std::move(o)), world(loadMap(options.dataDir)), random(std::random_device{}()),
          io(std::make_unique<asio::io_context>()), gameAcceptor(*io), wanderTimer(*io),
          login(*io, options.loginPort, [this](const std::string& line) { log(line); })
    {
        // Set before any session exists, because acceptNext() hands options.log to each one. The
        // login service's lambda looks it up at call time and so gets this default too.
        if (!options.log)
            options.log = [](const std::string& line) {
                std::fprintf(stderr, "zaret-demo-server: %s\n", line.c_str());
                std::fflush(stderr);
            };
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.gamePort);
        gameAcceptor.open(endpoint.protocol());
        gameAcceptor.set_option(tcp::acceptor::reuse_address(true));
        gameAcceptor.bind(endpoint);
        gameAcceptor.listen();

        offer.account = options.account;
        offer.password = options.password;
        offer.worldName = "Zaret Demo";
        offer.gameHost = "127.0.0.1";
        // Read back from the bound socket, so that a gamePort option of 0 yields the port the
        // system picked.
        offer.gamePort = gameAcceptor.local_endpoint().port();
        offer.characters = {"Aster", "Brin"};
        offer.sessionKey = randomHex(random, 16);
        offer.rsaModulus = rsa.modulusDecimal();
        offer.clientVersion = sampleworld::ClientVersion;
        offer.news = "Welcome to the Zaret demo world. A wanderer roams the meadow.";
        login.setOffer(offer);
    }

    void log(const std::string& line) const { options.log(line); }

    // Keeps one accept pending and renews it from its own handler. A closed acceptor ends the
    // chain; another error only skips that client.
    void acceptNext()
    {
        gameAcceptor.async_accept([this](const std::error_code& error, tcp::socket socket) {
            if (error == asio::error::operation_aborted || !gameAcceptor.is_open())
                return;
            if (!error) {
                // The list holds weak pointers and keeps no session alive; ended ones are dropped
                // here, when the next client arrives.
                std::erase_if(sessions, [](const std::weak_ptr<GameSession>& s) { return s.expired(); });
                auto session = std::make_shared<GameSession>(std::move(socket), ++clients, world, rsa, offer, options.log);
                sessions.push_back(session);
                session->start();
            }
            acceptNext();
        });
    }

    // The timer is set again only after the step is done, so steps never overlap. Cancelling it
    // delivers an error, which ends the chain.
    void wanderLater()
    {
        wanderTimer.expires_after(options.wanderInterval);
        wanderTimer.async_wait([this](const std::error_code& error) {
            if (error)
                return;
            wander();
            wanderLater();
        });
    }

    // One step in a direction drawn at random, if that square is free and
    // inside the wanderer's field; otherwise it stays this turn.
    void wander()
    {
        Walker& walker = world.wanderer();
        const uint8_t direction = static_cast<uint8_t>(random() % 4);
        const Spot to = stepFrom(walker.position, direction);
        const Spot& home = world.map().creatureStart;
        // With home at x 100, squares 96 to 104 pass the reach test and 105 is refused.
        if (std::abs(to.x - home.x) > WanderReach || std::abs(to.y - home.y) > WanderReach || !inView(world.map().playerStart, to)
            || !world.isFree(to))
            return;
        const Spot from = walker.position;
        // The world changes before the sessions are told, so they are called with the old square
        // while the walker already holds the new one.
        walker.position = to;
        walker.direction = direction;
        for (const auto& weak : sessions)
            if (const auto session = weak.lock())
                session->wandererMoved(from);
    }

    // Runs from stop() and again from the destructor, so each step here must bear being repeated.
    void shutDown()
    {
        std::error_code ignored;
        gameAcceptor.close(ignored);
        login.stop();
        wanderTimer.cancel();
        for (const auto& weak : sessions)
            if (const auto session = weak.lock())
                session->close();
        io->stop();
    }

    DemoOptions options;
    DemoWorld world;
    RsaKey rsa;
    LoginOffer offer;
    std::mt19937_64 random;
    int clients = 0;
    std::vector<std::weak_ptr<GameSession>> sessions;
    // Declared after what the sessions refer to, so that the pending
    // handlers (and the sessions they hold) go first.
    std::unique_ptr<asio::io_context> io;
    // The acceptor, the timer and the login service are built on *io, so they stay below it and
    // are destroyed before it.
    tcp::acceptor gameAcceptor;
    asio::steady_timer wanderTimer;
    LoginService login;
};

DemoServer::DemoServer(DemoOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

// Calls shutDown() directly on the destroying thread, so run() must have returned by then.
DemoServer::~DemoServer()
{
    m_impl->shutDown();
}

uint16_t DemoServer::loginPort() const { return m_impl->login.port(); }
uint16_t DemoServer::gamePort() const { return m_impl->offer.gamePort; }

std::string DemoServer::readyLine() const
{
    return fmt::format("zaret-demo-server: login 127.0.0.1:{} game 127.0.0.1:{}", loginPort(), gamePort());
}

void DemoServer::run()
{
    asio::post(*m_impl->io, [this] {
        m_impl->login.start();
        m_impl->acceptNext();
        m_impl->wanderLater();
    });
    // A handler that throws is a fault of this server: it is logged and
    // the serving goes on, rather than taking the demo down.
    for (;;) {
        try {
            // A normal return means the context was stopped or ran out of work. After an
            // exception, asio allows run() to be called again without a restart().
            m_impl->io->run();
            return;
        } catch (const std::exception& e) {
            m_impl->log(std::string("internal error: ") + e.what());
        }
    }
}

void DemoServer::stop()
{
    // Posted so that it runs on the thread in run(). If run() has not been called yet, the handler
    // waits in the queue and ends the serving once it is.
    asio::post(*m_impl->io, [this] { m_impl->shutDown(); });
}

} // namespace demo
