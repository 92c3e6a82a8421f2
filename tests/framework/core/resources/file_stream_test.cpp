/*
 * Checks that a FileStream gives the same values, positions and errors whether it works on the
 * open file or, after cache(), on a buffer in memory. Tests on files go through g_resources in the
 * temporary work directory, while others build a stream directly over bytes in memory. A cached
 * stream takes over the position the file had reached, writes its buffer out on flush, and can
 * lend a Reader that moves independently. The two modes differ in places, such as the text of a
 * failed read and what read counts, and the tests pin those differences down.
 */
#include <limits>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "framework/core/file_stream.h"
#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"
#include "resources_helpers.h"

namespace {

class FileStreamTest : public ResourcesTest
{
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        useTempAsWorkDir();
    }

    // Caches before anything is read, so the position is 0 and later reads come from the buffer.
    FileStreamPtr openCached(const std::string& name)
    {
        auto fin = g_resources.openFile(name);
        fin->cache();
        return fin;
    }
};

} // namespace

TEST_F(FileStreamTest, TypedValuesRoundTripInBothModes)
{
    {
        // The values carry no type marks in the file, so they must be read back below in the same
        // order and widths. The enclosing scope lets go of the writer before the file is opened
        // again.
        auto out = g_resources.createFile("/values.bin");
        out->addU8(0xAB);
        out->addU16(0xBEEF);
        out->addU32(0xDEADBEEF);
        out->addU64(0x0123456789ABCDEFull);
        out->add8(-2);
        out->add16(-300);
        out->add32(-70000);
        // The smallest value uses the sign bit alone, which a conversion through a narrower or
        // unsigned type could lose.
        out->add64(std::numeric_limits<int64_t>::min());
        out->addString("hello");
        out->addString("");
        const char raw[] = {1, 2, 3};
        out->write(raw, 3);
        out->close();
    }
    // 0xBEEF is stored as EF BE, after the single byte AB.
    EXPECT_EQ(slurp(m_dir / "values.bin").substr(0, 3), std::string("\xAB\xEF\xBE", 3)) << "little-endian on disk";

    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "uncached");
        auto in = g_resources.openFile("/values.bin");
        if (cached)
            in->cache();
        EXPECT_EQ(in->getU8(), 0xAB);
        EXPECT_EQ(in->getU16(), 0xBEEF);
        EXPECT_EQ(in->getU32(), 0xDEADBEEFu);
        EXPECT_EQ(in->getU64(), 0x0123456789ABCDEFull);
        EXPECT_EQ(in->get8(), -2);
        EXPECT_EQ(in->get16(), -300);
        EXPECT_EQ(in->get32(), -70000);
        EXPECT_EQ(in->get64(), std::numeric_limits<int64_t>::min());
        EXPECT_EQ(in->getString(), "hello");
        EXPECT_EQ(in->getString(), "");
        char raw[3] = {};
        EXPECT_EQ(in->read(raw, 1, 3), 3);
        EXPECT_EQ(std::string(raw, 3), std::string("\1\2\3", 3));
        EXPECT_TRUE(in->eof());
        // The end is reached exactly, so no value took more or fewer bytes than were written for
        // it.
        EXPECT_EQ(in->tell(), in->size());
    }
}

TEST_F(FileStreamTest, CachedReadsPastTheEndThrowAndKeepThePosition)
{
    put("three.bin", "abc");
    auto in = openCached("/three.bin");
    // One byte is left, too few for the 16-bit read below. That read must take nothing, so the
    // position stays at 2 and 'c' can still be read.
    in->skip(2);
    EXPECT_FALSE(in->eof());
    EXPECT_EQ(thrownText([&] { in->getU16(); }), "in file '/three.bin': read failed");
    EXPECT_EQ(in->tell(), 2u);
    EXPECT_EQ(in->getU8(), 'c');
    EXPECT_TRUE(in->eof());
    EXPECT_EQ(thrownText([&] { in->getU8(); }), "in file '/three.bin': read failed");
    EXPECT_EQ(in->tell(), 3u);

    // The position just past the last byte is allowed; one further is not, whether reached by seek
    // or by skip.
    in->seek(3);
    EXPECT_EQ(thrownText([&] { in->seek(4); }), "in file '/three.bin': seek failed");
    EXPECT_EQ(thrownText([&] { in->skip(1); }), "in file '/three.bin': seek failed");
}

TEST_F(FileStreamTest, UncachedReadPastTheEndCarriesTheFileSystemText)
{
    put("one.bin", "a");
    auto in = g_resources.openFile("/one.bin");
    in->getU8();
    const std::string text = thrownText([&] { in->getU32(); });
    // Only the start is compared, since the rest is text from the file system layer. The cached
    // error ends after "read failed".
    EXPECT_TRUE(text.starts_with("in file '/one.bin': read failed: ")) << text;
}

TEST_F(FileStreamTest, StringLengthLimits)
{
    const struct
    {
        uint16_t length;
        const char* error; // null: read succeeds
    } rows[] = {
        {0, nullptr},
        {1, nullptr},
        {8191, nullptr},
        {8192, "[FileStream::getString] - Read failed because string is too big"},
        {65535, "[FileStream::getString] - Read failed because string is too big"},
    };
    for (const auto& row : rows) {
        for (const bool cached : {false, true}) {
            SCOPED_TRACE(testing::Message() << "length " << row.length << (cached ? " cached" : " uncached"));
            // The length prefix has its low byte first: 8192 is 0x2000 and becomes 00 20.
            std::string bytes = {static_cast<char>(row.length & 0xFF), static_cast<char>(row.length >> 8)};
            bytes += std::string(row.length, 's');
            put("s.bin", bytes);
            auto in = g_resources.openFile("/s.bin");
            if (cached)
                in->cache();
            if (row.error) {
                EXPECT_EQ(thrownText([&] { in->getString(); }), std::string("in file '/s.bin': ") + row.error);
            } else {
                EXPECT_EQ(in->getString(), std::string(row.length, 's'));
                // The position moves past the two length bytes as well as the text.
                EXPECT_EQ(in->tell(), 2u + row.length);
            }
        }
    }

    // A stored length beyond the end of a cached file.
    put("short.bin", std::string("\x05\x00" "ab", 4));
    // The prefix states 5 bytes where only two follow. That length is within the limit, so the
    // error is the general one and not "too big".
    EXPECT_EQ(thrownText([&] { openCached("/short.bin")->getString(); }), "in file '/short.bin': [FileStream::getString] - Read failed");
}

TEST_F(FileStreamTest, CachedBlockReadCopiesWholeBlocksOnly)
{
    put("ten.bin", "0123456789");
    auto in = openCached("/ten.bin");
    char buffer[12] = {};
    // Ten bytes hold two whole blocks of 4. The two bytes left over are not consumed, so the
    // position is 8, and the read in units of 1 below gets them.
    EXPECT_EQ(in->read(buffer, 4, 3), 2);
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    EXPECT_EQ(in->tell(), 8u);
    EXPECT_EQ(in->read(buffer, 1, 5), 2);
}

TEST_F(FileStreamTest, CachedWriterCollectsUntilFlush)
{
    auto out = g_resources.createFile("/w.bin");
    out->cache();
    out->addU8(7);
    out->addU16(0x0201);
    // The file already exists but is empty, as the three bytes are still in the buffer.
    EXPECT_EQ(slurp(m_dir / "w.bin"), "") << "nothing reaches the file before flush";
    out->flush();
    out->close();
    EXPECT_EQ(slurp(m_dir / "w.bin"), std::string("\x07\x01\x02", 3));
}

TEST_F(FileStreamTest, CachedWritesAtAndAfterThePosition)
{
    FileStream stream("memory", std::string_view("abcd"));
    stream.seek(1);
    // The buffer becomes "abcdZ", although the position was 1.
    stream.addU8('Z'); // appends at the end whatever the position
    EXPECT_EQ(stream.size(), 5u);
    stream.seek(1);
    // Low byte first, 0x5958 is "XY", which turns the buffer into "aXYdZ".
    stream.addU16(0x5958); // overwrites at the position
    stream.seek(4);
    // Starts on the 'Z' at offset 4, overwrites it and adds three more bytes, for 8 in all.
    stream.addU32(0x34333231); // grows the buffer
    stream.seek(0);
    char all[8] = {};
    // Cached, the result counts blocks, so one block of 8 bytes gives 1.
    EXPECT_EQ(stream.read(all, 8), 1);
    EXPECT_EQ(std::string(all, 8), "aXYd1234");
}

TEST_F(FileStreamTest, CachedReadsFollowTheBufferAsWritesGrowIt)
{
    // Growing the buffer moves it; reads, appends and the position must follow.
    FileStream stream("memory", std::string_view());
    // The product wraps modulo 2^32 and spreads over all four bytes, so a read from the wrong
    // offset or from an old buffer would not match. 1000 values of 4 bytes give the 4000 below.
    for (uint32_t i = 0; i < 1000; ++i)
        stream.addU32(i * 2654435761u);
    EXPECT_EQ(stream.tell(), 4000u);
    EXPECT_TRUE(stream.eof());
    stream.seek(0);
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(stream.getU32(), i * 2654435761u) << i;
    EXPECT_EQ(thrownText([&] { stream.getU8(); }), "in file 'memory': read failed");
    EXPECT_EQ(stream.tell(), 4000u);

    stream.seek(2);
    stream.addU8(0x5A); // appended at the end, the position moves on by one
    EXPECT_EQ(stream.size(), 4001u);
    EXPECT_EQ(stream.tell(), 3u);
    stream.seek(4000);
    // The new byte went to offset 4000, the old end, not to offset 2 where the position was.
    EXPECT_EQ(stream.getU8(), 0x5A);

    stream.close();
    EXPECT_EQ(stream.tell(), 0u);
    // Closing empties a memory stream, so a later read fails like one past the end, without the
    // "file is closed" of an uncached stream.
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(thrownText([&] { stream.getU16(); }), "in file 'memory': read failed");
}

TEST_F(FileStreamTest, StateErrorsAndRepeatedClose)
{
    put("r.bin", "A");
    auto in = g_resources.openFile("/r.bin");
    EXPECT_EQ(thrownText([&] { in->flush(); }), "in file '/r.bin': filestream is not writeable");
    // The 65 is the byte 'A' from the file, read where a node start was expected.
    EXPECT_EQ(thrownText([&] { in->getBinaryTree(); }), "failed to read node start (getBinaryTree): 65");
    EXPECT_NO_THROW(in->close());
    EXPECT_NO_THROW(in->close());
    // A closed uncached stream has no handle left to read through.
    for (const auto& use : std::vector<std::function<void()>>{
             [&] { in->getU8(); }, [&] { in->getU32(); }, [&] { in->getString(); }, [&] { in->seek(0); }, [&] { in->tell(); }})
        EXPECT_EQ(thrownText(use), "in file '/r.bin': file is closed");
}

TEST_F(FileStreamTest, LongStringsAreRefusedBeforeAnythingIsWritten)
{
    auto out = g_resources.createFile("/long.bin");
    out->cache();
    // The length is stored in 16 bits, so 65535 is the longest string that fits.
    out->addString(std::string(65535, 'a'));
    EXPECT_EQ(out->size(), 2u + 65535u);
    EXPECT_EQ(thrownText([&] { out->addString(std::string(65536, 'a')); }), "in file '/long.bin': too long string");
    // The refusal must come before the length prefix is written, or the stream would be left with
    // two stray bytes.
    EXPECT_EQ(out->size(), 2u + 65535u);
    out->close();
}

// However the uncached stream got to its position, the cached one goes on
// from there.
TEST_F(FileStreamTest, CacheContinuesAtTheFilePosition)
{
    // A string of length 2 ("cd"), then "ef".
    put("pos.bin", std::string("\x02\x00" "cdef", 6));
    // Each row consumes exactly four bytes by a different route, so the checks after cache() are
    // the same for all and start at 'e'.
    const struct
    {
        const char* what;
        std::function<void(FileStream&)> move;
    } rows[] = {
        {"skipped", [](FileStream& in) { in.skip(4); }},
        {"typed reads",
         [](FileStream& in) {
             EXPECT_EQ(in.getU16(), 2);
             EXPECT_EQ(in.getU8(), 'c');
             EXPECT_EQ(in.get8(), 'd');
         }},
        {"a 32-bit read", [](FileStream& in) { EXPECT_EQ(in.getU32(), 0x64630002u); }},
        {"a string", [](FileStream& in) { EXPECT_EQ(in.getString(), "cd"); }},
        {"a block", [](FileStream& in) {
             // Uncached, the count is of bytes.
             char block[4];
             EXPECT_EQ(in.read(block, 4), 4);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto in = g_resources.openFile("/pos.bin");
        row.move(*in);
        in->cache();
        EXPECT_EQ(in->tell(), 4u);
        EXPECT_EQ(in->getU8(), 'e');
        EXPECT_EQ(in->getU8(), 'f');
        EXPECT_EQ(thrownText([&] { in->getU8(); }), "in file '/pos.bin': read failed");
        // The failed read leaves the position at the end of the six bytes.
        EXPECT_EQ(in->tell(), 6u);
        EXPECT_EQ(in->size(), 6u);
    }
}

TEST_F(FileStreamTest, ReaderReadsLikeTheStreamAndHandsItsPositionBack)
{
    FileStream stream("memory", std::string_view());
    stream.addU8(0xAB);
    stream.addU16(0xBEEF);
    stream.addU32(0xDEADBEEF);
    stream.add64(-5);
    stream.addString("hi");
    stream.addU16(9000); // a string length past the limit
    // Skips the first byte, so that the reader has to start from the stream's position and not
    // from 0.
    stream.seek(1);

    FileStream::Reader reader = stream.reader();
    EXPECT_EQ(reader.tell(), 1u);
    EXPECT_EQ(reader.getU16(), 0xBEEF);
    EXPECT_EQ(reader.getU32(), 0xDEADBEEFu);
    EXPECT_EQ(reader.get64(), -5);
    EXPECT_EQ(reader.getString(), "hi");
    EXPECT_EQ(stream.tell(), 1u) << "the stream keeps its own position until handed one";
    // The two length bytes have been read by the time 9000 is refused, so the reader is at the end
    // afterwards, although no text was returned.
    EXPECT_EQ(thrownText([&] { reader.getString(); }), "in file 'memory': [FileStream::getString] - Read failed because string is too big");
    EXPECT_TRUE(reader.eof());
    EXPECT_EQ(thrownText([&] { reader.getU8(); }), "in file 'memory': read failed");
    EXPECT_EQ(thrownText([&] { reader.skip(1); }), "in file 'memory': seek failed");
    // The contents come to 1 + 2 + 4 + 8 + 4 + 2 = 21 bytes, and the reader stays at 21 through
    // both failures.
    EXPECT_EQ(reader.tell(), stream.size()) << "a failed read or skip keeps the position";

    // Passes the reader's position back, less the two length bytes: 21 - 2 = 19, where the 9000
    // begins.
    stream.seek(reader.tell() - 2);
    EXPECT_EQ(stream.getU16(), 9000);

    put("plain.bin", "abc");
    auto uncached = g_resources.openFile("/plain.bin");
    EXPECT_EQ(thrownText([&] { uncached->reader(); }), "in file '/plain.bin': a reader needs a cached stream");
}
