/*
 * Pins the bytes the client sends by building each message, turning it into hex and comparing it
 * with a literal split at the field borders.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/proxy/proxy_wire.h"

namespace {

std::string hex(const PacketBytesPtr& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : *bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace

TEST(ProxyWire, ClientMessagesMatchTheirGoldenBytes)
{
    const uint8_t frame[] = {0x03, 0x00, 0xaa, 0xbb, 0xcc};
    // The leading length counts what follows it: 12 bytes of fields and 5 of frame make 17, or
    // 0x11, written 1100. Numbers go low byte first, so port 7172, which is 0x1c04, becomes
    // 041c0000.
    const struct
    {
        const char* what;
        PacketBytesPtr bytes;
        const char* expected;
    } rows[] = {
        {"data", ProxyWire::data(0x11223344, 5, 4, frame, sizeof frame), "1100" "44332211" "05000000" "04000000" "0300aabbcc"},
        {"ping before a measurement", ProxyWire::ping(0xdeadbeef, 0), "1000" "00000000" "00000000" "efbeadde" "00000000"},
        {"ping after a disconnect", ProxyWire::ping(0xdeadbeef, 5000), "1000" "00000000" "00000000" "efbeadde" "88130000"},
        {"open session", ProxyWire::openSession(7, 7172), "0c00" "07000000" "00000000" "041c0000"},
        {"close session", ProxyWire::closeSession(7), "0c00" "07000000" "ffffffff" "00000000"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(hex(row.bytes), row.expected) << row.what;
}

TEST(ProxyWire, TheLargestFrameFillsTheLengthField)
{
    // With 2 bytes of length and 12 of fields, a message of 65535 bytes leaves 65521 for the
    // frame, and the length field reads 65533.
    const std::vector<uint8_t> frame(ProxyWire::MaxFrameSize, 0x5a);
    const auto message = ProxyWire::data(1, 1, 0, frame.data(), frame.size());
    ASSERT_EQ(message->size(), 65535u);
    EXPECT_EQ(ProxyWire::readU16(message->data()), 65533);
}
