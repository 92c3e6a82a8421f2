/*
 * Gives the sound tests a throwaway file root, a scripted clock, generated Ogg data and direct
 * reads of OpenAL source state. The SoundFiles member mounts its directory before SetUp starts the
 * sound manager, and is destroyed only after TearDown has terminated it. Manager time comes from
 * one static millisecond counter that SetUp and fullPoll push forward into g_clock, while
 * pollUntil measures its limit in real time.
 */
#include "sound_test_helpers.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include <AL/al.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/sound/sound_channel.h"
#include "framework/sound/sound_manager.h"
#include "framework/sound/sound_source.h"
#include "log_since.h"

namespace {

float g_scriptedSeconds = 0;

} // namespace

SoundFiles::SoundFiles()
{
    // mkdtemp overwrites the X characters in place, so it needs a writable string; afterwards
    // pattern holds the real directory name.
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-sound-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    g_resources.init("sound-tests");
    g_resources.addSearchPath(m_root);
}

SoundFiles::~SoundFiles()
{
    g_resources.terminate();
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the test process.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void SoundFiles::write(const std::string& path, std::string_view bytes) const
{
    // Dropping the leading slash keeps the file under m_root: joining an absolute path such as
    // "/sounds/a.ogg" would replace the root. An empty path makes substr throw.
    const std::filesystem::path file = std::filesystem::path(m_root) / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are flushed before a
    // caller loads the file.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int64_t SoundTest::s_clockMillis = 1000000;

void SoundTest::SetUp()
{
    m_logMark = logMark();
    s_clockMillis += 1000;
    // The counter is in milliseconds and the clock is set to a thousand times that: 1001000
    // becomes 1001000000 in the first test.
    g_clock.set(s_clockMillis * 1000);
    g_sounds.init();
    // Every audio test must run on a real device: the null driver of
    // OpenAL. A missing device would let the tests pass on the do-nothing path.
    ASSERT_NE(g_sounds.getDevice(), nullptr) << "no audio device: run with ALSOFT_DRIVERS=null";
    ASSERT_NE(g_sounds.getContext(), nullptr);
    // A terminate of an earlier test in this process left audio disabled.
    g_sounds.enableAudio();
}

void SoundTest::TearDown()
{
    g_sounds.terminate();
    // These hooks are static and would otherwise carry over into the next test.
    SoundSource::setTimeSource(nullptr);
    SoundChannel::setSeedSource(nullptr);
}

std::vector<std::string> SoundTest::logLines() const { return logSince(m_logMark); }

int SoundTest::countLogged(std::string_view text) const
{
    int count = 0;
    for (const auto& line : logLines())
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

void SoundTest::fullPoll()
{
    s_clockMillis += SoundManager::PollGate + 1;
    g_clock.set(s_clockMillis * 1000);
    g_sounds.poll();
}

bool SoundTest::pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        fullPoll();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline; with a limit of zero it is the only one, and no poll
    // runs.
    return done();
}

std::string monoOgg(int64_t frames, int rate)
{
    ogg_fixture::OggFormat format;
    format.channels = 1;
    format.rate = rate;
    format.frames = frames;
    return ogg_fixture::encodeVorbis(format);
}

std::string leftToneOgg(int64_t frames, int rate)
{
    ogg_fixture::OggFormat format;
    format.channels = 2;
    format.rate = rate;
    format.frames = frames;
    format.sample = [rate](int channel, int64_t frame) { return channel == 0 ? ogg_fixture::tone(440.0, rate, frame) : 0.0f; };
    return ogg_fixture::encodeVorbis(format);
}

float scriptedSeconds() { return g_scriptedSeconds; }
void setScriptedSeconds(float seconds) { g_scriptedSeconds = seconds; }

int32_t alSourceState(uint32_t source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

float alSourceGain(uint32_t source)
{
    // A gain is never negative, so -1 coming back means the query failed.
    ALfloat gain = -1;
    alGetSourcef(source, AL_GAIN, &gain);
    return gain;
}

int32_t alQueuedBuffers(uint32_t source)
{
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    return queued;
}
