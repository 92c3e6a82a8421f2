// The game object with what every data reader asks of it: the client and
// protocol versions and the operating-system code. Kept apart from the game
// flow, so that readers link without the world.
#include "client/game/game.h"

#include "client/game/client_version.h"
#include "client/game/game_config.h"
#include "client/protocol/protocol_game.h"
#include "framework/core/graphical_application.h"
#include "framework/lua/lua_callouts.h"
#include "framework/stdext/exception.h"

namespace {

// Zero passes as "no version set", so a version can be cleared again. Otherwise 739 is refused and
// 740 is the lowest accepted.
bool isSupportedVersion(uint16_t version) { return version == 0 || (version >= Ksc::Version740 && version <= g_gameConfig.getLastSupportedVersion()); }

} // namespace

Game g_game;

void Game::throwFeatureOutOfRange(int feature)
{
    // LastGameFeature is one past the highest valid number, hence the minus one.
    throw stdext::exception(fmt::format("game feature {} is out of range (0 to {})", feature, Ksc::LastGameFeature - 1));
}

void Game::setClientVersion(uint16_t version)
{
    if (version == m_clientVersion)
        return;
    if (m_online)
        throw stdext::exception("Unable to change client version while online");
    if (!isSupportedVersion(version))
        throw stdext::exception(fmt::format("Client version {} not supported", version));
    // Features belong to a version, so they are cleared before scripts hear of the new one; a
    // handler can then enable its features without losing them. Setting the same version again
    // returns earlier and keeps them.
    m_features.reset();
    m_clientVersion = version;
    g_lua.callGlobalField("g_game", "onClientVersionChange", version);
}

void Game::setDataClientVersion(uint16_t version)
{
    if (version == m_clientVersion)
        return;
    m_features.reset();
    m_clientVersion = version;
}

void Game::setProtocolVersion(uint16_t version)
{
    if (version == m_protocolVersion)
        return;
    if (m_online)
        throw stdext::exception("Unable to change protocol version while online");
    if (!isSupportedVersion(version))
        throw stdext::exception(fmt::format("Protocol version {} not supported", version));
    m_protocolVersion = version;
    // The message mode table is rebuilt before the event, so a handler that talks to the protocol
    // finds it matching the new version.
    ProtocolGame::buildMessageModeTable(version);
    g_lua.callGlobalField("g_game", "onProtocolVersionChange", version);
}

Ksc::OperatingSystem_t Game::getOs() const
{
    // A system chosen through setCustomOs wins over the detected one.
    if (m_customOs != Ksc::CLIENTOS_NONE)
        return m_customOs;
    const std::string os = g_app.getOs();
    if (os == "windows")
        return Ksc::CLIENTOS_WINDOWS;
    if (os == "mac")
        return Ksc::CLIENTOS_MAC;
    // Any name other than the two above, even an empty one, is reported as Linux.
    return Ksc::CLIENTOS_LINUX;
}
