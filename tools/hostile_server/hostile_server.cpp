/*
 * Turns a mode and a session into a list of steps on a fake::ScriptedServer. script() only queues:
 * the packets are built up front on the caller's thread, and the traffic flows once the server is
 * started. Every mode shares the login exchange and then branches. Random bytes and the cut
 * message end with the server closing, the refusing mode just pauses, and the rest wait for the
 * client to close. The other functions supply the session, the mode names and ready-made byte
 * sequences.
 */
#include "hostile_server/hostile_server.h"

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <thread>

namespace hostile {

namespace {

constexpr uint32_t CompressedFlag = 0x80000000u;

struct ModeName
{
    Mode mode;
    std::string_view name;
};

// Both name lookups read this table. A mode without an entry would print as "unknown" and could
// not be chosen by name, so a new mode needs a line here and a larger array size.
constexpr std::array<ModeName, 9> ModeNames = { {
    { Mode::WellBehaved, "well-behaved" },
    { Mode::RandomBytes, "random-bytes" },
    { Mode::TruncatedBodies, "truncated-bodies" },
    { Mode::AnnouncedSize, "announced-size" },
    { Mode::OneByteAtATime, "one-byte-at-a-time" },
    { Mode::OpcodeFlood, "opcode-flood" },
    { Mode::CloseMidMessage, "close-mid-message" },
    { Mode::RefuseToClose, "refuse-to-close" },
    { Mode::PacedFlood, "paced-flood" },
} };

fake::Bytes randomBytes(size_t count, uint32_t seed)
{
    // The standard fixes the output of mt19937 for a given seed, so a run can be repeated from its
    // seed and count alone. A larger count keeps the same leading bytes.
    std::mt19937 random(seed);
    fake::Bytes bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

} // namespace

Session plainSession()
{
    Session session;
    session.format = fake::WireFormat{ .version = 1100 };
    // Player id, beat, speed formula flag, bug reports, no store.
    session.loginReply.push_back(fake::MessageWriter().u8(23).u32(0x1000'0001).u16(50).u8(1).u8(0).u8(0).take());
    // The first tile: ground and the rat (new creature, no removal, type
    // monster, health, direction, outfit, light, speed, skull, shield,
    // unpassable); ground on the other eight of floor 7, and the other
    // floors' 63 tiles skipped.
    fake::MessageWriter map;
    map.u8(100).position(100, 100, 7).u16(100).u16(97).u32(0).u32(CreatureId).u8(1).str("rat");
    map.u8(100).u8(2).u8(1).bytes(fake::Bytes(4, 0)).u8(0).u8(0).u16(200).u8(0).u8(0).u8(1);
    // Eight rounds, since the first of the nine tiles was written above. Each round writes 0xFF00
    // to end the tile before it, then the ground of its own tile.
    for (int tile = 1; tile < 9; ++tile)
        map.u16(0xFF00).u16(100);
    map.u16(0xFF00 | 62).u16(0xFF00);
    session.loginReply.push_back(map.take());
    // Names the rat by the id the map gave it, so the login reply must have been read first. The
    // speech that follows comes from (100,100,7), the tile the move ends on.
    session.message = fake::MessageWriter()
                          .u8(109)
                          .u16(0xFFFF)
                          .u32(CreatureId)
                          .position(100, 100, 7)
                          .bytes(fake::MessageWriter().u8(170).str("rat").u8(1).position(100, 100, 7).str("squeak").take())
                          .bytes(fake::MessageWriter().u8(180).u8(1).str("torn").take())
                          .take();
    session.sentinel = fake::MessageWriter().u8(180).u8(1).str("sentinel").take();
    return session;
}

std::string_view modeName(Mode mode)
{
    for (const auto& entry : ModeNames)
        if (entry.mode == mode)
            return entry.name;
    return "unknown";
}

// The match is exact, including case; an unknown name gives nullopt.
std::optional<Mode> modeNamed(std::string_view name)
{
    for (const auto& entry : ModeNames)
        if (entry.name == name)
            return entry.mode;
    return std::nullopt;
}

fake::Bytes announcedSize(uint16_t sizeField, size_t following)
{
    // The size field is written as given, whether or not it agrees with the number of bytes after
    // it. That mismatch is what the caller is after.
    fake::Bytes bytes(2 + following, 0);
    bytes[0] = static_cast<uint8_t>(sizeField);
    bytes[1] = static_cast<uint8_t>(sizeField >> 8);
    return bytes;
}

fake::Bytes inflationBomb(size_t inflated)
{
    // Version 1200 is below the block format, so the body goes in without padding. The sequence
    // word carries the flag over a sequence number of 0. Deflated body and word together must stay
    // within 65535 bytes to fit the size field.
    const fake::WireFormat format{ .version = 1200, .sequenced = true };
    return fake::framePacket(format, fake::deflateRaw(fake::Bytes(inflated, 0)), CompressedFlag);
}

fake::Bytes packedPackets(const fake::WireFormat& format, const fake::Bytes& body, size_t copies, size_t packetBody)
{
    // The inner max avoids dividing by zero for an empty body; the outer one sends a body longer
    // than packetBody alone in its packet. For 100 bytes and a limit of 8192 this gives 81 copies
    // a packet, so 100 copies become packets of 81 and 19.
    const size_t perPacket = std::max<size_t>(1, packetBody / std::max<size_t>(1, body.size()));
    fake::Bytes out;
    fake::Bytes packet;
    while (copies > 0) {
        const size_t now = std::min(copies, perPacket);
        packet.clear();
        for (size_t i = 0; i < now; ++i)
            packet.insert(packet.end(), body.begin(), body.end());
        const fake::Bytes framed = fake::framePacket(format, packet);
        out.insert(out.end(), framed.begin(), framed.end());
        copies -= now;
    }
    return out;
}

void script(fake::ScriptedServer& server, const Session& session, const Options& options)
{
    const fake::WireFormat& format = session.format;
    server.accept().expectPacket(format);
    for (const auto& body : session.loginReply)
        server.send(fake::framePacket(format, body));

    switch (options.mode) {
        case Mode::WellBehaved:
            server.send(fake::framePacket(format, session.sentinel)).expectClose();
            break;
        case Mode::RandomBytes:
            server.send(randomBytes(options.count, options.seed)).closeClient();
            break;
        case Mode::TruncatedBodies: {
            fake::Bytes all;
            // Each prefix gets a size field that matches it, so the framing stays valid and only
            // the message inside breaks off. A message of 5 bytes gives four packets, with bodies
            // of 1, 2, 3 and 4 bytes.
            for (size_t length = 1; length < session.message.size(); ++length) {
                const fake::Bytes prefix(session.message.begin(), session.message.begin() + static_cast<std::ptrdiff_t>(length));
                const fake::Bytes framed = fake::framePacket(format, prefix);
                all.insert(all.end(), framed.begin(), framed.end());
            }
            server.send(std::move(all)).send(fake::framePacket(format, session.sentinel)).expectClose();
            break;
        }
        case Mode::AnnouncedSize:
            // The default for raw is empty, so the caller has to fill it for this mode to send
            // anything.
            server.send(options.raw).expectClose();
            break;
        case Mode::OneByteAtATime: {
            fake::Bytes all = fake::framePacket(format, session.message);
            const fake::Bytes last = fake::framePacket(format, session.sentinel);
            all.insert(all.end(), last.begin(), last.end());
            // Queues two steps per byte, so 100 bytes at 20 ms take about two seconds. The
            // server's time limit has to cover that.
            for (const uint8_t byte : all)
                server.send({ byte }).pause(options.interval);
            server.expectClose();
            break;
        }
        case Mode::OpcodeFlood:
            server.send(packedPackets(format, session.message, options.count)).send(fake::framePacket(format, session.sentinel)).expectClose();
            break;
        case Mode::CloseMidMessage: {
            const fake::Bytes framed = fake::framePacket(format, session.message);
            // Keeps the cut inside the packet. A cut of 1 stops halfway through the size field,
            // and 0 closes without sending any of it.
            const size_t cut = std::min(options.cut, framed.size());
            server.send(fake::Bytes(framed.begin(), framed.begin() + static_cast<std::ptrdiff_t>(cut))).closeClient();
            break;
        }
        case Mode::PacedFlood: {
            // At least 1 ms, as the next line divides by it. The defaults give 2000 / 20 = 100
            // batches and 10000 * 2000 / 1000 = 20000 messages, 200 a batch.
            const auto interval = std::max(options.interval, std::chrono::milliseconds(1));
            const size_t batches = std::max<size_t>(1, static_cast<size_t>(options.duration / interval));
            const size_t total = options.rate * static_cast<size_t>(options.duration.count()) / 1000;
            // Paced against the flood's start, so the time a send takes
            // does not add up over the batches.
            auto start = std::make_shared<std::chrono::steady_clock::time_point>();
            // The clock is read when this step runs, not while the script is being built. The time
            // point is shared because the queued lambdas outlive this function.
            server.call([start] { *start = std::chrono::steady_clock::now(); });
            size_t index = 0;
            for (size_t batch = 0; batch < batches; ++batch) {
                // Spread so that the total comes out exact.
                const size_t end = total * (batch + 1) / batches;
                fake::Bytes packets;
                fake::Bytes body;
                for (; index < end; ++index) {
                    // nth is called here, during building, with indices rising from 0; it does not
                    // run while the flood is played.
                    const fake::Bytes message = options.nth ? options.nth(index) : session.message;
                    // Starts a new packet before the body would pass 8192 bytes. The test for
                    // empty lets a single longer message through in a packet of its own.
                    if (!body.empty() && body.size() + message.size() > 8192) {
                        const fake::Bytes framed = fake::framePacket(format, body);
                        packets.insert(packets.end(), framed.begin(), framed.end());
                        body.clear();
                    }
                    body.insert(body.end(), message.begin(), message.end());
                }
                if (!body.empty()) {
                    const fake::Bytes framed = fake::framePacket(format, body);
                    packets.insert(packets.end(), framed.begin(), framed.end());
                }
                // Sleeps until a moment counted from the start. A batch that finishes late finds
                // that moment gone and does not sleep, so the flood catches up.
                server.send(std::move(packets)).call([start, interval, batch] { std::this_thread::sleep_until(*start + interval * (batch + 1)); });
            }
            server.send(fake::framePacket(format, session.sentinel)).expectClose();
            break;
        }
        case Mode::RefuseToClose:
            // Never reading: whatever the client sends stays in the socket.
            server.pause(std::chrono::hours(24));
            break;
    }
}

} // namespace hostile
