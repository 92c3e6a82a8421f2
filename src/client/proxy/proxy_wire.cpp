/*
 * Builds and parses proxy messages byte by byte, so the host's byte order and alignment do not
 * matter. The builders go through message(), which writes the length and the three words and hands
 * back the place for the rest; readServerMessage sorts a received body by its session and number
 * words.
 */
#include "client/proxy/proxy_wire.h"

#include <cstring>
#include <vector>

namespace ProxyWire {

namespace {

uint8_t* putU16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    return out + 2;
}

uint8_t* putU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    return out + 4;
}

// A message of the three words followed by room for `extra` bytes; returns
// the buffer and where the extra bytes go.
PacketBytesPtr message(uint32_t a, uint32_t b, uint32_t c, size_t extra, uint8_t*& rest)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>(HeaderSize + extra);
    uint8_t* out = bytes->data();
    // The length does not count its own two bytes: a 5-byte frame gives 12 + 5 = 17. The field has
    // 16 bits, so extra must stay within MaxFrameSize or the length is cut.
    out = putU16(out, static_cast<uint16_t>(HeaderSize - 2 + extra));
    out = putU32(out, a);
    out = putU32(out, b);
    rest = putU32(out, c);
    return bytes;
}

} // namespace

PacketBytesPtr data(uint32_t session, uint32_t number, uint32_t ack, const uint8_t* frame, size_t size)
{
    uint8_t* rest = nullptr;
    auto bytes = message(session, number, ack, size, rest);
    if (size > 0)
        std::memcpy(rest, frame, size);
    return bytes;
}

PacketBytesPtr ping(uint32_t clientId, int32_t lastPing)
{
    uint8_t* rest = nullptr;
    auto bytes = message(0, 0, clientId, 4, rest);
    // A negative value travels in two's complement, -1 as four 0xFF bytes.
    putU32(rest, static_cast<uint32_t>(lastPing));
    return bytes;
}

PacketBytesPtr openSession(uint32_t session, uint16_t port)
{
    uint8_t* rest = nullptr;
    return message(session, 0, port, 0, rest);
}

PacketBytesPtr closeSession(uint32_t session)
{
    uint8_t* rest = nullptr;
    return message(session, ClosedNumber, 0, 0, rest);
}

// The frame in the result points into body, so it is valid only as long as those bytes are.
ServerMessage readServerMessage(const uint8_t* body, size_t size)
{
    ServerMessage message;
    if (size < MinServerBodySize)
        return message;
    message.session = readU32(body);
    message.number = readU32(body + 4);
    message.ack = readU32(body + 8);
    // Tested before the number, so session 0 is a pong whatever its number word holds.
    if (message.session == 0) {
        message.kind = ServerMessage::Pong;
    } else if (message.number == ClosedNumber) {
        message.kind = ServerMessage::SessionClosed;
    } else if (size >= MinServerBodySize + 2) {
        // The frame includes its own size field: a field of 5 means 7 bytes and needs a body of at
        // least 19. In a shorter one the kind stays Broken.
        const size_t frameSize = 2u + readU16(body + MinServerBodySize);
        if (MinServerBodySize + frameSize <= size) {
            message.kind = ServerMessage::Data;
            message.frame = body + MinServerBodySize;
            message.frameSize = frameSize;
        }
    }
    return message;
}

} // namespace ProxyWire
