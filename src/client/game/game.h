#pragma once

#include <cstdint>
#include <string>

// The game state. This holds what the network reads of it (the client version
// and the chosen world); the game-state work completes it in place.
class Game
{
public:
    void setClientVersion(uint16_t version) { m_clientVersion = version; }
    uint16_t getClientVersion() const { return m_clientVersion; }

    // Read by the logic loop every iteration.
    bool isOnline() const { return m_online; }

    void setWorldName(std::string name) { m_worldName = std::move(name); }
    const std::string& getWorldName() const { return m_worldName; }

private:
    uint16_t m_clientVersion = 0;
    bool m_online = false;
    std::string m_worldName;
};

extern Game g_game;
