#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The engine's small cryptographic services: UUIDs and the machine
// identifier, the keyed encoding of texts that scripts store, the raw RSA
// block operations of the login message, and CRC-32 and SHA-256 as hex text.
//
// The text encoding is an XOR with a key folded from public machine
// properties plus a checksum: it only keeps stored texts tied to one machine
// and user, it does not protect them. Raw RSA without padding is the format
// the login peer expects.
class Crypt
{
public:
    using Uuid = std::array<uint8_t, 16>;

    Crypt();
    ~Crypt();

    std::string genUUID();
    std::string getMachineUUID();
    bool setMachineUUID(std::string uuidstr);
    std::string encrypt(std::string_view decrypted, bool useMachineUuid);
    std::string decrypt(std::string_view encrypted, bool useMachineUuid);

    void rsaSetPublicKey(const std::string& n, const std::string& e);
    void rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d);
    bool rsaEncrypt(uint8_t* msg, uint32_t size);
    bool rsaDecrypt(uint8_t* msg, uint32_t size);
    int32_t rsaGetSize();

    std::string crc32(std::string_view decoded, bool upperCase);
    std::string sha256(std::string_view decoded);

    // RFC 4122 text forms and the name-based version 5 UUID.
    static std::string uuidToString(const Uuid& uuid);
    // Braces around the text are allowed, dashes anywhere are skipped; false
    // unless exactly 16 bytes of hex digits remain.
    static bool uuidFromString(std::string_view text, Uuid& out);
    static Uuid uuidV5(const Uuid& ns, std::string_view name);

    std::array<uint8_t, 8> makeTextKey(bool useMachineUuid);

private:
    struct RsaKey;

    Uuid m_machineUuid{};
    std::unique_ptr<RsaKey> m_rsa;
};

extern Crypt g_crypt;
