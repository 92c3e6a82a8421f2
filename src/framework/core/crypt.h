#pragma once

#include <cstdint>

// The crypt service. This is the least form the message buffers need (no RSA
// key yet, so every block operation fails); the crypt work completes it in
// place.
class Crypt
{
public:
    int rsaGetSize();
    // Raw RSA on exactly rsaGetSize() bytes, in place.
    bool rsaEncrypt(uint8_t* buffer, uint32_t size);
    bool rsaDecrypt(uint8_t* buffer, uint32_t size);
};

extern Crypt g_crypt;
