// Sound files and the sound catalogue, as the sound manager reads them,
// without an audio device. An input that starts as an Ogg page is a sound
// file: opened, decoded to the end in the streams' fragments, rewound and
// decoded again as a preload would; any other input is a catalogue: the
// index "catalog-sound.json" up to the first NUL byte and, after it, the
// sound bank "sounds.bin". Both are downloads, so nothing reaches the disk.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "framework/core/file_stream.h"
#include "framework/sound/sound_file.h"
#include "framework/sound/sound_manager.h"
#include "framework/sound/stream_sound_source.h"
#include "framework/stdext/exception.h"
#include "fuzz_support.h"

namespace {

// Vorbis lets a few bytes stand for thousands of samples on 255 channels;
// past this many decoded bytes an input only costs time.
constexpr int64_t MaxDecodedBytes = 16 << 20;

void decodeSound(const uint8_t* data, size_t size)
{
    const auto stream = std::make_shared<FileStream>("/fuzz.ogg", fuzz::text(data, size));
    SoundFilePtr file;
    try {
        file = SoundFile::loadSoundFile(stream, "/fuzz.ogg");
    } catch (const stdext::exception&) {
        return;
    }
    if (!file)
        return;
    (void)file->getSampleFormat();

    static std::vector<uint8_t> fragment(StreamSoundSource::FragmentSize);
    int64_t decoded = 0;
    while (decoded < MaxDecodedBytes) {
        const int32_t got = file->read(fragment.data(), static_cast<int32_t>(fragment.size()));
        if (got < 0 || got > static_cast<int32_t>(fragment.size()))
            __builtin_trap();
        if (got == 0)
            break;
        decoded += got;
    }

    // A preload takes the file's own claim of its length, within the limit.
    file->reset();
    const int64_t claimed = file->getSize();
    if (claimed > 0 && claimed <= SoundManager::PreloadLimit) {
        std::vector<uint8_t> whole(static_cast<size_t>(claimed));
        const int32_t got = file->read(whole.data(), static_cast<int32_t>(claimed));
        if (got < 0 || got > claimed)
            __builtin_trap();
    }
}

void readCatalogue(const uint8_t* data, size_t size)
{
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t indexSize = nul ? static_cast<size_t>(nul - data) : size;
    fuzz::putDownload("catalog-sound.json", data, indexSize);
    const size_t bankAt = nul ? indexSize + 1 : size;
    fuzz::putDownload("sounds.bin", data + bankAt, size - bankAt);

    SoundManager sounds;
    // A new client's game data, so a failed catalogue is warned about too.
    sounds.setClientVersionSource([]() -> uint16_t { return 1340; });
    (void)sounds.loadClientFiles("/downloads/");
    (void)sounds.getAudioFileNameById(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        fuzz::quietLogger();
        // Protobuf logs a bank's non-UTF-8 names itself, past the engine's logger.
        if (!std::getenv("ZARET_FUZZ_LOG"))
            google::protobuf::SetLogHandler(nullptr);
        return true;
    }();
    (void)quiet;

    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0)
        decodeSound(data, size);
    else
        readCatalogue(data, size);
    return 0;
}
