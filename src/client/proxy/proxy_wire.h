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

// What a proxy server sent, read from a message body (the bytes after its
// length field). A data message's frame lies inside the body: a body
// without a frame size, or with one running past its end, is broken, as
// is a body shorter than the three words.
struct ServerMessage
{
    enum Kind
    {
        Broken,
        Pong,
        SessionClosed,
        Data,
    };
    Kind kind = Broken;
    uint32_t session = 0;
    uint32_t number = 0;
    uint32_t ack = 0;
    // Data only: the game frame, its own size field first.
    const uint8_t* frame = nullptr;
    size_t frameSize = 0;
};
constexpr size_t MinServerBodySize = 12;
ServerMessage readServerMessage(const uint8_t* body, size_t size);

inline uint16_t readU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
inline uint32_t readU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16
        | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace ProxyWire
