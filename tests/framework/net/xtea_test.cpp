/*
 * Tests Xtea on its own and then through Protocol. The first two tests compare ciphertext with a
 * fixed vector, the scalar form and the fake::xteaEncrypt helper, and check that decryption
 * restores the input. The last one encrypts small hand-built packets, feeds them to a Protocol
 * through unframe, and expects either a readable message or DecryptFailed with a matching log
 * line.
 */
#include <gtest/gtest.h>

#include <random>

#include "net_test_helpers.h"
#include "framework/core/logger.h"
#include "framework/net/xtea.h"
#include "log_since.h"

TEST(Xtea, MatchesThePublishedZeroVector)
{
    // All-zero key and block, 32 cycles: words DEE9D4D8 F7131ED9.
    uint8_t block[8] = {};
    Xtea::encrypt(block, 8, {});
    // Each word is stored low byte first, so DEE9D4D8 becomes D8 D4 E9 DE.
    const uint8_t expected[8] = { 0xD8, 0xD4, 0xE9, 0xDE, 0xD9, 0x1E, 0x13, 0xF7 };
    EXPECT_EQ(0, std::memcmp(block, expected, 8));
    Xtea::decrypt(block, 8, {});
    EXPECT_EQ(0, std::memcmp(block, std::array<uint8_t, 8>{}.data(), 8));
}

TEST(Xtea, WideFormsEqualTheBlockByBlockDefinition)
{
    // The fixed seed gives the same keys and data on every run.
    std::mt19937 random(1234);
    // Sizes must be multiples of the 8-byte block. 56 and 72 lie one block either side of 64, and
    // 65528 is the largest multiple that fits in 16 bits.
    const size_t sizes[] = { 8, 16, 56, 64, 72, 136, 1000 * 8, 65528 };
    for (const size_t size : sizes) {
        const Xtea::Key key = { static_cast<uint32_t>(random()), static_cast<uint32_t>(random()), static_cast<uint32_t>(random()), static_cast<uint32_t>(random()) };
        std::vector<uint8_t> plain(size);
        for (auto& b : plain)
            b = static_cast<uint8_t>(random());
        auto fast = plain, reference = plain, peer = plain;
        Xtea::encrypt(fast.data(), size, key);
        Xtea::encryptScalar(reference.data(), size, key);
        fake::xteaEncrypt(peer.data(), size, key);
        // Ciphertexts are compared before decrypting, because a round trip alone would pass if
        // both directions shared the same mistake.
        EXPECT_EQ(fast, reference) << size;
        EXPECT_EQ(fast, peer) << size;
        Xtea::decrypt(fast.data(), size, key);
        Xtea::decryptScalar(reference.data(), size, key);
        EXPECT_EQ(fast, plain) << size;
        EXPECT_EQ(reference, plain) << size;
    }
}

namespace {

// Puts `encrypted` (the part after the header fields) into the protocol's
// input message as a received, checksum-free packet and unframes it.
std::error_code unframe(Protocol& protocol, const std::vector<uint8_t>& encrypted)
{
    auto& message = *protocol.getInputMessage();
    message.reset();
    message.setHeaderSize(protocol.headerSize());
    // The size field has 16 bits, so the encrypted part must not exceed 65535 bytes.
    const uint16_t size = static_cast<uint16_t>(encrypted.size());
    message.fillBuffer(reinterpret_cast<const uint8_t*>(&size), 2);
    // Steps past the size field just written, leaving the encrypted bytes next to be read.
    message.getU16();
    message.fillBuffer(encrypted.data(), encrypted.size());
    return protocol.unframeMessage();
}

} // namespace

TEST(Xtea, DecryptionRefusesBadLengths)
{
    const Xtea::Key key = { 1, 2, 3, 4 };
    // The cut is how many encrypted bytes are kept, and a null logLine marks a row that must
    // succeed.
    struct Row { uint16_t version; std::vector<uint8_t> plain; size_t cut; const char* logLine; };
    auto withLength = [](uint16_t length, size_t total) {
        std::vector<uint8_t> bytes(total);
        std::memcpy(bytes.data(), &length, 2);
        return bytes;
    };
    // Version 1098 starts with a two-byte length: 2 + 11 = 13 fits in 16 bytes, 2 + 20 = 22 does
    // not, and 2 + 65534 would wrap to 0 in 16 bits. Version 1405 starts with a padding count: 16
    // - 1 - 3 leaves 12 bytes, while 9 bytes of padding cannot fit in a block of 8.
    const Row rows[] = {
        { 1098, withLength(11, 16), 16, nullptr },
        { 1098, withLength(11, 16), 12, "invalid encrypted network message" },
        { 1098, withLength(20, 16), 16, "invalid decrypted network message" },
        // Near the top of 16 bits the length must not wrap past the check.
        { 1098, withLength(65534, 16), 16, "invalid decrypted network message" },
        { 1098, withLength(65535, 16), 16, "invalid decrypted network message" },
        { 1405, std::vector<uint8_t>{ 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0 }, 16, nullptr },
        { 1405, std::vector<uint8_t>{ 9, 0, 0, 0, 0, 0, 0, 0 }, 8, "invalid decrypted network message" },
        { 1405, std::vector<uint8_t>{}, 0, "invalid encrypted network message" },
    };
    for (const auto& row : rows) {
        VersionScope version(row.version);
        auto protocol = std::make_shared<Protocol>();
        protocol->setXteaKey(key[0], key[1], key[2], key[3]);
        protocol->enableXteaEncryption();
        auto encrypted = row.plain;
        fake::xteaEncrypt(encrypted.data(), encrypted.size(), key);
        // Cut only after encrypting, which works on whole blocks; keeping 12 of 16 bytes leaves a
        // broken second block.
        encrypted.resize(row.cut);
        g_logger.setLevel(Fw::LogInfo);
        // Marked for each row, so a line logged by an earlier row cannot satisfy this one.
        const size_t logLines = logMark();
        const std::error_code error = unframe(*protocol, encrypted);
        const auto& message = *protocol->getInputMessage();
        if (!row.logLine) {
            EXPECT_FALSE(error) << row.version;
            EXPECT_EQ(message.getReadPos(), message.getMaxHeaderSize());
            EXPECT_EQ(message.getUnreadSize(), row.version >= 1405 ? 12u : 11u);
        } else {
            EXPECT_EQ(error, Net::FramingError::DecryptFailed) << row.logLine;
            bool found = false;
            for (const std::string& line : logSince(logLines))
                found |= line.find(row.logLine) != std::string::npos;
            EXPECT_TRUE(found) << row.logLine;
        }
    }
}
