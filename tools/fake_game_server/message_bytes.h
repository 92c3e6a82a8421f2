#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fake_game_server/wire_codec.h"

// Message bodies for the peer side, little-endian as the game protocol has
// them: a writer for what a server sends and a reader, checked at every
// step, for what a client sent.
namespace fake {

class MessageWriter
{
public:
    MessageWriter& u8(uint8_t v);
    MessageWriter& u16(uint16_t v);
    MessageWriter& u32(uint32_t v);
    MessageWriter& u64(uint64_t v);
    // A 16-bit length, then the bytes.
    MessageWriter& str(std::string_view text);
    MessageWriter& position(uint16_t x, uint16_t y, uint8_t z);
    // The protocol's decimal: the precision byte, then the value times
    // 10^precision (given here already scaled) plus 2^31 - 1.
    MessageWriter& decimal(int64_t scaled, uint8_t precision);
    MessageWriter& bytes(const Bytes& more);

    const Bytes& data() const { return m_bytes; }
    Bytes take() { return std::move(m_bytes); }
    size_t size() const { return m_bytes.size(); }

private:
    Bytes m_bytes;
};

// Throws std::out_of_range when a read would pass the end.
class MessageReader
{
public:
    MessageReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit MessageReader(const Bytes& bytes) : MessageReader(bytes.data(), bytes.size()) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    std::string str();
    void skip(size_t count);

    size_t position() const { return m_at; }
    size_t left() const { return m_size - m_at; }

private:
    const uint8_t* take(size_t count);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace fake
