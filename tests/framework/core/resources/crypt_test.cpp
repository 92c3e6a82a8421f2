/*
 * Checks text encryption, identifiers and digests against known results, and RSA against OpenSSL
 * itself with a freshly generated key. The encryption key depends on the compact name, the user
 * directory and, on request, the machine identifier, so tests that encrypt successfully use the
 * resources fixture, while the plain ones run without a file system and the last one depends on
 * that. The fixture tests share the globals g_crypt and g_app, and those that change an input of
 * the key put it back before they end.
 */
#include <memory>

#include <absl/strings/escaping.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <physfs.h>
#include <zlib.h>

#include "framework/core/application.h"
#include "framework/core/crypt.h"
#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"
#include "resources_helpers.h"

namespace {

// Adds nothing to ResourcesTest, but gives these tests their own suite name: GoogleTest refuses to
// mix TEST and TEST_F under one name.
class CryptTest : public ResourcesTest
{
};

// A key made here, never one built into the program.
struct TestKey
{
    // Decimal texts, the form in which the RSA setters take their numbers.
    std::string n, e, d, p, q;
    // The same key as an OpenSSL object, kept so that a result can be compared with OpenSSL's own.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey{nullptr, EVP_PKEY_free};
};

std::string paramDecimal(EVP_PKEY* pkey, const char* name)
{
    // A null pointer makes OpenSSL allocate the number, which then has to be freed here.
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(pkey, name, &bn), 1) << name;
    char* text = BN_bn2dec(bn);
    // The text belongs to OpenSSL's allocator, so it is copied before being released.
    std::string out = text;
    OPENSSL_free(text);
    BN_free(bn);
    return out;
}

TestKey generateKey()
{
    TestKey key;
    // 1024 bits give the 128-byte modulus on which the block sizes in the RSA test rest.
    key.pkey.reset(EVP_RSA_gen(1024));
    key.n = paramDecimal(key.pkey.get(), OSSL_PKEY_PARAM_RSA_N);
    key.e = paramDecimal(key.pkey.get(), OSSL_PKEY_PARAM_RSA_E);
    key.d = paramDecimal(key.pkey.get(), OSSL_PKEY_PARAM_RSA_D);
    key.p = paramDecimal(key.pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR1);
    key.q = paramDecimal(key.pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR2);
    return key;
}

} // namespace

TEST_F(CryptTest, EncodedTextsRoundTrip)
{
    const std::string empty = g_crypt.encrypt("", false);
    // Eight Base64 characters, two of them padding, hold four bytes: what the encoding adds when
    // there is no text.
    EXPECT_EQ(empty.size(), 8u);
    EXPECT_TRUE(empty.ends_with("=="));
    EXPECT_EQ(g_crypt.decrypt(empty, false), "");

    for (const std::string& text : {std::string("password"), std::string("a\0b\0c", 5), std::string(1000, '\xFF'), std::string("x")}) {
        for (const bool machine : {false, true}) {
            const std::string encoded = g_crypt.encrypt(text, machine);
            EXPECT_EQ(g_crypt.decrypt(encoded, machine), text);

            std::string bytes;
            ASSERT_TRUE(absl::Base64Unescape(encoded, &bytes));
            // Flips one bit and encodes again, so the Base64 stays valid and the rejection has to
            // come from the content.
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
            EXPECT_EQ(g_crypt.decrypt(absl::Base64Escape(bytes), machine), "") << "one changed byte fails the checksum";
        }
    }
    EXPECT_EQ(g_crypt.decrypt(absl::Base64Escape("abc"), false), "") << "too short for the checksum";
    // Malformed Base64 throws, whereas well-formed Base64 with bad content gives an empty string.
    EXPECT_THROW(g_crypt.decrypt("not base64 !!", false), stdext::exception);
}

TEST_F(CryptTest, KeyFollowsTheMachineAndUser)
{
    const std::string encoded = g_crypt.encrypt("secret", false);

    g_app.setCompactName("other");
    EXPECT_EQ(g_crypt.decrypt(encoded, false), "") << "another compact name";
    g_app.setCompactName("koravel");
    // The old text opens again, so the key is worked out from the current name at each call and
    // not kept from the first.
    EXPECT_EQ(g_crypt.decrypt(encoded, false), "secret");

    ::setenv("XDG_DATA_HOME", (m_dir / "another-home").c_str(), 1);
    // The user directory is looked up per call as well: changing the environment after start-up is
    // enough to alter the key.
    EXPECT_EQ(g_crypt.decrypt(encoded, false), "") << "another user directory";
    ::setenv("XDG_DATA_HOME", (m_dir / "xdg").c_str(), 1);
    EXPECT_EQ(g_crypt.decrypt(encoded, false), "secret");
}

TEST_F(CryptTest, MachineIdentifier)
{
    // The identifier is handed out encrypted without the machine flag; the decrypt further down
    // reveals the plain form.
    const std::string id = g_crypt.getMachineUUID();
    EXPECT_EQ(g_crypt.getMachineUUID(), id);
    const std::string tied = g_crypt.encrypt("tied", true);
    const std::string loose = g_crypt.encrypt("loose", false);

    EXPECT_TRUE(g_crypt.setMachineUUID(id));
    EXPECT_EQ(g_crypt.getMachineUUID(), id);
    EXPECT_EQ(g_crypt.decrypt(tied, true), "tied");

    const std::string another = g_crypt.encrypt("{01234567-89ABCDEF-0123456789ABCDEF}", false);
    ASSERT_TRUE(g_crypt.setMachineUUID(another)) << "braces and dashes anywhere, either case";
    EXPECT_EQ(g_crypt.decrypt(tied, true), "") << "tied to the old identifier";
    // Encrypted without the machine flag, this text does not depend on the identifier and survives
    // the change.
    EXPECT_EQ(g_crypt.decrypt(loose, false), "loose");
    // Whatever the spelling given, the stored form is lower case with dashes in groups of
    // 8-4-4-4-12.
    EXPECT_EQ(g_crypt.decrypt(g_crypt.getMachineUUID(), false), "01234567-89ab-cdef-0123-456789abcdef");

    EXPECT_FALSE(g_crypt.setMachineUUID(""));
    // Too short a text returns false, while 36 characters that are not hex digits throw, so
    // callers meet two kinds of refusal.
    EXPECT_FALSE(g_crypt.setMachineUUID(g_crypt.encrypt("short", false)));
    EXPECT_THROW(g_crypt.setMachineUUID(g_crypt.encrypt(std::string(36, 'z'), false)), stdext::exception);
    // g_crypt outlives this test, so the original identifier goes back.
    ASSERT_TRUE(g_crypt.setMachineUUID(id));
}

TEST(Crypt, UuidForms)
{
    Crypt::Uuid dns;
    ASSERT_TRUE(Crypt::uuidFromString("6ba7b810-9dad-11d1-80b4-00c04fd430c8", dns));
    // The namespace is the standard one for DNS names; the 5 that opens the third group of the
    // result marks a name-based version 5 UUID.
    EXPECT_EQ(Crypt::uuidToString(Crypt::uuidV5(dns, "www.example.com")), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
    EXPECT_EQ(Crypt::uuidToString(Crypt::Uuid{}), "00000000-0000-0000-0000-000000000000");

    // Dashes may stand elsewhere or be missing and braces must come in pairs, but exactly 32 hex
    // digits are required: the refused rows have a lone brace, 31 digits, 33 digits and a 'g'.
    const std::pair<const char*, bool> rows[] = {
        {"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}", true},
        {"6ba7b8109dad11d180b400c04fd430c8", true},
        {"6ba7-b810-9dad-11d1-80b4-00c0-4fd4-30c8", true},
        {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8a", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", false},
    };
    for (const auto& [text, ok] : rows) {
        Crypt::Uuid out;
        EXPECT_EQ(Crypt::uuidFromString(text, out), ok) << text;
        if (ok) {
            EXPECT_EQ(out, dns) << text;
        }
    }

    const std::string fresh = g_crypt.genUUID();
    ASSERT_EQ(fresh.size(), 36u);
    // Index 14 is the first digit of the third group: 8 + 1 + 4 + 1.
    EXPECT_EQ(fresh[14], '4') << "version 4";
    // Index 19 opens the fourth group. Top bits 10 leave the digits 8, 9, a and b.
    EXPECT_NE(std::string("89ab").find(fresh[19]), std::string::npos) << "variant 10";
    EXPECT_NE(g_crypt.genUUID(), fresh);
}

TEST(Crypt, RawRsaWithAGeneratedKey)
{
    // A separate object starts without a key, hence the size 0, and leaves g_crypt's own key
    // alone.
    Crypt crypt;
    const TestKey key = generateKey();
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    // Given in the wrong order on purpose: the exponent comes before the modulus, and the decrypt
    // below must then fail until it is set again.
    crypt.rsaSetPrivateKey(key.p, key.q, key.d);
    crypt.rsaSetPublicKey(key.n, key.e);
    EXPECT_EQ(crypt.rsaGetSize(), 128);

    std::vector<uint8_t> block(128);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 31 + 7);
    // Taken as a big-endian number, a block with a zero top byte is smaller than a 1024-bit
    // modulus, whose top bit is set.
    block[0] = 0; // below the modulus
    EXPECT_FALSE(crypt.rsaDecrypt(block.data(), 128)) << "a private exponent given before the modulus is refused";
    crypt.rsaSetPrivateKey(key.p, key.q, key.d);

    // Encryption overwrites the block in place, so the input is kept for both comparisons.
    const auto plain = block;
    ASSERT_TRUE(crypt.rsaEncrypt(block.data(), 128));
    EXPECT_NE(block, plain);

    // The same block through OpenSSL's own padding-less operation.
    std::vector<uint8_t> expected(128);
    size_t outLength = expected.size();
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.pkey.get(), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    // Without padding RSA has no random part, so both results can be compared byte for byte.
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), expected.data(), &outLength, plain.data(), plain.size()), 1);
    EXPECT_EQ(block, expected);

    ASSERT_TRUE(crypt.rsaDecrypt(block.data(), 128));
    EXPECT_EQ(block, plain);

    // One byte short of the modulus size is refused, and the buffer must come back unchanged.
    std::vector<uint8_t> shorter(127, 0x11);
    const auto untouched = shorter;
    EXPECT_FALSE(crypt.rsaEncrypt(shorter.data(), 127));
    EXPECT_EQ(shorter, untouched);
    // All ones is the largest 1024-bit number, so no modulus of that size exceeds it.
    std::vector<uint8_t> tooBig(128, 0xFF);
    EXPECT_FALSE(crypt.rsaEncrypt(tooBig.data(), 128)) << "not below the modulus";

    crypt.rsaSetPublicKey("12x", "not a number");
    EXPECT_EQ(crypt.rsaGetSize(), 128) << "a bad text sets nothing";
}

TEST(Crypt, DigestTexts)
{
    EXPECT_EQ(g_crypt.crc32("", false), "0");
    EXPECT_EQ(g_crypt.crc32("abc", false), "352441c2");
    EXPECT_EQ(g_crypt.crc32("abc", true), "352441C2");
    // A checksum with a zero top digit is written without leading zeros.
    for (int i = 0;; ++i) {
        // The loop has no end condition of its own; this stops it if no suitable number turns up.
        ASSERT_LT(i, 100000);
        const std::string text = std::to_string(i);
        const uLong sum = ::crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
        // 0x10000000 is the smallest value with eight hex digits, so anything below it prints
        // shorter.
        if (sum >= 0x10000000)
            continue;
        EXPECT_EQ(g_crypt.crc32(text, false), fmt::format("{:x}", sum));
        EXPECT_LT(g_crypt.crc32(text, false).size(), 8u);
        break;
    }
    EXPECT_EQ(g_crypt.sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(g_crypt.sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypt, EncodingBeforeTheFileSystemStartsIsAnEngineError)
{
    // The key takes in the per-user directory, which the file system gives.
    ASSERT_FALSE(PHYSFS_isInit());
    EXPECT_EQ(thrownText([] { g_crypt.encrypt("text", true); }), "the file system is not started");
    // Eight A's are valid Base64, so the error cannot come from decoding.
    EXPECT_EQ(thrownText([] { g_crypt.decrypt("AAAAAAAA", false); }), "the file system is not started");
    EXPECT_EQ(thrownText([] { g_crypt.getMachineUUID(); }), "the file system is not started");
}
