#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <AL/al.h>
#include <benchmark/benchmark.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "framework/core/clock.h"
#include "framework/core/file_stream.h"
#include "framework/core/resource_manager.h"
#include "framework/sound/sound_channel.h"
#include "framework/sound/sound_file.h"
#include "framework/sound/sound_manager.h"
#include "framework/sound/sound_source.h"
#include "framework/sound/stream_sound_source.h"
#include "ogg_fixture/ogg_writer.h"

// Run with ALSOFT_DRIVERS=null, as the tests do.

namespace {

constexpr int Rate = 44100;
constexpr int64_t MusicFrames = Rate * 10;

// Ten seconds of 44.1 kHz stereo at a typical music quality.
const std::string& music()
{
    static const std::string bytes = [] {
        ogg_fixture::OggFormat format;
        format.channels = 2;
        format.rate = Rate;
        format.frames = MusicFrames;
        format.quality = 0.4f;
        format.sample = [](int channel, int64_t frame) {
            return ogg_fixture::tone(channel == 0 ? 440.0 : 660.0, Rate, frame, 0.3f) + ogg_fixture::tone(97.0, Rate, frame, 0.2f);
        };
        return ogg_fixture::encodeVorbis(format);
    }();
    return bytes;
}

// The audio device and a mounted directory of sound files, kept for the run.
struct Audio
{
    Audio()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-sound-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        g_resources.init("sound-bench");
        g_resources.addSearchPath(root);
        write("/music.ogg", music());
        ogg_fixture::OggFormat shortSound;
        shortSound.frames = Rate / 4;
        write("/effect.ogg", ogg_fixture::encodeVorbis(shortSound));
        g_sounds.init();
    }
    ~Audio()
    {
        g_sounds.terminate();
        g_resources.terminate();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void write(const std::string& path, const std::string& bytes) const
    {
        std::ofstream(root + path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string root;
};

Audio& audio()
{
    static Audio instance;
    return instance;
}

// A plain vorbisfile decoder over the same bytes in memory.
struct MemorySource
{
    const std::string* bytes;
    size_t position = 0;
};

size_t memoryRead(void* ptr, size_t size, size_t nmemb, void* source)
{
    auto* m = static_cast<MemorySource*>(source);
    const size_t want = std::min(size * nmemb, m->bytes->size() - m->position);
    std::memcpy(ptr, m->bytes->data() + m->position, want);
    m->position += want;
    return want / size;
}

int memorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<MemorySource*>(source);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(m->position) : static_cast<int64_t>(m->bytes->size());
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(m->bytes->size()))
        return -1;
    m->position = static_cast<size_t>(target);
    return 0;
}

long memoryTell(void* source) { return static_cast<long>(static_cast<MemorySource*>(source)->position); }

void reportRates(benchmark::State& state, int64_t bytesPerIteration)
{
    state.SetBytesProcessed(state.iterations() * bytesPerIteration);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * MusicFrames / Rate, benchmark::Counter::kIsRate);
}

// The baseline: the whole file decoded by a bare ov_read loop.
void BM_BareOvRead(benchmark::State& state)
{
    MemorySource source{&music()};
    OggVorbis_File vf;
    if (ov_open_callbacks(&source, &vf, nullptr, 0, ov_callbacks{memoryRead, memorySeek, nullptr, memoryTell}) != 0) {
        state.SkipWithError("the fixture does not open");
        return;
    }
    std::vector<char> fragment(StreamSoundSource::FragmentSize);
    int64_t decoded = 0;
    for (auto _ : state) {
        ov_pcm_seek(&vf, 0);
        decoded = 0;
        for (;;) {
            int bitstream = 0;
            const long got = ov_read(&vf, fragment.data(), static_cast<int>(fragment.size()), 0, 2, 1, &bitstream);
            if (got <= 0)
                break;
            decoded += got;
        }
        benchmark::DoNotOptimize(fragment.data());
    }
    ov_clear(&vf);
    reportRates(state, decoded);
}
BENCHMARK(BM_BareOvRead)->Unit(benchmark::kMillisecond);

// The same file through a stream source: decode into the scratch array,
// upload and queue four fragments at a time, then free the queue again.
void BM_StreamDecodeQueue(benchmark::State& state)
{
    audio();
    const auto stream = std::make_shared<FileStream>("/music.ogg", music());
    const SoundFilePtr file = SoundFile::loadSoundFile(stream, "/music.ogg");
    StreamSoundSource source;
    source.setSoundFile(file);
    for (auto _ : state) {
        // A play after the end rewinds; stopping frees the four buffers.
        do {
            source.play();
            source.stop();
        } while (!source.isEndOfFile());
    }
    reportRates(state, file->getSize());
}
BENCHMARK(BM_StreamDecodeQueue)->Unit(benchmark::kMillisecond);

// 64 listed sources and 8 channels; every call is a full poll. Arg 0 is the
// number of the sources that stream (the rest play a cached effect).
class PollScene
{
public:
    explicit PollScene(int streams)
    {
        audio();
        g_sounds.enableAudio();
        g_sounds.preload("/effect.ogg");
        for (int id = 0; id < 8; ++id) {
            const SoundChannelPtr channel = g_sounds.getChannel(id);
            channel->enqueue("/effect.ogg");
            channel->enqueue("/effect.ogg", 0, 0.5f);
        }
        advance();
        for (int i = 0; i < 56; ++i) {
            const bool stream = i < streams;
            SoundSourcePtr source = g_sounds.play(stream ? "/music.ogg" : "/effect.ogg");
            if (auto s = std::dynamic_pointer_cast<StreamSoundSource>(source))
                s->setStreamLooping(true);
            else
                source->setLooping(true);
        }
        for (int i = 0; i < 500 && g_sounds.getPendingStreamLoadCount() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            advance();
        }
    }
    ~PollScene() { g_sounds.stopAll(); advance(); }

    static void advance()
    {
        s_millis += SoundManager::PollGate + 1;
        g_clock.set(s_millis * 1000);
        g_sounds.poll();
    }
    static int64_t s_millis;
};
int64_t PollScene::s_millis = 1000000;

void BM_SoundManagerPoll(benchmark::State& state)
{
    PollScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state)
        PollScene::advance();
    state.counters["sources"] = static_cast<double>(g_sounds.getSources().size());
}
BENCHMARK(BM_SoundManagerPoll)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

// The same at the loop's real pace of one full poll every 100 ms, so each
// poll also refills what the streams played meanwhile; only the poll is timed.
void BM_SoundManagerPollPaced(benchmark::State& state)
{
    PollScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = std::chrono::steady_clock::now();
        PollScene::advance();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["sources"] = static_cast<double>(g_sounds.getSources().size());
}
BENCHMARK(BM_SoundManagerPollPaced)->Arg(0)->Arg(8)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

} // namespace
