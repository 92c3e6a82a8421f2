#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace demo {

// A fresh 1024-bit RSA key with the public exponent 65537, made when the
// object is built: the client encrypts its login block under the modulus
// with the bare RSA operation, and the server turns it back here.
class RsaKey
{
public:
    RsaKey();
    ~RsaKey();
    RsaKey(const RsaKey&) = delete;
    RsaKey& operator=(const RsaKey&) = delete;

    std::string modulusDecimal() const;
    // The block size in bytes (the modulus's length).
    size_t size() const;
    // Decrypts one block of size() bytes in place; false when it is not a
    // block below the modulus.
    bool decrypt(uint8_t* block, size_t length) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace demo
