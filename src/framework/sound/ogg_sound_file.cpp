#include "framework/sound/ogg_sound_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "framework/core/file_stream.h"
#include "framework/core/logger.h"

namespace {

// The decoder is C: nothing may unwind through it. A failing stream reads
// nothing and refuses the seek, which vorbisfile reports as damaged data.
size_t readCallback(void* ptr, size_t size, size_t nmemb, void* source) noexcept
{
    try {
        const size_t blocks = std::min<size_t>(nmemb, std::numeric_limits<uint32_t>::max());
        if (size == 0 || size > std::numeric_limits<uint32_t>::max())
            return 0;
        const int got = static_cast<FileStream*>(source)->read(ptr, static_cast<uint32_t>(size), static_cast<uint32_t>(blocks));
        return got > 0 ? static_cast<size_t>(got) : 0;
    } catch (...) {
        return 0;
    }
}

int seekCallback(void* source, ogg_int64_t offset, int whence) noexcept
{
    try {
        auto* file = static_cast<FileStream*>(source);
        int64_t target = 0;
        switch (whence) {
            case SEEK_SET: target = offset; break;
            case SEEK_CUR: target = static_cast<int64_t>(file->tell()) + offset; break;
            case SEEK_END: target = static_cast<int64_t>(file->size()) + offset; break;
            default: return -1;
        }
        if (target < 0 || target > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
            return -1;
        file->seek(static_cast<uint32_t>(target));
        return 0;
    } catch (...) {
        return -1;
    }
}

int closeCallback(void* source) noexcept
{
    try {
        static_cast<FileStream*>(source)->close();
    } catch (...) {
    }
    return 0;
}

long tellCallback(void* source) noexcept
{
    try {
        return static_cast<long>(static_cast<FileStream*>(source)->tell());
    } catch (...) {
        return -1;
    }
}

// Holes are gaps of lost pages: decoding goes on after them, but a file of
// nothing else must not hold a read forever.
constexpr int MaxHolesPerRead = 64;

} // namespace

OggSoundFile::OggSoundFile(FileStreamPtr file) : SoundFile(std::move(file)) { std::memset(&m_vorbisFile, 0, sizeof(m_vorbisFile)); }

// Also closes the stream through the close callback; a decoder that never
// opened was cleared by vorbisfile and closes nothing.
OggSoundFile::~OggSoundFile() { ov_clear(&m_vorbisFile); }

bool OggSoundFile::prepareOgg()
{
    const ov_callbacks callbacks{readCallback, seekCallback, closeCallback, tellCallback};
    const int opened = ov_open_callbacks(m_file.get(), &m_vorbisFile, nullptr, 0, callbacks);
    const vorbis_info* info = opened == 0 ? ov_info(&m_vorbisFile, -1) : nullptr;
    if (!info) {
        g_logger.error("Ogg file not supported: {}", getName());
        return false;
    }

    // One format serves the whole file: the cached buffer holds one, and
    // the buffers queued on a streaming source must all share theirs. A
    // chained file whose parts change it cannot be played right.
    for (int link = 1; link < ov_streams(&m_vorbisFile); ++link) {
        const vorbis_info* part = ov_info(&m_vorbisFile, link);
        if (!part || part->channels != info->channels || part->rate != info->rate) {
            g_logger.error("Ogg file not supported: {}: its chained parts differ in channels or sample rate", getName());
            return false;
        }
    }

    // Opening a chained file whose first part fits in one page leaves the
    // decoder at the start of the second part, and the first would never play.
    if (ov_pcm_tell(&m_vorbisFile) != 0)
        ov_pcm_seek(&m_vorbisFile, 0);

    m_channels = info->channels;
    m_rate = static_cast<int32_t>(std::clamp<long>(info->rate, 0, std::numeric_limits<int32_t>::max()));
    m_bitsPerSample = 16;
    const ogg_int64_t frames = ov_pcm_total(&m_vorbisFile, -1);
    const int64_t frameBytes = static_cast<int64_t>(m_bitsPerSample / 8) * m_channels;
    if (frames < 0 || frameBytes <= 0)
        m_size = 0;
    else if (frames > std::numeric_limits<int64_t>::max() / frameBytes)
        m_size = std::numeric_limits<int64_t>::max();
    else
        m_size = frameBytes * frames;
    return true;
}

int32_t OggSoundFile::read(void* buffer, int32_t bufferSize)
{
    char* out = static_cast<char*>(buffer);
    int32_t total = 0;
    int holes = 0;
    while (total < bufferSize) {
        int bitstream = 0;
        const long got = ov_read(&m_vorbisFile, out + total, bufferSize - total, 0, 2, 1, &bitstream);
        if (got == 0)
            break;
        if (got == OV_HOLE) {
            if (++holes > MaxHolesPerRead)
                break;
            continue;
        }
        if (got < 0)
            break;
        total += static_cast<int32_t>(std::min<long>(got, bufferSize - total));
    }
    return total;
}

void OggSoundFile::reset() { ov_pcm_seek(&m_vorbisFile, 0); }
