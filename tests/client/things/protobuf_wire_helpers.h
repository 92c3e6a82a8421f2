/*
 * Builds Protobuf messages byte by byte: each writer appends one field, tag first, to the same
 * string and returns the object, so calls chain and fields keep the order they were called in.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Protobuf wire bytes written by hand, so the schemas are checked against
// the encoding itself and not against their own generated writer.
class Wire
{
public:
    Wire& varint(uint32_t field, uint64_t value)
    {
        // The tag is the field number shifted by three; the low bits give the wire type, here 0.
        putVarint(static_cast<uint64_t>(field) << 3);
        putVarint(value);
        return *this;
    }
    // A negative enum value: the ten-byte sign extension.
    Wire& signedVarint(uint32_t field, int64_t value) { return varint(field, static_cast<uint64_t>(value)); }
    Wire& bytes(uint32_t field, const std::string& value)
    {
        putVarint((static_cast<uint64_t>(field) << 3) | 2);
        putVarint(value.size());
        m_bytes += value;
        return *this;
    }
    Wire& message(uint32_t field, const Wire& inner) { return bytes(field, inner.str()); }
    Wire& packed(uint32_t field, std::initializer_list<uint64_t> values)
    {
        Wire inner;
        for (const uint64_t value : values)
            inner.putVarint(value);
        return bytes(field, inner.str());
    }
    Wire& fixed32(uint32_t field, uint32_t value)
    {
        putVarint((static_cast<uint64_t>(field) << 3) | 5);
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        return *this;
    }
    const std::string& str() const { return m_bytes; }

private:
    void putVarint(uint64_t value)
    {
        // The low seven bits go first, and the top bit marks that more follow: 300 becomes 0xAC
        // 0x02. Testing at the end lets 0 write its one byte.
        do {
            uint8_t byte = value & 0x7f;
            value >>= 7;
            if (value != 0)
                byte |= 0x80;
            m_bytes.push_back(static_cast<char>(byte));
        } while (value != 0);
    }

    std::string m_bytes;
};
