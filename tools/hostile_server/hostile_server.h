#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "fake_game_server/message_bytes.h"
#include "fake_game_server/scripted_server.h"
#include "fake_game_server/wire_codec.h"

// A game server that turns hostile once the client is logged in. Each mode
// is a script for the scripted server: accept, read the client's login
// packet, send the valid login reply, then misbehave. The test on the client
// side decides what surviving means; this only produces the traffic.
//
//   fake::ScriptedServer server;
//   hostile::script(server, session, {.mode = hostile::Mode::RandomBytes});
//   server.start();
namespace hostile {

enum class Mode
{
    // No hostility: the sentinel, then the server waits for the client to
    // close.
    WellBehaved,
    // Random bytes in place of packets, then the server closes.
    RandomBytes,
    // The valid message framed with every shorter length, 1 byte to all
    // but one, each a packet of its own, then the sentinel.
    TruncatedBodies,
    // `raw` as it stands (a size field and what follows), then the server
    // neither sends nor closes.
    AnnouncedSize,
    // The valid message and the sentinel, one byte every `interval`.
    OneByteAtATime,
    // `count` copies of the valid message, many to a packet, as fast as the
    // socket takes them, then the sentinel.
    OpcodeFlood,
    // The first `cut` bytes of the framed valid message, then the server
    // closes.
    CloseMidMessage,
    // Nothing at all, never closing and never reading.
    RefuseToClose,
    // `rate` messages a second for `duration`, made by `nth` from their
    // index and sent in packets every `interval`, then the sentinel. A
    // client that reads slower than that holds the server back.
    PacedFlood,
};

struct Session
{
    fake::WireFormat format;
    // Bodies framed after the client's login packet, one packet each.
    std::vector<fake::Bytes> loginReply;
    // A valid message the modes tear apart.
    fake::Bytes message;
    // A valid message that tells the client's side the hostile part is over.
    fake::Bytes sentinel;
};

struct Options
{
    Mode mode = Mode::RandomBytes;
    size_t count = 4096;
    uint32_t seed = 1;
    size_t cut = 1;
    std::chrono::milliseconds interval{ 20 };
    fake::Bytes raw{};
    size_t rate = 10000;
    std::chrono::milliseconds duration{ 2000 };
    std::function<fake::Bytes(size_t)> nth{};
};

// The creature of the plain session and where it stands.
constexpr uint32_t CreatureId = 0x4000'0001;

// Version 1100 without optional features (no checksum, no encryption): the
// reply is a login success and a map of 3 x 3 tiles on every floor around
// (100,100,7), ground (item 100) on those of floor 7 and one creature,
// "rat", at (99,99,7), for a client whose aware range is 1 square each way. The
// message moves the rat, makes it say something and shows a text; the
// sentinel is the text message "sentinel".
Session plainSession();

// Adds accept, login and the mode's steps to the server's script.
void script(fake::ScriptedServer& server, const Session& session, const Options& options);

std::string_view modeName(Mode mode);
std::optional<Mode> modeNamed(std::string_view name);

// A size field of this value followed by `following` bytes of zeros.
fake::Bytes announcedSize(uint16_t sizeField, size_t following);
// One sequenced packet, compressed flag set, whose body inflates to
// `inflated` zero bytes.
fake::Bytes inflationBomb(size_t inflated);
// Copies of `body` packed into packets of at most `packetBody` bytes.
fake::Bytes packedPackets(const fake::WireFormat& format, const fake::Bytes& body, size_t copies, size_t packetBody = 8192);

} // namespace hostile
