/*
 * Checks how Protocol frames outgoing messages and unframes incoming ones, for combinations of
 * client version, checksum, sequence numbers and XTEA. Packets are compared with an independent
 * reference in the test helpers and with fixed golden bytes, then fed to a second Protocol to get
 * the body back. The client version is global, so a VersionScope has to be alive while a packet is
 * built or read. Sender, receiver and reference share one key.
 */
#include <gtest/gtest.h>

#include "net_test_helpers.h"
#include "framework/net/output_message.h"
#include "framework/net/xtea.h"

namespace {

const Xtea::Key Key = { 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210 };

// Framing puts its headers in front of the body and moves the start of the header buffer, so this
// has to be called after frameMessage to see the whole packet.
fake::Bytes bytesOf(const OutputMessage& message)
{
    return fake::Bytes(message.getHeaderBuffer(), message.getHeaderBuffer() + message.getMessageSize());
}

// Takes the switches from the protocol itself, so the reference follows what is really enabled.
// The version comes from g_game and is right while the test's VersionScope lives.
fake::WireFormat formatOf(const Protocol& protocol)
{
    fake::WireFormat format;
    format.version = g_game.getClientVersion();
    format.checksum = protocol.isChecksumEnabled();
    format.sequenced = protocol.isSequencedPackets();
    format.xtea = protocol.isXteaEncryptionEnabled();
    format.key = Key;
    return format;
}

} // namespace

namespace {

struct Variant
{
    uint16_t version;
    bool checksum, sequenced, xtea;
};

ProtocolPtr makeProtocol(const Variant& v)
{
    auto protocol = std::make_shared<Protocol>();
    // The key is set in every case; on its own it encrypts nothing until enableXteaEncryption is
    // called.
    protocol->setXteaKey(Key[0], Key[1], Key[2], Key[3]);
    if (v.checksum)
        protocol->enableChecksum();
    if (v.sequenced)
        protocol->enabledSequencedPackets();
    if (v.xtea)
        protocol->enableXteaEncryption();
    return protocol;
}

// Loads one whole packet into the protocol's input message as the receive
// path does, then unframes it.
std::error_code receive(Protocol& protocol, const fake::Bytes& packet)
{
    auto& message = *protocol.getInputMessage();
    message.reset();
    // The header size depends on the enabled switches and must be set before the first bytes go
    // in, because it decides where they are placed.
    message.setHeaderSize(protocol.headerSize());
    message.fillBuffer(packet.data(), 2);
    // The size field is read before the rest because its meaning depends on the version: for a
    // packet of 22 bytes it holds 20 at 1098 (bytes) but 2 at 1405 (blocks of 8, without the 4
    // header bytes). Both must give 20.
    const uint32_t length = protocol.bodyLengthFromSize(message.getU16());
    EXPECT_EQ(length, packet.size() - 2);
    message.fillBuffer(packet.data() + 2, packet.size() - 2);
    return protocol.unframeMessage();
}

const Variant Variants[] = {
    { 1098, false, false, false }, { 1098, true, false, false }, { 1098, false, false, true }, { 1098, true, false, true },
    { 1098, false, true, false }, { 1098, false, true, true }, { 1098, true, true, true },
    { 1405, false, true, true }, { 1405, true, true, true }, { 1405, false, true, false }, { 1405, true, false, true },
};

} // namespace

TEST(Framing, EveryVariantMatchesThePeerAndRoundTrips)
{
    for (const Variant& v : Variants) {
        VersionScope version(v.version);
        const std::string where = std::to_string(v.version) + (v.checksum ? " checksum" : "") + (v.sequenced ? " sequenced" : "") + (v.xtea ? " xtea" : "");
        auto sender = makeProtocol(v);
        auto receiver = makeProtocol(v);
        // The lengths cover the padding cases. With a count byte in front, 1 needs 6 bytes of
        // padding, 11 needs 4, and 16 and 1000 need the full 7.
        for (const size_t length : { size_t(1), size_t(11), size_t(16), size_t(1000) }) {
            fake::Bytes body(length);
            for (size_t i = 0; i < length; ++i)
                body[i] = static_cast<uint8_t>(i * 7 + length);
            OutputMessage message;
            message.addBytes(std::string(body.begin(), body.end()));
            // Read before framing, since frameMessage moves the number on; the reference needs the
            // one that goes into this packet.
            const uint32_t sequence = sender->getSequenceNumber();
            sender->frameMessage(message);
            const fake::Bytes packet = bytesOf(message);
            EXPECT_EQ(packet, fake::framePacket(formatOf(*sender), body, sequence)) << where << " " << length;
            ASSERT_FALSE(receive(*receiver, packet)) << where;
            const auto& in = *receiver->getInputMessage();
            // From 1405 only XTEA reads the padding count: without it the
            // count, the body and the padding reach the consumer.
            const bool countLeft = v.version >= 1405 && !v.xtea;
            fake::Bytes delivered = body;
            if (countLeft) {
                // Count byte, body and padding fill whole blocks of 8: for 11 bytes 7 - 11 % 8 =
                // 4, and 1 + 11 + 4 = 16.
                const uint8_t padding = static_cast<uint8_t>(7 - length % 8);
                delivered.insert(delivered.begin(), padding);
                delivered.resize(delivered.size() + padding, 0);
            }
            // The body starts right behind the largest possible header; a count byte left in place
            // moves the read position one byte forward of that.
            EXPECT_EQ(in.getReadPos(), in.getMaxHeaderSize() - (countLeft ? 1 : 0)) << where;
            EXPECT_EQ(fake::Bytes(in.getHeaderBuffer() + (in.getReadPos() - in.getHeaderPos()), in.getHeaderBuffer() + in.getMessageSize()), delivered) << where;
        }
        // The same pair handled all four lengths, so the sequence ran from 0 to 3 and stands at 4.
        EXPECT_EQ(sender->getSequenceNumber(), v.sequenced ? 4u : 0u) << where;
    }
}

TEST(Framing, GoldenChecksummedXteaPacket)
{
    VersionScope version(1098);
    auto protocol = makeProtocol({ 1098, true, false, true });
    OutputMessage message;
    message.addBytes("hello world");
    protocol->frameMessage(message);
    const fake::Bytes packet = bytesOf(message);
    // The 11 bytes of text become 16 encrypted ones, in blocks of 8; 4 bytes of checksum and 2 of
    // size make 22.
    ASSERT_EQ(packet.size(), 22u);
    EXPECT_EQ(packet[0] | (packet[1] << 8), 20);
    uint32_t checksum;
    std::memcpy(&checksum, packet.data() + 2, 4);
    // The checksum covers the encrypted bytes, which start behind size and checksum at offset 6,
    // so encryption has to come first.
    EXPECT_EQ(checksum, fake::adler32(packet.data() + 6, 16));
    const fake::Bytes golden = {
        0x14, 0x00, 0x67, 0x09, 0x41, 0x52, 0x3A, 0xDA, 0x68, 0xC6, 0x7A, 0xFF, 0xE1, 0x10, 0xF2, 0x57, 0xA9, 0xC1, 0xE4, 0xA1, 0x65, 0x1D,
    };
    EXPECT_EQ(packet, golden);
}

TEST(Framing, GoldenSequencedXteaPacketsFrom1405)
{
    VersionScope version(1405);
    auto protocol = makeProtocol({ 1405, false, true, true });
    std::vector<fake::Bytes> packets;
    // One protocol frames both messages, so the second packet must carry sequence number 1.
    for (int i = 0; i < 2; ++i) {
        OutputMessage message;
        message.addBytes("hello world");
        protocol->frameMessage(message);
        packets.push_back(bytesOf(message));
    }
    for (uint32_t i = 0; i < 2; ++i) {
        const auto& packet = packets[i];
        ASSERT_EQ(packet.size(), 22u);
        EXPECT_EQ(packet[0] | (packet[1] << 8), 2);
        uint32_t sequence;
        std::memcpy(&sequence, packet.data() + 2, 4);
        EXPECT_EQ(sequence, i);
        fake::Bytes inner(packet.begin() + 6, packet.end());
        fake::xteaDecrypt(inner.data(), inner.size(), Key);
        // The padding count is the first byte under the encryption: 1 + 11 + 4 = 16.
        EXPECT_EQ(inner[0], 4);
    }
    const fake::Bytes golden = {
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x08, 0x40, 0xB7, 0x02, 0xF4, 0x19, 0x4E, 0xD4, 0x13, 0x74, 0xB1, 0x43, 0xB3, 0x3B, 0xBE,
    };
    EXPECT_EQ(packets[0], golden);
}

TEST(Framing, RawSendLeavesTheSequenceAndSendWithoutTransportResets)
{
    VersionScope version(1405);
    auto protocol = makeProtocol({ 1405, false, true, true });
    auto message = std::make_shared<OutputMessage>();
    message->addBytes("raw");
    // A raw send skips framing and takes no sequence number. Even without a connection the message
    // is emptied, so it can be filled again.
    protocol->send(message, true);
    EXPECT_EQ(protocol->getSequenceNumber(), 0u);
    EXPECT_EQ(message->getMessageSize(), 0u);
    message->addBytes("framed");
    protocol->send(message);
    // The framed send uses up a number although there is no transport to carry the packet.
    EXPECT_EQ(protocol->getSequenceNumber(), 1u);
    EXPECT_EQ(message->getMessageSize(), 0u);
    EXPECT_EQ(message->getWritePos(), message->getMaxHeaderSize());
}

TEST(Framing, ChecksumMismatchIsRefusedWithTheHeaderInTheLog)
{
    VersionScope version(1098);
    auto protocol = makeProtocol({ 1098, true, false, false });
    fake::WireFormat format = formatOf(*protocol);
    fake::Bytes packet = fake::framePacket(format, fake::toBytes("abc"));
    // Changes the last body byte after the checksum was computed. The logged header thus still
    // holds the checksum of "abc", behind a size of 7 (4 + 3); with the size field itself the
    // packet has 9 bytes.
    packet.back() ^= 1;
    g_logger.setLevel(Fw::LogInfo);
    EXPECT_EQ(receive(*protocol, packet), Net::FramingError::InvalidChecksum);
    EXPECT_TRUE(logged("got a network message with invalid checksum, header: 07 00 27 01 4D 02 , size: 9"));
}
