// The game protocol's connection: login, reception and connection errors.
#include "client/protocol/protocol_game.h"

#include "client/game/game.h"
#include "framework/net/input_message.h"

void ProtocolGame::login(std::string_view accountName, std::string_view accountPassword, std::string_view host, uint16_t port,
    std::string_view characterName, std::string_view authenticatorToken, std::string_view sessionKey)
{
    m_accountName = accountName;
    m_accountPassword = accountPassword;
    m_authenticatorToken = authenticatorToken;
    m_sessionKey = sessionKey;
    m_characterName = characterName;
    connect(host, port);
}

void ProtocolGame::onConnect()
{
    Protocol::onConnect();
    recv();
}

void ProtocolGame::onRecv(const InputMessagePtr& inputMessage)
{
    ++m_recivedPackeds;
    m_recivedPackedsSize += static_cast<int32_t>(inputMessage->getMessageSize());
    // The dispatch may end the game and drop this protocol.
    const auto self = std::static_pointer_cast<ProtocolGame>(shared_from_this());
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
