#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The game framing written out plainly, for the peer side of tests: frames
// what a server sends and unframes what a client sent. It is its own
// implementation, so tests compare the engine against it.
namespace fake {

using Bytes = std::vector<uint8_t>;

struct WireFormat
{
    uint16_t version = 1098;
    bool checksum = false;
    bool sequenced = false;
    bool xtea = false;
    std::array<uint32_t, 4> key{};

    bool blocks() const { return version >= 1405; }
    bool word() const { return checksum || sequenced; }
};

// One server packet, size field included. `body` goes in as it is (already
// deflated when `sequence` carries the compressed bit).
Bytes framePacket(const WireFormat& format, const Bytes& body, uint32_t sequence = 0);
// Bytes that follow a size field of this value.
size_t bodyLength(const WireFormat& format, uint16_t sizeField);
// The body of one client packet (size field included); throws
// std::runtime_error when it does not check out.
Bytes unframePacket(const WireFormat& format, const Bytes& packet, uint32_t* sequence = nullptr);

void xteaEncrypt(uint8_t* data, size_t size, const std::array<uint32_t, 4>& key);
void xteaDecrypt(uint8_t* data, size_t size, const std::array<uint32_t, 4>& key);
uint32_t adler32(const uint8_t* data, size_t size);

// A whole raw-deflate stream of `data`.
Bytes deflateRaw(const Bytes& data);

// One raw-deflate stream cut into packets, each ending in a sync flush
// (00 00 FF FF), the dictionary carrying over from packet to packet.
class DeflateStream
{
public:
    DeflateStream();
    ~DeflateStream();
    Bytes flush(const Bytes& data);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

Bytes toBytes(const char* text);

} // namespace fake
