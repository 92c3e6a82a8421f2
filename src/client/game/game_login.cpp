// The life of one game: login or replay, the server's login steps, the game
// start with its ping cycle and connection watch, the game end, the logout
// requests and connection errors.
#include <asio/error.hpp>

#include "client/game/game.h"
#include "client/game/game_map_steps.h"
#include "client/game/local_player.h"
#include "client/protocol/protocol_game.h"
#include "client/proxy/packet_player.h"
#include "client/proxy/packet_recorder.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"
#include "framework/stdext/exception.h"
#include "framework/core/clock.h"

namespace {

// For events without values; those that carry some call g_lua directly.
void fireLoginEvent(std::string_view field) { g_lua.callGlobalField("g_game", field); }

// Throws instead of returning a result, so callers run it before they change any state. A protocol
// version of 0 counts as not set.
void refuseWhileBusy(bool busy, uint16_t protocolVersion)
{
    if (busy)
        throw stdext::exception("Unable to login into a world while already online or logging.");
    if (protocolVersion == 0)
        throw stdext::exception("Must set a valid game protocol version before logging.");
}

} // namespace

void Game::loginWorld(std::string_view account, std::string_view password, std::string_view worldName, std::string_view worldHost,
    int32_t worldPort, std::string_view characterName, std::string_view authenticatorToken, std::string_view sessionKey,
    std::string_view recordTo)
{
    refuseWhileBusy(m_protocolGame || m_online, m_protocolVersion);

    // Runs before the new player and protocol are put in place, so it cannot wipe what this login
    // sets up.
    clearGameState();

    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->callLuaField("onCreate");
    m_localPlayer->setName(std::string(characterName));

    m_protocolGame = std::make_shared<ProtocolGame>();
    // An empty recordTo means no recording. The recorder is attached before login starts the
    // traffic.
    if (!recordTo.empty())
        m_protocolGame->setRecorder(std::make_shared<PacketRecorder>(std::string(recordTo)));
    // Kept first: connect may report a failure before it returns.
    m_characterName = characterName;
    m_worldName = worldName;
    m_loginPending = true;
    // A failure reported during login can reach endConnection, which empties m_protocolGame. This
    // copy keeps the object alive until its own method returns.
    const ProtocolGamePtr protocol = m_protocolGame;
    protocol->login(account, password, worldHost, static_cast<uint16_t>(worldPort), characterName, authenticatorToken, sessionKey);
}

void Game::playRecord(std::string_view file)
{
    refuseWhileBusy(m_protocolGame || m_online, m_protocolVersion);

    // Built before anything is cleared: if opening the record throws, the game state is still
    // untouched.
    auto player = std::make_shared<PacketPlayer>(std::string(file));
    clearGameState();

    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->setName("Player");

    // m_loginPending is not set for a replay, as no server is expected to answer a login.
    m_protocolGame = std::make_shared<ProtocolGame>();
    m_characterName = "Player";
    m_worldName = "Record";
    const ProtocolGamePtr protocol = m_protocolGame;
    protocol->playRecord(player);
}

void Game::endConnection()
{
    m_loginPending = false;
    if (!m_protocolGame)
        return;
    // The member is emptied before disconnect. If disconnecting reports back into
    // processConnectionError or endConnection, they find no protocol and return instead of ending
    // things twice.
    const ProtocolGamePtr protocol = std::move(m_protocolGame);
    m_protocolGame = nullptr;
    protocol->disconnect();
}

// Works at any stage. The logout goes out while the connection still exists, a running game is
// ended, and then the connection is dropped.
void Game::cancelLogin()
{
    if (m_protocolGame)
        m_protocolGame->sendLogout();
    if (m_online)
        processGameEnd();
    endConnection();
}

// Ends the game at once without waiting for the server's answer.
void Game::forceLogout()
{
    if (!m_online)
        return;
    if (m_protocolGame)
        m_protocolGame->sendLogout();
    processGameEnd();
    endConnection();
}

// Only asks the server. The game goes on until the server closes the connection, which arrives in
// processConnectionError.
void Game::safeLogout()
{
    if (m_online && m_protocolGame)
        m_protocolGame->sendLogout();
}

// The caller must have made sure that m_protocolGame is set, as ping does.
void Game::sendPingNow()
{
    m_protocolGame->sendPing();
    ++m_pingsSent;
    m_pingSentAt = g_clock.micros();
}

// Keeps at most one ping under way: with 5 sent and 4 answered it returns, and the next ping is
// scheduled when processPingBack gets the answer.
void Game::ping()
{
    if (!m_protocolGame || !m_protocolGame->isConnected() || m_pingsSent != m_pingsReceived)
        return;
    sendPingNow();
}

void Game::schedulePing()
{
    // The previous handle is let go, not cancelled: it has run already.
    m_pingEvent = g_dispatcher.scheduleEvent([this] { ping(); }, m_pingDelay);
}

// The connection is ended before the error is fired, so an onLoginError handler can start a new
// login without being refused as busy.
void Game::failPendingLogin(const std::string& reason)
{
    if (!isLoginPending())
        return;
    g_logger.warning("The login failed: {}", reason);
    endConnection();
    processLoginError(reason);
}

void Game::processConnectionError(const std::error_code& error)
{
    // Without a protocol the connection was already given up on this side, so there is nothing
    // left to end.
    if (!m_protocolGame)
        return;
    // asio reports an orderly close by the other side as eof; any other error counts as a lost
    // connection.
    const bool closedByServer = error == asio::error::misc_errors::eof;
    // A close before the game started leaves nothing to wait for: without a
    // login error the character list would wait for ever.
    if (closedByServer && isLoginPending()) {
        failPendingLogin("The game server closed the connection before the login finished.");
        return;
    }
    // The server closing the connection is the normal end of a game.
    if (!closedByServer) {
        g_logger.warning("Lost the connection to the game server: {}", error.message());
        g_lua.callGlobalField("g_game", "onConnectionError", error.message(), error.value());
    } else {
        g_logger.info("The game server closed the connection");
    }
    if (m_online)
        processGameEnd();
    endConnection();
}

void Game::processLogin() { fireLoginEvent("onLogin"); }

// The pending flag is set and scripts are told before the server is asked to enter the game.
void Game::processPendingGame()
{
    if (m_localPlayer)
        m_localPlayer->setPending(true);
    fireLoginEvent("onPendingGame");
    if (m_protocolGame)
        m_protocolGame->sendEnterGame();
}

void Game::processEnterGame()
{
    // The player is captured by value, so the queued event reaches this game's player even if
    // m_localPlayer has changed by then.
    g_dispatcher.addEvent([player = m_localPlayer] {
        if (player)
            player->setPending(false);
    });
    fireLoginEvent("onEnterGame");
}

void Game::processGameStart()
{
    m_online = true;
    m_loginPending = false;
    g_app.resetTargetFps();

    if (m_protocolGame)
        m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);

    if (getFeature(Ksc::GameClientPing) || getFeature(Ksc::GameExtendedClientPing))
        schedulePing();

    // A check left from an earlier game is cancelled first; otherwise two cycles would run side by
    // side.
    if (m_checkConnectionEvent)
        m_checkConnectionEvent->cancel();
    m_checkConnectionEvent = g_dispatcher.cycleEvent([this] { checkConnection(); }, 1000);

    fireLoginEvent("onGameStart");
}

// Fires on changes only. If the checks give good, bad, bad, good, the second fires true, the third
// nothing and the fourth false.
void Game::checkConnection()
{
    const bool healthy = isConnectionOk();
    if (!healthy && !m_connectionFailWarned) {
        m_connectionFailWarned = true;
        g_lua.callGlobalField("g_game", "onConnectionFailing", true);
    } else if (healthy && m_connectionFailWarned) {
        m_connectionFailWarned = false;
        g_lua.callGlobalField("g_game", "onConnectionFailing", false);
    }
}

void Game::processGameEnd()
{
    g_app.setTargetFps(60);
    m_online = false;
    // Scripts are told while the names and the game state are still there; both are cleared
    // further down.
    fireLoginEvent("onGameEnd");

    // Withdraws an open warning, so scripts do not keep showing a failing connection after the
    // game.
    if (m_connectionFailWarned) {
        m_connectionFailWarned = false;
        g_lua.callGlobalField("g_game", "onConnectionFailing", false);
    }

    clearGameState();
    m_worldName.clear();
    m_characterName.clear();
    gamemap::cleanDynamicThings();
}

void Game::processPing()
{
    fireLoginEvent("onPing");
    if (m_protocolGame)
        m_protocolGame->sendPingBack();
}

void Game::processPingBack()
{
    ++m_pingsReceived;
    if (m_pingsReceived == m_pingsSent) {
        // Whole milliseconds, cut off: 45,900 microseconds give 45. The event is fired only when
        // this number differs from the last one.
        const int64_t ping = (g_clock.micros() - m_pingSentAt) / 1000;
        if (ping != m_ping) {
            m_ping = ping;
            g_lua.callGlobalField("g_game", "onPingBack", static_cast<int32_t>(ping));
        }
    } else {
        g_logger.error("Got an invalid ping from server");
    }
    // Runs after a mismatch too, so one odd answer does not stop the cycle.
    schedulePing();
}
