#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "client/game/local_player.h"
#include "client/protocol/lua_event_recorder.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_records.h"
#include "client/world/creature.h"
#include "client/world/position.h"
#include "framework/net/input_message.h"
#include "clock_guard.h"

// A little-endian writer of server-message bodies: opcode first, then the
// fields in wire order.
class Wire
{
public:
    Wire() = default;
    explicit Wire(uint8_t opcode) { u8(opcode); }

    Wire& u8(uint8_t v);
    Wire& u16(uint16_t v);
    Wire& u32(uint32_t v);
    Wire& u64(uint64_t v);
    Wire& str(std::string_view s);
    Wire& pos(uint16_t x, uint16_t y, uint8_t z);
    // The protocol's decimal: precision byte, then value + 2147483647.
    Wire& dbl(double value, uint8_t precision = 2);
    Wire& bytes(std::string_view raw);
    Wire& repeat(uint8_t value, size_t count);

    const std::string& data() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

// A 1024-bit RSA key made once per run (never one built into the
// program), in the decimal texts g_crypt takes.
struct TestRsaKey
{
    std::string n, e, d, p, q;
};
const TestRsaKey& testRsaKey();
// Sets the key, public and private halves, into g_crypt.
void useTestRsaKey();

// Item types of the parser fixture (ids as the server sends them).
namespace fixture {
constexpr uint16_t Plain = 100;
constexpr uint16_t Stack = 101;
constexpr uint16_t Bag = 102;
constexpr uint16_t Vial = 103;
constexpr uint16_t Podium = 104;
constexpr uint16_t Sword = 105; // classified (tier)
constexpr uint16_t Clock = 106; // clock expiry
constexpr uint16_t Ring = 107;  // wears out
constexpr uint16_t Kit = 108;   // decoration kit
constexpr uint16_t Torch = 109; // two animation phases
constexpr uint16_t Puddle = 110;
constexpr uint16_t LastItem = 110;
// Creature look types 1 to 10 exist; effects 1 to 260.
constexpr uint16_t LastLookType = 10;
} // namespace fixture

// One parser test: tiny thing types, the map, the game with its local
// player, a Lua state whose g_game events are recorded, and a protocol
// object whose message loop the test feeds directly.
class ServerMessageTest : public ::testing::Test
{
protected:
    // The tests script the clock; it reads the real time after each one.
    const ClockGuard m_clockGuard;
    void SetUp() override;
    void TearDown() override;

    // Client and protocol version, then these features on (all others off).
    void useVersion(uint16_t version, std::initializer_list<int> features = {}) { useVersion(version, std::vector<int>(features)); }
    void useVersion(uint16_t version, const std::vector<int>& features);

    // Runs the loop over one message body.
    void parse(const Wire& body);
    void parse(const std::string& body);
    // Parses the message followed by a sentinel message; true when the
    // sentinel was the next thing read and fired, i.e. the message consumed
    // exactly its fields. The sentinel's own event is not kept.
    bool parsesExactly(const Wire& message);

    std::vector<std::string> events() const { return m_recorder->events(); }
    // A message positioned at its first byte, for the shared readers.
    static InputMessagePtr messageOf(const Wire& wire);
    void clearEvents() { m_recorder->clear(); }
    // The last error or warning line logged since the test began, or empty.
    std::string lastProblem() const;
    bool logged(std::string_view text) const;

    CreaturePtr addCreature(uint32_t id, const Position& position);
    // Runs what the dispatcher holds, the clock moved on: a moved creature
    // and its pending walk steps hold each other until the steps have run.
    static void drainEvents();

    std::unique_ptr<LuaEventRecorder> m_recorder;
    std::shared_ptr<ProtocolGame> m_protocol;
    LocalPlayerPtr m_player;

    // The test's temporary directory, also the working directory.
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
    std::string m_previousDirectory;
    uint64_t m_logMark = 0;
};
