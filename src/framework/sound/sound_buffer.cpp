/*
 * Moves decoded audio into an OpenAL buffer. The file overload checks format and size, decodes
 * everything into a temporary vector and passes that to the raw overload, which uploads it and
 * reports failure. Both log the reason before they return false.
 */
#include "framework/sound/sound_buffer.h"

#include <limits>
#include <vector>

#include <AL/al.h>

#include "framework/core/logger.h"
#include "framework/sound/al_error_text.h"
#include "framework/sound/sound_file.h"

SoundBuffer::SoundBuffer()
{
    ALuint id = 0;
    alGenBuffers(1, &id);
    m_bufferId = id;
}

SoundBuffer::~SoundBuffer()
{
    const ALuint id = m_bufferId;
    alDeleteBuffers(1, &id);
}

bool SoundBuffer::fillBuffer(const SoundFilePtr& soundFile)
{
    const int32_t format = soundFile->getSampleFormat();
    if (format == AL_UNDETERMINED) {
        g_logger.error("Unable to determine sample format for '{}'", soundFile->getName());
        return false;
    }

    // The size comes from the file's own claim: only a size OpenAL can take
    // is allocated.
    const int64_t size = soundFile->getSize();
    // OpenAL takes the size as a signed 32-bit number, so a claim of 3,000,000,000 bytes is
    // refused, as is the 0 an Ogg file reports when its length is unknown.
    if (size <= 0 || size > std::numeric_limits<int32_t>::max()) {
        g_logger.error("Unable to fill audio buffer data for '{}'", soundFile->getName());
        return false;
    }
    // The vector starts zeroed: if 1000 bytes are claimed and 600 decoded, the last 400 stay 0.
    std::vector<uint8_t> samples(static_cast<size_t>(size));
    const int32_t decoded = soundFile->read(samples.data(), static_cast<int32_t>(size));
    if (decoded <= 0) {
        g_logger.error("Unable to fill audio buffer data for '{}'", soundFile->getName());
        return false;
    }
    // A short decode leaves silence at the end.
    return fillBuffer(format, samples.data(), static_cast<int32_t>(size), soundFile->getRate());
}

bool SoundBuffer::fillBuffer(int32_t format, const void* data, int32_t size, int32_t rate)
{
    // OpenAL copies the data during this call, so the caller may free its memory right afterwards.
    alBufferData(m_bufferId, format, data, size, rate);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        g_logger.error("Unable to fill audio buffer data: {}", alErrorText(error));
        return false;
    }
    return true;
}
