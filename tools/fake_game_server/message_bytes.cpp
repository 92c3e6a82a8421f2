/*
 * Builds and parses little-endian message bodies. The writer composes wider integers from narrower
 * ones down to u8 and returns itself for chaining; the reader gets its bytes through take, which
 * checks the length before it moves on.
 */
#include "fake_game_server/message_bytes.h"

namespace fake {

MessageWriter& MessageWriter::u8(uint8_t v)
{
    m_bytes.push_back(v);
    return *this;
}

MessageWriter& MessageWriter::u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
MessageWriter& MessageWriter::u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
MessageWriter& MessageWriter::u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }

MessageWriter& MessageWriter::str(std::string_view text)
{
    if (text.size() > UINT16_MAX)
        throw std::length_error("string too long for a message");
    u16(static_cast<uint16_t>(text.size()));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
}

MessageWriter& MessageWriter::position(uint16_t x, uint16_t y, uint8_t z) { return u16(x).u16(y).u8(z); }

MessageWriter& MessageWriter::decimal(int64_t scaled, uint8_t precision)
{
    // The offset makes negative values fit an unsigned field: 1.50 at precision 2 comes in as 150
    // and goes out as 2147483797. The scaled value must lie between -2147483647 and 2147483648.
    return u8(precision).u32(static_cast<uint32_t>(scaled + 2147483647));
}

MessageWriter& MessageWriter::bytes(const Bytes& more)
{
    m_bytes.insert(m_bytes.end(), more.begin(), more.end());
    return *this;
}

const uint8_t* MessageReader::take(size_t count)
{
    // Comparing with what is left avoids an overflow for huge counts, and a refused take does not
    // move the position.
    if (count > left())
        throw std::out_of_range("message ends early");
    const uint8_t* at = m_data + m_at;
    m_at += count;
    return at;
}

uint8_t MessageReader::u8() { return *take(1); }

uint16_t MessageReader::u16()
{
    const uint8_t* p = take(2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t MessageReader::u32()
{
    // A statement of its own, so that the low half is surely read first.
    const uint16_t low = u16();
    return low | (static_cast<uint32_t>(u16()) << 16);
}

std::string MessageReader::str()
{
    const uint16_t length = u16();
    const uint8_t* p = take(length);
    return std::string(reinterpret_cast<const char*>(p), length);
}

void MessageReader::skip(size_t count) { take(count); }

} // namespace fake
