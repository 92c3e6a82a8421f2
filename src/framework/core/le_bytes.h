#pragma once

#include <cstdint>
#include <string>

// Little-endian integers of 1 to 8 bytes inside a byte string, as archive
// and compressed-stream headers store them. The caller checks the range.
inline uint64_t readLE(const std::string& data, size_t at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t(static_cast<uint8_t>(data[at + i])) << (8 * i);
    return value;
}

inline void writeLE(std::string& data, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        data[at + i] = static_cast<char>(value >> (8 * i));
}
