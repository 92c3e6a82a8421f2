/*
 * Tests the Ogg Vorbis reader from the file's bytes to the samples, and the step that hands them
 * to an OpenAL buffer. The inputs are encoded on the fly by ogg_fixture, then joined, cut or
 * robbed of a page, so the expected sizes follow from the frame counts. Input is turned away in
 * two ways that callers must tell apart: bytes that are not Ogg throw, while Ogg data that cannot
 * be decoded gives a null pointer and a log line. readAll() and oggPages() serve the tests that
 * need all samples or single pages.
 */
#include <utility>
#include <vector>

#include <AL/al.h>

#include "framework/core/file_stream.h"
#include "framework/sound/sound_buffer.h"
#include "framework/sound/sound_file.h"
#include "framework/stdext/exception.h"
#include "sound_test_helpers.h"

namespace {

using ogg_fixture::OggFormat;

// Sets only the layout and the length. The rate stays at the default of OggFormat, which the
// layout test below expects to read back as 44100.
std::string oggOf(int channels, int64_t frames)
{
    OggFormat format;
    format.channels = channels;
    format.frames = frames;
    return ogg_fixture::encodeVorbis(format);
}

// Reads in 4096-byte steps from the current position until read() returns 0 or less, so an error
// ends the data just as the end of the file does. The loop has an upper bound, so a reader that
// never reports its end fails a size check instead of hanging the run.
std::vector<uint8_t> readAll(SoundFile& file)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> chunk(4096);
    for (int i = 0; i < 100000; ++i) {
        const int32_t got = file.read(chunk.data(), static_cast<int32_t>(chunk.size()));
        if (got <= 0)
            break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    return out;
}

// The Ogg pages of a file, each as its bytes.
std::vector<std::string> oggPages(const std::string& bytes)
{
    // A page is a 27-byte header whose last byte counts the segments, then one length byte for
    // each segment, then the segments. Two segments of 255 and 10 bytes make 27 + 2 + 265 = 294
    // bytes. The input must be whole pages from its first byte on, as the encoder writes them.
    std::vector<std::string> pages;
    size_t at = 0;
    while (at + 27 <= bytes.size()) {
        const auto segments = static_cast<uint8_t>(bytes[at + 26]);
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            length += static_cast<uint8_t>(bytes[at + 27 + i]);
        pages.push_back(bytes.substr(at, length));
        at += length;
    }
    return pages;
}

class SoundFileTest : public SoundTest
{
};

TEST_F(SoundFileTest, RejectsWhatIsNotAnOggFile)
{
    files.write("/short.ogg", "Og");
    // The length has to be given: built from the literal alone, the string would end at the first
    // zero byte, after five characters.
    files.write("/riff.ogg", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));

    for (const char* name : {"/short.ogg", "/riff.ogg"}) {
        SCOPED_TRACE(name);
        // Caught by hand instead of with EXPECT_THROW because the message, which must name the
        // file, is checked too.
        try {
            SoundFile::loadSoundFile(name);
            FAIL() << "no exception";
        } catch (const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("unknown sound file format ") + name);
        }
    }
    EXPECT_THROW(SoundFile::loadSoundFile("/missing.ogg"), stdext::exception);
}

TEST_F(SoundFileTest, UndecodableOggDataGivesNullAndOneLine)
{
    // Has the right first four bytes, so it passes the check that rejects files in the test above
    // and fails only in the decoder.
    files.write("/garbage.ogg", std::string("OggS") + std::string(300, '\x5a'));
    files.write("/other.ogg", ogg_fixture::encodeNonVorbisOgg());

    for (const char* name : {"/garbage.ogg", "/other.ogg"}) {
        SCOPED_TRACE(name);
        // The log keeps the lines of the earlier pass, so the total is compared with its value
        // before the load: from 0 to 1 for the first file, from 1 to 2 for the second.
        const int before = countLogged("Ogg file not supported: ");
        EXPECT_EQ(SoundFile::loadSoundFile(name), nullptr);
        EXPECT_EQ(countLogged(std::string("Ogg file not supported: ") + name), 1);
        EXPECT_EQ(countLogged("Ogg file not supported: "), before + 1);
    }
}

// A chained file is whole Ogg streams one after the other. Parts of one
// format play through as one sound; parts that change the channels or the
// rate are refused, since neither a cached buffer nor the queue of a
// streaming source can hold two formats.
TEST_F(SoundFileTest, ChainedPartsMustShareTheirFormat)
{
    // Short enough for one page: such a first part must still be heard.
    OggFormat first;
    first.frames = 3000;
    OggFormat same = first;
    // Ogg tells the streams of one file apart by their serial number, so the second part needs one
    // of its own.
    same.serial = 2;
    same.frames = 2000;
    files.write("/same.ogg", ogg_fixture::encodeVorbis(first) + ogg_fixture::encodeVorbis(same));
    const SoundFilePtr file = SoundFile::loadSoundFile("/same.ogg");
    ASSERT_TRUE(file);
    // 3000 and 2000 mono frames of two bytes each: the size covers both parts, 10,000 bytes,
    // before anything has been read.
    EXPECT_EQ(file->getSize(), 2 * 5000);
    EXPECT_EQ(readAll(*file).size(), 2u * 5000);

    OggFormat stereo = same;
    stereo.channels = 2;
    OggFormat slower = same;
    slower.rate = 22050;
    // Each second part differs from the first in one property of the format, so either difference
    // alone must be enough for a refusal.
    for (const auto& [name, second] : {std::pair{"/stereo.ogg", stereo}, std::pair{"/slower.ogg", slower}}) {
        SCOPED_TRACE(name);
        files.write(name, ogg_fixture::encodeVorbis(first) + ogg_fixture::encodeVorbis(second));
        EXPECT_EQ(SoundFile::loadSoundFile(name), nullptr);
        EXPECT_EQ(countLogged(std::string("Ogg file not supported: ") + name + ": its chained parts differ in channels or sample rate"), 1);
    }
}

TEST_F(SoundFileTest, FormatsSizesAndUploadOfEachChannelLayout)
{
    // The five-channel case still loads and reports its size. It is the upload that is refused, as
    // it has no OpenAL format.
    struct Case
    {
        int channels;
        int32_t format;
        bool uploads;
    };
    const Case cases[] = {
        {1, AL_FORMAT_MONO16, true},
        {2, AL_FORMAT_STEREO16, true},
        {5, AL_UNDETERMINED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string name = "/layout" + std::to_string(c.channels) + ".ogg";
        files.write(name, oggOf(c.channels, 3000));
        const SoundFilePtr file = SoundFile::loadSoundFile(name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getName(), name);
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getRate(), 44100);
        EXPECT_EQ(file->getBitsPerSample(), 16);
        // Two bytes for each sample, times channels, times frames: 12,000 bytes for stereo.
        EXPECT_EQ(file->getSize(), 2 * c.channels * 3000);
        EXPECT_EQ(file->getSampleFormat(), c.format);

        SoundBuffer buffer;
        EXPECT_EQ(buffer.fillBuffer(file), c.uploads);
        // Checks both directions: the line must be there when the upload is refused and must be
        // missing when it works. The file name differs for each case, so an earlier line cannot
        // match.
        EXPECT_EQ(logged("Unable to determine sample format for '" + name + "'"), !c.uploads);
        if (c.uploads) {
            ALint size = 0;
            alGetBufferi(buffer.getBufferId(), AL_SIZE, &size);
            EXPECT_EQ(size, 2 * c.channels * 3000);
        }
    }
}

TEST_F(SoundFileTest, ReadsToTheEndAndAgainAfterReset)
{
    files.write("/tone.ogg", oggOf(2, 5000));
    const SoundFilePtr file = SoundFile::loadSoundFile("/tone.ogg");
    ASSERT_NE(file, nullptr);

    const std::vector<uint8_t> first = readAll(*file);
    EXPECT_EQ(static_cast<int64_t>(first.size()), file->getSize());
    uint8_t byte = 0;
    // Reading on at the end gives 0 again, not an error, and stays that way until reset().
    EXPECT_EQ(file->read(&byte, 1), 0);

    file->reset();
    const std::vector<uint8_t> again = readAll(*file);
    EXPECT_EQ(again, first);
}

TEST_F(SoundFileTest, AFileThatDecodesNothingFillsNoBuffer)
{
    // Zero frames still make a valid file with its headers, so loading succeeds and only filling
    // the buffer fails.
    files.write("/empty.ogg", oggOf(1, 0));
    const SoundFilePtr file = SoundFile::loadSoundFile("/empty.ogg");
    ASSERT_NE(file, nullptr);
    SoundBuffer buffer;
    EXPECT_FALSE(buffer.fillBuffer(file));
    EXPECT_TRUE(logged("Unable to fill audio buffer data for '/empty.ogg'"));
}

TEST_F(SoundFileTest, DecodingGoesOnAfterALostPage)
{
    const std::vector<std::string> pages = oggPages(oggOf(1, 600000));
    // With at least six pages the middle one has index 3 or more, well behind the start of the
    // stream, and there are pages left after it.
    ASSERT_GE(pages.size(), 6u);
    const size_t lost = pages.size() / 2;
    std::string before, holed;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i < lost)
            before += pages[i];
        if (i != lost)
            holed += pages[i];
    }
    // Asks for everything in one read(), so the call itself has to carry on past the gap. It uses
    // EXPECT_NE and a return because ASSERT_NE returns without a value and would not compile in a
    // function that gives back a number.
    const auto decodeAll = [](const std::string& bytes) {
        const SoundFilePtr file = SoundFile::loadSoundFile(std::make_shared<FileStream>("/holed.ogg", bytes), "/holed.ogg");
        EXPECT_NE(file, nullptr);
        if (!file)
            return 0;
        std::vector<uint8_t> samples(2 * 600000);
        return file->read(samples.data(), static_cast<int32_t>(samples.size()));
    };
    const int32_t upToTheGap = decodeAll(before);
    const int32_t decoded = decodeAll(holed);
    EXPECT_GT(upToTheGap, 0);
    EXPECT_GT(decoded, upToTheGap + 4096) << "the pages after the gap are decoded too";
    // 600,000 mono frames are 1,200,000 bytes. Reaching that number would mean that the lost page
    // left no hole at all.
    EXPECT_LT(decoded, 2 * 600000);
}

// Cut anywhere, a file never crashes the decoder and never writes past the
// reader's buffer; under the sanitizers this is the test of the callbacks.
TEST_F(SoundFileTest, TruncatedFilesEndCleanly)
{
    const std::string whole = oggOf(2, 20000);
    for (size_t cut : {size_t(5), size_t(58), whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        auto stream = std::make_shared<FileStream>("/cut.ogg", std::string_view(whole).substr(0, cut));
        const SoundFilePtr file = SoundFile::loadSoundFile(stream, "/cut.ogg");
        // Null is a good result for a cut that leaves too little to open. What matters is that
        // neither outcome crashes.
        if (!file)
            continue;
        // Sixteen marker bytes follow the 4096 that read() is told about, and a write beyond its
        // limit would change them.
        std::vector<uint8_t> guarded(4096 + 16, 0xee);
        for (int i = 0; i < 1000; ++i) {
            const int32_t got = file->read(guarded.data(), 4096);
            ASSERT_GE(got, 0);
            ASSERT_LE(got, 4096);
            if (got == 0)
                break;
        }
        for (size_t i = 4096; i < guarded.size(); ++i)
            ASSERT_EQ(guarded[i], 0xee);
        // Going back to the start must also work on a stream whose end is missing.
        file->reset();
    }
}

} // namespace
