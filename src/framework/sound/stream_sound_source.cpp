#include "framework/sound/stream_sound_source.h"

#include <cstring>

#include <AL/al.h>

#include "framework/core/logger.h"
#include "framework/sound/al_error_text.h"
#include "framework/sound/sound_buffer.h"
#include "framework/sound/sound_file.h"

namespace {

// The one decode target of every stream: streaming allocates nothing per
// fragment. Only the logic thread fills it, never re-entrantly.
int16_t g_scratch[StreamSoundSource::DownMixReadSize / 2];

} // namespace

StreamSoundSource::StreamSoundSource()
{
    for (auto& buffer : m_buffers)
        buffer = std::make_shared<SoundBuffer>();
}

StreamSoundSource::~StreamSoundSource()
{
    m_playing = false;
    if (!m_waitingFile)
        stopAl();
    // The buffers (the last first) and then the file go with the members;
    // they are off the queue by now, so AL can delete them.
}

void StreamSoundSource::play()
{
    m_playing = true;
    if (!m_soundFile) {
        m_waitingFile = true;
        return;
    }
    if (m_eof) {
        m_soundFile->reset();
        m_eof = false;
    }
    queueBuffers();
    alSourcePlay(m_sourceId);
}

void StreamSoundSource::stop()
{
    m_playing = false;
    // A stop while the file is loading cancels the play that waits for it,
    // so a later hand-over does not start a sound that was stopped.
    if (m_waitingFile) {
        m_waitingFile = false;
        return;
    }
    stopAl();
}

void StreamSoundSource::stopAl()
{
    alSourceStop(m_sourceId);
    releaseBuffer();
    unqueueBuffers();
}

void StreamSoundSource::setSoundFile(const SoundFilePtr& soundFile)
{
    m_soundFile = soundFile;
    if (m_waitingFile) {
        m_waitingFile = false;
        play();
    }
}

void StreamSoundSource::queueBuffers()
{
    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for (int i = 0; i < BufferCount - queued; ++i)
        if (!fillBufferAndQueue(m_buffers[static_cast<size_t>(i)]->getBufferId()))
            break;
}

void StreamSoundSource::unqueueBuffers()
{
    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for (int i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
    }
}

bool StreamSoundSource::fillBufferAndQueue(uint32_t buffer)
{
    if (m_waitingFile || !m_soundFile)
        return false;

    ALenum format = m_soundFile->getSampleFormat();
    const int32_t readSize = m_downMix != Off ? DownMixReadSize : FragmentSize;
    auto* bytes = reinterpret_cast<uint8_t*>(g_scratch);

    int32_t filled = 0;
    bool rewound = false;
    for (;;) {
        const int32_t got = m_soundFile->read(bytes + filled, readSize - filled);
        if (got > 0) {
            filled += got;
            rewound = false;
        }
        if (filled >= readSize)
            break;
        // A file that gives nothing even right after a rewind has nothing
        // to loop: it ends like any other.
        if (m_looping && !(rewound && got <= 0)) {
            m_soundFile->reset();
            rewound = true;
            continue;
        }
        m_eof = true;
        if (filled <= 0)
            return false;
        break;
    }

    if (format == AL_FORMAT_STEREO16 && m_downMix != Off) {
        filled = downMix(g_scratch, filled, m_downMix);
        format = AL_FORMAT_MONO16;
    }

    alGetError();
    alBufferData(buffer, format, bytes, filled, m_soundFile->getRate());
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        g_logger.error("Unable to refill audio buffer for '{}': {}", m_soundFile->getName(), alErrorText(error));

    const ALuint queued = buffer;
    alSourceQueueBuffers(m_sourceId, 1, &queued);
    error = alGetError();
    if (error != AL_NO_ERROR)
        g_logger.error("Unable to queue audio buffer for '{}': {}", m_soundFile->getName(), alErrorText(error));

    return filled >= FragmentSize && !m_eof;
}

int32_t StreamSoundSource::downMix(int16_t* samples, int32_t bytes, StereoDownMix mode)
{
    const int32_t channel = mode == KeepLeft ? 0 : 1;
    const int32_t frames = bytes / 4;
    for (int32_t i = 0; i < frames; ++i)
        samples[i] = samples[2 * i + channel];
    return bytes / 2;
}

void StreamSoundSource::update()
{
    if (m_waitingFile)
        return;

    SoundSource::update();

    ALint processed = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
        if (!fillBufferAndQueue(buffer))
            break;
    }

    ALint state = AL_PLAYING;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED || !m_playing)
        return;

    // A looping stream reaches the end only when its file has nothing to
    // loop.
    if (m_eof) {
        stop();
    } else if (m_looping) {
        if (processed == 0)
            g_logger.traceError("audio buffer underrun");
        play();
    } else {
        // It ran dry before the end. A stopped source counts every queued
        // buffer as played, so the queue was just refilled above: start it
        // again rather than wait for a count that never falls to zero.
        g_logger.traceError("audio buffer underrun");
        play();
    }
}
