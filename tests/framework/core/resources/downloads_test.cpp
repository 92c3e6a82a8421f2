/*
 * Encodes short texts and long runs of bytes with liblzma as .xz, LZMA-alone and lzip streams, and
 * checks what g_resources makes of them when it decodes, writes, reads back or hashes them. The
 * encoding helpers return a complete stream as a string; a test then hands it straight to
 * decompressLzma, or registers it with addDownload and has it written under the temporary work
 * directory. Several tests overwrite bytes at known offsets, so that a header states something
 * other than what the data needs. g_resources is shared between tests, so a changed setting has to
 * be put back.
 */
#include <bit>
#include <sstream>

#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include "framework/core/crypt.h"
#include "framework/core/resource_manager.h"
#include "framework/net/http.h"
#include "framework/stdext/exception.h"
#include "resources_helpers.h"

namespace fs = std::filesystem;

namespace {

// Runs an initialised encoder over `chunks` copies of `chunk`, then `tail`.
std::string encodeWith(lzma_stream& stream, const std::string& chunk, size_t chunks, const std::string& tail = "")
{
    std::string out;
    uint8_t buffer[1 << 16];
    // Hands one piece of input to the encoder and collects what comes out. With LZMA_RUN it
    // returns once the input is used up, though the encoder may still hold data back; with
    // LZMA_FINISH it goes on until the result is no longer LZMA_OK, which is LZMA_STREAM_END when
    // all went well.
    auto feed = [&](const std::string& data, lzma_action action) {
        stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
        stream.avail_in = data.size();
        lzma_ret ret;
        // The body runs before the test, so LZMA_FINISH reaches the encoder even when the tail is
        // empty.
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof(buffer);
            ret = lzma_code(&stream, action);
            // The part of the buffer that this call filled; a call may produce nothing, and then
            // nothing is appended.
            out.append(reinterpret_cast<char*>(buffer), sizeof(buffer) - stream.avail_out);
        } while (action == LZMA_FINISH ? ret == LZMA_OK : stream.avail_in > 0);
    };
    for (size_t i = 0; i < chunks; ++i)
        feed(chunk, LZMA_RUN);
    // Needed without a tail too: this call drains the encoder and writes the end of the stream.
    feed(tail, LZMA_FINISH);
    // Frees what the encoder allocated, so the caller's stream cannot be used again without a new
    // initialisation.
    lzma_end(&stream);
    return out;
}

std::string xzOf(const std::string& chunk, size_t chunks = 1, const std::string& tail = "")
{
    // Repeating one chunk keeps the input small: 256 chunks of 1 MiB make a 256 MiB stream without
    // a 256 MiB string in memory.
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_easy_encoder(&stream, 0, LZMA_CHECK_CRC32), LZMA_OK);
    return encodeWith(stream, chunk, chunks, tail);
}

std::string lzmaAloneOf(const std::string& data, uint32_t dictionary = 0, size_t chunks = 1)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 0);
    // Zero keeps the dictionary size of preset 0.
    if (dictionary)
        options.dict_size = dictionary;
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
    return encodeWith(stream, data, chunks);
}

// One lzip member: header, raw LZMA data with its end marker, trailer.
std::string lzipOf(const std::string& data, uint32_t dictionary = 1 << 16)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 0);
    options.dict_size = dictionary;
    // The lzip header has a field for the dictionary but none for lc, lp and pb, so these must be
    // the values that the format fixes.
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // liblzma reads the chain up to the entry with LZMA_VLI_UNKNOWN, so that entry must stay last.
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    // The raw encoder adds no header of its own, which leaves the member's header and trailer to
    // be put together below.
    EXPECT_EQ(lzma_raw_encoder(&stream, filters), LZMA_OK);
    const std::string raw = encodeWith(stream, data, 1);

    std::string member = "LZIP";
    member.push_back(1);
    // The exponent is exact only for a power of two: 1 << 16 gives 16, while 3 << 15 would give 15
    // and state less than the encoder used.
    member.push_back(static_cast<char>(std::countr_zero(dictionary))); // dictionary 2^n
    member += raw;
    putLE(member, ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())), 4);
    putLE(member, data.size(), 8);
    // The member size counts its own 8 bytes, which are not appended yet. With 6 bytes of header
    // and 4 + 8 + 8 of trailer, the total is the raw length plus 26.
    putLE(member, member.size() + 8, 8);
    return member;
}

// liblzma's own .xz encoding in blocks of `block` bytes (all in one when 0).
std::string xzEncoded(const std::string& data, uint32_t dictionary, size_t block = 0)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 0);
    options.dict_size = dictionary;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_stream_encoder(&stream, filters, LZMA_CHECK_CRC64), LZMA_OK);
    std::string out;
    uint8_t buffer[1 << 16];
    // Without a block size one step covers all the data, so the first pass is also the last.
    const size_t step = block ? block : data.size();
    for (size_t at = 0;; at += step) {
        // Tested before encoding, so that the final piece goes in with LZMA_FINISH. For 94 bytes
        // in blocks of 47, the pass at 0 flushes and the pass at 47 finishes, since 47 + 47 >= 94.
        const bool last = at + step >= data.size();
        stream.next_in = reinterpret_cast<const uint8_t*>(data.data() + at);
        stream.avail_in = std::min(step, data.size() - at);
        lzma_ret ret;
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof(buffer);
            // A full flush closes the current block, and the next input opens another; LZMA_FINISH
            // also writes the index and the footer. Both report LZMA_STREAM_END when they are
            // done, so one loop condition serves both.
            ret = lzma_code(&stream, last ? LZMA_FINISH : LZMA_FULL_FLUSH);
            out.append(reinterpret_cast<char*>(buffer), sizeof(buffer) - stream.avail_out);
        } while (ret == LZMA_OK);
        EXPECT_EQ(ret, LZMA_STREAM_END);
        if (last)
            break;
    }
    lzma_end(&stream);
    return out;
}

// The stream with its first block header's dictionary byte restated and the
// header's CRC32 made to match. That header follows the 12-byte stream header:
// size, flags 0 (one filter, no sizes), filter id, property size, dictionary.
std::string withXzDictionary(std::string body, uint8_t dictionary)
{
    // These two checks make sure the header has the layout the fixed offsets assume; with sizes or
    // another filter present, byte 16 would not be the dictionary.
    EXPECT_EQ(body[13], '\0');
    EXPECT_EQ(body[14], '\x21');
    // The size byte counts 4-byte units less one: a value of 2 means (2 + 1) * 4 = 12 bytes, so
    // the CRC32 covers bytes 12 to 19 and sits at 20 to 23.
    const size_t headerSize = (static_cast<uint8_t>(body[12]) + 1) * 4;
    body[16] = static_cast<char>(dictionary);
    std::string crc;
    // Computed after the dictionary byte is changed. With the old CRC32 the decoder would refuse
    // the header itself, and the dictionary would never be put to the test.
    putLE(crc, crc32Of(body.substr(12, headerSize - 4)), 4);
    body.replace(12 + headerSize - 4, 4, crc);
    return body;
}

// Makes the temporary directory the work directory, so that a test can look under m_dir for what
// g_resources wrote.
class DownloadsTest : public ResourcesTest
{
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        useTempAsWorkDir();
    }
};

} // namespace

TEST_F(DownloadsTest, DownloadNamesReduceToTheTableKey)
{
    addDownload("/data/x.bin", "x body");
    // A leading slash, the "downloads/" prefix and backslashes are differences in spelling only;
    // all five names must find the same entry.
    for (const char* name : {"data/x.bin", "/data/x.bin", "downloads/data/x.bin", "/downloads/data/x.bin", "\\data\\x.bin"}) {
        const auto found = g_resources.findDownloadedFile(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->response, "x body");
    }
    // The lookup compares the whole path, so a bare file name does not find an entry stored under
    // a directory.
    EXPECT_FALSE(g_resources.findDownloadedFile("x.bin"));
}

TEST_F(DownloadsTest, WritingCreatesDirectoriesAndStopsAtFiles)
{
    addDownload("w.txt", "written");
    // Mixes both kinds of slash and names three directories that do not exist yet.
    ASSERT_TRUE(g_resources.writeDownloadedFile("w.txt", "\\out/a/b/c.txt", false));
    EXPECT_EQ(slurp(m_dir / "out/a/b/c.txt"), "written");

    // With a file at "blocked/a", the directory "blocked/a/b" cannot be made. The log names the
    // part of the path that is in the way, not the whole target.
    put("blocked/a", "a file");
    EXPECT_FALSE(g_resources.writeDownloadedFile("w.txt", "blocked/a/b/c.txt", false));
    EXPECT_TRUE(logged("Unable to create directory 'blocked/a': path is a file"));

    EXPECT_FALSE(g_resources.writeDownloadedFile("never.txt", "x.txt", false));
    EXPECT_TRUE(logged("Cannot find downloaded file 'never.txt'"));

    // A path that climbs out of the write directory is refused, and the next line looks outside to
    // see that no file appeared there.
    EXPECT_FALSE(g_resources.writeFileContents("../escape.txt", "x"));
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escape.txt"));
}

TEST_F(DownloadsTest, FailedWritesLeaveNoPartialFile)
{
    // A directory that is not empty cannot be replaced by a file, which makes the write fail at
    // its target.
    fs::create_directories(m_dir / "taken");
    put("taken/keep.txt", "keep");
    EXPECT_FALSE(g_resources.writeFileContents("taken", "cannot replace a directory"));
    // The name with ".part~" added must be gone after a failed write as well as after a successful
    // one, as checked further down.
    EXPECT_FALSE(fs::exists(m_dir / "taken.part~"));
    EXPECT_EQ(slurp(m_dir / "taken/keep.txt"), "keep");

    put("old.txt", "old");
    EXPECT_TRUE(g_resources.writeFileContents("old.txt", "new"));
    EXPECT_EQ(slurp(m_dir / "old.txt"), "new");
    EXPECT_FALSE(fs::exists(m_dir / "old.txt.part~"));
}

TEST_F(DownloadsTest, WorkDirVariantsCreateDirectoriesAndRestoreTheWriteDir)
{
    // A write directory other than the work directory shows which of the two a call used: files
    // from the WorkDir variants must turn up in m_dir, the others in "elsewhere".
    const fs::path other = m_dir / "elsewhere";
    fs::create_directories(other);
    ASSERT_TRUE(g_resources.setWriteDir(other.string()));

    EXPECT_FALSE(g_resources.writeFileContents("new/dir/f.txt", "x")) << "plain writes create no directories";
    ASSERT_TRUE(g_resources.writeFileContentsToWorkDir("new/dir/f.txt", "in work dir"));
    EXPECT_EQ(slurp(m_dir / "new/dir/f.txt"), "in work dir");
    // The WorkDir variants must leave the caller's write directory as they found it, on success
    // here and again after the download below.
    EXPECT_EQ(g_resources.getWriteDir(), other.string());
    ASSERT_FALSE(g_resources.getSearchPaths().empty());
    // The work directory must be first in the search order, so its files are found before others
    // of the same name.
    EXPECT_EQ(g_resources.getSearchPaths().front(), g_resources.getWorkDir());
    EXPECT_EQ(g_resources.readFileContents("/new/dir/f.txt"), "in work dir") << "the work directory is searched again";

    addDownload("dl.txt", "downloaded");
    ASSERT_TRUE(g_resources.writeDownloadedFileToWorkDir("dl.txt", "got/dl.txt", false));
    EXPECT_EQ(slurp(m_dir / "got/dl.txt"), "downloaded");
    EXPECT_EQ(g_resources.getWriteDir(), other.string());

    std::istringstream in("from a stream");
    // Starts in the middle to show two things: the file receives the whole stream from its
    // beginning, not just what follows position 5, and the position is 5 again afterwards.
    in.seekg(5);
    ASSERT_TRUE(g_resources.writeFileFromStream("stream.txt", in));
    EXPECT_EQ(slurp(other / "stream.txt"), "from a stream");
    EXPECT_EQ(in.tellg(), 5);
}

TEST_F(DownloadsTest, LzmaBodiesOfEveryFormatAreDecoded)
{
    // The last three bytes are not valid UTF-8, so a decoder that treated the output as text would
    // be noticed.
    const std::string plain = "The quick brown fox jumps over the lazy dog. 0123456789 \xFD\xFE\xFF";
    const std::pair<const char*, std::string> bodies[] = {
        {"xz", xzOf(plain)},
        {"lzma", lzmaAloneOf(plain)},
        {"lz", lzipOf(plain)},
    };
    for (const auto& [format, body] : bodies) {
        SCOPED_TRACE(format);
        std::string out;
        ASSERT_TRUE(g_resources.decompressLzma(body, out));
        EXPECT_EQ(out, plain);
        addDownload(std::string("body.") + format, body);
        // The last argument asks for decoding; the tests that pass false get the stored body
        // unchanged.
        ASSERT_TRUE(g_resources.writeDownloadedFile(std::string("body.") + format, std::string("plain.") + format, true));
        EXPECT_EQ(slurp(m_dir / (std::string("plain.") + format)), plain);
    }

    addDownload("text.txt", "just text, not compressed");
    EXPECT_FALSE(g_resources.writeDownloadedFile("text.txt", "text.out", true));
    EXPECT_TRUE(logged("LZMA decompression failed: "));
    // A body that cannot be decoded must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(m_dir / "text.out"));

    std::string out;
    // Twenty bytes hold the 12-byte stream header and only the start of the first block.
    EXPECT_FALSE(g_resources.decompressLzma(xzOf(plain).substr(0, 20), out)) << "a cut stream";
}

// Bytes that repeat a pseudo-random block of `reach` bytes: the second copy
// refers back `reach` bytes.
std::string farRepeat(size_t reach)
{
    std::string block(reach, '\0');
    // The fixed seed gives the same bytes on each run. It must not be zero, because the shifts and
    // XORs below would then yield nothing but zeros.
    uint32_t x = 2463534242u;
    for (char& c : block) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    // The first half has next to no repeats that the encoder could use, so the second half is
    // encoded as references to the first, `reach` bytes back.
    return block + block;
}

TEST_F(DownloadsTest, LzmaDictionaryIsHeldToWhatTheOutputReaches)
{
    // Header bytes: LZMA-alone has the dictionary at 1..4 (little-endian),
    // lzip at 5 (a power of two, 29 = 512 MiB, the format's largest).
    const auto alone = [](std::string body, uint32_t dictionary) {
        // Lowest byte first: 1 << 30 is stored as 00 00 00 40.
        for (int i = 0; i < 4; ++i)
            body[1 + i] = static_cast<char>(dictionary >> (8 * i));
        return body;
    };
    const auto lzip = [](std::string body, uint8_t exponent) {
        body[5] = static_cast<char>(exponent);
        return body;
    };
    const std::string plain = "a short body, far below any dictionary";
    // 1,048,576 + 262,144 = 1,310,720 bytes, or 1.25 MiB, and twice that for the whole string.
    const std::string far = farRepeat((1 << 20) + (1 << 18));
    // A 2 MiB dictionary spans the 1.25 MiB distance. With a smaller one than the distance the
    // encoder could not refer back that far, and the cases would test nothing.
    const std::string farAlone = lzmaAloneOf(far, 1 << 21);
    const std::string farXz = xzEncoded(far, 1 << 21);
    // Every stated size here is more than the decoder's memory limit allows
    // (or, for 2 MiB, more than the first window), so each decodes only if
    // the window follows the output.
    const struct
    {
        const char* name;
        std::string body, plain;
    } cases[] = {
        {"lzma stating 4 GiB", alone(lzmaAloneOf(plain), 0xFFFFFFFFu), plain},
        {"lzma stating 1 GiB", alone(lzmaAloneOf(plain), 1u << 30), plain},
        {"lz stating 512 MiB", lzip(lzipOf(plain), 29), plain},
        {"lzma reaching 1.25 MiB back, stating 4 GiB", alone(farAlone, 0xFFFFFFFFu), far},
        {"lzma reaching 1.25 MiB back, stating the 2 MiB it was made with", farAlone, far},
        {"lz reaching 1.25 MiB back, stating 512 MiB", lzip(lzipOf(far, 1 << 21), 29), far},
        {"xz stating 4 GiB over a few bytes", xzByHand(plain, 40), plain},
        {"xz stating 256 MiB over 70,000 bytes", xzByHand(far.substr(0, 70000), 32), far.substr(0, 70000)},
        {"xz reaching 1.25 MiB back, stating 4 GiB", withXzDictionary(farXz, 40), far},
        {"xz reaching 1.25 MiB back, stating the 2 MiB it was made with", farXz, far},
        {"xz in two blocks of 2.5 MiB, each reaching 1.25 MiB back", xzEncoded(far + far, 1 << 21, far.size()), far + far},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_TRUE(g_resources.decompressLzma(c.body, out));
        // Compared as a bool, because EXPECT_EQ would print both strings on a mismatch, and some
        // are megabytes long.
        EXPECT_TRUE(out == c.plain);
    }

    std::string out;
    // A reference past the stated dictionary is corrupt, however far the window could grow.
    EXPECT_FALSE(g_resources.decompressLzma(alone(farAlone, 1 << 20), out));
    // The number in the log tells corrupt data apart from other refusals, such as a memory limit.
    EXPECT_TRUE(logged(fmt::format("LZMA decompression failed: {}", static_cast<int>(LZMA_DATA_ERROR))));
    // Property byte 16 stands for 2 << (16 / 2 + 11) bytes, which is 1 MiB and so less than the
    // 1.25 MiB that the data refers back.
    EXPECT_FALSE(g_resources.decompressLzma(withXzDictionary(farXz, 16), out)) << "xz stating 1 MiB";
    // Property byte 41 and above state no dictionary: an unsupported block.
    EXPECT_FALSE(g_resources.decompressLzma(xzByHand(plain, 41), out));
    // Properties, a 256 MiB dictionary, no stated size, then 65 bytes that
    // decode to nothing sensible (a fuzzing find): refused without allocating
    // the dictionary, which the fuzz target's allocation limit checks.
    std::string crafted = "\x5D";
    putLE(crafted, 1u << 28, 4);
    putLE(crafted, ~0ull, 8);
    // The lengths are passed because these pieces contain zero bytes; read as a plain C string,
    // the first piece would end at once and be empty.
    crafted += std::string("\x00\x36\x1A\x5D\x00\xFF\x3A", 7) + std::string(33, '\xFF') + std::string("\x0A\x00\x00\x00", 4) +
               std::string(12, '\xFF') + std::string("\x5D\x00\x10\x00\x00\xFF\x00\xFF\xFF", 9);
    // 13 bytes of header plus 7 + 33 + 4 + 12 + 9 = 65 bytes of data. It guards against a wrong
    // length in the pieces above.
    ASSERT_EQ(crafted.size(), 78u);
    EXPECT_FALSE(g_resources.decompressLzma(crafted, out));
}

// Decoding .xz block by block still checks everything the stream states.
TEST_F(DownloadsTest, XzStreamsAreCheckedWholeWhenDecodedBlockByBlock)
{
    const std::string plain = "one stored chunk in one block, one index record";
    const std::string body = xzByHand(plain, 24);
    std::string out;
    ASSERT_TRUE(g_resources.decompressLzma(body, out));
    EXPECT_EQ(out, plain);
    ASSERT_TRUE(g_resources.decompressLzma(body + "trailing bytes after the stream", out)) << "left unread, as before";
    EXPECT_EQ(out, plain);

    // Offsets in xzByHand's layout: stream header 0..11, block header 12..23,
    // then 3 bytes of chunk header, the data, the end byte, padding, the
    // check, the index (8 bytes here) and the footer (12).
    const size_t data = 27, check = data + plain.size() + 1 + (4 - (plain.size() + 4) % 4) % 4, index = check + 4;
    ASSERT_EQ(body.size(), index + 8 + 12);
    const struct
    {
        const char* name;
        size_t at;
    } flips[] = {
        {"stream flags", 7},       {"block header CRC32", 20}, {"the data", data + 5}, {"the block's check", check},
        {"index record", index + 2}, {"index CRC32", index + 4}, {"footer backward size", index + 12}, {"footer magic", body.size() - 1},
    };
    for (const auto& flip : flips) {
        SCOPED_TRACE(flip.name);
        std::string broken = body;
        // One flipped bit is enough to break the field, and `broken` is a new copy each time, so
        // the faults do not add up.
        broken[flip.at] ^= 0x01;
        EXPECT_FALSE(g_resources.decompressLzma(broken, out));
    }
    // Tries each shorter length from the empty input up to one byte less than the whole, so a
    // stream that lacks only its last byte must fail too.
    for (size_t length = 0; length < body.size(); ++length)
        EXPECT_FALSE(g_resources.decompressLzma(body.substr(0, length), out)) << "cut to " << length << " bytes";

    // The index lists what the blocks hold: a two-block stream's index
    // spliced after one block no longer matches it.
    const std::string twoBlocks = xzEncoded(plain + plain, 1 << 16, plain.size());
    ASSERT_TRUE(g_resources.decompressLzma(twoBlocks, out));
    EXPECT_EQ(out, plain + plain);
    // The footer's backward size (bytes 4..7 of its 12) is the index's size / 4 - 1.
    const auto indexStart = [](const std::string& stream) {
        const size_t footer = stream.size() - 12;
        // The loop takes the highest byte first to undo the little-endian order. For the 8-byte
        // index above the field holds 1, and (1 + 1) * 4 = 8 bytes before the footer is where the
        // index starts.
        uint32_t backward = 0;
        for (int i = 3; i >= 0; --i)
            backward = backward << 8 | static_cast<uint8_t>(stream[footer + 4 + i]);
        return footer - (backward + 1) * 4;
    };
    const std::string oneBlock = xzEncoded(plain, 1 << 16);
    // Both streams come from the same encoder settings, so the stream header and footer agree and
    // each checksum still fits its own part. Only comparing the index with the blocks that were
    // decoded can show the mismatch.
    const std::string oneBlockTwoRecords = oneBlock.substr(0, indexStart(oneBlock)) + twoBlocks.substr(indexStart(twoBlocks));
    EXPECT_FALSE(g_resources.decompressLzma(oneBlockTwoRecords, out));
}

TEST_F(DownloadsTest, LzmaOutputLimitIsInclusive)
{
    const std::string mebibyte(1 << 20, '\0');
    std::string out;
    ASSERT_TRUE(g_resources.decompressLzma(xzOf(mebibyte, 256), out));
    // 256 chunks of 1 MiB are 268,435,456 bytes, exactly the limit, and must still be accepted.
    EXPECT_EQ(out.size(), ResourceManager::LzmaOutputLimit);
    // clear alone would keep the 256 MiB allocated while the next stream is built and decoded.
    out.clear();
    out.shrink_to_fit();

    // The tail adds a single byte, the smallest amount that passes the limit.
    const std::string body = xzOf(mebibyte, 256, std::string(1, '\0'));
    EXPECT_FALSE(g_resources.decompressLzma(body, out));
    EXPECT_TRUE(logged("LZMA decompression output exceeded limit (268435456 bytes)"));
}

TEST_F(DownloadsTest, WorkDirReadsStayInsideIt)
{
    put("mods/a.lua", "return 1");
    EXPECT_EQ(g_resources.readFileContentsFromWorkDir("\\mods\\a.lua"), "return 1");
    // The names fail for different reasons: some climb out, "a/../.." only after first entering a
    // directory, "/" and "." name the directory itself, and "C:/x" starts with a drive.
    for (const char* bad : {"../notes.txt", "/", ".", "a/../..", "C:/x"}) {
        try {
            g_resources.readFileContentsFromWorkDir(bad);
            // Reached only when the call did not throw.
            ADD_FAILURE() << bad;
        } catch (const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), fmt::format("invalid workdir file path '{}'", bad));
        }
    }
    try {
        g_resources.readFileContentsFromWorkDir("mods/none.lua");
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        // A well-formed path to a file that does not exist gets another message, with the full
        // path; generic_string writes it with forward slashes on all platforms.
        EXPECT_EQ(std::string(e.what()), fmt::format("unable to open workdir file '{}'", (fs::path(g_resources.getWorkDir()) / "mods/none.lua").generic_string()));
    }
}

TEST_F(DownloadsTest, Digests)
{
    put("empty.txt", "");
    put("abc.txt", "abc");
    // The known SHA-256 of empty input: an empty file has a digest, whereas a failed read gives an
    // empty string, as shown below.
    EXPECT_EQ(g_resources.fileSha256("/empty.txt"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(g_resources.fileSha256InWorkDir("abc.txt"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    addDownload("d.txt", "abc");
    EXPECT_EQ(g_resources.fileSha256("/downloads/d.txt"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // A failure is reported by an empty result and a log line, not by an exception.
    EXPECT_EQ(g_resources.fileSha256("/missing.txt"), "");
    EXPECT_TRUE(logged("Unable to read '/missing.txt' for SHA-256: unable to open file '/missing.txt'"));
    EXPECT_EQ(g_resources.fileSha256InWorkDir("../x"), "");
    EXPECT_TRUE(logged("Unable to read workdir file '../x' for SHA-256: invalid workdir file path '../x'"));

    put("changing.txt", "first");
    // The first call has to come before the file changes, since it fills the cache that the next
    // check relies on.
    const std::string first = g_resources.fileChecksum("changing.txt");
    EXPECT_EQ(first, g_crypt.crc32("first", false));
    put("changing.txt", "second");
    EXPECT_EQ(g_resources.fileChecksum("changing.txt"), first) << "cached for the process";
    EXPECT_EQ(g_resources.fileChecksum("none.txt"), "");

    // Reads the files anew, so it reports "second" for the same file whose single checksum still
    // comes from the cache.
    const auto all = g_resources.filesChecksums();
    ASSERT_TRUE(all.count("/abc.txt"));
    EXPECT_EQ(all.at("/abc.txt"), "352441c2");
    EXPECT_EQ(all.at("/changing.txt"), g_crypt.crc32("second", false)) << "not served from the cache";

    const std::string self = g_resources.selfChecksum();
    EXPECT_FALSE(self.empty());
    EXPECT_EQ(g_resources.selfChecksum(), self);
}

namespace {

// One lzip member of `chunks` copies of `chunk`, encoded as it is fed.
std::string lzipOfChunks(const std::string& chunk, size_t chunks, uint32_t dictionary = 1 << 20)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 0);
    options.dict_size = dictionary;
    // As in lzipOf, these are fixed by the format because the header cannot state them.
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&stream, filters), LZMA_OK);
    const std::string raw = encodeWith(stream, chunk, chunks);
    // Yields the starting value; the CRC32 is then carried from chunk to chunk, so the full data
    // need not exist in memory.
    uLong crc = ::crc32(0, nullptr, 0);
    for (size_t i = 0; i < chunks; ++i)
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));

    std::string member = "LZIP";                                           // magic
    member.push_back(1);                                                    // version
    member.push_back(static_cast<char>(std::countr_zero(dictionary)));     // dictionary 2^n
    member += raw;                                                          // LZMA data with its end marker
    putLE(member, crc, 4);                                                  // CRC32 of the data
    putLE(member, chunk.size() * chunks, 8);                                // data size
    putLE(member, member.size() + 8, 8);                                    // member size
    return member;
}

// Whether the file holds exactly `size` zero bytes, read a block at a time.
bool holdsZeros(const fs::path& path, uint64_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint64_t total = 0;
    // The last, short read puts the stream into a failed state but still delivers bytes, which
    // gcount shows. A file of 2.5 MiB takes two full reads and one of 512 KiB, and the next read
    // gets nothing and ends the loop.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const auto got = static_cast<size_t>(in.gcount());
        for (size_t i = 0; i < got; ++i)
            if (block[i] != 0)
                return false;
        total += got;
    }
    // A file that cannot be opened counts as 0 bytes, so it passes only if `size` is 0.
    return total == size;
}

bool anyDecodingLeft(const fs::path& dir)
{
    // Searches the subdirectories too, because a partial file would lie next to its target.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().ends_with(".part~"))
            return true;
    return false;
}

} // namespace

// 200 MiB of zeros packs into a few tens of KB: written to its file as it
// decodes, it never needs the whole output in memory.
TEST_F(DownloadsTest, DecodedDownloadsStreamToTheirFile)
{
    constexpr size_t Mebibytes = 200;
    const std::string mebibyte(1 << 20, '\0');
    const std::pair<const char*, std::string> bodies[] = {
        {"xz", xzOf(mebibyte, Mebibytes)},
        {"lz", lzipOfChunks(mebibyte, Mebibytes)},
        // A raw stream goes through the other decoder.
        {"lzma", lzmaAloneOf(mebibyte, 0, Mebibytes)},
    };
    for (const auto& [format, body] : bodies) {
        SCOPED_TRACE(format);
        // Keeps the compressed body itself from taking up a noticeable share of the 48 MiB given
        // to the cap below.
        EXPECT_LT(body.size(), 64u << 10);
        const std::string name = std::string("zeros.") + format;
        addDownload(name, body);
        bool written = false;
        {
            // Only the write runs within this scope. The encoding before it and the checks after
            // it are outside, and `written` carries the result out.
            const AddressSpaceCap cap(48u << 20);
            written = g_resources.writeDownloadedFile(name, std::string("out/") + name, true);
        }
        ASSERT_TRUE(written) << linesSinceStart().back();
        EXPECT_TRUE(holdsZeros(m_dir / "out" / name, uint64_t(Mebibytes) << 20));
    }

    // A stream that fails part-way, or passes the limit, leaves neither a
    // file, a directory nor a partial file, and an earlier file stays.
    const ResourceManager::UnpackLimits saved = g_resources.unpackLimits();
    // 8 << 20 is 8,388,608 bytes, the number in the expected message; the 9 MiB body passes it
    // after part of the output has been decoded.
    g_resources.setUnpackLimits({.decodedStream = 8u << 20});
    const struct
    {
        const char* what;
        std::string body;
        const char* message;
    } failures[] = {
        {"past the limit", xzOf(mebibyte, 9), "LZMA decompression output exceeded limit (8388608 bytes)"},
        {"cut short", [&] { const std::string whole = xzOf(mebibyte, 4); return whole.substr(0, whole.size() / 2); }(), "LZMA decompression failed: "},
    };
    put("kept/zeros.bin", "earlier");
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        addDownload("bad.xz", f.body);
        // The first target needs new directories, which must be gone again after the failure; the
        // second has an earlier file, which must keep its contents.
        EXPECT_FALSE(g_resources.writeDownloadedFile("bad.xz", "new/dir/zeros.bin", true));
        EXPECT_FALSE(g_resources.writeDownloadedFile("bad.xz", "kept/zeros.bin", true));
        EXPECT_TRUE(logged(f.message));
        EXPECT_FALSE(fs::exists(m_dir / "new"));
        EXPECT_EQ(slurp(m_dir / "kept/zeros.bin"), "earlier");
        EXPECT_FALSE(anyDecodingLeft(m_dir));
    }
    // The checks since the change are EXPECTs, which carry on after a failure. An ASSERT among
    // them would return early and leave the low limit to later tests.
    g_resources.setUnpackLimits(saved);
}
