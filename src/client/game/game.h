#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "client/game/game_feature.h"

class Container;

// The game state. This holds what the network and the data readers read of
// it (the client version, the feature set and the chosen world); the
// game-state work completes it in place.
class Game
{
public:
    // A new version clears every feature: scripts set the version first and
    // the features after it.
    void setClientVersion(uint16_t version)
    {
        if (version == m_clientVersion)
            return;
        m_features.reset();
        m_clientVersion = version;
    }
    uint16_t getClientVersion() const { return m_clientVersion; }

    void setProtocolVersion(uint16_t version) { m_protocolVersion = version; }
    uint16_t getProtocolVersion() const { return m_protocolVersion; }

    // Numbers above the last feature throw std::out_of_range.
    bool getFeature(Ksc::GameFeature feature) const { return m_features.test(feature); }
    void enableFeature(Ksc::GameFeature feature) { m_features.set(feature); }
    void disableFeature(Ksc::GameFeature feature) { m_features.reset(feature); }

    // Read by the logic loop every iteration.
    bool isOnline() const { return m_online; }
    void setOnline(bool online) { m_online = online; }

    void setWorldName(std::string name) { m_worldName = std::move(name); }
    const std::string& getWorldName() const { return m_worldName; }

    // The open containers by the server's number; null when none is open.
    std::shared_ptr<Container> getContainer(int id) const { return id >= 0 && id < 256 ? m_containers[static_cast<size_t>(id)] : nullptr; }
    void setContainer(int id, std::shared_ptr<Container> container)
    {
        if (id >= 0 && id < 256)
            m_containers[static_cast<size_t>(id)] = std::move(container);
    }

private:
    uint16_t m_clientVersion = 0;
    uint16_t m_protocolVersion = 0;
    bool m_online = false;
    std::bitset<Ksc::LastGameFeature> m_features;
    std::string m_worldName;
    std::array<std::shared_ptr<Container>, 256> m_containers;
};

extern Game g_game;
