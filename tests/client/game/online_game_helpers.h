#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/protocol/fake_game_server.h"
#include "client/protocol/lua_event_recorder.h"
#include "client/world/declarations.h"
#include "client/world/position.h"
#include "clock_guard.h"

// A game that can act, logged into the fake game server: thing types from
// a tiny generated DAT, a map, a Lua state whose g_game events are
// recorded, a scripted clock and a hand-polled dispatcher.
//
// Item ids: 100 ground of speed 100, 101 a wall, 102 a plain thing,
// 103 a stackable thing, 104 a fluid container; 105 has an upgrade
// classification.
class OnlineGameTest : public ::testing::Test
{
protected:
    // The tests script the clock; it reads the real time after each one.
    const ClockGuard m_clockGuard;
    static constexpr uint16_t Ground = 100;
    static constexpr uint16_t Wall = 101;
    static constexpr uint16_t Plain = 102;
    static constexpr uint16_t Stackable = 103;
    static constexpr uint16_t Fluid = 104;
    static constexpr uint16_t Classified = 105;
    static constexpr uint16_t ItemTypeCount = 106;

    void SetUp() override;
    void TearDown() override;

    // Logs in at this version; the game is online once it returns.
    void login(uint16_t version = 1000);
    // Versions of an online game; the connection keeps its framing.
    void setVersions(uint16_t clientVersion, uint16_t protocolVersion);
    void setFeatures(const std::vector<int>& features);

    // The messages the call made the client send, in order.
    std::vector<fake::Bytes> sent(const std::function<void()>& call);
    std::vector<std::string> events() const { return m_recorder->events(); }
    void clearEvents() { m_recorder->clear(); }

    // Moves the scripted clock on and runs what became due.
    void advance(int milliseconds);
    void poll(int times = 1);

    static ItemPtr item(uint16_t id, const Position& position = Position(), int stackPos = 1);
    static CreaturePtr creature(uint32_t id, const Position& position = Position());
    // Text rows from origin: '.' ground, '#' wall, 'c' a blocking creature,
    // 'o' a passable creature, ' ' no tile.
    static void draw(const std::vector<std::string>& rows, const Position& origin);

    std::unique_ptr<LuaEventRecorder> m_recorder;
    std::unique_ptr<FakeGameServer> m_server;
    std::string m_root;
};

fake::Bytes u16(uint16_t v);
fake::Bytes u32(uint32_t v);
fake::Bytes u64(uint64_t v);
fake::Bytes str(const std::string& s);
fake::Bytes pos(const Position& p);
fake::Bytes cat(std::initializer_list<fake::Bytes> parts);
