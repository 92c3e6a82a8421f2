/*
 * Implements UUID conversion, a keyed text encoding, raw RSA and two hashes over libuuid, OpenSSL,
 * zlib and Abseil. encrypt() and decrypt() mirror each other and share makeTextKey(), which can
 * mix in the machine UUID; that UUID is itself exported and restored through the same pair, with a
 * key that leaves it out. RSA parts are set from decimal text, public key before private, and stay
 * in m_rsa for the block calls. Most failures come back as false or an empty string, but malformed
 * Base64 throws.
 */
#include "framework/core/crypt.h"

#include <cstring>

#include <absl/strings/escaping.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <uuid/uuid.h>
#include <zlib.h>

#include "framework/core/application.h"
#include "framework/core/core_hooks.h"
#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

Crypt g_crypt;

namespace {

struct BnFree
{
    // Wipes the number before freeing it, since it may be part of a private key.
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// A whole decimal text, or nothing: a partly numeric text leaves the key part unset.
BnPtr decimalToBn(const std::string& text)
{
    BIGNUM* bn = nullptr;
    // BN_dec2bn returns the number of characters it used: for "12x" that is 2 against a size of 3,
    // so the text is refused and the partial number freed.
    if (text.empty() || BN_dec2bn(&bn, text.c_str()) != static_cast<int>(text.size())) {
        BN_free(bn);
        return nullptr;
    }
    return BnPtr(bn);
}

uint32_t adler32Of(std::string_view text) { return stdext::adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

} // namespace

// Kept out of the header so that its users need no OpenSSL types. A null member is a part not set
// yet.
struct Crypt::RsaKey
{
    BnPtr n, e, d, p, q;
};

Crypt::Crypt() : m_rsa(std::make_unique<RsaKey>()) {}
// Defaulted here because the unique_ptr can only delete RsaKey where that type is complete.
Crypt::~Crypt() = default;

std::string Crypt::uuidToString(const Uuid& uuid)
{
    char text[37];
    uuid_unparse_lower(uuid.data(), text);
    return text;
}

bool Crypt::uuidFromString(std::string_view text, Uuid& out)
{
    if (!text.empty() && text.front() == '{') {
        if (text.size() < 2 || text.back() != '}')
            return false;
        text = text.substr(1, text.size() - 2);
    }
    // Digits collect in a local copy, so out is untouched when the text is refused.
    Uuid bytes{};
    size_t nibbles = 0;
    for (const char c : text) {
        if (c == '-')
            continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        if (nibbles >= 32)
            return false;
        // The first digit of a pair fills the high half: "a3" gives 0xA0, then 0xA3.
        bytes[nibbles / 2] = static_cast<uint8_t>(bytes[nibbles / 2] | (nibbles % 2 ? v : v << 4));
        ++nibbles;
    }
    if (nibbles != 32)
        return false;
    out = bytes;
    return true;
}

Crypt::Uuid Crypt::uuidV5(const Uuid& ns, std::string_view name)
{
    Uuid out{};
    uuid_generate_sha1(out.data(), ns.data(), name.data(), name.size());
    return out;
}

std::array<uint8_t, 8> Crypt::makeTextKey(bool useMachineUuid)
{
    const Uuid ns = useMachineUuid ? m_machineUuid : Uuid{};
    // A change to one of these strings, or to their order, gives another key, and texts stored
    // earlier no longer decrypt.
    const std::string name = g_app.getCompactName() + g_coreHooks.cpuName() + g_coreHooks.osName() + g_resources.getUserDir();
    const Uuid u = uuidV5(ns, name);
    // Folds 16 bytes into 8, each half reversed: key[0] is u[7] ^ u[15] and key[7] is u[0] ^ u[8].
    std::array<uint8_t, 8> key{};
    for (size_t i = 0; i < 8; ++i)
        key[i] = u[7 - i] ^ u[15 - i];
    return key;
}

std::string Crypt::genUUID()
{
    Uuid uuid{};
    uuid_generate_random(uuid.data());
    return uuidToString(uuid);
}

std::string Crypt::getMachineUUID()
{
    if (m_machineUuid == Uuid{})
        uuid_generate_random(m_machineUuid.data());
    // The key must not depend on the machine UUID here: setMachineUUID() has to decode this text
    // before it knows that UUID.
    return encrypt(uuidToString(m_machineUuid), false);
}

bool Crypt::setMachineUUID(std::string uuidstr)
{
    if (uuidstr.empty())
        return false;
    const std::string text = decrypt(uuidstr, false);
    // Also catches a text made on another machine or for another user, which fails the checksum
    // and decrypts to an empty string.
    if (text.size() != 36)
        return false;
    Uuid uuid;
    if (!uuidFromString(text, uuid))
        throw stdext::exception("invalid machine uuid '{}'", text);
    m_machineUuid = uuid;
    return true;
}

std::string Crypt::encrypt(std::string_view decrypted, bool useMachineUuid)
{
    const uint32_t sum = adler32Of(decrypted);
    // The checksum goes in front, low byte first, and is XORed along with the text. Three
    // characters make 7 bytes, which become 12 in Base64.
    std::string buffer(4 + decrypted.size(), '\0');
    for (int i = 0; i < 4; ++i)
        buffer[i] = static_cast<char>(sum >> (8 * i));
    std::memcpy(buffer.data() + 4, decrypted.data(), decrypted.size());
    const auto key = makeTextKey(useMachineUuid);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<char>(buffer[i] ^ key[i % 8]);
    return absl::Base64Escape(buffer);
}

std::string Crypt::decrypt(std::string_view encrypted, bool useMachineUuid)
{
    std::string buffer;
    if (!absl::Base64Unescape(absl::string_view(encrypted.data(), encrypted.size()), &buffer))
        throw stdext::exception("invalid base64 text");
    if (buffer.size() <= 3)
        return {};
    const auto key = makeTextKey(useMachineUuid);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<char>(buffer[i] ^ key[i % 8]);
    if (buffer.size() < 4)
        return {};
    uint32_t sum = 0;
    // Going through uint8_t keeps a byte such as 0x80 from sign-extending over the higher bits of
    // the sum.
    for (int i = 0; i < 4; ++i)
        sum |= static_cast<uint32_t>(static_cast<uint8_t>(buffer[i])) << (8 * i);
    std::string text = buffer.substr(4);
    // An empty result is ambiguous: the checksum failed, or the encrypted text was itself empty.
    return adler32Of(text) == sum ? text : std::string();
}

void Crypt::rsaSetPublicKey(const std::string& n, const std::string& e)
{
    // Each part is replaced on its own, so an invalid text leaves the previous value in place.
    if (auto bn = decimalToBn(n))
        m_rsa->n = std::move(bn);
    if (auto be = decimalToBn(e))
        m_rsa->e = std::move(be);
}

void Crypt::rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d)
{
    // The private exponent belongs to a modulus: without one it is refused.
    if (m_rsa->n && m_rsa->e) {
        if (auto bd = decimalToBn(d))
            m_rsa->d = std::move(bd);
    }
    auto bp = decimalToBn(p);
    auto bq = decimalToBn(q);
    if (bp && bq) {
        m_rsa->p = std::move(bp);
        m_rsa->q = std::move(bq);
    }
}

int32_t Crypt::rsaGetSize() { return m_rsa->n ? BN_num_bytes(m_rsa->n.get()) : 0; }

namespace {

// msg := msg^exp mod n over the whole modulus-sized block, big-endian as the
// padding-less RSA primitive defines it. A block not below the modulus fails.
bool rsaRaw(uint8_t* msg, uint32_t size, const BIGNUM* n, const BIGNUM* exp, bool secret)
{
    BnPtr in(BN_bin2bn(msg, static_cast<int>(size), nullptr));
    BnPtr out(BN_new());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    if (!in || !out || !ctx || BN_cmp(in.get(), n) >= 0)
        return false;
    // The secret exponent uses the routine whose timing does not depend on its bits. It requires
    // an odd modulus, which a product of two odd primes is.
    const int ok = secret ? BN_mod_exp_mont_consttime(out.get(), in.get(), exp, n, ctx.get(), nullptr)
                          : BN_mod_exp(out.get(), in.get(), exp, n, ctx.get());
    if (!ok)
        return false;
    // Pads with leading zeros to the full block: a result of 5 in a 128-byte block is 127 zero
    // bytes and then 5.
    return BN_bn2binpad(out.get(), msg, static_cast<int>(size)) == static_cast<int>(size);
}

} // namespace

bool Crypt::rsaEncrypt(uint8_t* msg, uint32_t size)
{
    if (!m_rsa->n || !m_rsa->e || static_cast<int32_t>(size) != rsaGetSize())
        return false;
    return rsaRaw(msg, size, m_rsa->n.get(), m_rsa->e.get(), false);
}

bool Crypt::rsaDecrypt(uint8_t* msg, uint32_t size)
{
    if (!m_rsa->n || !m_rsa->d || static_cast<int32_t>(size) != rsaGetSize())
        return false;
    return rsaRaw(msg, size, m_rsa->n.get(), m_rsa->d.get(), true);
}

std::string Crypt::crc32(std::string_view decoded, bool upperCase)
{
    const uLong sum = ::crc32_z(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(decoded.data()),
                              decoded.size());
    // No zero padding: a sum of 0xAB prints as "ab", so the text can be shorter than eight digits.
    return upperCase ? fmt::format("{:X}", sum) : fmt::format("{:x}", sum);
}

std::string Crypt::sha256(std::string_view decoded)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) || !EVP_DigestUpdate(ctx.get(), decoded.data(), decoded.size()) ||
        !EVP_DigestFinal_ex(ctx.get(), digest, &len))
        return {};
    static constexpr char Hex[] = "0123456789abcdef";
    // Two characters per byte, so the 32-byte digest gives 64.
    std::string out(len * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        out[2 * i] = Hex[digest[i] >> 4];
        out[2 * i + 1] = Hex[digest[i] & 0xF];
    }
    return out;
}
