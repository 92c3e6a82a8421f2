/*
 * Tests a stream that plays a sound file fragment by fragment through a small set of OpenAL
 * buffers. A file goes through load into setSoundFile, play fills the queue, and repeated update
 * calls refill it and notice the end or an underrun. Most tests compare the stream's own flags
 * with the state read back from OpenAL, because the two can disagree. Playback runs in real time,
 * so file lengths are chosen against the size of a fragment and the waits in the loops.
 */
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <AL/al.h>

#include "framework/sound/sound_file.h"
#include "framework/sound/stream_sound_source.h"
#include "sound_test_helpers.h"

namespace {

class StreamSoundSourceTest : public SoundTest
{
protected:
    SoundFilePtr load(const std::string& name, const std::string& bytes)
    {
        files.write(name, bytes);
        return SoundFile::loadSoundFile(name);
    }

    // Updates the stream every 10 ms until done() holds or the time runs out.
    static bool updateUntil(StreamSoundSource& stream, const std::function<bool()>& done)
    {
        // 300 rounds of 10 ms give at least 3 seconds. done() is tested before each update, so a
        // condition that already holds returns without touching the stream.
        for (int i = 0; i < 300 && !done(); ++i) {
            stream.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};

TEST_F(StreamSoundSourceTest, APlayBeforeTheFileStartsWhenTheFileArrives)
{
    StreamSoundSource stream;
    stream.play();
    EXPECT_TRUE(stream.isPlaying());
    EXPECT_TRUE(stream.isWaitingForFile());
    stream.update();
    // AL_INITIAL, unlike AL_STOPPED, shows that the source was never started.
    EXPECT_EQ(alSourceState(stream.getSourceId()), AL_INITIAL);

    // Setting the file must itself start the pending play, as no update follows. Six seconds of
    // mono is about five fragments, enough to fill all four buffers.
    stream.setSoundFile(load("/long.ogg", monoOgg(44100 * 6)));
    EXPECT_FALSE(stream.isWaitingForFile());
    EXPECT_EQ(alSourceState(stream.getSourceId()), AL_PLAYING);
    EXPECT_EQ(alQueuedBuffers(stream.getSourceId()), StreamSoundSource::BufferCount);
}

TEST_F(StreamSoundSourceTest, UpdatesRefillTheBuffersAsTheyArePlayed)
{
    // 192 kHz stereo plays a fragment in 0.13 s: four of them in 0.53 s.
    StreamSoundSource stream;
    // Two seconds of sound, so the file cannot end within the 800 ms loop below.
    stream.setSoundFile(load("/fast.ogg", leftToneOgg(192000 * 2, 192000)));
    stream.play();
    const auto start = std::chrono::steady_clock::now();
    // 800 ms outlasts the 0.53 s that the first four buffers hold, so only refilling keeps the
    // source playing. The 20 ms sleep is well below the 0.13 s of one fragment.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(800)) {
        stream.update();
        ASSERT_EQ(alQueuedBuffers(stream.getSourceId()), StreamSoundSource::BufferCount);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(alSourceState(stream.getSourceId()), AL_PLAYING) << "more than four fragments played without a gap";
    EXPECT_FALSE(logged("audio buffer underrun"));
    EXPECT_FALSE(logged("Unable to"));
}

TEST_F(StreamSoundSourceTest, AStopWhileTheFileLoadsCancelsThePlay)
{
    StreamSoundSource stream;
    stream.play();
    stream.stop();
    EXPECT_FALSE(stream.isPlaying());

    // The late file is kept, but the cancelled play must not start it: nothing is queued and the
    // source stays untouched.
    stream.setSoundFile(load("/long.ogg", monoOgg(44100)));
    EXPECT_EQ(stream.getSoundFile() != nullptr, true);
    EXPECT_FALSE(stream.isPlaying());
    EXPECT_EQ(alSourceState(stream.getSourceId()), AL_INITIAL);
    EXPECT_EQ(alQueuedBuffers(stream.getSourceId()), 0);
}

TEST_F(StreamSoundSourceTest, AFileShorterThanAFragmentPlaysOnceAndEnds)
{
    StreamSoundSource stream;
    // 2205 frames last 0.05 s, so a single partly filled buffer holds the whole file.
    stream.setSoundFile(load("/blip.ogg", monoOgg(2205)));
    stream.play();
    EXPECT_EQ(alQueuedBuffers(stream.getSourceId()), 1);
    // End of file means that all data has been read, not heard: the stream still counts as playing
    // until the updates below see the source run out.
    EXPECT_TRUE(stream.isEndOfFile());

    EXPECT_TRUE(updateUntil(stream, [&] { return !stream.isPlaying(); }));
    EXPECT_EQ(alSourceState(stream.getSourceId()), AL_STOPPED);
    // Running dry at the end of the file is the normal finish and must not be logged as an
    // underrun.
    EXPECT_FALSE(logged("audio buffer underrun"));
}

TEST_F(StreamSoundSourceTest, PlayingAgainAfterTheEndRewindsTheFile)
{
    // 0.6 s at 192 kHz stereo: four and a half fragments, played quickly.
    StreamSoundSource stream;
    stream.setSoundFile(load("/fast.ogg", leftToneOgg(192000 * 6 / 10, 192000)));
    stream.play();
    EXPECT_TRUE(updateUntil(stream, [&] { return !stream.isPlaying(); }));
    EXPECT_TRUE(stream.isEndOfFile());

    // No new file is set, so play has to rewind this one. Four full fragments are queued again and
    // the last half remains unread, which is why end of file is false.
    stream.play();
    EXPECT_FALSE(stream.isEndOfFile());
    EXPECT_EQ(alQueuedBuffers(stream.getSourceId()), StreamSoundSource::BufferCount);
    EXPECT_EQ(alSourceState(stream.getSourceId()), AL_PLAYING);
}

TEST_F(StreamSoundSourceTest, AnUnderrunIsReportedAndThePlayResumes)
{
    StreamSoundSource stream;
    // Ten fragments: the refill below does not reach the end.
    stream.setSoundFile(load("/long.ogg", monoOgg(44100 * 12)));
    stream.play();
    // What a starved queue looks like: the source stopped on its own while
    // it should play, and OpenAL counts every queued buffer as played.
    alSourceStop(stream.getSourceId());

    // This one update must log the underrun, refill all four buffers and restart the source. Eight
    // of the ten fragments are then read.
    stream.update();
    EXPECT_EQ(countLogged("audio buffer underrun"), 1);
    EXPECT_EQ(alSourceState(stream.getSourceId()), AL_PLAYING);
    EXPECT_EQ(alQueuedBuffers(stream.getSourceId()), StreamSoundSource::BufferCount);
    EXPECT_TRUE(stream.isPlaying());
}

TEST_F(StreamSoundSourceTest, DownMixKeepsTheLeftChannel)
{
    // 60000 stereo frames are 240000 bytes of 16-bit samples, more than the one full read below
    // needs.
    const std::string bytes = leftToneOgg(60000);
    const SoundFilePtr reference = load("/stereo.ogg", bytes);
    // DownMixReadSize counts bytes, hence half as many 16-bit samples.
    std::vector<int16_t> stereo(StreamSoundSource::DownMixReadSize / 2);
    ASSERT_EQ(reference->read(stereo.data(), StreamSoundSource::DownMixReadSize), StreamSoundSource::DownMixReadSize);

    // downMix works in place, so the original is kept for comparison.
    std::vector<int16_t> mixed = stereo;
    EXPECT_EQ(StreamSoundSource::downMix(mixed.data(), StreamSoundSource::DownMixReadSize, StreamSoundSource::KeepLeft),
              StreamSoundSource::FragmentSize);
    int nonZero = 0;
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        // Samples are interleaved left, right: frame 3 of the mix must equal stereo sample 6.
        ASSERT_EQ(mixed[i], stereo[2 * i]) << "frame " << i;
        nonZero += stereo[2 * i] != 0;
    }
    // Without this check a silent file would pass the comparison above with zeros on both sides.
    EXPECT_GT(nonZero, 1000) << "the left channel carries the tone";

    // The stream queues one fragment of mono made from that read.
    StreamSoundSource stream;
    stream.setStereoDownMix(StreamSoundSource::KeepLeft);
    stream.setSoundFile(load("/stereo2.ogg", bytes));
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // Called directly, without play, so that the size and format of this one buffer can be
    // inspected.
    EXPECT_TRUE(stream.fillBufferAndQueue(buffer));
    ALint size = 0, channels = 0;
    alGetBufferi(buffer, AL_SIZE, &size);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    EXPECT_EQ(size, StreamSoundSource::FragmentSize);
    EXPECT_EQ(channels, 1);

    // A mono file is read twice as far and queued unchanged.
    StreamSoundSource mono;
    mono.setStereoDownMix(StreamSoundSource::KeepLeft);
    // 120000 mono frames are also 240000 bytes, so the larger read is filled completely.
    mono.setSoundFile(load("/mono.ogg", monoOgg(120000)));
    ALuint monoBuffer = 0;
    alGenBuffers(1, &monoBuffer);
    EXPECT_TRUE(mono.fillBufferAndQueue(monoBuffer));
    alGetBufferi(monoBuffer, AL_SIZE, &size);
    EXPECT_EQ(size, StreamSoundSource::DownMixReadSize);
}

TEST_F(StreamSoundSourceTest, LoopingRewindsAndAnEmptyFileEndsInsteadOfSpinning)
{
    StreamSoundSource looping;
    looping.setStreamLooping(true);
    // 3000 frames are only 6000 bytes, so filling one fragment takes several rewinds.
    looping.setSoundFile(load("/blip.ogg", monoOgg(3000)));
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    EXPECT_TRUE(looping.fillBufferAndQueue(buffer)) << "a short file loops to fill a whole fragment";
    EXPECT_FALSE(looping.isEndOfFile());

    StreamSoundSource empty;
    empty.setStreamLooping(true);
    empty.setSoundFile(load("/empty.ogg", monoOgg(0)));
    // Rewinding a file without samples never yields data, so play must give up and mark the end,
    // or the looping fill would never return.
    empty.play();
    EXPECT_TRUE(empty.isEndOfFile());
    EXPECT_EQ(alQueuedBuffers(empty.getSourceId()), 0);

    StreamSoundSource once;
    once.setSoundFile(load("/empty2.ogg", monoOgg(0)));
    once.play();
    EXPECT_TRUE(updateUntil(once, [&] { return !once.isPlaying(); })) << "a file with no sound ends at the next update";
}

} // namespace
