// The game protocol's connection: login, reception and connection errors.
#include "client/protocol/protocol_game.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include <asio/error.hpp>
#include <fmt/format.h>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"

namespace {

int64_t systemSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

ProtocolGame::WallClock g_wallClock = &systemSeconds;

// What a server may send first while the login is pending: the challenge,
// or its answer in place of it.
bool opensALogin(uint8_t opcode)
{
    constexpr uint8_t Openers[] = {Proto::ServerChallenge, Proto::ServerLoginError, Proto::ServerLoginWait, Proto::ServerUpdateNeeded};
    return std::find(std::begin(Openers), std::end(Openers), opcode) != std::end(Openers);
}

} // namespace

void ProtocolGame::setWallClock(WallClock clock) { g_wallClock = clock ? clock : &systemSeconds; }

int64_t ProtocolGame::wallClockNow() { return g_wallClock(); }

void ProtocolGame::login(std::string_view accountName, std::string_view accountPassword, std::string_view host, uint16_t port,
    std::string_view characterName, std::string_view authenticatorToken, std::string_view sessionKey)
{
    setCredentials(accountName, accountPassword, characterName, authenticatorToken, sessionKey);
    connect(host, port);
}

void ProtocolGame::setCredentials(std::string_view accountName, std::string_view accountPassword, std::string_view characterName,
    std::string_view authenticatorToken, std::string_view sessionKey)
{
    m_accountName = accountName;
    m_accountPassword = accountPassword;
    m_authenticatorToken = authenticatorToken;
    m_sessionKey = sessionKey;
    m_characterName = characterName;
}

void ProtocolGame::onConnect()
{
    m_firstMessage = true;
    Protocol::onConnect();
    m_localPlayer = g_game.getLocalPlayer();
    if (parse::has(Ksc::GameProtocolChecksum))
        enableChecksum();
    // With the challenge the server speaks first; its opcode 31 sends the
    // login message.
    if (!parse::has(Ksc::GameChallengeOnLogin) && !sendLoginPacketOrFail(0, 0))
        return;
    recv();
}

bool ProtocolGame::isLoginPending() const { return g_game.isLoginPending() && g_game.getProtocolGame().get() == this; }

void ProtocolGame::failLogin(std::string_view why)
{
    g_game.failPendingLogin(fmt::format("The game server's first message could not be read: {}", why));
}

bool ProtocolGame::acceptFirstMessage(const InputMessagePtr& msg)
{
    if (parse::version() >= Ksc::Version1405) {
        // The padding count that the framing leaves unread in front of a
        // body it did not decrypt. A replayed message, recorded from its
        // first opcode, has none.
        if (msg->getReadPos() < msg->getMaxHeaderSize() && msg->getUnreadSize() > 0)
            msg->getU8();
    } else if (parse::has(Ksc::GameMessageSizeCheck)) {
        const uint32_t size = msg->getUnreadSize() >= 2 ? msg->getU16() : UINT32_MAX;
        if (size != msg->getUnreadSize()) {
            g_logger.traceError("invalid message size");
            // A connection that stops reading would hang the login
            // silently: it is reported as failed instead.
            if (isLoginPending()) {
                g_logger.warning("The game server's first message does not start with its size: game feature {} expects it there",
                    static_cast<int>(Ksc::GameMessageSizeCheck));
                failLogin("its size field does not match its length");
            } else {
                onError(Net::make_error_code(Net::FramingError::InvalidPacketSize));
            }
            return false;
        }
    }
    // With the challenge on, the server's first word is the challenge; any
    // other opcode means the client reads the server's messages out of step.
    // A server may also refuse the login before any challenge: its answer
    // goes to its parser, so that the player reads the server's words.
    if (parse::has(Ksc::GameChallengeOnLogin) && !m_loginSent && isLoginPending()) {
        if (msg->getUnreadSize() == 0 || !opensALogin(msg->peekU8())) {
            const std::string opcode = msg->getUnreadSize() == 0 ? std::string("nothing") : fmt::format("opcode 0x{:02X}", msg->peekU8());
            if (parse::has(Ksc::GameMessageSizeCheck))
                g_logger.warning("The game server's first message holds {}, not the login challenge 0x{:02X}: does this server send the "
                                 "challenge (game feature {})?",
                    opcode, static_cast<int>(Proto::ServerChallenge), static_cast<int>(Ksc::GameChallengeOnLogin));
            else
                g_logger.warning("The game server's first message holds {}, not the login challenge 0x{:02X}: a server that puts the "
                                 "message size in front of it needs the message size feature (game feature {})",
                    opcode, static_cast<int>(Proto::ServerChallenge), static_cast<int>(Ksc::GameMessageSizeCheck));
            failLogin(fmt::format("it holds {}, not the login challenge", opcode));
            return false;
        }
    }
    return true;
}

void ProtocolGame::onRecv(const InputMessagePtr& inputMessage)
{
    ++m_recivedPackeds;
    m_recivedPackedsSize += inputMessage->getMessageSize();
    // The dispatch may end the game and drop this protocol.
    const auto self = std::static_pointer_cast<ProtocolGame>(shared_from_this());
    if (m_firstMessage) {
        m_firstMessage = false;
        if (!acceptFirstMessage(inputMessage))
            return;
    }
    parseMessage(inputMessage);
    if (isConnected())
        recv();
}

void ProtocolGame::onError(const std::error_code& error)
{
    const auto self = std::static_pointer_cast<ProtocolGame>(shared_from_this());
    g_game.processConnectionError(error);
    disconnect();
}

void ProtocolGame::disconnect()
{
    Protocol::disconnect();
    // The game's own ends let go of the protocol before they disconnect it,
    // so only an outside disconnect comes this way.
    if (g_game.getProtocolGame().get() == this) {
        const ProtocolGamePtr self = g_game.getProtocolGame();
        g_game.processConnectionError(asio::error::connection_aborted);
    }
}

LocalPlayerPtr ProtocolGame::localPlayer() const { return m_localPlayer ? m_localPlayer : g_game.getLocalPlayer(); }
