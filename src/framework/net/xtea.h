#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// XTEA over independent 8-byte blocks (no chaining), 32 cycles. A block is
// two little-endian words, L then R. Lengths are whole blocks; a trailing
// partial block is left as it is.
namespace Xtea {

using Key = std::array<uint32_t, 4>;

void encrypt(uint8_t* data, size_t size, const Key& key);
void decrypt(uint8_t* data, size_t size, const Key& key);

// Block by block, exactly as the cipher is defined; the reference the fast
// forms must match.
void encryptScalar(uint8_t* data, size_t size, const Key& key);
void decryptScalar(uint8_t* data, size_t size, const Key& key);

} // namespace Xtea
