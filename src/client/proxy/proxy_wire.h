#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/net/net_hooks.h"

// The messages the client writes to a proxy server: a 16-bit length of the
// rest, then three 32-bit words and what the kind adds, all little-endian.
// Each is built once into one shared buffer, so the same message can be
// queued on several proxies.
namespace ProxyWire {

// The packet number that marks a session closed.
constexpr uint32_t ClosedNumber = 0xFFFFFFFF;
// Length field and the three words.
constexpr size_t HeaderSize = 14;
constexpr size_t MaxMessageSize = 0xFFFF;
constexpr size_t MaxFrameSize = MaxMessageSize - HeaderSize;

// One game frame (1 to MaxFrameSize bytes) of a session.
PacketBytesPtr data(uint32_t session, uint32_t number, uint32_t ack, const uint8_t* frame, size_t size);
PacketBytesPtr ping(uint32_t clientId, int32_t lastPing);
PacketBytesPtr openSession(uint32_t session, uint16_t port);
PacketBytesPtr closeSession(uint32_t session);

inline uint16_t readU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
inline uint32_t readU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16
        | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace ProxyWire
