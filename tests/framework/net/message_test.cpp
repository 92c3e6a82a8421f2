/*
 * Checks InputMessage and OutputMessage at the edges of their 65536-byte buffers, without a
 * network. errorOf turns a thrown stdext::exception into its text, so a refusal is compared with
 * one of the constants below and success with an empty string. After a refusal several tests also
 * look at sizes and positions, to show what state the message is left in. VersionScope fixes the
 * client version where a test depends on the header layout.
 */
#include <gtest/gtest.h>

#include <string>

#include "net_test_helpers.h"
#include "framework/net/input_message.h"
#include "framework/net/output_message.h"
#include "framework/stdext/exception.h"

namespace {

// An empty result means nothing was thrown. Exceptions of other types pass through and fail the
// test.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "";
}

const std::string OutFull = "OutputMessage max buffer size reached";
const std::string InFull = "InputMessage max buffer size reached";
const std::string InEof = "InputMessage eof reached";

} // namespace

// The room in front of the body is 8 bytes at 1404 and 7 at 1405. A message keeps the room it was
// built with until reset(), which goes by the version of that moment.
TEST(OutputMessage, HeaderRoomFollowsTheVersionAtConstructionAndReset)
{
    VersionScope old(1404);
    auto message = std::make_shared<OutputMessage>();
    EXPECT_EQ(message->getWritePos(), 8u);
    VersionScope current(1405);
    EXPECT_EQ(message->getWritePos(), 8u);
    message->reset();
    EXPECT_EQ(message->getWritePos(), 7u);
    EXPECT_EQ(std::make_shared<OutputMessage>()->getWritePos(), 7u);
}

TEST(OutputMessage, AppendsAtTheBufferEdge)
{
    struct Row { uint32_t writePos; int width; bool fits; };
    // The rows come in pairs on either side of the edge: two bytes at 65534 end exactly at 65536
    // and fit, while at 65535 they would end at 65537 and are refused.
    const Row rows[] = { { 65534, 2, true }, { 65535, 2, false }, { 65535, 1, true }, { 65536, 1, false },
                         { 65528, 8, true }, { 65529, 8, false }, { 65532, 4, true }, { 65533, 4, false } };
    for (const auto& row : rows) {
        OutputMessage message;
        message.setWritePos(row.writePos);
        const uint32_t sizeBefore = message.getMessageSize();
        const std::string error = errorOf([&] {
            switch (row.width) {
                case 1: message.addU8(1); break;
                case 2: message.addU16(1); break;
                case 4: message.addU32(1); break;
                default: message.addU64(1); break;
            }
        });
        EXPECT_EQ(error, row.fits ? "" : OutFull) << row.writePos << " + " << row.width;
        // A write that fits moves position and size by its width; a refused one leaves both alone.
        EXPECT_EQ(message.getWritePos(), row.fits ? row.writePos + row.width : row.writePos);
        EXPECT_EQ(message.getMessageSize(), row.fits ? sizeBefore + row.width : sizeBefore);
    }
}

TEST(OutputMessage, FieldsAreLittleEndianAndStringsCarryTheirLength)
{
    VersionScope version(1098);
    OutputMessage message;
    message.addU8(0x01);
    message.addU16(0x0302);
    message.addU32(0x07060504);
    message.addU64(0x0F0E0D0C0B0A0908ull);
    message.addString("");
    message.addString("ab");
    message.addBytes("xy");
    // A count of zero or below adds nothing, so of the three calls just the last one shows in the
    // buffer.
    message.addPaddingBytes(0, 255);
    message.addPaddingBytes(-3, 255);
    message.addPaddingBytes(2, 0xEE);
    // The length is given because the bytes contain zeros: 15 for the integers, 2 for the empty
    // string, 4 for "ab", 2 raw and 2 of padding make 25. The literal is split after \x00, as the
    // following "ab" would otherwise be read as more hex digits.
    const std::string expected("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x00\x00\x02\x00" "abxy\xEE\xEE", 25);
    EXPECT_EQ(message.getBuffer(), expected);
}

TEST(OutputMessage, RefusesWhatDoesNotFit)
{
    OutputMessage message;
    EXPECT_EQ(errorOf([&] { message.addString(std::string(65537, 'a')); }), "string length > 65536");
    EXPECT_EQ(message.getMessageSize(), 0u);
    // The body starts after the header room, so 65536 bytes are too many; the longest that fits is
    // shorter by that room.
    EXPECT_EQ(errorOf([&] { message.setBuffer(std::string(65536, 'a')); }), OutFull);
    EXPECT_EQ(message.getMessageSize(), 0u);
    EXPECT_EQ(errorOf([&] { message.setBuffer(std::string(65536 - message.getMaxHeaderSize(), 'a')); }), "");
    // Sizes and positions from scripts cannot reach past the buffer.
    EXPECT_EQ(errorOf([&] { message.setMessageSize(65535); }), OutFull);
    // Position 65536, the end of the buffer, is still valid; this is one past it.
    EXPECT_EQ(errorOf([&] { message.setWritePos(65537); }), OutFull);
    EXPECT_EQ(errorOf([&] { message.setMessageSize(65536 - message.getHeaderPos()); }), "");
}

TEST(OutputMessage, RsaNeedsAWholeBlock)
{
    OutputMessage message;
    message.addU32(0x01020304);
    const std::string before = message.getBuffer();
    // Without a key no block can be encrypted; the bytes stay as they were.
    EXPECT_NE(errorOf([&] { message.encryptRsa(); }), "");
    EXPECT_EQ(message.getBuffer(), before);
}

// Header fields are written backwards from the body, so the one written last stands first in the
// packet.
TEST(OutputMessage, HeaderFieldsGoInFront)
{
    VersionScope version(1405);
    OutputMessage message;
    message.addBytes(std::string(11, 'b'));
    message.writePaddingAmount();
    // 11 bytes of body, 4 of padding and the byte that holds the amount make 16, two whole blocks
    // of 8.
    EXPECT_EQ(message.getMessageSize(), 16u);
    EXPECT_EQ(message.getHeaderBuffer()[0], 4);
    message.writeSequence(0x11223344);
    message.writeBlockCount();
    // The 7 bytes of room are gone: 1 for the padding amount, 4 for the sequence and 2 for the
    // block count, which brings the size to 16 + 6 = 22. The count of 2 leaves out the sequence
    // word.
    EXPECT_EQ(message.getHeaderPos(), 0u);
    EXPECT_EQ(message.getMessageSize(), 22u);
    EXPECT_EQ(message.getHeaderBuffer()[0], 2);
    EXPECT_EQ(message.getHeaderBuffer()[2], 0x44);
    // The room is used up exactly.
    EXPECT_EQ(errorOf([&] { message.addHeaderU8(1); }), OutFull);
}

TEST(InputMessage, ReadsAndPeeks)
{
    InputMessage message;
    const uint8_t bytes[] = { 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x02, 0x00, 'h', 'i' };
    message.fillBuffer(bytes, sizeof(bytes));
    EXPECT_EQ(message.getString(), "");
    // The empty string still took its two length bytes. The peeks that follow leave this position
    // alone.
    EXPECT_EQ(message.getReadSize(), 2u);
    EXPECT_EQ(message.peekU32(), 0x04030201u);
    EXPECT_EQ(message.peekU32(), 0x04030201u);
    EXPECT_EQ(message.getReadSize(), 2u);
    EXPECT_EQ(message.getU32(), 0x04030201u);
    EXPECT_EQ(message.getString(), "hi");
    EXPECT_TRUE(message.eof());
}

TEST(InputMessage, GetDouble)
{
    struct Row { uint8_t precision; uint32_t value; double expected; };
    // The value is reduced by 2147483647 as a signed 32-bit number and divided by ten to the power
    // of the precision: 12345 / 100 gives 123.45. In the second row the difference, 2147483648,
    // wraps to -2147483648.
    const Row rows[] = { { 2, 2147483647u + 12345u, 123.45 }, { 0, 4294967295u, -2147483648.0 }, { 0, 2147483647u, 0.0 } };
    for (const auto& row : rows) {
        InputMessage message;
        uint8_t bytes[5] = { row.precision };
        std::memcpy(bytes + 1, &row.value, 4);
        message.fillBuffer(bytes, 5);
        EXPECT_DOUBLE_EQ(message.getDouble(), row.expected);
    }
}

TEST(InputMessage, SetBufferAndEof)
{
    InputMessage message;
    message.setBuffer("abcde");
    EXPECT_EQ(message.getMessageSize(), 5u);
    EXPECT_EQ(message.getBuffer(), "abcde");
    // setBuffer leaves the read position behind the bytes, so there is nothing to read straight
    // away.
    EXPECT_TRUE(message.eof());
    EXPECT_EQ(errorOf([&] { message.getU8(); }), InEof);
    // The bytes land after the header room, so that is what must fit.
    EXPECT_EQ(errorOf([&] { message.setBuffer(std::string(65536 - message.getMaxHeaderSize() + 1, 'a')); }), InFull);
    // The five bytes from before are gone too: a refused setBuffer leaves the message empty.
    EXPECT_EQ(message.getMessageSize(), 0u);
    EXPECT_EQ(errorOf([&] { message.setBuffer(std::string(65536 - message.getMaxHeaderSize(), 'a')); }), "");
}

TEST(InputMessage, BoundedReadsRefuseWhatIsNotThere)
{
    InputMessage message;
    // The length field announces three characters, but two follow.
    const uint8_t bytes[4] = { 3, 0, 'a', 'b' };
    message.fillBuffer(bytes, 4);
    EXPECT_EQ(errorOf([&] { message.getString(); }), InEof);
    // The failed read also gave back the two length bytes it had looked at.
    EXPECT_EQ(message.getReadSize(), 0u);
    EXPECT_EQ(errorOf([&] { message.skipBytes(5); }), InEof);
    EXPECT_EQ(errorOf([&] { message.skipBytes(65535); }), InEof);
    EXPECT_EQ(errorOf([&] { message.decryptRsa(128); }), InEof);
    EXPECT_EQ(message.getReadSize(), 0u);
    message.skipBytes(4);
    EXPECT_TRUE(message.eof());
    // The full width of a count is checked, not its low 16 bits.
    std::vector<uint8_t> big(65536);
    // The low 16 bits of 65536 are zero, so a count cut to that width would pass as an empty fill.
    EXPECT_EQ(errorOf([&] { message.fillBuffer(big.data(), big.size()); }), InFull);
}

TEST(InputMessage, ReadChecksum)
{
    std::vector<uint8_t> body = { 9, 8, 7, 6, 5 };
    const uint32_t sum = fake::adler32(body.data(), body.size());
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &sum, 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
    // Round 0 leaves the packet whole; rounds 1 to 5 change one body byte each, at index 4 to 8
    // behind the four checksum bytes.
    for (size_t flip = 0; flip <= body.size(); ++flip) {
        auto copy = bytes;
        if (flip > 0)
            copy[3 + flip] ^= 0x40;
        InputMessage message;
        message.fillBuffer(copy.data(), copy.size());
        EXPECT_EQ(message.readChecksum(), flip == 0) << flip;
    }
}
