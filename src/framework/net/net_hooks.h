#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

class InputMessage;
class OutputMessage;
class PacketPlayer;
class PacketRecorder;

using PacketBytesPtr = std::shared_ptr<std::vector<uint8_t>>;

// The client facts the network layer needs: the game's version and chosen
// world, the proxy sessions, and the players and recorders of sessions. The
// client side installs its own at start-up, before any connection is made;
// until then the version is 0, no world is chosen, no proxy carries
// anything and players and recorders do nothing.
struct NetHooks
{
    using PacketCallback = std::function<void(const PacketBytesPtr&)>;
    using ErrorCallback = std::function<void(const std::error_code&)>;

    // The game state.
    std::function<uint16_t()> clientVersion = [] { return uint16_t{0}; };
    std::function<std::string()> worldName = [] { return std::string(); };

    // The proxy manager; a session id of 0 names none. Both callbacks run on
    // the proxy's thread.
    std::function<bool()> proxyActive = [] { return false; };
    std::function<uint32_t(uint16_t port, PacketCallback onPacket, ErrorCallback onError)> addProxySession =
        [](uint16_t, PacketCallback, ErrorCallback) { return uint32_t{0}; };
    std::function<void(uint32_t session, const PacketBytesPtr& packet)> sendProxyPacket = [](uint32_t, const PacketBytesPtr&) {};
    std::function<void(uint32_t session)> removeProxySession = [](uint32_t) {};

    // A session's player and recorder (client/proxy).
    std::function<void(PacketPlayer& player, PacketCallback onPacket, ErrorCallback onError)> startPlayer =
        [](PacketPlayer&, PacketCallback, ErrorCallback) {};
    std::function<void(PacketPlayer& player, const std::shared_ptr<OutputMessage>& message)> playerSend =
        [](PacketPlayer&, const std::shared_ptr<OutputMessage>&) {};
    std::function<void(PacketRecorder& recorder, const std::shared_ptr<OutputMessage>& message)> recordOutput =
        [](PacketRecorder&, const std::shared_ptr<OutputMessage>&) {};
    std::function<void(PacketRecorder& recorder, const std::shared_ptr<InputMessage>& message)> recordInput =
        [](PacketRecorder&, const std::shared_ptr<InputMessage>&) {};
};

extern NetHooks g_netHooks;
