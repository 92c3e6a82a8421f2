/*
 * Shared helpers for the network tests. VersionScope changes the global client version and world
 * name and restores both when it ends. TestProtocol overrides the connect, packet and error events
 * of Protocol and records them for the test to inspect. pumpUntil runs the network loop on the
 * calling thread while a test waits, so events posted to the loop are handled there.
 */
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <cstring>
#include <thread>
#include <vector>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "framework/core/logger.h"
#include "fake_game_server/scripted_server.h"
#include "framework/net/connection.h"
#include "framework/net/input_message.h"
#include "framework/net/protocol.h"

// Sets the game state's client version for one test.
class VersionScope
{
public:
    explicit VersionScope(uint16_t version, std::string world = "")
        : m_version(g_game.getClientVersion()), m_world(g_game.getWorldName())
    {
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(version);
        g_game.setWorldName(std::move(world));
    }
    // Scopes may be nested: the inner one ends first and brings back the values of the outer one.
    ~VersionScope()
    {
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(m_version);
        g_game.setWorldName(m_world);
    }

private:
    uint16_t m_version;
    std::string m_world;
};

// Polls the network loop until `done` holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Records the three events, and asks for the next packet after each one it
// receives, as the game protocol does.
class TestProtocol : public Protocol
{
public:
    std::vector<fake::Bytes> bodies;
    std::vector<std::error_code> errors;
    int connects = 0;
    bool wrongThread = false;
    // When false, the events do not ask for the next packet; used where packets are pushed in by a
    // player or a proxy.
    bool readOn = true;

    using Protocol::internalRecvData;
    using Protocol::internalRecvHeader;
    void deliverProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet) { onProxyPacket(packet); }

protected:
    void onConnect() override
    {
        check();
        ++connects;
        Protocol::onConnect();
        if (readOn)
            recv();
    }
    void onRecv(const InputMessagePtr& message) override
    {
        check();
        // The unread rest is copied, so the recorded body does not depend on the message's buffer
        // afterwards.
        const uint8_t* start = message->getReadBuffer();
        bodies.emplace_back(start, start + message->getUnreadSize());
        if (readOn)
            recv();
    }
    void onError(const std::error_code& error) override
    {
        check();
        errors.push_back(error);
        Protocol::onError(error);
    }

private:
    void check()
    {
        if (std::this_thread::get_id() != m_thread)
            wrongThread = true;
    }
    // The thread that built the object; an event on another one sets wrongThread, which then stays
    // set.
    std::thread::id m_thread = std::this_thread::get_id();
};

bool logged(const std::string& text);
